#include "foundation/voxels/raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "support/hostilefiles.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

bool AllZero(const Raster& r) {
  const uint8_t* p = r.GetScanLinePtr(0, 0);
  for (uint64_t i = 0; i < r.GetDataSize(); ++i)
    if (p[i]) return false;
  return true;
}

TEST(Raster, LayoutOfConstructedRasters) {
  struct Case {
    int type;
    glm::ivec3 size;
    uint64_t stride, length;
    bool valid;
  };
  const Case cases[] = {
      {Raster::RGB8, {5, 2, 1}, 16, 32, true},     // 15 bytes rounded up to 16
      {Raster::R8, {3, 2, 2}, 4, 16, true},
      {Raster::RGBA32, {2, 1, 3}, 32, 96, true},
      {Raster::RGBHF, {1, 1, 1}, 8, 8, true},
      {20, {2, 2, 2}, 0, 0, false},                // unknown type: 0 bytes per voxel
      {-1, {2, 2, 2}, 0, 0, false},
      {Raster::R8, {-1, 2, 2}, 4294967296u, 0, false},  // negative size: nothing allocated
      {Raster::R16, {4, -3, 2}, 8, 0, false},
      {Raster::R16, {0, 3, 2}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.size.x << "," << c.size.y << "," << c.size.z);
    Raster r = Raster::ConstructEmpty(Raster::DataType(c.type), c.size);
    EXPECT_EQ(r.GetScanLineSizeAligned(), c.stride);
    EXPECT_EQ(r.GetDataSize(), c.length);
    EXPECT_EQ(r.Valid(), c.valid);
    EXPECT_EQ(r.GetScanLinePtr(0, 0) != nullptr, c.length != 0);
    if (c.length) {
      EXPECT_TRUE(AllZero(r));
      EXPECT_EQ(r.GetScanLinePtr(1, 0) - r.GetScanLinePtr(0, 0), int64_t(c.stride));
    }
    EXPECT_EQ(r.size(), c.length + 16);
  }
  Raster empty;
  EXPECT_FALSE(empty.Valid());
  EXPECT_EQ(empty.GetDataType(), Raster::R8);
  EXPECT_EQ(empty.GetSize(), glm::ivec3(0));
  EXPECT_EQ(empty.size(), 16u);
}

TEST(Raster, Masks) {
  const std::pair<int, glm::ivec3> cases[] = {
      {0, {0, 0, 0}}, {1, {1, 0, 0}}, {3, {1, 1, 0}}, {6, {0, 1, 1}}, {7, {1, 1, 1}},
      {8, glm::ivec3(-1000)}, {-1, glm::ivec3(-1000)}, {1 << 30, glm::ivec3(-1000)}};
  for (auto& [child, mask] : cases) EXPECT_EQ(Raster::GetMask(child), mask) << child;
}

TEST(Raster, CopiesShareVoxelsAndNewRastersDoNot) {
  Raster a = Raster::ConstructEmpty(Raster::R16, {4, 2, 2});
  Raster b = a;
  Raster c;
  c = b;
  Raster moved = std::move(c);
  a.GetScanLinePtr(1, 1)[2] = 77;
  EXPECT_EQ(b.GetScanLinePtr(1, 1)[2], 77);
  EXPECT_EQ(moved.GetScanLinePtr(1, 1)[2], 77);
  Raster fresh = Raster::ConstructEmpty(a);
  EXPECT_EQ(fresh.GetDataType(), Raster::R16);
  EXPECT_EQ(fresh.GetSize(), a.GetSize());
  EXPECT_TRUE(AllZero(fresh));
  EXPECT_NE(fresh.GetScanLinePtr(0, 0), a.GetScanLinePtr(0, 0));
}

TEST(Raster, SetDataTypeOnlyRetags) {
  Raster r = Raster::ConstructEmpty(Raster::RGBA8, {3, 1, 1});  // 12 bytes
  r.SetDataType(Raster::R32);                                   // 12 bytes too
  EXPECT_TRUE(r.Valid());
  r.SetDataType(Raster::RG32);  // would need 24
  EXPECT_EQ(r.GetDataSize(), 12u);
  EXPECT_FALSE(r.Valid());
}

