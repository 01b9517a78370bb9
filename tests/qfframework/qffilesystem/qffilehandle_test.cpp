// File handles over disk and memory: typed layouts, length-prefixed strings, compressed
// blocks (checked against python3-lz4), hostile headers, whole-file reads and open modes.
#include <gtest/gtest.h>
#include <lz4.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/newhook.h"
#include "support/tempdir.h"

// The largest single allocation made through operator new while tracking is on: a hostile
// length must be refused before anything of its size is allocated.
static std::atomic<size_t> g_largestAllocation{0};
static void KeepLargest(size_t size) {
  size_t seen = g_largestAllocation.load();
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
  }
}

namespace {

using QF::FileHandle;
using QF::IFile;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A handle over a growable memory file holding `content`, positioned at 0.
FileHandle MemoryHandle(const std::string& content) {
  FileHandle handle = FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  handle.Write(content.data(), content.size());
  handle.Seek(0);
  return handle;
}

std::string Content(const FileHandle& handle) {
  return std::string(reinterpret_cast<const char*>(handle.GetPointerConst()), handle.GetSize());
}

struct LargestAllocation {
  LargestAllocation() : tracking((g_largestAllocation = 0, KeepLargest)) {}
  size_t Get() const { return g_largestAllocation.load(); }
  OvTest::ScopedNewHook tracking;
};

TEST(FileHandle, TypedWritesStoreLittleEndianBytesAndReadBack) {
  FileHandle h = MemoryHandle("");
  struct Case {
    std::function<bool()> write;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {[&] { return h.WriteBool(true); }, Bytes({1})},
      {[&] { return h.WriteBool(false); }, Bytes({0})},
      {[&] { return h.WriteByte(-2); }, Bytes({0xFE})},
      {[&] { return h.WriteInt16(-2); }, Bytes({0xFE, 0xFF})},
      {[&] { return h.WriteUInt16(0x1234); }, Bytes({0x34, 0x12})},
      {[&] { return h.WriteInt(1); }, Bytes({1, 0, 0, 0})},
      {[&] { return h.WriteUInt(0xA1B2C3D4u); }, Bytes({0xD4, 0xC3, 0xB2, 0xA1})},
      {[&] { return h.WriteInt64(-1); }, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {[&] { return h.WriteUInt64(0x0102030405060708ull); }, Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
      {[&] { return h.WriteFloat(1.0f); }, Bytes({0, 0, 0x80, 0x3F})},
      {[&] { return h.WriteDouble(-2.0); }, Bytes({0, 0, 0, 0, 0, 0, 0, 0xC0})},
      {[&] { return h.WriteString("abc"); }, "abc"},
  };
  std::string expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(cases[i].write()) << i;
    expected += cases[i].bytes;
    EXPECT_EQ(Content(h), expected) << "after case " << i;
  }

  h.Seek(0);
  bool b1 = false, b2 = true;
  int8_t i8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  ASSERT_TRUE(h.ReadBool(b1) && h.ReadBool(b2) && h.ReadByte(i8) && h.ReadInt16(i16) &&
              h.ReadUInt16(u16) && h.ReadInt(i32) && h.ReadUInt(u32) && h.ReadInt64(i64) &&
              h.ReadUInt64(u64) && h.ReadFloat(f) && h.ReadDouble(d));
  EXPECT_TRUE(b1);
  EXPECT_FALSE(b2);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, 1);
  EXPECT_EQ(u32, 0xA1B2C3D4u);
  EXPECT_EQ(i64, -1);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(d, -2.0);
  // Three bytes remain: a 4-byte read fails.
  EXPECT_FALSE(h.ReadInt(i32));
}

// Any stored byte but 0 is true; the bool never holds another value than 0 or 1.
TEST(FileHandle, ReadBoolTakesAnyNonZeroByteAsTrue) {
  const std::string bytes("\x00\x01\x02\x7F\x80\xFF", 6);
  FileHandle h =
      FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
  for (const char byte : bytes) {
    bool value = byte == 0;
    ASSERT_TRUE(h.ReadBool(value));
    EXPECT_EQ(int(value), byte != 0 ? 1 : 0) << int(uint8_t(byte));
  }
  bool untouched = true;
  EXPECT_FALSE(h.ReadBool(untouched));
  EXPECT_TRUE(untouched);
}

TEST(FileHandle, ReadStringChecksTheStoredLength) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"abc", Bytes({3, 0, 0, 0, 'a', 'b', 'c'}), true, "abc"},
      {"empty", Bytes({0, 0, 0, 0}), true, ""},
      {"negative", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), false, "keep"},
      {"huge", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}), false, "keep"},
      {"one beyond", Bytes({4, 0, 0, 0, 'a', 'b', 'c'}), false, "keep"},
      {"short header", Bytes({3, 0}), false, "keep"},
  };
  for (const auto& c : cases) {
    FileHandle h = MemoryHandle(c.bytes);
    std::string value = "keep";
    LargestAllocation largest;
    EXPECT_EQ(h.ReadString(value), c.ok) << c.name;
    EXPECT_LT(largest.Get(), 1u << 20) << c.name;  // never the size a header claims
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(FileHandle, CompressedBlocksRoundTripInEveryForm) {
  std::mt19937 rng(7);
  std::string random(5000, '\0');
  for (char& ch : random) ch = static_cast<char>(rng());
  std::string text;
  while (text.size() < 70000) text += "a compressible line of text, over and over\n";
  struct Case {
    const char* name;
    std::string data;
    bool raw;
  };
  const std::vector<Case> cases = {{"empty", "", true},
                                   {"one byte", "x", true},
                                   {"random", random, true},
                                   {"text", text, false}};
  for (const auto& c : cases) {
    FileHandle h = MemoryHandle("");
    ASSERT_TRUE(h.WriteCompressed(c.data.data(), c.data.size())) << c.name;
    const std::string stored = Content(h);
    int32_t header = 0;
    std::memcpy(&header, stored.data(), 4);
    if (c.raw) {
      EXPECT_EQ(header, -1) << c.name;
      EXPECT_EQ(stored.substr(4), c.data) << c.name;
    } else {
      EXPECT_GT(header, 0) << c.name;
      EXPECT_EQ(stored.size(), 4u + header) << c.name;
    }
    h.Seek(0);
    std::string back(c.data.size(), '\0');
    uint64_t count = 99;
    EXPECT_TRUE(h.ReadCompressed(back.data(), back.size(), &count)) << c.name;
    EXPECT_EQ(back, c.data) << c.name;
    EXPECT_EQ(count, stored.size() - 4) << c.name;
  }
  // An empty block is exactly the header -1.
  FileHandle empty = MemoryHandle("");
  ASSERT_TRUE(empty.WriteCompressed(nullptr, 0));
  EXPECT_EQ(Content(empty), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FileHandle, ReadCompressedRefusesBadBlocksWithoutLargeAllocations) {
  std::string text(65536, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = "abcdefgh"[(i / 7) % 8];
  FileHandle good = MemoryHandle("");
  ASSERT_TRUE(good.WriteCompressed(text.data(), text.size()));
  const std::string block = Content(good);
  int32_t n = 0;
  std::memcpy(&n, block.data(), 4);
  ASSERT_GT(n, 0);

  auto withHeader = [&](int32_t header) {
    std::string s = block;
    std::memcpy(s.data(), &header, 4);
    return s;
  };
  std::string corrupt = block;
  for (size_t i = 4; i < corrupt.size(); i += 3) corrupt[i] = static_cast<char>(0xFF);
  struct Case {
    const char* name;
    std::string bytes;
    size_t size;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"intact", block, text.size(), true},
      {"header zero reads raw", Bytes({0, 0, 0, 0, 'x', 'y'}), 2, true},
      {"header -5 reads raw", Bytes({0xFB, 0xFF, 0xFF, 0xFF, 'x', 'y'}), 2, true},
      {"raw too short", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'x'}), 2, false},
      {"header beyond the bound", withHeader(0x7FFFFFFF), text.size(), false},
      {"header beyond the bytes left", withHeader(n + 1), text.size(), false},
      {"corrupt payload", corrupt, text.size(), false},
      {"decodes to fewer bytes", block, text.size() + 10, false},
      {"decodes to more bytes", block, text.size() - 10, false},
      {"no header", Bytes({1, 0}), 2, false},
  };
  for (const auto& c : cases) {
    FileHandle h = MemoryHandle(c.bytes);
    std::vector<char> out(c.size);
    LargestAllocation largest;
    EXPECT_EQ(h.ReadCompressed(out.data(), out.size()), c.ok) << c.name;
    EXPECT_LT(largest.Get(), 1u << 20) << c.name;  // never the size a header claims
  }
}

