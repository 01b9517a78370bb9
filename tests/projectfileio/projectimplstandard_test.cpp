// The standard project end to end over real files: the bytes a conversion writes (checked
// with python3-lz4 and struct), opening them again, the refusals of damaged files, and the
// cache's loads and failures.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

#include <sstream>
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "support/hostilefiles.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace ProjectIO;

std::string Slice(const std::string& s, size_t at, size_t n) {
  return s.substr(at, n);
}
std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<char*>(&v), 4);
}
std::string U64(uint64_t v) {
  return std::string(reinterpret_cast<char*>(&v), 8);
}

Raster Filled(Raster::DataType type, glm::ivec3 size, uint8_t value) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::memset(r.GetScanLinePtr(0, 0), value, r.GetDataSize());
  return r;
}

Raster Noise(Raster::DataType type, glm::ivec3 size, unsigned seed) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::mt19937 random(seed);
  uint8_t* p = r.GetScanLinePtr(0, 0);
  for (uint64_t i = 0; i < r.GetDataSize(); ++i) p[i] = uint8_t(random());
  return r;
}

bool SameVoxels(const Raster& a, const Raster& b) {
  return a.Valid() && b.Valid() && a.GetDataSize() == b.GetDataSize() &&
         std::memcmp(a.GetScanLinePtr(0, 0), b.GetScanLinePtr(0, 0), a.GetDataSize()) == 0;
}

Raster WaitForBlock(Project& p, int frame, int block) {
  for (int i = 0; i < 5000; ++i) {
    Raster r = p.GetBlock(frame, block, true);
    if (r.Valid() || !p.DoesBlockExist(frame, block)) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Raster();
}

class StandardProject : public OvTest::TempHomeTest {
 protected:
  stdfs::path Ovg(const std::string& name) { return Home() / name / (name + ".ovg"); }
  // The finished project `name` of one time point of nine 4^3 blocks, block b filled with b.
  void WriteNineFilledBlocks(const std::string& name) {
    Project p = CreateProject(Home().string(), name);
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 1);
    for (int b = 0; b < 9; ++b)
      ASSERT_TRUE(p.AddBlock(Filled(Raster::R8, glm::ivec3(4), uint8_t(b)), 0, b,
                             MemoryReservation(), false));
    p.FinilizeConversion();
  }
};

TEST_F(StandardProject, ConversionBytesMatchTheFormat) {
  {
    Project p = CreateProject(Home().string(), "one");
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    const std::string headers = OvTest::ReadFile(Ovg("one"));
    std::string expected = "ovrn" + U32(2);
    for (int v : {4, 4, 4, 1, 0, 1, 0}) expected += U32(uint32_t(v));
    EXPECT_EQ(headers, expected);
    ASSERT_TRUE(p.AddBlock(Filled(Raster::R8, glm::ivec3(4), 0), 0, 0, MemoryReservation(), false));
    p.FinilizeConversion();
    EXPECT_EQ(p.GetStatus(), PS_CONVERSION_DONE);
  }
  const std::string file = OvTest::ReadFile(Ovg("one"));
  uint32_t c = 0;
  std::memcpy(&c, file.data() + 56, 4);
  ASSERT_GT(c, 0u);
  EXPECT_EQ(Slice(file, 36, 20), "fvgu" + U32(8 + c) + U32(0) + U32(0) + U32(0));
  EXPECT_EQ(Slice(file, 60, 4), U32(64));
  EXPECT_EQ(Slice(file, 64 + c, 4), "ixhF");
  EXPECT_EQ(Slice(file, 68 + c, 32 + 0), U32(1) + U32(1) + U32(1) + U64(36) + U64(68 + c) + "INDX");
  EXPECT_EQ(file.size(), 100u + c);
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c 'import lz4.block,sys;d=open(sys.argv[1],\"rb\").read();"
                "print(lz4.block.decompress(d[64:64+" +
                    std::to_string(c) + "],uncompressed_size=64)==bytes(64))' " +
                    OvTest::ShellQuote(Ovg("one").string()),
                &out),
            0);
  EXPECT_EQ(out, "True\n");
  EXPECT_FALSE(stdfs::exists(Home() / ".local/share/Orvanta" /
                             GetLiveDatabaseFolderName((Home() / "one").string(), "one")));
  EXPECT_TRUE(stdfs::exists(Home() / "one" / "one.ovm"));
}

TEST_F(StandardProject, IncompressibleBlocksAreStoredRawAndMaskModeWritesNoDatabase) {
  {
    Project p = CreateProject(Home().string(), "raw");
    p.Init(UINT8, SingleChannel, glm::ivec3(16), 1, 0);
    ASSERT_TRUE(p.AddBlock(Noise(Raster::R8, glm::ivec3(16), 1), 0, 0, MemoryReservation(), false));
    p.FinilizeConversion();
  }
  const std::string file = OvTest::ReadFile(Ovg("raw"));
  EXPECT_EQ(Slice(file, 40, 4), U32(4104));
  EXPECT_EQ(Slice(file, 56, 4), "\xFF\xFF\xFF\xFF");
  {
    Project p = CreateProject(Home().string(), "mask.ovk", true);
    p.Init(UINT16, SingleChannel, glm::ivec3(4), 1, 0);
    ASSERT_TRUE(
        p.AddBlock(Filled(Raster::R16, glm::ivec3(4), 3), 0, 0, MemoryReservation(), false));
    p.FinilizeConversion();
  }
  const std::string mask = OvTest::ReadFile(Home() / "mask.ovk");
  EXPECT_EQ(Slice(mask, 0, 4), "\x6D\x8A\xDA\x5E");
  EXPECT_EQ(Slice(mask, 52, 4), U32(2));
  EXPECT_EQ(Slice(mask, 40, 4), U32(128));
  EXPECT_TRUE(stdfs::is_empty(Home() / ".local/share/Orvanta")) << "no live database is left";
}

