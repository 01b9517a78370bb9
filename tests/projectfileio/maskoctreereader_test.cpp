// The mask octree reader over ".ovk" files written by Python's struct module beside a
// project of 64^3 blocks and height 2.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "projectfileio/maskoctreereader.h"
#include "projectfileio/testproject.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

// A project whose file lies in a test folder; its reserver has room for a few blocks.
class MaskTestProject : public OvTest::TestProject {
 public:
  MaskTestProject(const std::filesystem::path& db, const std::filesystem::path& ovg)
      : OvTest::TestProject(db), m_ovg(ovg.string()) {
    blockSize = glm::ivec3(64);
    m_reserver.SetLimit(uint64_t(1) << 30);
  }
  boost::filesystem::path GetPathToOvgFile() override { return m_ovg; }
  MemoryReserver GetReserver() override { return m_reserver; }
  int GetTreeK() override { return treeK; }
  int treeK = 8;

 private:
  boost::filesystem::path m_ovg;
  MemoryReserver m_reserver{[] {}, [] {}};
};

// Writes an ".ovk": records for `records` (path -> payload length, payload byte i being
// (i + path) & 255), index entries with bit 0 set for `marked`, then the index. The
// keyword arguments damage the end of the file.
const char* kWriter = R"PY(
import struct, sys
def write_ovk(out, records, marked=(), bs=(64,64,64), height=2, frames=1, table=None,
              count=None, index_offset=None, marker=b'INDX', raw=None, record_path=None):
    if raw is not None:
        open(out, 'wb').write(raw); return
    bpf = (8 ** (height + 1) - 1) // 7
    size = 1 << (frames * bpf - 1).bit_length()
    data = bytearray(struct.pack('<II', 0x5EDA8A6D, 2))
    data += struct.pack('<7i', bs[0], bs[1], bs[2], frames, height, 1, 1)
    offsets = [0] * max(size, 0)
    for path, length in records.items():
        offsets[path] = len(data)
        payload = bytes((i + path) & 255 for i in range(256)) * (length // 256) + bytes(length % 256)
        tag = path if record_path is None else record_path
        data += struct.pack('<Iiiii', 0x75677666, length, 0, tag, 2) + payload
        data += struct.pack('<I', 0x46687869)
    for path, target in marked:
        offsets[path] = (offsets[target] if target is not None else 0) | 1
    start = len(data)
    # `table` and `count` only patch the stored fields: the entries stay as written.
    data += struct.pack('<iii', size if table is None else table, bpf,
                        size if count is None else count)
    data += b''.join(struct.pack('<Q', o) for o in offsets)
    data += struct.pack('<Q', start if index_offset is None else index_offset) + marker
    open(out, 'wb').write(bytes(data))
)PY";

// 24 + ((64*2+3) & ~3) * 64 * 64: the length of one record; the payload is 24 bytes less.
constexpr int kPayload = 128 * 64 * 64;

class MaskOctreeReaderTest : public OvTest::TempHomeTest {
 protected:
  void Write(const std::string& call) {
    const std::string script = std::string(kWriter) + "write_ovk(" +
                               OvTest::ShellQuote((Home() / "P.ovk").string()) + ", " + call +
                               ")\n";
    std::string output;
    ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
  }
  std::shared_ptr<MaskTestProject> MakeProject() {
    auto p = std::make_shared<MaskTestProject>(Home() / "db", Home() / "P.ovg");
    p->SetPointer(p);
    return p;
  }
  void InitReader(MaskOctreeReader& reader, glm::ivec3 maskBlock = glm::ivec3(64)) {
    m_project = MakeProject();
    reader.Init(ProjectIO::Project(m_project), 1, 1, maskBlock, 0, 2);
  }
  static bool HoldsRecordOf(const Raster& r, int path) {
    if (r.GetDataType() != Raster::R16 || r.GetSize() != glm::ivec3(64) ||
        r.GetDataSize() != uint64_t(kPayload))
      return false;
    const uint8_t* d = r.GetScanLinePtr(0, 0);
    for (int i = 0; i < kPayload; ++i)
      if (d[i] != uint8_t((i + path) & 255)) return false;
    return true;
  }
  MemoryReservation Reservation() {
    static MemoryReserver reserver = [] {
      MemoryReserver r([] {}, [] {});
      r.SetLimit(uint64_t(1) << 30);
      return r;
    }();
    return reserver.MakeReservation(2 * uint64_t(kPayload) + 8);
  }
  std::shared_ptr<MaskTestProject> m_project;
};