TEST(FileHandle, CompressedBlockDecodesWithPythonLz4) {
  OvTest::TempDir dir;
  std::string data(65536, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("orvanta"[i % 7] + i / 4096);
  const auto blockPath = dir / "block.bin";
  {
    FileHandle h(new QF::DiskFile(blockPath.string(), IFile::FILE_WRITE), blockPath.string());
    ASSERT_TRUE(h.Valid());
    ASSERT_TRUE(h.WriteCompressed(data.data(), data.size()));
  }
  OvTest::WriteFile(dir / "plain.bin", data);
  const std::string script =
      "import lz4.block,struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "n=struct.unpack('<i',b[:4])[0]\n"
      "assert 0<n==len(b)-4, n\n"
      "d=lz4.block.decompress(b[4:],uncompressed_size=65536)\n"
      "assert d==open(sys.argv[2],'rb').read()\n"
      "print('ok')\n";
  std::string out;
  const int rc = OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                        OvTest::ShellQuote(blockPath.string()) + " " +
                                        OvTest::ShellQuote((dir / "plain.bin").string()),
                                    &out);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "ok\n");
}

TEST(FileHandle, ReadToStringReadsFromTheStartAndRestoresThePosition) {
  OvTest::TempDir dir;
  const auto path = dir / "whole.txt";
  OvTest::WriteFile(path, "0123456789");
  FileHandle disk(new QF::DiskFile(path.string(), IFile::FILE_READ), path.string());
  FileHandle memory = MemoryHandle("0123456789");
  for (FileHandle* h : {&disk, &memory}) {
    h->Seek(3);
    EXPECT_EQ(h->ReadToString(), "0123456789");
    EXPECT_EQ(h->Tell(), 3u);
    std::string out = "old";
    EXPECT_TRUE(h->ReadToString(out));
    EXPECT_EQ(out, "0123456789");
    EXPECT_EQ(h->Tell(), 3u);
  }
  FileHandle none;
  FileHandle missing(new QF::DiskFile((dir / "missing").string(), IFile::FILE_READ),
                     (dir / "missing").string());
  for (FileHandle* h : {&none, &missing}) {
    std::string out = "old";
    EXPECT_FALSE(h->ReadToString(out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(h->ReadToString(), "");
  }
}

TEST(FileHandle, AHandleWithoutAFileObjectOpensNothing) {
  OvTest::TempDir dir;
  const boost::filesystem::path path((dir.Path() / "f.bin").string());
  QF::FileHandle empty;
  EXPECT_FALSE(empty.Open(path, QF::IFile::FILE_WRITE));
  QF::FileHandle closed =
      QF::FileHandle::FileHandle_FromFile(new QF::DiskFile(path, QF::IFile::FILE_WRITE), path);
  ASSERT_TRUE(closed.Valid());
  closed.Close();
  EXPECT_FALSE(closed.Open(path, QF::IFile::FILE_READ));
  EXPECT_FALSE(closed.Valid());
}

TEST(DiskFile, OpenModes) {
  OvTest::TempDir dir;
  struct Case {
    const char* name;
    int mode;
    bool exists;        // the file holds "old" before opening
    bool valid;         // the open succeeds
    std::string after;  // content after writing "new" (when valid)
    std::string read;   // what a read of 3 bytes from the start gives ("" when it fails)
  };
  const std::vector<Case> cases = {
      {"read missing", IFile::FILE_READ, false, false, "", ""},
      {"read", IFile::FILE_READ, true, true, "old", "old"},
      {"write truncates", IFile::FILE_WRITE, true, true, "new", ""},
      {"append", IFile::FILE_APPEND, true, true, "oldnew", ""},
      {"append plus", IFile::FILE_APPEND_PLUS, true, true, "oldnew", "old"},
      {"read update", IFile::FILE_READ_UPDATE, true, true, "new", "old"},
      {"read update missing", IFile::FILE_READ_UPDATE, false, false, "", ""},
      {"write update", IFile::FILE_WRITE_UPDATE, true, true, "new", ""},
      {"append update keeps", IFile::FILE_APPEND_UPDATE, true, true, "oldnew", "old"},
      {"mode 7 fails", 7, true, false, "old", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = dir / ("f" + std::to_string(n++));
    if (c.exists) OvTest::WriteFile(path, "old");
    {
      QF::DiskFile file(path.string(), static_cast<IFile::MODE>(c.mode));
      EXPECT_EQ(file.Valid(), c.valid) << c.name;
      EXPECT_EQ(file.GetPointer(), nullptr);
      if (c.valid) {
        char buffer[3] = {0};
        uint64_t count = 9;
        const bool read = file.Read(buffer, 3, &count);
        EXPECT_EQ(read ? std::string(buffer, 3) : "", c.read) << c.name;
        EXPECT_EQ(count, read ? 3u : 0u) << c.name;
        file.Seek(0);
        file.Write("new", 3);
      }
    }
    if (c.valid || c.exists) {
      EXPECT_EQ(OvTest::ReadFile(path), c.after) << c.name;
    }
  }
}

TEST(DiskFile, SizeKeepsThePositionAndReopenReplacesTheStream) {
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "a", "abcdef");
  OvTest::WriteFile(dir / "b", "xy");
  QF::DiskFile file((dir / "a").string(), IFile::FILE_READ);
  file.Seek(4);
  EXPECT_EQ(file.GetSize(), 6u);
  EXPECT_EQ(file.Tell(), 4u);
  ASSERT_TRUE(file.Open((dir / "b").string(), IFile::FILE_READ));
  EXPECT_EQ(file.GetSize(), 2u);
  EXPECT_FALSE(file.Open((dir / "none").string(), IFile::FILE_READ));
  EXPECT_FALSE(file.Valid());
}

// A write the stream only buffered is not yet on the disk: Sync says when the disk refused it
// (/dev/full takes every write into the buffer and fails the flush with ENOSPC), and says
// nothing is lost for a file whose bytes did arrive or a file in memory.
TEST(DiskFile, SyncReportsBytesThatNeverReachedTheDisk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  FileHandle full(new QF::DiskFile("/dev/full", IFile::FILE_WRITE), "/dev/full");
  ASSERT_TRUE(full.Valid());
  ASSERT_TRUE(full.Write("index bytes", 11));  // buffered: the write itself succeeds
  EXPECT_FALSE(full.Sync());

  OvTest::TempDir dir;
  FileHandle disk(new QF::DiskFile((dir / "f").string(), IFile::FILE_WRITE), (dir / "f").string());
  ASSERT_TRUE(disk.Write("abc", 3));
  EXPECT_TRUE(disk.Sync());
  EXPECT_EQ(OvTest::ReadFile(dir / "f"), "abc");
  FileHandle memory = MemoryHandle("abc");
  EXPECT_TRUE(memory.Sync());
  EXPECT_FALSE(FileHandle().Sync());
}

// Positioned reads leave the position alone, report short reads with their count, and see on
// disk what another thread appended and flushed meanwhile.
TEST(FileHandle, ReadAtReadsInPlaceOnDiskAndInMemory) {
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "f", "abcdef");
  const FileHandle disk(new QF::DiskFile((dir / "f").string(), IFile::FILE_READ_UPDATE),
                        (dir / "f").string());
  const FileHandle memory = MemoryHandle("abcdef");
  struct Case {
    uint64_t offset, size;
    bool whole;
    std::string bytes;
  };
  const Case cases[] = {{1, 3, true, "bcd"},
                        {4, 4, false, "ef"},
                        {6, 1, false, ""},
                        {99, 2, false, ""},
                        {0, 0, true, ""}};
  for (const FileHandle* file : {&disk, &memory}) {
    file->Seek(2);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
      char buffer[8] = {};
      uint64_t count = 77;
      EXPECT_EQ(file->ReadAt(buffer, c.size, c.offset, &count), c.whole);
      EXPECT_EQ(std::string(buffer, count), c.bytes);
      EXPECT_EQ(file->Tell(), 2u);
    }
  }

  // Readers at fixed offsets while the same handle appends and flushes records.
  FileHandle writer = disk;
  std::atomic<bool> done{false}, wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done) {
        char head[6];
        if (!disk.ReadAt(head, 6, 0) || std::string(head, 6) != "abcdef") wrong = true;
      }
    });
  writer.Seek(6);
  for (int i = 0; i < 200; ++i) {
    const std::string record(1000, char('A' + i % 26));
    ASSERT_TRUE(writer.Write(record.data(), record.size()));
    writer.Flush();
    char back[1000];
    ASSERT_TRUE(disk.ReadAt(back, 1000, 6 + uint64_t(i) * 1000));
    EXPECT_EQ(std::string(back, 1000), record);
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(wrong.load());
}

TEST(FileHandle, CopiesShareTheFileAndItsPosition) {
  FileHandle a = MemoryHandle("abcdef");
  FileHandle b = a;
  a.Seek(4);
  EXPECT_EQ(b.Tell(), 4u);
  EXPECT_TRUE(b.Valid());
  a.Close();
  EXPECT_FALSE(a.Valid());
  EXPECT_TRUE(b.Valid());  // the object lives while a handle shares it
  EXPECT_FALSE(FileHandle().Valid());
  FileHandle named(nullptr, "some/path");
  EXPECT_FALSE(named.Valid());
  EXPECT_EQ(named.GetPath(), boost::filesystem::path("some/path"));
}

}  // namespace