TEST_F(StandardProject, WrittenProjectsOpenWithEveryBlockExact) {
  const glm::ivec3 size(8, 6, 4);
  std::vector<Raster> blocks;
  {
    Project p = CreateProject(Home().string(), "rt");
    p.Init(UINT16, TwoChannels, size, 2, 1);
    for (int f = 0; f < 2; ++f)
      for (int b = 0; b < 9; ++b) {
        blocks.push_back(b % 2 ? Noise(Raster::RG16, size, f * 9 + b)
                               : Filled(Raster::RG16, size, uint8_t(b)));
        ASSERT_TRUE(p.AddBlock(blocks.back(), f, b, MemoryReservation(), false));
      }
    p.FinilizeConversion();
    EXPECT_EQ(p.GetStatus(), PS_CONVERSION_DONE);
  }
  // python3: every record decodes to the voxels written (struct + lz4.block).
  std::string out;
  const std::string script =
      "import struct,sys,lz4.block\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "io=struct.unpack_from('<Q',d,len(d)-12)[0]\n"
      "size,bpf,count=struct.unpack_from('<3i',d,io)\n"
      "for e in range(18):\n"
      "  o=struct.unpack_from('<Q',d,io+12+8*e)[0]\n"
      "  n,t,p,fl=struct.unpack_from('<4i',d,o+4)\n"
      "  c,u=struct.unpack_from('<2i',d,o+20)\n"
      "  v=d[o+28:o+28+u] if c==-1 else lz4.block.decompress(d[o+28:o+28+c],uncompressed_size=u)\n"
      "  assert d[o+20+n:o+24+n]==b'ixhF' and (t,p)==(e//9,e%9),(e,t,p)\n"
      "  sys.stdout.write(v.hex()+'\\n')\n";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote(Ovg("rt").string()),
                               &out),
            0);
  std::istringstream lines(out);
  for (const Raster& b : blocks) {
    std::string hex;
    lines >> hex;
    std::string expected;
    char digits[3];
    for (uint64_t i = 0; i < b.GetDataSize(); ++i) {
      std::snprintf(digits, sizeof digits, "%02x", b.GetScanLinePtr(0, 0)[i]);
      expected += digits;
    }
    EXPECT_EQ(hex, expected);
  }
  Project p = OpenProject((Home() / "rt").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  EXPECT_EQ(p.GetFrameCount(), 2);
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 9; ++b) {
      EXPECT_TRUE(SameVoxels(WaitForBlock(p, f, b), blocks[size_t(f * 9 + b)])) << f << " " << b;
      EXPECT_TRUE(SameVoxels(p.GetBlockSynchronous(f, b, MemoryReservation(), false),
                             blocks[size_t(f * 9 + b)]));
    }
  Project again = OpenProject((Home() / "rt").string());
  EXPECT_EQ(again.GetProjectHash(), p.GetProjectHash());
}

TEST_F(StandardProject, AddBlockRefusesWrongBlocks) {
  Project p = CreateProject(Home().string(), "w");
  p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 1);
  struct Case {
    const char* name;
    Raster raster;
    int frame, block;
    const char* log;
  } cases[] = {
      {"size", Filled(Raster::R8, glm::ivec3(4, 4, 2), 1), 0, 0, "Block size is wrong"},
      {"type", Filled(Raster::R16, glm::ivec3(4), 1), 0, 0, "Raster has wrong data type."},
      {"invalid", Raster(), 0, 0, "Got invalid raster block"},
      {"block", Filled(Raster::R8, glm::ivec3(4), 1), 0, 9, "Out of index."},
      {"frame", Filled(Raster::R8, glm::ivec3(4), 1), -1, 0, "Out of index."},
  };
  for (auto& c : cases) {
    OvTest::LogCapture log;
    EXPECT_FALSE(p.AddBlock(c.raster, c.frame, c.block, MemoryReservation(), false)) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
  p.Wait();
  EXPECT_EQ(stdfs::file_size(Ovg("w")), 36u);
}

// A block the project does not hold, asked for by number, is a caller's wrong number: a warning
// that names it and the project's extent, no assertion, and no block.
TEST_F(StandardProject, BlocksItDoesNotHoldGetAWarning) {
  ASSERT_NO_FATAL_FAILURE(WriteNineFilledBlocks("nine"));
  Project p = OpenProject((Home() / "nine").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  for (const glm::ivec2& asked : {glm::ivec2(0, 9), glm::ivec2(-1, 0), glm::ivec2(0, -1)}) {
    OvTest::LogCapture log;
    EXPECT_FALSE(p.GetBlock(asked.x, asked.y, true).Valid());
    MemoryReservation none;
    EXPECT_FALSE(p.GetBlockSynchronous(asked.x, asked.y, none, false).Valid());
    const std::string line = "No block " + std::to_string(asked.y) + " of time point " +
                             std::to_string(asked.x) + " in " + Ovg("nine").string() +
                             ": it holds 1 time points of 9 blocks.";
    EXPECT_TRUE(log.Contains(line)) << log.Text();
    EXPECT_FALSE(log.Contains("Out of index.")) << log.Text();
  }
  EXPECT_TRUE(p.GetBlockSynchronous(0, 8, MemoryReservation(), false).Valid());
}

TEST_F(StandardProject, DamagedFilesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(WriteNineFilledBlocks("good"));
  const std::string good = OvTest::ReadFile(Ovg("good"));
  uint64_t io = 0;
  std::memcpy(&io, good.data() + good.size() - 12, 8);
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The root's payload: its packed and its unpacked size follow the record's 20-byte header.
  uint64_t root = 0;
  std::memcpy(&root, good.data() + io + 12, 8);
  const size_t rootPayload = size_t(root) + 20;
  struct Case {
    const char* name;
    std::string bytes;
    const char* log;
    ProjectStatus status;
  } cases[] = {
      {"cut before INDX", good.substr(0, size_t(io)), "Ovg file is broken.",
       PS_CONVERSION_WAS_INTERRUPTED},
      {"version 3", patched(4, U32(3)), "The file was created by a newer version of Orvanta.",
       PS_INVALID},
      {"bad magic", patched(0, "ovrx"), "Not a Trelvanic project file.", PS_INVALID},
      {"offset past the end", patched(good.size() - 12, U64(good.size() + 8)),
       "Specified file is corrupted.", PS_INVALID},
      {"count != size", patched(size_t(io) + 8, U32(15)), "Specified file is corrupted.",
       PS_INVALID},
      {"size 3", patched(size_t(io), U32(3)), "Specified file is corrupted.", PS_INVALID},
      {"wrong bpf", patched(size_t(io) + 4, U32(8)), "Specified file is corrupted.", PS_INVALID},
      {"frames x bpf > size", patched(20, U32(2)), "Specified file is corrupted.", PS_INVALID},
      {"huge block", patched(8, U32(0x7FFFFFFF)), "Specified file is corrupted.", PS_INVALID},
      {"root packed in 2^31-1 bytes", patched(rootPayload, U32(0x7FFFFFFF)),
       "Specified file is corrupted.", PS_INVALID},
      {"root of 2^31-1 bytes", patched(rootPayload + 4, U32(0x7FFFFFFF)),
       "Specified file is corrupted.", PS_INVALID},
      {"root of another block's size", patched(rootPayload + 4, U32(4 * 4 * 4 + 1)),
       "Specified file is corrupted.", PS_INVALID},
      // A seal flag on an unsealed file: the signature block taken from its end fails to
      // verify, or the index is no longer found before it.
      {"signed", patched(4, U32(2 | 0x10000)), "Signature is broken.", PS_INVALID},
      {"self-signed", patched(4, U32(2 | 0x80000)), "Ovg file is broken.",
       PS_CONVERSION_WAS_INTERRUPTED},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "bad" + std::to_string(n++);
    OvTest::WriteFile(Ovg(name), c.bytes);
    {
      OvTest::LogCapture log;
      Project p = OpenProject((Home() / name).string());
      EXPECT_EQ(p.GetStatus(), c.status) << c.name;
      EXPECT_TRUE(log.Contains(c.log)) << c.name;
      EXPECT_FALSE(p.GetBlock(0, 0, true).Valid()) << c.name;
    }
    EXPECT_EQ(OvTest::ReadFile(Ovg(name)), c.bytes) << c.name << ": the file is untouched";
    if (std::string(c.name).find("signed") != std::string::npos) {
      EXPECT_FALSE(stdfs::exists(Home() / name / (name + ".ovm"))) << c.name;
    }
  }
}

}  // namespace