TEST(Raster, ReservationCountsTheBytesWhileACopyLives) {
  MemoryReserver reserver([] {}, [] {});
  reserver.SetLimit(1 << 20);
  MemoryReservation block = reserver.MakeReservation(1000);
  auto r = std::make_unique<Raster>(Raster::ConstructEmpty(Raster::RGB8, {5, 2, 1}));
  r->AssignMemoryReservation(block);
  EXPECT_EQ(r->GetMemoryReservation().m_impl->m_reservationSize.load(), 32u);
  EXPECT_EQ(block.m_impl->m_reservationSize.load(), 968u);
  Raster copy = *r;
  r.reset();
  EXPECT_EQ(reserver.GetUsed(), 1000u);
  copy = Raster();
  EXPECT_EQ(reserver.GetUsed(), 968u);
}

TEST(Raster, ConstructFromDataAdoptsTheBuffer) {
  std::shared_ptr<uint8_t> data(new uint8_t[8]{1, 2, 3, 4, 5, 6, 7, 8}, std::default_delete<uint8_t[]>());
  Raster r = Raster::ConstructFromData(Raster::R16, {2, 2, 1}, data);
  EXPECT_TRUE(r.Valid());
  EXPECT_EQ(r.GetScanLinePtr(1, 0), data.get() + 4);
  EXPECT_EQ(data.use_count(), 2);
}

TEST(Raster, MirrorYFlipsWholePaddedRows) {
  Raster r = Raster::ConstructEmpty(Raster::RGB8, {1, 3, 2});  // 3 bytes + 1 padding per row
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y) r.GetScanLinePtr(y, z)[0] = uint8_t(10 * z + y);
  Raster m = r.MirrorY();
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(m.GetScanLinePtr(y, z)[0], 10 * z + (2 - y));
  EXPECT_NE(m.GetScanLinePtr(0, 0), r.GetScanLinePtr(0, 0));
}

class RasterFileMapped : public OvTest::TempHomeTest {};

TEST_F(RasterFileMapped, MapsItsOwnFileAndRemovesIt) {
  const std::string path = (Home() / "scratch.map").string();
  OvTest::WriteFile(path, "ABCDEFGHIJKLMNOP");  // 16 bytes: an R8 4x4x1 raster
  {
    Raster r = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 1}, path);
    ASSERT_TRUE(r.Valid());
    EXPECT_TRUE(r.IsFileMapped());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), 16), "ABCDEFGHIJKLMNOP");
    // A second live raster on the same path does not share the first one's bytes.
    Raster other = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 1}, path);
    ASSERT_TRUE(other.Valid());
    EXPECT_NE(other.GetScanLinePtr(0, 0), r.GetScanLinePtr(0, 0));
    EXPECT_EQ(other.GetScanLinePtr(0, 0)[0], 0);
    other.GetScanLinePtr(0, 0)[0] = 'z';
    EXPECT_EQ(r.GetScanLinePtr(0, 0)[0], 'A');
    other = Raster();
    EXPECT_TRUE(std::filesystem::exists(path));  // the second never opened the file

    Raster copy = r;
    r = Raster();
    EXPECT_TRUE(std::filesystem::exists(path));
    copy.GetScanLinePtr(3, 0)[3] = '!';
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RasterFileMapped, GrowsAShortFileAndPlacesLikeAHeapRaster) {
  const std::string path = (Home() / "grow.map").string();
  OvTest::WriteFile(path, "xy");
  Raster mapped = Raster::ConstructEmptyFileMapped(Raster::RGB16, {5, 3, 2}, path);
  ASSERT_TRUE(mapped.Valid());
  EXPECT_EQ(std::filesystem::file_size(path), mapped.GetDataSize());
  std::memset(mapped.GetScanLinePtr(0, 0), 0, mapped.GetDataSize());
  Raster heap = Raster::ConstructEmpty(Raster::RGB16, {5, 3, 2});
  Raster piece = Raster::ConstructEmpty(Raster::RGB16, {3, 2, 1});
  std::iota(piece.GetScanLinePtr(0, 0), piece.GetScanLinePtr(0, 0) + piece.GetDataSize(), uint8_t(1));
  for (Raster* target : {&mapped, &heap}) target->Place(piece, {1, 1, 1});
  EXPECT_EQ(std::memcmp(mapped.GetScanLinePtr(0, 0), heap.GetScanLinePtr(0, 0), heap.GetDataSize()), 0);
}

