// The plane-wise pass cut into several strips per slab: a source of pyramid height 2 under a
// memory limit that only leaves room for strips one leaf row high builds the same tree as
// the pass that reads leaf boxes directly. And the records converted from two TIFF stacks
// keep exactly the bytes they have always had.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/proceduralsource.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using ProjectIO::Project;

// (x * 7) ^ (y * 13) ^ (z * 29), a row at a time: the three conversions read 1.6 billion
// voxels, and a call per voxel was most of the suite's time.
void PatternRow(uint8_t* row, int x0, int count, int y, int z, int) {
  const int yz = (y * 13) ^ (z * 29);
  for (int x = 0; x < count; ++x) row[x] = uint8_t(((x0 + x) * 7) ^ yz);
}

class ConversionStrips : public OvTest::TempHomeTest {};

TEST_F(ConversionStrips, StripsOfOneLeafRowBuildTheSameTree) {
  const glm::ivec3 size(1030, 1027, 513);  // L = 2, blocks 260 x 260 x 132
  const BlockGeometry g = ComputeBlockGeometry(size);
  ASSERT_EQ(g.pyramidHeight, 2);
  // With the limit just above one parent reservation, a whole-slab strip (16 blocks) does
  // not fit beside the largest task: the slab is cut into strips, and the parents are read
  // back from the file. Without a limit the slab is one strip and the parents are built from
  // the leaves in memory. Both must give every level the voxels of the pass that reads leaf
  // boxes directly and reads its parents' children back.
  const uint64_t block = uint64_t(g.blockSize.x) * g.blockSize.y * g.blockSize.z;
  const uint64_t parent = 17 * (block + block / 255 + 16);
  const uint64_t strip = uint64_t(g.paddedSize.x) * g.paddedSize.y * g.blockSize.z;
  ASSERT_GT(strip + 2 * block, parent);
  struct Case {
    const char* name;
    bool arbitrary;
    uint64_t limit;
    bool inMemory;
  } cases[] = {
      {"boxes", true, 0, false}, {"strips", false, 1000000, false}, {"slabs", false, 0, true}};
  std::vector<std::vector<Raster>> trees;
  for (const Case& c : cases) {
    OvTest::LogCapture log;
    {
      ConversionDriver driver;
      driver.SetInput(
          DataProvider(std::make_shared<OvTest::ProceduralSource>(size, 1, c.arbitrary,
                                                     OvTest::ProceduralSource::Row(PatternRow))));
      driver.SetOutput(ProjectIO::CreateProject(Home().string(), c.name));
      if (c.limit) driver.SetRAMLimit(c.limit);
      driver.Start();
      EXPECT_FALSE(driver.HasFailed()) << c.name;
    }
    EXPECT_EQ(log.Contains("built from their children in memory"), c.inMemory) << c.name;
    // Either way the root level is logged once, after the finest parent level.
    EXPECT_TRUE(log.Contains("Passing level barrier with path of 0.")) << c.name;
    Project project =
        ProjectIO::OpenProject((Home() / c.name / (std::string(c.name) + ".ovg")).string());
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID) << c.name;
    trees.emplace_back();
    for (int b = 0; b < g.blockCountPerFrame; ++b)
      trees.back().push_back(project.GetBlockSynchronous(
          0, b, project.GetReserver().MakeReservation(2 * block + 64), false));
  }
  for (size_t t = 1; t < trees.size(); ++t)
    for (int b = 0; b < g.blockCountPerFrame; ++b) {
      const Raster& x = trees[0][size_t(b)];
      const Raster& y = trees[t][size_t(b)];
      ASSERT_TRUE(x.Valid() && y.Valid()) << cases[t].name << " block " << b;
      EXPECT_EQ(std::memcmp(x.GetScanLinePtr(0, 0), y.GetScanLinePtr(0, 0), x.GetDataSize()), 0)
          << cases[t].name << " block " << b;
    }
}

// The bytes of every record (in index order), the headers and the index's shape: what a
// conversion writes apart from the order in which its writer appended the records, which
// follows the workers' timing. The digests were taken from files the engine wrote before its
// conversion read, wrote and cut blocks through reused buffers; a change to any byte a
// conversion writes shows here.
TEST_F(ConversionStrips, ConvertedRecordsKeepTheirBytes) {
  const std::string folder = Home().string();
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(folder, R"(
import sys
import numpy as np
import tifffile
def stack(shape, dtype, seed):
    z, y, x = np.ogrid[0:shape[0], 0:shape[1], 0:shape[2]]
    h = (x * 73856093) ^ (y * 19349663) ^ (z * 83492791) ^ seed
    smooth = x // 7 + y // 5 + z // 3
    v = np.where((h >> 5) % 4 == 0, h >> 11, smooth)
    return (v % (1 << (8 * np.dtype(dtype).itemsize))).astype(dtype)
tifffile.imwrite(sys.argv[1] + '/s16.tif', stack((50, 200, 300), np.uint16, 11), photometric='minisblack')
tifffile.imwrite(sys.argv[1] + '/s8.tif', stack((331, 401, 513), np.uint8, 29), photometric='minisblack')
)",
                                &output),
            0)
      << output;
  struct Case {
    const char* name;
    const char* digest;
  } cases[] = {
      {"s16", "b9910a138a03e3bb34ba3873fd735088aa366d4f85ee3801725f8c01f91df3c0"},  // one block
      {"s8", "fe2965a5d37236a7be3a545062fbe7660d3a48beaef6e39cfd48da15c74c28ee"},   // L = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ConversionDriver driver;
      driver.SetInput(OpenTIFF(folder + "/" + c.name + ".tif"));
      driver.SetOutput(ProjectIO::CreateProject(folder, c.name));
      driver.Start();
      ASSERT_FALSE(driver.HasFailed());
    }
    const std::string ovg = folder + "/" + c.name + "/" + c.name + ".ovg";
    ASSERT_EQ(OvTest::RunPythonIn(ovg, R"(
import hashlib, struct, sys
d = open(sys.argv[1], 'rb').read()
io = struct.unpack_from('<Q', d, len(d) - 12)[0]
size, bpf, count = struct.unpack_from('<3i', d, io)
h = hashlib.sha256(d[:36] + struct.pack('<3i', size, bpf, count))
for e in range(count):
    o = struct.unpack_from('<Q', d, io + 12 + 8 * e)[0]
    h.update(d[o:o + 24 + struct.unpack_from('<i', d, o + 4)[0]] if o else b'-')
sys.stdout.write(h.hexdigest())
)",
                                  &output),
              0)
        << output;
    EXPECT_EQ(output, c.digest);
  }
}

}  // namespace