namespace {

TEST(StandardHandle, DefaultHandleHoldsAReadyStandardImplementation) {
  ProjectIO::Project p;
  EXPECT_FALSE(p.IsEmpty());
  EXPECT_EQ(p.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_EQ(p.GetTreeK(), 8);
  EXPECT_GT(p.GetCacheSize(), 0u);
  EXPECT_EQ(p.GetProjectHash(), std::string(256, '\0'));
  ProjectIO::Project test = ProjectIO::Project::CreateTestProject();
  EXPECT_EQ(test.GetStatus(), ProjectIO::PS_INVALID);
}

}  // namespace

namespace {

using namespace ProjectIO;
namespace stdfs = std::filesystem;

class StandardProjectCache : public OvTest::TempHomeTest {
 protected:
  // A project of height 1, blocks of 8^3 8-bit, block b filled with b.
  std::string Make(const std::string& name) {
    Project p = CreateProject(Home().string(), name);
    p.Init(UINT8, SingleChannel, glm::ivec3(8), 1, 1);
    for (int b = 0; b < 9; ++b) {
      Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
      std::memset(r.GetScanLinePtr(0, 0), b + 1, r.GetDataSize());
      EXPECT_TRUE(p.AddBlock(r, 0, b, MemoryReservation(), false));
    }
    p.FinilizeConversion();
    return (Home() / name / (name + ".ovg")).string();
  }
};

TEST_F(StandardProjectCache, RequestsQueueOnceAndCancelledLoadsStayRequestable) {
  Make("c");
  Project p = OpenProject((Home() / "c").string());
  std::atomic<int> asked{0};
  std::atomic<bool> answer{false};
  std::atomic<bool> go{false};
  // The load is held inside the callback until every request was made, so all twenty come
  // before it ends.
  auto cancel = [&] {
    ++asked;
    for (int i = 0; i < 5000 && !go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return answer.load();
  };
  for (int i = 0; i < 20; ++i) p.GetBlock(0, 3, true, cancel);
  go = true;
  p.Wait();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(p.GetBlock(0, 3, false).Valid());
  answer = true;
  p.GetBlock(0, 3, true, cancel);
  p.Wait();
  Raster r;
  for (int i = 0; i < 2000 && !r.Valid(); ++i) {
    r = p.GetBlock(0, 3, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(r.Valid());
  EXPECT_EQ(r.GetScanLinePtr(0, 0)[0], 4);
  EXPECT_EQ(asked, 2);
  // Without a mask record the block loads alone, and then an all-zero mask joins it.
  Raster withMask;
  for (int i = 0; i < 2000 && !withMask.Valid(); ++i) {
    withMask = p.GetBlockWithMask(0, 5, 1, true, cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(withMask.Valid());
  EXPECT_EQ(withMask.GetScanLinePtr(0, 0)[0], 6);
  Raster mask = p.GetMaskBlockRaster(5);
  ASSERT_TRUE(mask.Valid());
  EXPECT_EQ(mask.GetSize(), glm::ivec3(8));
  EXPECT_EQ(mask.GetScanLinePtr(0, 0)[0], 0);
}

// A cancel callback may hold a handle of its own. When the caller's handle is gone first,
// the last reference goes with the finished task on the project's own reading thread, and
// the project must still close (elsewhere) and keep its database.
TEST_F(StandardProjectCache, LastHandleHeldByACancelCallbackClosesCleanly) {
  Make("h");
  const std::string path = (Home() / "h").string();
  for (bool answer : {false, true}) {
    std::atomic<bool> released{false};
    {
      Project p = OpenProject(path);
      ASSERT_EQ(p.GetStatus(), PS_VALID);
      p.SetVoxelUnit(answer ? "u1" : "u0");
      auto cancel = [held = p, &released, answer] {
        for (int i = 0; i < 5000 && !released; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answer;
      };
      p.GetBlock(0, 2, true, cancel);
    }
    released = true;
    const stdfs::path live(GetLiveDatabaseFolder(path, "h").string());
    for (int i = 0; i < 5000 && stdfs::exists(live); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(stdfs::exists(live)) << answer;
    Project again = OpenProject(path);
    ASSERT_EQ(again.GetStatus(), PS_VALID) << answer;
    EXPECT_EQ(again.GetVoxelUnit(), answer ? "u1" : "u0");
  }
}

TEST_F(StandardProjectCache, DamagedRecordsFailOnceAndReadAsZeros) {
  const std::string good = OvTest::ReadFile(Make("good"));
  uint64_t io = 0, offset = 0;
  std::memcpy(&io, good.data() + good.size() - 12, 8);
  std::memcpy(&offset, good.data() + io + 12 + 8 * 2, 8);  // block 2
  int32_t size = 0;
  std::memcpy(&size, good.data() + offset + 4, 4);
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"end marker", size_t(offset) + 20 + size_t(size), "ixhX"},
      {"path", size_t(offset) + 12, U32(5)},
      {"uncompressed size", size_t(offset) + 24, U32(63)},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "d" + std::to_string(n++);
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    OvTest::WriteFile(Home() / name / (name + ".ovg"), bytes);
    Project p = OpenProject((Home() / name).string());
    ASSERT_EQ(p.GetStatus(), PS_VALID) << c.name;
    const auto started = std::chrono::steady_clock::now();
    p.GetBlock(0, 2, true);
    while (p.DoesBlockExist(0, 2) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(p.DoesBlockExist(0, 2)) << c.name;
    EXPECT_FALSE(p.GetBlock(0, 2, true).Valid()) << c.name;
    EXPECT_FALSE(p.GetBlockSynchronous(0, 2, MemoryReservation(), false).Valid()) << c.name;
    EXPECT_TRUE(p.DoesBlockExist(0, 1)) << c.name;
  }
}

// Every refusal touches nothing, names its real reason, and hands back a handle whose
// writing and reading steps, taken in the usual order, fail cleanly instead of crashing.
TEST_F(StandardProjectCache, CreateProjectRefusesNamesAndForeignFoldersWithASafeHandle) {
  OvTest::WriteFile(Home() / "keep" / "precious.txt", "data");
  OvTest::WriteFile(Home() / "plain", "file");
  Project busy = CreateProject(Home().string(), "busy");
  busy.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
  ASSERT_TRUE(
      busy.AddBlock(Filled(Raster::R8, glm::ivec3(4), 7), 0, 0, MemoryReservation(), false));
  busy.FinilizeConversion();
  busy.Close();
  busy = OpenProject((Home() / "busy").string());
  ASSERT_EQ(busy.GetStatus(), PS_VALID);
  const std::string busyBytes = OvTest::ReadFile(Home() / "busy" / "busy.ovg");
  struct Case {
    std::string name;
    const char* reason;
  } cases[] = {
      {"", "the name is not one path component"},
      {".", "the name is not one path component"},
      {"..", "the name is not one path component"},
      {"a/b", "the name is not one path component"},
      {"keep", "the folder holds files that are not a project"},
      {"plain", "something that is not a folder is in the way"},
      {"busy", "the project in it is in use"},
  };
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    Project p = CreateProject(Home().string(), c.name);
    EXPECT_TRUE(log.Contains("Can not create " + Home().string()) &&
                log.Contains(c.name + ": " + c.reason))
        << c.name << "\n"
        << log.Text();
    EXPECT_FALSE(log.Contains("No such file")) << c.name;
    EXPECT_TRUE(p.GetPathToOvgFile().empty()) << c.name;
    log.Clear();
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    EXPECT_EQ(p.GetStatus(), PS_INVALID) << c.name;
    EXPECT_FALSE(p.AddBlock(Filled(Raster::R8, glm::ivec3(4), 1), 0, 0, MemoryReservation(), false))
        << c.name;
    p.FinilizeConversion();
    EXPECT_FALSE(p.GetBlock(0, 0, true).Valid()) << c.name;
    EXPECT_FALSE(p.GetBlockSynchronous(0, 0, MemoryReservation(), true).Valid()) << c.name;
    EXPECT_FALSE(p.GetBlockWithMask(0, 0, 64, true, [] { return true; }).Valid()) << c.name;
    EXPECT_FALSE(p.GetMaskBlockRaster(0).Valid()) << c.name;
    p.RequestMaskBlock(0, 64, true, [] { return true; });
    EXPECT_FALSE(p.DoesBlockExist(0, 0)) << c.name;
    p.Wait();
    // One error line per step, and no assertion box.
    size_t errors = 0;
    for (const std::string& line : log.Lines())
      if (line.rfind("E: ", 0) == 0) ++errors;
    EXPECT_EQ(errors, 8u) << c.name << "\n" << log.Text();
    EXPECT_FALSE(log.Contains("OVASSERT")) << c.name;
    // Its records have no database to go to.
    p.SetVoxelUnit("mm");
    EXPECT_EQ(p.GetVoxelUnit(), "??") << c.name;
    p.Close();
  }
  EXPECT_EQ(OvTest::ReadFile(Home() / "keep" / "precious.txt"), "data");
  EXPECT_EQ(OvTest::ReadFile(Home() / "plain"), "file");
  EXPECT_EQ(OvTest::ReadFile(Home() / "busy" / "busy.ovg"), busyBytes);
  Raster kept = busy.GetBlockSynchronous(0, 0, busy.GetReserver().MakeReservation(1 << 16), false);
  ASSERT_TRUE(kept.Valid());
  EXPECT_EQ(kept.GetScanLinePtr(0, 0)[0], 7);
  EXPECT_FALSE(stdfs::exists(Home() / "a"));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(Home() / "keep"), stdfs::directory_iterator()),
            1);
}

TEST_F(StandardProjectCache, DatabasesLiveApartAndArePackedStored) {
  stdfs::create_directories(Home() / "one");
  stdfs::create_directories(Home() / "two");
  for (const char* folder : {"one", "two"}) {
    Project p = CreateProject((Home() / folder).string(), "p");
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    p.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4)), 0, 0, MemoryReservation(), false);
    p.FinilizeConversion();
    p.SetVoxelUnit(folder);
  }
  for (const char* folder : {"one", "two"}) {
    const stdfs::path ovm = Home() / folder / "p" / "p.ovm";
    std::string listing;
    ASSERT_EQ(OvTest::RunCommand("unzip -v " + OvTest::ShellQuote(ovm.string()), &listing), 0);
    EXPECT_NE(listing.find("Stored"), std::string::npos);
    EXPECT_EQ(listing.find("Defl"), std::string::npos);
    EXPECT_NE(listing.find("CURRENT"), std::string::npos);
    Project p = OpenProject((Home() / folder / "p").string());
    EXPECT_EQ(p.GetVoxelUnit(), folder);
    const stdfs::path live(GetLiveDatabaseFolder((Home() / folder / "p").string(), "p").string());
    EXPECT_TRUE(stdfs::exists(live));
    EXPECT_TRUE(WasProjectFileOpened((Home() / folder / "p").string()));
    p.Close();
    EXPECT_FALSE(stdfs::exists(live));
  }
  std::string out;
  const stdfs::path ovm = Home() / "one" / "p" / "p.ovm";
  ASSERT_EQ(OvTest::RunCommand("cd " + OvTest::ShellQuote(Home().string()) +
                                   " && mkdir x && cd x && /usr/bin/python3 -c 'import zipfile,"
                                   "sys; zipfile.ZipFile(sys.argv[1]).extractall()' " +
                                   OvTest::ShellQuote(ovm.string()) +
                                   " && /usr/bin/python3 -c 'import plyvel; d=plyvel.DB(\".\");"
                                   " print(d.get(b\"::dirs::default\") is not None,"
                                   " d.get(b\"voxelUnit\"))'",
                               &out),
            0);
  EXPECT_EQ(out, "True b'\\x03\\x00\\x00\\x00one'\n");
}

}  // namespace

namespace {

using namespace ProjectIO;
namespace stdfs = std::filesystem;

class StandardProjectReopen : public OvTest::TempHomeTest {};

// A handle released while loads are still running lets the last task close the project
// on another thread; opening the same project right then must wait for that closing
// instead of racing it for the live database.
TEST_F(StandardProjectReopen, ReopeningWhileTheLastTaskClosesKeepsTheDatabase) {
  {
    Project p = CreateProject(Home().string(), "r");
    p.Init(UINT8, SingleChannel, glm::ivec3(16), 1, 2);
    for (int b = 0; b < 73; ++b)
      ASSERT_TRUE(p.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(16)), 0, b,
                             MemoryReservation(), false));
    p.FinilizeConversion();
    p.SetVoxelUnit("u0");
  }
  const std::string path = (Home() / "r").string();
  for (int round = 1; round <= 30; ++round) {
    OvTest::LogCapture log;
    {
      Project p = OpenProject(path);
      ASSERT_EQ(p.GetStatus(), PS_VALID) << round;
      ASSERT_EQ(p.GetVoxelUnit(), "u" + std::to_string(round - 1)) << round;
      p.SetVoxelUnit("u" + std::to_string(round));
      for (int b = 0; b < 73; ++b) p.GetBlock(0, b, true);
    }
    // Reopen at different moments of the closing that the last task started.
    std::this_thread::sleep_for(std::chrono::microseconds(150 * (round % 12)));
    EXPECT_FALSE(log.Contains("Can not")) << round << ": " << log.Text();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Project p = OpenProject(path);
  EXPECT_EQ(p.GetVoxelUnit(), "u30");
}

}  // namespace

