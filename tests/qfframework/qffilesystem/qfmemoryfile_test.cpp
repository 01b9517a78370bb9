// Memory files: bounded reads and writes, growth of the appendable kind, borrowed views.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace {

std::string View(const QF::IFile& file) {
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

TEST(MemoryFileAppenable, CapacityGrowsToPowersOfTwoWithASpareByte) {
  QF::MemoryFileAppenable file;
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.GetCapacity(), 50u);
  const std::string chunk(64, 'a');
  struct Step {
    uint64_t bytes;
    uint64_t size, capacity;
  };
  // 50 -> 64 (needs 51), then 64 in total -> 128 (needs 65), 127 stays, 128 -> 256.
  const std::vector<Step> steps = {{50, 50, 64}, {14, 64, 128}, {63, 127, 128}, {1, 128, 256}};
  for (const auto& s : steps) {
    ASSERT_TRUE(file.Write(chunk.data(), s.bytes));
    EXPECT_EQ(file.GetSize(), s.size);
    EXPECT_EQ(file.GetCapacity(), s.capacity);
  }
}

TEST(MemoryFileAppenable, WritesOverwriteExtendAndZeroTheGap) {
  QF::MemoryFileAppenable file;
  ASSERT_TRUE(file.Write("abcdef", 6));
  file.Seek(2);
  ASSERT_TRUE(file.Write("XY", 2));
  EXPECT_EQ(View(file), "abXYef");
  file.Seek(6);
  ASSERT_TRUE(file.Write("g", 1));
  EXPECT_EQ(View(file), "abXYefg");

  // A write past the end of a fresh file: size 11, bytes 0-9 zero.
  QF::MemoryFileAppenable fresh;
  fresh.Seek(10);
  ASSERT_TRUE(fresh.Write("x", 1));
  EXPECT_EQ(View(fresh), std::string(10, '\0') + "x");
  // Reuse a buffer whose bytes past the size are not zero.
  char* dirty = static_cast<char*>(std::malloc(16));
  std::memset(dirty, 'q', 16);
  QF::MemoryFileAppenable taken(dirty, 2);
  taken.Seek(10);
  ASSERT_TRUE(taken.Write("x", 1));
  EXPECT_EQ(View(taken), std::string("qq") + std::string(8, '\0') + "x");
  EXPECT_EQ(taken.Tell(), 11u);
}

TEST(MemoryFiles, ReusedForOneValueAfterAnother) {
  // An appendable file emptied for the next value keeps its buffer.
  QF::MemoryFileAppenable file;
  ASSERT_TRUE(file.Write(std::string(100, 'a').data(), 100));
  const uint64_t capacity = file.GetCapacity();
  file.Clear();
  EXPECT_EQ(file.GetSize(), 0u);
  ASSERT_TRUE(file.Write("bc", 2));
  EXPECT_EQ(View(file), "bc");
  EXPECT_EQ(file.GetCapacity(), capacity);

  // A view moved to other bytes reads them from their start and writes nothing.
  const std::string first = "first", second = "xy";
  char buffer[8] = {};
  QF::MemoryFileNoCopy view(static_cast<void*>(buffer), sizeof buffer);
  view.Seek(3);
  view.View(first.data(), first.size());
  EXPECT_EQ(View(view), "first");
  char out[8] = {};
  EXPECT_TRUE(view.Read(out, 5));
  view.View(second.data(), second.size());
  EXPECT_EQ(view.Tell(), 0u);
  EXPECT_FALSE(view.Read(out, 3));
  EXPECT_FALSE(view.Write("zz", 2));
  EXPECT_EQ(second, "xy");
}