TEST_F(MaskOctreeReaderTest, BlocksAreTheRecordsPayloads) {
  Write("{0: 524288, 2: 524288, 22: 524288}");
  MaskOctreeReader reader;
  InitReader(reader);
  for (int path : {0, 2, 22}) {
    Raster r = reader.GetBlock(0, path, Reservation());
    EXPECT_TRUE(HoldsRecordOf(r, path)) << path;
    EXPECT_EQ(r.GetMemoryReservation().m_impl->m_reservationSize.load(), uint64_t(kPayload));
  }
  OvTest::LogCapture log;
  EXPECT_FALSE(reader.GetBlock(0, 5, Reservation()).Valid());
  EXPECT_TRUE(log.Contains("tried to get offset of block at path 5, but it was zero."));
  EXPECT_TRUE(log.Contains("Failed to read block 0"));
  log.Clear();
  EXPECT_FALSE(reader.GetBlock(0, 200, Reservation()).Valid());
  EXPECT_TRUE(log.Contains("Out of index."));
}

TEST_F(MaskOctreeReaderTest, OffsetsAndPointLookups) {
  Write("{0: 524288, 22: 524288}");
  MaskOctreeReader reader;
  InitReader(reader);
  struct OffsetCase {
    int level, local;
    glm::vec3 offset;
  } offsets[] = {{1, 5, {128, 0, 128}},
                 {2, 9, {192, 0, 0}},
                 {0, 7, {0, 0, 0}},
                 {1, 2, {0, 128, 0}},
                 {2, 63, {192, 192, 192}}};
  for (const auto& c : offsets)
    EXPECT_EQ(reader.GetBlockOffset(0, c.level, c.local), c.offset) << c.level << "/" << c.local;

  struct PointCase {
    int level;
    glm::vec3 point;
    int path;  // the record expected, -1 for none
    int levelAfter;
    glm::vec3 offset;
  } points[] = {
      {2, {200, 10, 70}, 22, 2, {192, 0, 64}},
      {0, {200, 10, 70}, 0, 0, {0, 0, 0}},
      // Exactly on a half boundary: the upper half.
      {1, {128, 0, 0}, -1, 1, {128, 0, 0}},
      {2, {64, 0, 0}, -1, 2, {64, 0, 0}},
      // Outside the volume: lowest or highest halves.
      {2, {-5, -5, -5}, -1, 2, {0, 0, 0}},
      {2, {1000, 1000, 1000}, -1, 2, {192, 192, 192}},
      // Levels past the tree are clamped.
      {7, {200, 10, 70}, 22, 2, {192, 0, 64}},
      {-3, {200, 10, 70}, 0, 0, {0, 0, 0}},
  };
  for (const auto& c : points) {
    int level = c.level;
    auto [raster, offset] = reader.GetBlockByPoint(0, level, c.point);
    EXPECT_EQ(level, c.levelAfter) << c.level;
    EXPECT_EQ(offset, c.offset) << c.level;
    if (c.path >= 0)
      EXPECT_TRUE(HoldsRecordOf(raster, c.path)) << c.level;
    else
      EXPECT_FALSE(raster.Valid()) << c.level;
  }
}

TEST_F(MaskOctreeReaderTest, QuadtreeIgnoresZ) {
  Write("{0: 524288}");
  MaskOctreeReader reader;
  InitReader(reader);
  m_project->treeK = 4;
  // K = 4: digit bits 0 (x) and 1 (y) only; z never contributes.
  EXPECT_EQ(reader.GetBlockOffset(0, 2, 0b0111), glm::vec3(192, 64, 0));
  int level = 1;
  EXPECT_EQ(reader.GetBlockByPoint(0, level, {0, 0, 5000}).second, glm::vec3(0, 0, 0));
}