namespace {

using namespace ProjectIO;
namespace stdfs = std::filesystem;

class StandardProjectMore : public OvTest::TempHomeTest {
 protected:
  stdfs::path Ovg(const std::string& name) { return Home() / name / (name + ".ovg"); }
  // Polls until the block arrived or the project gave it up; holds no copy afterwards.
  bool Load(Project& p, int frame, int block) { return WaitForBlock(p, frame, block).Valid(); }
};

// The cache keeps the most recently stored blocks; a synchronous hit counts as stored again.
TEST_F(StandardProjectMore, EvictionDropsTheLeastRecentlyStoredBlock) {
  {
    Project p = CreateProject(Home().string(), "e");
    p.Init(UINT8, SingleChannel, glm::ivec3(8), 1, 1);
    for (int b = 0; b < 9; ++b)
      ASSERT_TRUE(p.AddBlock(Noise(Raster::R8, glm::ivec3(8), unsigned(b)), 0, b,
                             MemoryReservation(), false));
    p.FinilizeConversion();
  }
  struct Case {
    const char* name;
    bool syncHitA;
    bool aStays, bStays;
  } cases[] = {
      {"sync hit renews A", true, true, false},
      {"no hit: A is oldest", false, false, true},
  };
  const int A = 1, B = 2, C = 3;
  for (const auto& c : cases) {
    Project p = OpenProject((Home() / "e").string());
    ASSERT_EQ(p.GetStatus(), PS_VALID);
    // Noise is stored raw: a block holds 512 bytes; a load reserves its record buffer (24 + 8
    // + the LZ4 bound of 512 = 562 bytes, idle in the pool between loads) and the block's 512.
    // Room for two stored blocks beside the record buffer, not for a third.
    p.GetReserver().SetLimit(1800);
    ASSERT_TRUE(Load(p, 0, A)) << c.name;
    ASSERT_TRUE(Load(p, 0, B)) << c.name;
    if (c.syncHitA) {
      Raster hit = p.GetBlockSynchronous(0, A, MemoryReservation(), false);
      ASSERT_TRUE(hit.Valid()) << c.name;
    }
    ASSERT_TRUE(Load(p, 0, C)) << c.name;
    EXPECT_EQ(p.GetBlock(0, A, false).Valid(), c.aStays) << c.name;
    EXPECT_EQ(p.GetBlock(0, B, false).Valid(), c.bStays) << c.name;
    EXPECT_TRUE(p.GetBlock(0, C, false).Valid()) << c.name;
  }
}

// Nine blocks of 8^3 noise (stored raw: a record buffer of 562 bytes, a block of 512).
void MakeNoiseBlocks(const std::string& home, const std::string& name) {
  Project p = CreateProject(home, name);
  p.Init(UINT8, SingleChannel, glm::ivec3(8), 1, 1);
  for (int b = 0; b < 9; ++b)
    ASSERT_TRUE(p.AddBlock(Noise(Raster::R8, glm::ivec3(8), unsigned(b)), 0, b, MemoryReservation(),
                           false));
  p.FinilizeConversion();
}

// A view's loop under a cache far smaller than the project: every frame it asks for each block
// it still needs and takes those that arrived, keeping its own copy (as the octree driver does
// where the card's memory is the system's). Reads must neither push out blocks that wait for
// the next frame nor wait for each other's room: each block is read once and all arrive.
TEST_F(StandardProjectMore, ASmallCacheReadsEachBlockOnceForAViewTakingThemEveryFrame) {
  MakeNoiseBlocks(Home().string(), "small");
  Project p = OpenProject((Home() / "small").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  // One read in flight (its record and block, 1,074 bytes) beside three waiting blocks.
  p.GetReserver().SetLimit(3000);
  std::array<std::atomic<int>, 9> reads{};
  std::array<bool, 9> taken{};
  int left = 9;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    for (int b = 0; b < 9; ++b) {
      if (taken[size_t(b)]) continue;
      Raster r = p.GetBlock(0, b, true, [&reads, b] {
        ++reads[size_t(b)];
        return true;
      });
      if (!r.Valid()) continue;
      EXPECT_TRUE(SameVoxels(r, Noise(Raster::R8, glm::ivec3(8), unsigned(b)))) << b;
      p.ForgetBlock(0, b);
      taken[size_t(b)] = true;
      --left;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(left, 0);
  for (int b = 0; b < 9; ++b) EXPECT_EQ(reads[size_t(b)].load(), 1) << "block " << b;
}

// A read that would push out a block no one has taken yet is left for the next request; blocks
// that no one comes for keep their room only for the grace.
TEST_F(StandardProjectMore, BlocksWaitingForTheirTakerKeepTheirRoomForTheGrace) {
  MakeNoiseBlocks(Home().string(), "stale");
  Project p = OpenProject((Home() / "stale").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  // Room for two stored blocks beside one read's record, not for its block. A block's age is
  // the order in which its read ended, so block 1 is read to its end before block 2 is asked
  // for (two reads side by side may end in either order).
  p.GetReserver().SetLimit(1800);
  p.GetBlock(0, 1, true);
  p.Wait();
  p.GetBlock(0, 2, true);
  p.Wait();
  p.GetBlock(0, 3, true);
  p.Wait();
  EXPECT_FALSE(p.GetBlock(0, 3, false).Valid()) << "the read pushed a waiting block out";
  EXPECT_TRUE(p.DoesBlockExist(0, 3));
  std::this_thread::sleep_for(ProjectImplStandard::kUnclaimedGrace);
  ASSERT_TRUE(Load(p, 0, 3));
  EXPECT_FALSE(p.GetBlock(0, 1, false).Valid()) << "the oldest block went once no one came";
  EXPECT_TRUE(p.GetBlock(0, 2, false).Valid());
}

// The child of the test below: converts under a small file size limit, exits 0 when the
// conversion ended interrupted with the disk-space report.
void ConvertUnderSmallFileLimit(const std::string& home) {
  signal(SIGXFSZ, SIG_IGN);
  OvTest::LogCapture log;
  ProjectStatus status = PS_INVALID;
  {
    Project p = CreateProject(home, "full");
    p.Init(UINT8, SingleChannel, glm::ivec3(16), 1, 1);
    struct rlimit limit = {3 * 4200, 3 * 4200};
    setrlimit(RLIMIT_FSIZE, &limit);
    for (int b = 0; b < 9; ++b)
      p.AddBlock(Noise(Raster::R8, glm::ivec3(16), unsigned(b)), 0, b, MemoryReservation(), false);
    p.FinilizeConversion();
    status = p.GetStatus();
  }
  // One line that names the file and the system's reason: a disk's failure, not an assertion.
  const bool reported =
      log.Contains("Failed to write image data to the file " + home +
                   "/full/full.ovg (File too large). Please ensure sufficient disk space is "
                   "available.") &&
      !log.Contains("wroteBlockToFile") && !log.Contains("issue tracker");
  std::fprintf(stderr, "status %d reported %d\n", int(status), int(reported));
  std::fflush(stderr);
  _exit(status == PS_CONVERSION_WAS_INTERRUPTED && reported ? 0 : 1);
}

// A write that the file system refuses is reported, loses nothing silently and ends the
// conversion as interrupted. Runs in a child whose file size limit is small.
// Readers on many threads, synchronous and asynchronous, kept and not, with the cache
// emptied under them: every block arrives intact and none is marked failed. Also while a
// conversion still writes: blocks already on disk read back synchronously.
TEST_F(StandardProjectMore, ParallelReadersGetEveryBlockIntact) {
  const glm::ivec3 size(16, 16, 8);
  std::vector<Raster> blocks;
  {
    Project p = CreateProject(Home().string(), "par");
    p.Init(UINT16, SingleChannel, size, 2, 1);
    for (int f = 0; f < 2; ++f)
      for (int b = 0; b < 9; ++b) {
        blocks.push_back(b % 3 ? Noise(Raster::R16, size, unsigned(f * 9 + b))
                               : Filled(Raster::R16, size, uint8_t(b + 1)));
        ASSERT_TRUE(p.AddBlock(blocks.back(), f, b, MemoryReservation(), false));
      }
    p.Wait();
    std::vector<std::thread> converting;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
      converting.emplace_back([&, t] {
        for (int i = 0; i < 18; ++i) {
          const int e = (i * 5 + t) % 18;
          MemoryReservation none;
          if (!SameVoxels(p.GetBlockSynchronous(e / 9, e % 9, none, t % 2 == 0),
                          blocks[size_t(e)]))
            ++wrong;
        }
      });
    for (auto& thread : converting) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    p.FinilizeConversion();
    ASSERT_EQ(p.GetStatus(), PS_CONVERSION_DONE);
  }
  Project p = OpenProject((Home() / "par").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] {
      std::mt19937 order{unsigned(t)};
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 18; ++i) {
          const int e = int(order() % 18);
          Raster r = t % 3 == 0
                         ? WaitForBlock(p, e / 9, e % 9)
                         : p.GetBlockSynchronous(e / 9, e % 9, MemoryReservation(), t % 3 == 1);
          if (!SameVoxels(r, blocks[size_t(e)])) ++wrong;
          if (t == 7 && i % 4 == 0) p.FreeBlock();
        }
    });
  for (auto& thread : readers) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int e = 0; e < 18; ++e) EXPECT_TRUE(p.DoesBlockExist(e / 9, e % 9)) << e;
}

TEST_F(StandardProjectMore, RefusedWritesEndTheConversionInterrupted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConvertUnderSmallFileLimit(Home().string()), ::testing::ExitedWithCode(0),
              "reported 1");
}