TEST(MemoryFiles, BoundedReads) {
  const char bytes[4] = {'a', 'b', 'c', 'd'};
  std::vector<std::unique_ptr<QF::IFile>> files;
  files.emplace_back(new QF::MemoryFile(bytes, 4));
  files.emplace_back(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes), 4));
  auto* growable = new QF::MemoryFileAppenable();
  growable->Write(bytes, 4);
  files.emplace_back(growable);
  struct Case {
    uint64_t start, length;
    bool ok;
    uint64_t count, end;
  };
  const std::vector<Case> cases = {{0, 10, false, 4, 4}, {0, 4, true, 4, 4},  {1, 2, true, 2, 3},
                                   {4, 1, false, 0, 4},  {9, 1, false, 0, 9}, {4, 0, true, 0, 4}};
  for (auto& file : files) {
    for (const auto& c : cases) {
      char out[16] = {0};
      uint64_t count = 99;
      file->Seek(c.start);
      EXPECT_EQ(file->Read(out, c.length, &count), c.ok) << c.start << "+" << c.length;
      EXPECT_EQ(count, c.count) << c.start << "+" << c.length;
      EXPECT_EQ(file->Tell(), c.end) << c.start << "+" << c.length;
      EXPECT_EQ(std::string(out, count),
                std::string(bytes + std::min<uint64_t>(c.start, 4), count));
    }
  }
}

TEST(MemoryFiles, FixedAndBorrowedWritesStayInside) {
  char borrowed[4] = {'a', 'b', 'c', 'd'};
  std::vector<std::unique_ptr<QF::IFile>> files;
  files.emplace_back(new QF::MemoryFile("abcd", 4));
  files.emplace_back(new QF::MemoryFileNoCopy(static_cast<void*>(borrowed), 4));
  for (auto& file : files) {
    file->Seek(4);
    EXPECT_FALSE(file->Write("x", 1));
    file->Seek(3);
    EXPECT_FALSE(file->Write("xy", 2));  // no partial write
    EXPECT_EQ(View(*file), "abcd");
    file->Seek(1);
    EXPECT_TRUE(file->Write("XY", 2));
    EXPECT_EQ(file->Tell(), 3u);
    EXPECT_EQ(View(*file), "aXYd");
    EXPECT_EQ(file->GetSize(), 4u);
    EXPECT_FALSE(file->Write(L"w", sizeof(wchar_t)));
    EXPECT_FALSE(file->Open("anything", QF::IFile::FILE_READ));
    EXPECT_TRUE(file->Valid());
  }
  EXPECT_EQ(std::string(borrowed, 4), "aXYd");

  QF::MemoryFileAppenable growable;
  EXPECT_FALSE(growable.Write(L"w", sizeof(wchar_t)));
  EXPECT_EQ(growable.GetSize(), 0u);

  // A read-only view refuses every write; a borrowed view has no writable pointer.
  const char fixedBytes[2] = {'p', 'q'};
  QF::MemoryFileNoCopy readOnly(static_cast<const void*>(fixedBytes), 2);
  EXPECT_FALSE(readOnly.Write("z", 1));
  EXPECT_EQ(readOnly.GetPointer(), nullptr);
  EXPECT_EQ(readOnly.GetPointerConst(), reinterpret_cast<const uint8_t*>(fixedBytes));

  QF::MemoryFile unfilled(nullptr, 3);
  ASSERT_NE(unfilled.GetPointer(), nullptr);
  std::memcpy(unfilled.GetPointer(), "xyz", 3);
  EXPECT_EQ(View(unfilled), "xyz");
}

TEST(MemoryFiles, WorkThroughAHandle) {
  QF::FileHandle handle = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  EXPECT_TRUE(handle.Valid());
  EXPECT_TRUE(handle.GetPath().empty());
  ASSERT_TRUE(handle.WriteInt(3));
  ASSERT_TRUE(handle.WriteString("abc"));
  handle.Seek(0);
  std::string s;
  EXPECT_TRUE(handle.ReadString(s));
  EXPECT_EQ(s, "abc");
}

}  // namespace