TEST_F(MaskOctreeReaderTest, MarkedEntriesWalkUpToTheirAncestor) {
  struct Case {
    const char* file;
    int level;
    int path;
    int levelAfter;
    glm::vec3 offset;
  } cases[] = {
      {"{2: 524288}, marked=[(22, None)]", 2, 2, 1, {128, 0, 0}},
      // Both the block and its parent marked: up to the root.
      {"{0: 524288}, marked=[(22, None), (2, None)]", 2, 0, 0, {0, 0, 0}},
      // The root itself marked: no block, level 0, at once.
      {"{}, marked=[(22, None), (2, None), (0, None)]", 2, -1, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Write(c.file);
    MaskOctreeReader reader;
    InitReader(reader);
    int level = c.level;
    // The reader's work, not the wall clock of a machine busy with other tests.
    const double started = OvTest::ThreadProcessorSeconds();
    auto [raster, offset] = reader.GetBlockByPoint(0, level, {200, 10, 70});
    EXPECT_LT(OvTest::ThreadProcessorSeconds() - started, 1.0) << c.file;
    EXPECT_EQ(level, c.levelAfter) << c.file;
    EXPECT_EQ(offset, c.offset) << c.file;
    if (c.path >= 0)
      EXPECT_TRUE(HoldsRecordOf(raster, c.path)) << c.file;
    else
      EXPECT_FALSE(raster.Valid()) << c.file;
  }
}

TEST_F(MaskOctreeReaderTest, DamagedRecordsGiveEmptyBlocks) {
  struct Case {
    const char* file;
    glm::ivec3 maskBlock;
    const char* log;
  } cases[] = {
      {"{0: 524288}", glm::ivec3(60, 64, 64), "Got invalid raster block"},
      {"{0: 1000}", glm::ivec3(64), "Got invalid raster block"},
      {"{0: 524288}, record_path=3", glm::ivec3(64), "Block path 3 is not valid"},
  };
  for (const auto& c : cases) {
    Write(c.file);
    MaskOctreeReader reader;
    InitReader(reader, c.maskBlock);
    OvTest::LogCapture log;
    EXPECT_FALSE(reader.GetBlock(0, 0, Reservation()).Valid()) << c.file;
    EXPECT_TRUE(log.Contains(c.log)) << c.file << "\n" << log.Text();
  }
}

TEST_F(MaskOctreeReaderTest, InconsistentIndexIsRefused) {
  const char* cases[] = {
      "{0: 524288}, marker=b'XDNI'",
      "{0: 524288}, count=64",
      "{0: 524288}, table=3, count=3",
      "{0: 524288}, table=1 << 30, count=1 << 30",
      "{0: 524288}, index_offset=10",
      "{0: 524288}, index_offset=1 << 40",
      "{0: 524288}, index_offset=36",
      "{}, raw=b'0123456789'",
      "{}, raw=struct.pack('<II7i', 0x5EDA8A6D, 2, 64, 64, 64, 0, 2, 1, 1) + b'INDX'",
  };
  for (const char* c : cases) {
    Write(c);
    OvTest::LogCapture log;
    MaskOctreeReader reader;
    InitReader(reader);
    EXPECT_TRUE(log.Contains("Ovk file is broken: ")) << c;
    log.Clear();
    EXPECT_FALSE(reader.GetBlock(0, 0, Reservation()).Valid()) << c;
    int level = 2;
    EXPECT_FALSE(reader.GetBlockByPoint(0, level, {200, 10, 70}).first.Valid()) << c;
    EXPECT_EQ(log.Text(), "") << c;
  }
}

TEST_F(MaskOctreeReaderTest, WithoutFileNothingHappens) {
  OvTest::LogCapture log;
  MaskOctreeReader empty;
  int level = 1;
  EXPECT_FALSE(empty.GetBlock(0, 0, Reservation()).Valid());
  EXPECT_FALSE(empty.GetBlockByPoint(0, level, {1, 2, 3}).first.Valid());
  MaskOctreeReader reader;
  InitReader(reader);  // no P.ovk exists
  EXPECT_FALSE(reader.GetBlock(0, 0, Reservation()).Valid());
  EXPECT_EQ(reader.GetBlockOffset(0, 1, 5), glm::vec3(128, 0, 128));
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