// Blocks of a new time point added to an opened project: the header's time points change as
// soon as the new root is written, and the file reopens with both.
TEST_F(StandardProjectMore, AddingATimePointToAnOpenedProject) {
  const glm::ivec3 size(8);
  std::vector<Raster> blocks;
  {
    Project p = CreateProject(Home().string(), "live");
    p.Init(UINT8, SingleChannel, size, 1, 1);
    for (int b = 0; b < 9; ++b) {
      blocks.push_back(Noise(Raster::R8, size, unsigned(b)));
      ASSERT_TRUE(p.AddBlock(blocks.back(), 0, b, MemoryReservation(), false));
    }
    p.FinilizeConversion();
  }
  {
    Project p = OpenProject((Home() / "live").string());
    ASSERT_EQ(p.GetStatus(), PS_VALID);
    ASSERT_EQ(p.GetFrameCount(), 1);
    blocks.push_back(Filled(Raster::R8, size, 100));
    ASSERT_TRUE(p.AddBlock(blocks.back(), 1, 0, MemoryReservation(), false));
    p.Wait();
    EXPECT_EQ(Slice(OvTest::ReadFile(Ovg("live")), 20, 4), U32(2)) << "rewritten at once";
    EXPECT_EQ(p.GetFrameCount(), 2);
    for (int b = 1; b < 9; ++b) {
      blocks.push_back(b % 2 ? Noise(Raster::R8, size, unsigned(50 + b))
                             : Filled(Raster::R8, size, uint8_t(100 + b)));
      ASSERT_TRUE(p.AddBlock(blocks.back(), 1, b, MemoryReservation(), false));
    }
    p.Wait();
  }
  Project p = OpenProject((Home() / "live").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  EXPECT_EQ(p.GetFrameCount(), 2);
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 9; ++b)
      EXPECT_TRUE(SameVoxels(p.GetBlockSynchronous(f, b, MemoryReservation(), false),
                             blocks[size_t(f * 9 + b)]))
          << f << " " << b;
}