namespace {

// The pooled form: the adopted buffer is spare room, growth asks for a larger buffer and
// lets go of the old one, and the last buffer leaves with the file.
TEST(MemoryFileAppenable, PooledFormGrowsThroughItsPoolAndGivesBuffersBack) {
  std::vector<uint64_t> handedOut, returned;
  auto take = [&](uint64_t minimum, uint64_t& capacity) {
    capacity = minimum < 64 ? 64 : minimum;
    handedOut.push_back(capacity);
    uint8_t* bytes = new uint8_t[capacity];
    std::memset(bytes, 0xAB, capacity);  // an earlier user's bytes
    return std::shared_ptr<uint8_t>(bytes, [&returned, capacity](uint8_t* p) {
      returned.push_back(capacity);
      delete[] p;
    });
  };
  {
    uint64_t capacity = 0;
    std::shared_ptr<uint8_t> first = take(10, capacity);
    QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(
        new QF::MemoryFileAppenable(std::move(first), capacity, take), "");
    EXPECT_EQ(file.GetSize(), 0u) << "the adopted buffer is spare room";
    const std::string text(100, 'x');
    ASSERT_TRUE(file.Write(text.data(), text.size()));
    EXPECT_EQ(returned, std::vector<uint64_t>{64}) << "the outgrown buffer went back";
    file.Seek(150);
    ASSERT_TRUE(file.Write("y", 1));
    ASSERT_EQ(file.GetSize(), 151u);
    const uint8_t* bytes = file.GetPointerConst();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 100), text)
        << "content moves along";
    for (int i = 100; i < 150; ++i)
      ASSERT_EQ(bytes[i], 0) << "a skipped gap reads as zero, not as old bytes";
  }
  EXPECT_EQ(handedOut, (std::vector<uint64_t>{64, 128, 256}));
  EXPECT_EQ(returned, (std::vector<uint64_t>{64, 128, 256}));
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A pool that declines a size: the file moves to pages of its own, keeps its content, grows
// without touching room ahead of its bytes and gives the pages back when it goes.
TEST(MemoryFileAppenable, PooledFormMovesToPagesOfItsOwnWhenThePoolDeclines) {
  int asked = 0;
  auto take = [&](uint64_t minimum, uint64_t& capacity) -> std::shared_ptr<uint8_t> {
    ++asked;
    if (minimum > 4096) return nullptr;
    capacity = minimum;
    return std::shared_ptr<uint8_t>(new uint8_t[minimum], std::default_delete<uint8_t[]>());
  };
  const long start = ResidentKilobytes();
  {
    uint64_t capacity = 0;
    std::shared_ptr<uint8_t> first = take(1024, capacity);
    auto* memory = new QF::MemoryFileAppenable(std::move(first), capacity, take);
    QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(memory, "");
    const std::string prefix(3000, 'p');
    ASSERT_TRUE(file.Write(prefix.data(), prefix.size()));  // a pooled 4 KiB
    std::string block(1 << 16, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7);
    // 64 MiB in blocks: the content survives every move, the capacity stays within one
    // step of the size.
    for (int i = 0; i < 1024; ++i) {
      ASSERT_TRUE(file.Write(block.data(), block.size())) << i;
      ASSERT_LE(memory->GetCapacity(), 2 * memory->GetSize() + 4096) << i;
    }
    EXPECT_EQ(asked, 3) << "1 and 4 KiB from the pool, 128 KiB declined, then no more asked";
    ASSERT_EQ(file.GetSize(), prefix.size() + (64u << 20));
    const char* bytes = reinterpret_cast<const char*>(file.GetPointerConst());
    EXPECT_EQ(std::string(bytes, prefix.size()), prefix);
    EXPECT_EQ(std::string(bytes + prefix.size(), block.size()), block);
    EXPECT_EQ(std::string(bytes + prefix.size() + (63u << 20), block.size()), block);
    EXPECT_LT(ResidentKilobytes() - start, 80L * 1024);
    // A room reserved ahead is taken at once, and only touched as it is written.
    ASSERT_TRUE(memory->Reserve(1u << 30));
    EXPECT_GE(memory->GetCapacity(), 1u << 30);
    EXPECT_LT(ResidentKilobytes() - start, 80L * 1024);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetPointerConst()), prefix.size()),
              prefix);
  }
  EXPECT_LT(ResidentKilobytes() - start, 8L * 1024) << "the pages went back to the system";
}

}  // namespace