TEST_F(RasterFileMapped, UnopenablePathFallsBackToMemory) {
  const std::string path = (Home() / "no-such-folder" / "x.map").string();
  Raster r = Raster::ConstructEmptyFileMapped(Raster::R8, {8, 8, 8}, path);
  ASSERT_TRUE(r.Valid());
  r.GetScanLinePtr(7, 7)[7] = 5;
  EXPECT_EQ(r.GetScanLinePtr(7, 7)[7], 5);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

// ---- The raster file ----------------------------------------------------------------------

#include <sys/resource.h>

#include <csignal>
#include <random>

namespace {

std::string Hex(const std::string& bytes, size_t count) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count && i < bytes.size(); ++i) {
    out += digits[uint8_t(bytes[i]) >> 4];
    out += digits[uint8_t(bytes[i]) & 15];
  }
  return out;
}

Raster Random(Raster::DataType type, glm::ivec3 size, unsigned seed) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::mt19937 rng(seed);
  uint8_t* p = r.GetScanLinePtr(0, 0);
  for (uint64_t i = 0; i < r.GetDataSize(); ++i) p[i] = uint8_t(rng());
  return r;
}

bool SameBytes(const Raster& a, const Raster& b) {
  return a.GetDataType() == b.GetDataType() && a.GetSize() == b.GetSize() &&
         a.GetDataSize() == b.GetDataSize() &&
         std::memcmp(a.GetScanLinePtr(0, 0), b.GetScanLinePtr(0, 0), a.GetDataSize()) == 0;
}

TEST(RasterFile, LayoutMatchesOutsideTools) {
  OvTest::TempDir dir;
  const std::string rgb = (dir / "rgb.raster").string(), zero = (dir / "zero.raster").string(),
                    random = (dir / "random.raster").string();
  Raster a = Random(Raster::RGB8, {3, 2, 2}, 1);
  ASSERT_TRUE(a.Export(rgb));
  EXPECT_EQ(Hex(OvTest::ReadFile(rgb), 20), "0600000003000000020000000200000030000000");
  ASSERT_TRUE(Raster::ConstructEmpty(Raster::R8, {64, 64, 1}).Export(zero));
  Raster noisy = Random(Raster::R16, {16, 8, 2}, 2);
  ASSERT_TRUE(noisy.Export(random));
  std::string raw = OvTest::ReadFile(random);
  EXPECT_EQ(Hex(raw, 24).substr(40), "FFFFFFFF");
  EXPECT_EQ(raw.substr(24), std::string(reinterpret_cast<const char*>(noisy.GetScanLinePtr(0, 0)), noisy.GetDataSize()));
  EXPECT_FALSE(std::filesystem::exists(rgb + ".tmp"));

  OvTest::WriteFile(dir / "check.py",
                    "import lz4.block, struct, sys\n"
                    "d = open(sys.argv[1], 'rb').read()\n"
                    "n = struct.unpack_from('<i', d, 20)[0]\n"
                    "assert n > 0 and len(d) == 24 + n, n\n"
                    "assert lz4.block.decompress(d[24:24 + n], uncompressed_size=4096) == bytes(4096)\n"
                    "print('ok')\n");
  std::string out;
  OvTest::RunCommand("/usr/bin/python3 " + (dir / "check.py").string() + " " + zero + " 2>&1", &out);
  EXPECT_EQ(out, "ok\n");

  for (const auto& [original, file] : {std::pair<Raster, std::string>{a, rgb}, {noisy, random}}) {
    Raster back;
    ASSERT_TRUE(back.Import(file));
    EXPECT_TRUE(SameBytes(back, original));
    EXPECT_TRUE(back.Valid());
  }
}

TEST(RasterFile, InconsistentFilesLeaveTheRasterUnchanged) {
  OvTest::TempDir dir;
  const std::string good = (dir / "good.raster").string();
  ASSERT_TRUE(Random(Raster::R8, {8, 4, 2}, 3).Export(good));
  const std::string bytes = OvTest::ReadFile(good);
  auto withInt = [&](size_t offset, int32_t v) {
    std::string b = bytes;
    std::memcpy(b.data() + offset, &v, 4);
    return b;
  };
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"length field 32", withInt(16, 32)},
      {"truncated block", bytes.substr(0, bytes.size() - 5)},
      {"negative size", withInt(4, -8)},
      {"header only", bytes.substr(0, 20)},
      {"unknown type", withInt(0, 25)},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::WriteFile(dir / "bad.raster", c.content);
    Raster r = Random(Raster::RG16, {3, 3, 3}, 9);
    Raster before = Raster::ConstructEmpty(r);
    std::memcpy(before.GetScanLinePtr(0, 0), r.GetScanLinePtr(0, 0), r.GetDataSize());
    EXPECT_FALSE(r.Import((dir / "bad.raster").string()));
    EXPECT_TRUE(SameBytes(r, before));
  }
  Raster r;
  EXPECT_FALSE(r.Import((dir / "missing.raster").string()));
}