// A single record added to an opened project can be shorter than the index it overwrites;
// the file then still ends with the old index's marker, and closing must write the new
// index all the same.
TEST_F(StandardProjectMore, ARecordShorterThanTheOldIndexStillGetsTheNewIndex) {
  struct Case {
    const char* name;
    int frame, block, frames;
  };
  const Case cases[] = {
      {"block replaced", 0, 5, 1},
      {"root of a new time point", 1, 0, 2},
  };
  const glm::ivec3 size(8);
  for (const Case& c : cases) {
    const std::string name = std::string("s") + std::to_string(c.frame);
    {
      Project p = CreateProject(Home().string(), name);
      p.Init(UINT8, SingleChannel, size, 1, 2);
      for (int b = 0; b < 73; ++b)
        ASSERT_TRUE(
            p.AddBlock(Filled(Raster::R8, size, uint8_t(b)), 0, b, MemoryReservation(), false));
      p.FinilizeConversion();
    }
    const uint64_t before = OvTest::ReadFile(Ovg(name)).size();
    {
      Project p = OpenProject((Home() / name).string());
      ASSERT_EQ(p.GetStatus(), PS_VALID) << c.name;
      ASSERT_TRUE(p.AddBlock(Filled(Raster::R8, size, 200), c.frame, c.block, MemoryReservation(),
                             false));
      p.Wait();
      ASSERT_EQ(OvTest::ReadFile(Ovg(name)).size(), before) << c.name << ": within the old index";
    }
    Project p = OpenProject((Home() / name).string());
    ASSERT_EQ(p.GetStatus(), PS_VALID) << c.name;
    EXPECT_EQ(p.GetFrameCount(), c.frames) << c.name;
    for (int b = 0; b < 73; ++b) {
      const uint8_t expected = b == c.block && c.frame == 0 ? 200 : uint8_t(b);
      EXPECT_TRUE(SameVoxels(p.GetBlockSynchronous(0, b, MemoryReservation(), false),
                             Filled(Raster::R8, size, expected)))
          << c.name << " " << b;
    }
    if (c.frame == 1) {
      EXPECT_TRUE(SameVoxels(p.GetBlockSynchronous(1, 0, MemoryReservation(), false),
                             Filled(Raster::R8, size, 200)))
          << c.name;
    }
  }
}

