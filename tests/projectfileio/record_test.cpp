// Block records: the bytes written, and the reader's refusals of damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "projectfileio/record.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/logcapture.h"

namespace {

std::string Written(const std::string& payload, ProjectIO::RecordHeader header) {
  QF::FileHandle out(new QF::MemoryFileAppenable(), "");
  EXPECT_TRUE(ProjectIO::Record::Write(out, payload.data(), header));
  return std::string(reinterpret_cast<const char*>(out.GetPointerConst()), out.GetSize());
}

TEST(Record, WritesMarkersHeaderAndPayload) {
  const std::string bytes = Written("abc", {3, 1, 9, 2});
  const std::string expected(
      "fvgu\x03\0\0\0\x01\0\0\0\x09\0\0\0\x02\0\0\0"
      "abcixhF",
      27);
  EXPECT_EQ(bytes, expected);
  ProjectIO::Record r;
  QF::FileHandle in(new QF::MemoryFile(bytes.data(), bytes.size()), "");
  ASSERT_TRUE(r.ReadHeader(in));
  EXPECT_EQ(r.header.timepoint, 1);
  EXPECT_EQ(r.header.pyramidPath, 9);
  EXPECT_EQ(r.header.flags, 2);
  ASSERT_TRUE(r.ReadPayload(in));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data.get()), 3), "abc");
}

// A payload in two pieces (a raw block's prefix, then its voxels) gives the same bytes as in
// one; a head longer than the payload, or a missing rest, writes nothing.
TEST(Record, TwoPiecesWriteTheSameRecord) {
  const ProjectIO::RecordHeader header{6, 0, 5, 0};
  const std::string one = Written("abcdef", header);
  QF::FileHandle out(new QF::MemoryFileAppenable(), "");
  EXPECT_TRUE(ProjectIO::Record::Write(out, "ab", 2, "cdef", header));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetPointerConst()), out.GetSize()), one);
  QF::FileHandle refused(new QF::MemoryFileAppenable(), "");
  EXPECT_FALSE(ProjectIO::Record::Write(refused, "abcdefg", 7, "", header));
  EXPECT_FALSE(ProjectIO::Record::Write(refused, "ab", 2, nullptr, header));
  EXPECT_EQ(refused.GetSize(), 0u);
}

TEST(Record, DamagedRecordsAreRefused) {
  const std::string good = Written("abcd", {4, 0, 0, 0});
  struct Case {
    const char* name;
    size_t at;
    std::string bytes;
    bool headerOk;
    const char* log;
  } cases[] = {
      {"start marker", 0, "X", false, "BlockStart marker not found."},
      {"size 0", 4, std::string("\0\0\0\0", 4), false, "bad block size 0 found."},
      {"size -1", 4, "\xFF\xFF\xFF\xFF", false, "bad block size -1 found."},
      {"size 2^30+1", 4, std::string("\x01\0\0\x40", 4), false, "bad block size 1073741825"},
      {"end marker", 24, "Y", true, ""},
      {"short payload", 4, std::string("\x09\0\0\0", 4), true, ""},
  };
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    ProjectIO::Record r;
    QF::FileHandle in(new QF::MemoryFile(bytes.data(), bytes.size()), "");
    EXPECT_EQ(r.ReadHeader(in), c.headerOk) << c.name;
    if (c.headerOk) {
      EXPECT_FALSE(r.ReadPayload(in)) << c.name;
    }
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
}

// Positioned reads of a record between two others: one read when the extent is known, the
// header first otherwise; damaged or oversize records are refused before a buffer of their
// declared size is taken.
TEST(Record, ReadAtReadsWholeRecordsAndRefusesBadOnes) {
  const std::string before = Written("xx", {2, 0, 1, 0});
  const std::string record = Written("payload!", {8, 3, 9, 0});
  const std::string after = Written("yyy", {3, 0, 2, 0});
  const uint64_t at = before.size(), length = record.size();
  struct Case {
    const char* name;
    uint64_t extent, limit, capacity;
    std::string damage;  // replaces the bytes at `damageAt` of the file
    uint64_t damageAt;
    bool ok;
    uint64_t largestAcquire;
  };
  const uint64_t end = at + length + after.size();
  // The capacity is cut to what the file holds from the record on (the limit, else its end).
  const uint64_t room = end - at;
  const Case cases[] = {
      {"extent known", length, end, 64, "", 0, true, room},
      {"extent unknown", 0, end, 64, "", 0, true, room},
      {"extent too short", 10, end, 64, "", 0, true, room},
      {"larger than the capacity", length, end, 20, "", 0, true, length},
      {"past the limit", length, at + length - 1, 64, "", 0, false, length - 1},
      {"wrong end marker", length, end, 64, "Z", at + length - 1, false, room},
      {"declares 2^30, no end there", 0, UINT64_MAX, 64, std::string("\0\0\0\x40", 4), at + 4,
       false, room},
      {"bad start marker", length, end, 64, "Q", at, false, room},
      {"a block's bound beyond a short file", length, UINT64_MAX, uint64_t(1) << 30, "", 0, true,
       room},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = before + record + after;
    file.replace(size_t(c.damageAt), c.damage.size(), c.damage);
    const QF::FileHandle in(new QF::MemoryFile(file.data(), file.size()), "");
    uint64_t largest = 0;
    const BufferPool pool(0);
    ProjectIO::Record r;
    OvTest::LogCapture log;
    const bool ok = r.ReadAt(in, at, c.extent, c.limit, c.capacity, [&](uint64_t size) {
      largest = std::max(largest, size);
      return pool.Acquire(size);
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(largest, c.largestAcquire);
    if (!ok) continue;
    EXPECT_EQ(r.header.size, 8);
    EXPECT_EQ(r.header.timepoint, 3);
    EXPECT_EQ(r.header.pyramidPath, 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data.get()), 8), "payload!");
    EXPECT_EQ(in.Tell(), 0u);
  }
}

}  // namespace