// A file that claims more voxels than it holds is refused before anything is allocated, so
// it cannot abort a process that has little address space; unknown types are refused even
// when they claim no voxels at all.
TEST(RasterFile, ClaimsBeyondTheFileAreRefusedBeforeAllocating) {
  OvTest::TempDir dir;
  const uint32_t huge = 65536u * 65535u;  // 65536 x 65535 x 1 one-byte voxels: ~4 GiB
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"compressed 4 GiB in 4 bytes",
       OvTest::RasterFileHeader(Raster::R8, {65536, 65535, 1}, huge, 4) + std::string(4, '\x11')},
      {"raw 4 GiB in 4 bytes",
       OvTest::RasterFileHeader(Raster::R8, {65536, 65535, 1}, huge, -1) + std::string(4, '\0')},
      {"R32 claim, length cut to 32 bits",
       OvTest::RasterFileHeader(Raster::R32, {65536, 65535, 1}, uint32_t(uint64_t(huge) * 4), 4) +
           std::string(4, '\x11')},
      {"1 MiB from 100 bytes",
       OvTest::RasterFileHeader(Raster::R8, {1024, 1024, 1}, 1u << 20, 100) +
           std::string(100, '\0')},
      {"type 99 without voxels", OvTest::RasterFileHeader(99, {0, 0, 0}, 0, -1)},
      {"type 99", OvTest::RasterFileHeader(99, {4, 2, 1}, 8, -1) + std::string(8, '\0')},
      {"type -1", OvTest::RasterFileHeader(-1, {4, 2, 1}, 8, -1) + std::string(8, '\0')},
  };
  // At most 1 GiB more address space than the process uses now.
  uint64_t used = 0;
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
  }
  ASSERT_GT(used, 0u);
  struct rlimit saved;
  getrlimit(RLIMIT_AS, &saved);
  struct rlimit limited = saved;
  limited.rlim_cur = used + (uint64_t(1) << 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::WriteFile(dir / "claim.raster", c.content);
    Raster r = Random(Raster::R8, {4, 2, 1}, 3);
    const std::string before(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), 8);
    OvTest::LogCapture log;
    setrlimit(RLIMIT_AS, &limited);
    const bool imported = r.Import((dir / "claim.raster").string());
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_FALSE(imported);
    EXPECT_TRUE(log.Contains("E: Raster file ")) << log.Text();
    EXPECT_EQ(r.GetSize(), glm::ivec3(4, 2, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), 8), before);
  }
  // A whole 4 x 2 x 1 file still imports, raw and compressed.
  const std::string raw = OvTest::RasterFileHeader(Raster::R8, {4, 2, 1}, 8, -1) + "abcdefgh";
  OvTest::WriteFile(dir / "small.raster", raw);
  Raster r;
  ASSERT_TRUE(r.Import((dir / "small.raster").string()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), 8), "abcdefgh");
}

TEST(RasterFile, FailedWriteKeepsTheOldFile) {
  OvTest::TempDir dir;
  const std::string path = (dir / "keep.raster").string();
  ASSERT_TRUE(Random(Raster::R8, {4, 4, 1}, 4).Export(path));
  const std::string old = OvTest::ReadFile(path);
  // Files may not grow beyond 1 KiB while the incompressible 64 KiB raster is written.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  bool exported = Random(Raster::R8, {256, 256, 1}, 5).Export(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(exported);
  EXPECT_EQ(OvTest::ReadFile(path), old);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // A folder where the file should go: nothing is written, nothing is left.
  EXPECT_FALSE(Random(Raster::R8, {4, 4, 1}, 4).Export((dir / "no" / "such.raster").string()));
  // Replacing an existing file works.
  Raster next = Random(Raster::R16, {2, 2, 2}, 6);
  ASSERT_TRUE(next.Export(path));
  Raster back;
  ASSERT_TRUE(back.Import(path));
  EXPECT_TRUE(SameBytes(back, next));
}

}  // namespace