// The child of the test below: appends to an opened project, then gives a record a size far
// past the end of the file and reads it with little address space left. Exits 0 when the
// read was refused without allocating that size.
void ReadHostileRecordAfterAnAppend(const stdfs::path& home) {
  const glm::ivec3 size(8);
  const stdfs::path ovg = home / "h" / "h.ovg";
  {
    Project p = CreateProject(home.string(), "h");
    p.Init(UINT8, SingleChannel, size, 1, 1);
    for (int b = 0; b < 9; ++b)
      p.AddBlock(Filled(Raster::R8, size, uint8_t(b)), 0, b, MemoryReservation(), false);
    p.FinilizeConversion();
  }
  const std::string file = OvTest::ReadFile(ovg);
  uint64_t io = 0, record = 0;
  std::memcpy(&io, file.data() + file.size() - 12, 8);
  std::memcpy(&record, file.data() + io + 12 + 3 * 8, 8);
  Project p = OpenProject((home / "h").string());
  p.AddBlock(Filled(Raster::R8, size, 50), 0, 8, MemoryReservation(), false);
  p.Wait();
  {
    std::fstream out(ovg, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(std::streamoff(record + 4));
    const std::string huge = U32(0x3FFFFFF0);
    out.write(huge.data(), 4);
  }
  OvTest::ExitWhetherRefusedWithLittleRoom([&] {
    return !p.GetBlockSynchronous(0, 3, MemoryReservation(), false).Valid() &&
           !p.DoesBlockExist(0, 3) &&
           p.GetBlockSynchronous(0, 4, MemoryReservation(), false).Valid();
  });
}

// Once records were appended to an opened project the index no longer bounds them; a record
// whose header claims more bytes than the file holds is still refused before its payload is
// allocated.
TEST_F(StandardProjectMore, RecordsPastTheFileAreRefusedAfterAnAppend) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not suit the sanitizers' shadow memory";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadHostileRecordAfterAnAppend(Home()), ::testing::ExitedWithCode(0), "refused 1");
}

// The child of the test below: reads that block with little address space left. Exits 0
// when the read was refused without allocating the gigabyte.
void ReadGigabyteClaim(const stdfs::path& home) {
  OvTest::WriteFile(home / "g" / "g.ovg", OvTest::GigabyteBlockProject(4));
  OvTest::ExitWhetherRefusedWithLittleRoom([&] {
    Project p = OpenProject((home / "g").string());
    return p.GetStatus() == PS_INVALID &&
           !p.GetBlockSynchronous(0, 0, MemoryReservation(), false).Valid() &&
           !p.DoesBlockExist(0, 0);
  });
}

// A record may not declare more voxels than its stored bytes can decode to (an LZ4 byte
// gives at most 255): a root that does is refused with the opening, before anything of
// that size is allocated.
TEST_F(StandardProjectMore, DeclaredSizesBeyondThePayloadAreRefusedBeforeAllocating) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not suit the sanitizers' shadow memory";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadGigabyteClaim(Home()), ::testing::ExitedWithCode(0), "refused 1");
}

// Dropping the last handle while hundreds of blocks wait to be compressed and written drops
// them, closes the project and returns promptly.
TEST_F(StandardProjectMore, ReleasingWithBlocksQueuedNeitherCrashesNorHangs) {
  const auto started = std::chrono::steady_clock::now();
  {
    Project p = CreateProject(Home().string(), "q");
    p.Init(UINT8, SingleChannel, glm::ivec3(32), 1, 3);
    for (int b = 0; b < 200; ++b)
      ASSERT_TRUE(p.AddBlock(Noise(Raster::R8, glm::ivec3(32), unsigned(b)), 0, b,
                             MemoryReservation(), false));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const stdfs::path live(GetLiveDatabaseFolder((Home() / "q").string(), "q").string());
  for (int i = 0; i < 5000 && stdfs::exists(live); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(stdfs::exists(live)) << "the closing finished";
  EXPECT_TRUE(stdfs::exists(Home() / "q" / "q.ovm"));
  Project again = OpenProject((Home() / "q").string());
  EXPECT_NE(again.GetStatus(), PS_CONVERTING);
}

// A file written by another program (python3: struct and lz4.block), its records in a
// shuffled order, some packed and some raw, opens with every block exact.
TEST_F(StandardProjectMore, ForeignWrittenFilesWithShuffledRecordsOpen) {
  const std::string script = R"(
import struct, random, sys, lz4.block
out, raw = sys.argv[1], sys.argv[2]
random.seed(7)
bx, by, bz, frames, height, channels, dtype = 8, 6, 4, 2, 1, 2, 1
n = bx * by * bz * 2 * channels
bpf, size = 9, 32
blocks = []
for e in range(frames * bpf):
    if e % 3 == 0:
        blocks.append(bytes(random.getrandbits(8) for _ in range(n)))
    else:
        blocks.append(bytes([e]) * (n // 2) + bytes(random.getrandbits(8) for _ in range(n // 2)))
order = list(range(frames * bpf))
random.shuffle(order)
f = bytearray(b'ovrn' + struct.pack('<I', 2) + struct.pack('<7i', bx, by, bz, frames, height, channels, dtype))
offsets = [0] * size
for e in order:
    data = blocks[e]
    packed = lz4.block.compress(data, store_size=False)
    payload = struct.pack('<2i', len(packed), n) + packed if len(packed) < n else struct.pack('<2i', -1, n) + data
    offsets[e] = len(f)
    f += b'fvgu' + struct.pack('<4i', len(payload), e // bpf, e % bpf, 0) + payload + b'ixhF'
index = len(f)
f += struct.pack('<3i', size, bpf, size) + struct.pack('<%dQ' % size, *offsets) + struct.pack('<Q', index) + b'INDX'
open(out, 'wb').write(f)
open(raw, 'wb').write(b''.join(blocks))
)";
  stdfs::create_directories(Home() / "py");
  std::string output;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote(Ovg("py").string()) + " " +
                                   OvTest::ShellQuote((Home() / "raw").string()),
                               &output),
            0)
      << output;
  const std::string raw = OvTest::ReadFile(Home() / "raw");
  Project p = OpenProject((Home() / "py").string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  ASSERT_EQ(p.GetFrameCount(), 2);
  const size_t n = 8 * 6 * 4 * 4;
  ASSERT_EQ(raw.size(), 18 * n);
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 9; ++b) {
      const std::string expected = raw.substr(size_t(f * 9 + b) * n, n);
      for (bool synchronous : {false, true}) {
        Raster r = synchronous ? p.GetBlockSynchronous(f, b, MemoryReservation(), false)
                               : WaitForBlock(p, f, b);
        ASSERT_TRUE(r.Valid()) << f << " " << b << " " << synchronous;
        EXPECT_EQ(r.GetDataType(), Raster::RG16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), n), expected)
            << f << " " << b << " " << synchronous;
      }
    }
}

}  // namespace

namespace {

using namespace ProjectIO;
namespace stdfs = std::filesystem;

class StandardProjectMasks : public OvTest::TempHomeTest {};

// A block and its mask record load as one task: one cancel question, both stored together;
// a mask that cannot be read gives the block up instead of leaving it awaited for ever.
TEST_F(StandardProjectMasks, BlocksAndTheirMasksLoadTogether) {
  const stdfs::path folder = Home() / "m";
  {
    Project p = CreateProject(Home().string(), "m");
    p.Init(UINT8, SingleChannel, glm::ivec3(8), 1, 1);
    for (int b = 0; b < 9; ++b)
      ASSERT_TRUE(p.AddBlock(Filled(Raster::R8, glm::ivec3(8), uint8_t(b + 1)), 0, b,
                             MemoryReservation(), false));
    p.FinilizeConversion();
  }
  {
    Project mask = CreateProject(folder.string(), "m.ovk", true);
    mask.Init(UINT16, SingleChannel, glm::ivec3(8), 1, 1);
    for (int b = 0; b < 9; ++b)
      ASSERT_TRUE(mask.AddBlock(Filled(Raster::R16, glm::ivec3(8), uint8_t(10 + b)), 0, b,
                                MemoryReservation(), false));
    mask.FinilizeConversion();
  }
  const std::string ovk = OvTest::ReadFile(folder / "m.ovk");
  uint64_t io = 0;
  std::memcpy(&io, ovk.data() + ovk.size() - 12, 8);
  auto maskOffset = [&](int b) {
    uint64_t o = 0;
    std::memcpy(&o, ovk.data() + io + 12 + 8 * b, 8);
    return o;
  };
  struct Case {
    const char* name;
    int block;
    uint64_t maskValue;
    bool arrives;
    int maskByte;  // -1: no mask expected yet
  } cases[] = {
      {"mask record, marker bit set", 1, maskOffset(1) | 1, true, 11},
      {"mask record", 2, maskOffset(2), true, 12},
      {"no mask record", 3, 1, true, 0},
      {"no mask file record there", 4, ovk.size() + 64, false, -1},
      {"wrong record length", 5, 8, false, -1},
  };
  Project p = OpenProject(folder.string());
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    std::atomic<int> asked{0};
    auto cancel = [&] {
      ++asked;
      return true;
    };
    Raster r;
    const auto started = std::chrono::steady_clock::now();
    while (!r.Valid() && p.DoesBlockExist(0, c.block) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(2)) {
      r = p.GetBlockWithMask(0, c.block, c.maskValue, true, cancel);
      if (!r.Valid()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(r.Valid(), c.arrives) << c.name;
    EXPECT_EQ(p.DoesBlockExist(0, c.block), c.arrives) << c.name;
    if (!c.arrives) {
      EXPECT_TRUE(log.Contains("Failed to read mask block")) << c.name;
      continue;
    }
    EXPECT_EQ(r.GetScanLinePtr(0, 0)[0], c.block + 1) << c.name;
    Raster mask = p.GetMaskBlockRaster(c.block);
    ASSERT_TRUE(mask.Valid()) << c.name;
    EXPECT_EQ(mask.GetSize(), glm::ivec3(8)) << c.name;
    EXPECT_EQ(mask.GetScanLinePtr(0, 0)[0], c.maskByte) << c.name;
    // One load for a block with a mask record; without one, the block and then its zero mask.
    EXPECT_EQ(asked, c.maskValue > 1 ? 1 : 2) << c.name;
  }
}

}  // namespace
