// The conversion driver over real sources (TIFF files written by tifffile, and an in-memory
// source with arbitrary reads) into real standard projects, checked block by block against
// the source and against a numpy reference of the root.
#include "foundation/voxels/conversiondriver.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/readers/czireader.h"
#include "foundation/voxels/readers/lifreader.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/readers/zarrreader.h"
#include "platform/processorcount.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/proceduralsource.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;

using VolumeSource = OvTest::ProceduralSource;

// Unsigned arithmetic throughout, so large products wrap instead of overflowing, and the same
// coordinates give the same byte wherever a case recomputes them. Frame 0 adds nothing to the mix
// (0 times the factor), so the value for f = 0 depends on the position alone. The byte comes from
// bits 15 to 22, after the shift and the second multiplication have spread the input bits.
uint8_t Hash(int x, int y, int z, int f) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u ^
               uint32_t(f) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint8_t(h >> 15);
}

// Hash, a row at a time (the sources of most cases hold tens of millions of voxels).
void HashRow(uint8_t* row, int x0, int count, int y, int z, int f) {
  for (int x = 0; x < count; ++x) row[x] = Hash(x0 + x, y, z, f);
}
// Holds HashRow in the source's row callable type, so that passing it picks the row-filling source
// and not the one that asks for a value per voxel.
const VolumeSource::Row kHashRows = HashRow;

// The flag chooses between a source read in arbitrary boxes and one read in planes. It stands
// before the frame count here but after it in VolumeSource; bool and int convert to each other
// silently, so swapped arguments would still compile.
DataProvider Procedural(glm::ivec3 size, bool arbitrary, int frames = 1) {
  return DataProvider(std::make_shared<VolumeSource>(size, frames, arbitrary, kHashRows));
}
// For cases that need their own voxel pattern: the value function is asked for one voxel at a
// time, which is slower than the row version on large volumes.
DataProvider Procedural(glm::ivec3 size, bool arbitrary, int frames, VolumeSource::Value value) {
  return DataProvider(std::make_shared<VolumeSource>(size, frames, arbitrary, value));
}

// Two invalid rasters do not count as equal, so a block that is missing on both sides still fails
// a comparison. The sizes are compared first, which keeps memcmp from reading past the smaller
// buffer.
bool SameVoxels(const Raster& a, const Raster& b) {
  return a.Valid() && b.Valid() && a.GetSize() == b.GetSize() &&
         a.GetDataSize() == b.GetDataSize() &&
         std::memcmp(a.GetScanLinePtr(0, 0), b.GetScanLinePtr(0, 0), a.GetDataSize()) == 0;
}

// Reads one block from the project by frame and path. The memory for the read has to be reserved
// first: twice the padded length of a block plus 64 bytes, taken from the project's own reserver
// and sized from its data type and channel count, so that it fits whichever block size the
// conversion chose.
Raster Block(Project& p, int frame, int path) {
  const glm::ivec3 bs = p.GetBlockSize();
  const uint64_t bytes = 64 + 2 * Raster::GetPaddedLength(ProjectIO::DataTypeAndChannelToRasterType(
                                                              p.GetDataType(), p.GetChannelCount()),
                                                          bs);
  return p.GetBlockSynchronous(frame, path, p.GetReserver().MakeReservation(bytes), false);
}

// Projects are made under the fixture's temporary home. Reopen builds the path name/name.ovg,
// which has to match the layout that CreateProject gives a project of that name. Cases use it to
// look at what was stored and not at the handle the driver worked on.
class ConversionDriverTest : public OvTest::TempHomeTest {
 protected:
  Project NewProject(const std::string& name) {
    return ProjectIO::CreateProject(Home().string(), name);
  }
  Project Reopen(const std::string& name) {
    return ProjectIO::OpenProject((Home() / name / (name + ".ovg")).string());
  }
};

// A volume of up to 512 x 512 x 256 = 67108864 voxels stays one block; one more plane forces a
// split. An axis is halved once per level and rounded up to a multiple of 4: 257 gives 129, then
// 132, and the padded size is 2 x 132 = 264. Blocks add up over the levels, 1 + 8 + 64 = 73 for
// height 2, and the work figure counts the leaves a second time: 73 + 64 = 137.
TEST(ConversionGeometry, BlocksAndWork) {
  struct Case {
    glm::ivec3 image, block;
    int levels, blocks, work;
    glm::ivec3 padded;
  } cases[] = {
      {{512, 512, 256}, {512, 512, 256}, 0, 1, 2, {512, 512, 256}},
      {{512, 512, 257}, {256, 256, 132}, 1, 9, 17, {512, 512, 264}},
      {{1000, 1000, 100}, {500, 500, 52}, 1, 9, 17, {1000, 1000, 104}},
      {{3, 3, 3}, {4, 4, 4}, 0, 1, 2, {4, 4, 4}},
      {{4000, 4000, 100}, {1000, 1000, 28}, 2, 73, 137, {4000, 4000, 112}},
      {{1001, 1001, 101}, {504, 504, 52}, 1, 9, 17, {1008, 1008, 104}},
  };
  for (const auto& c : cases) {
    const BlockGeometry g = ComputeBlockGeometry(c.image);
    EXPECT_EQ(g.blockSize, c.block) << c.image.x << " " << c.image.z;
    EXPECT_EQ(g.pyramidHeight, c.levels);
    EXPECT_EQ(g.blockCountPerFrame, c.blocks);
    EXPECT_EQ(g.workPerFrame, c.work);
    EXPECT_EQ(g.paddedSize, c.padded);
  }
}

// The figures have to be usable before any input is set, when the needed memory and the limit are
// both 0. For one full 8-bit block of 67108864 bytes the minimum is three such blocks, 201326592.
TEST(ConversionGeometry, MemoryFigures) {
  ConversionDriver driver;
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 0u);
  EXPECT_EQ(driver.GetRAMLimit(), 0u);
  driver.SetRAMLimit(1000);  // no input: nothing happens
  EXPECT_EQ(driver.GetMaxBlockSize(), 67108864u);
  EXPECT_GT(driver.GetFreeRAM(), 0u);
  driver.SetInput(Procedural({512, 512, 256}, true));
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 201326592u);
  // 16-bit: the reader is only asked for its sizes.
  struct Wide : VolumeSource {
    using VolumeSource::VolumeSource;
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  };
  driver.SetInput(
      DataProvider(std::make_shared<Wide>(glm::ivec3(1001, 1001, 101), 1, true, kHashRows)));
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 600000000u);
  EXPECT_EQ(driver.GetPercentage(), 0.0f);
}

// Children of node p have the paths 8p + 1 to 8p + 8, with x changing fastest. Position (2, 0, 0)
// lies in the root's second child, node 2, whose first child is 8 x 2 + 1 = 17. Position (3, 3, 3)
// is the last child of node 8, 8 x 8 + 8 = 72. The 64 leaves therefore fill 9 to 72 without a gap.
TEST(ConversionGeometry, LeafTable) {
  std::map<glm::ivec3, int, comparator> table;
  FillTable(8, table, 0, 0, glm::ivec3(0), 73, 4);
  EXPECT_EQ(table.size(), 64u);
  EXPECT_EQ(table.at({0, 0, 0}), 9);
  EXPECT_EQ(table.at({1, 0, 0}), 10);
  EXPECT_EQ(table.at({2, 0, 0}), 17);
  EXPECT_EQ(table.at({3, 3, 3}), 72);
  // Every leaf path appears once.
  std::vector<int> paths;
  for (const auto& [position, path] : table) paths.push_back(path);
  std::sort(paths.begin(), paths.end());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(paths[size_t(i)], 9 + i);
}

// The opposite lookup of the leaf table: from a path to the position within its level, with the
// level itself in the fourth component.
TEST(ConversionGeometry, NodeTable) {
  std::map<int, glm::ivec4> table;
  FillTable(8, table, 0, 0, glm::ivec3(0), 9);
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table.at(0), glm::ivec4(0, 0, 0, 0));
  // Octant order: bit 0 of the child index moves along x, bit 1 along y and bit 2 along z. The
  // end-to-end and time point cases below work out leaf offsets from the same bits.
  const glm::ivec3 octants[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table.at(1 + i), glm::ivec4(octants[i], 1)) << i;

  // With a block count of 1 the recursion stops at the root, as in a volume that fits one block.
  table.clear();
  FillTable(8, table, 0, 0, glm::ivec3(0), 1);
  EXPECT_EQ(table.size(), 1u);

  // A quadtree of height 2: node 20 is the last child of the root's last child.
  table.clear();
  // With four children per node z stays 0. The count is 1 + 4 + 16 = 21; node 5 is 4 x 1 + 1, the
  // first child of node 1, and node 20 is 4 x 4 + 4.
  FillTable(4, table, 0, 0, glm::ivec3(0), 21);
  ASSERT_EQ(table.size(), 21u);
  EXPECT_EQ(table.at(20), glm::ivec4(3, 3, 0, 2));
  EXPECT_EQ(table.at(5), glm::ivec4(0, 0, 0, 2));

  table.clear();
  // A ninth child has no octant to sit in and gets -1000 on the three axes as its position, while
  // still being entered at its level. With no children at all, as in the call after it, the
  // starting node is the one entry.
  FillTable(9, table, 0, 0, glm::ivec3(0), 10);
  EXPECT_EQ(table.at(9), glm::ivec4(-1000, -1000, -1000, 1));
  table.clear();
  FillTable(0, table, 3, 2, glm::ivec3(1), 100);
  EXPECT_EQ(table.size(), 1u);
}

// One layer of leaves over the whole plane takes 4000 x 4000 x 28 = 448000000 bytes. A strip one
// leaf row high takes 4000 x 1000 x 28 = 112000000. In the expected cache sizes a cut plane counts
// two such strips, 224000000, and an uncut one counts its single layer, both on top of the needed
// memory.
TEST(ConversionGeometry, StripSizing) {
  const glm::ivec3 padded(4000, 4000, 112), block(1000, 1000, 28);
  // Half of the largest value still acts as no limit, and leaves room for adding to it without
  // wrapping around.
  const uint64_t need = 600000000, huge = UINT64_MAX / 2;
  struct Case {
    const char* name;
    uint64_t freeRAM, limit, task;
    int B, height;
    uint64_t minCache;
  } cases[] = {
      // Two thirds of (1,050,000,000 - need) = 300,000,000.
      {"part budget", 1050000000, huge, 1000, 2, 1000, 824000000},
      {"plenty", 100000000000ull, huge, 1000, 0, 4000, 448000000 + need},
      {"less free than needed: no split", 100, huge, 1000, 0, 4000, 448000000 + need},
      // The limit leaves 300,000,000 beside the largest task.
      {"limit bound", 100, 300001000, 1000, 2, 1000, 824000000},
      {"below one leaf row", 1050000000, 1000, 1000, 2, 1000, 224000000 + need},
  };
  // With a budget of 300000000 the full layer does not fit, and neither do two strips of 2000 rows
  // (448000000), so the plane is cut to 1000 rows, height 2. The last case leaves no budget at all
  // beside the task and still gets 1000 rows: a strip does not become lower than one leaf row.
  for (const auto& c : cases) {
    const StripPlan plan = PlanStrips(c.freeRAM, need, c.limit, c.task, 1, padded, block, 2);
    EXPECT_EQ(plan.B, c.B) << c.name;
    EXPECT_EQ(plan.height, c.height) << c.name;
    EXPECT_EQ(plan.minCacheSize, c.minCache) << c.name;
  }
}

// 1000 x 1000 x 100 seeded random voxels through the TIFF reader (plane-wise, L = 1), with
// the root compared against numpy.
TEST_F(ConversionDriverTest, EndToEndAgainstNumpy) {
  const std::string dir = (Home() / "src").string();
  fs::create_directories(dir);
  std::string out;
  // The reference pads z from 100 to 104 planes with zeros and sums groups of 2 x 2 x 2 in 32
  // bits, since eight bytes can reach 2040. From root plane 48 on, the even source plane counts
  // twice and the odd one is left out: plane 48 comes from source plane 96 alone, not from 96 and
  // 97. Adding 4 before the shift by 3 rounds half up.
  ASSERT_EQ(
      OvTest::RunPython(
          "import numpy as np, tifffile\n"
          "d = '" +
              dir +
              "'\n"
              "v = np.random.default_rng(5).integers(0, 256, (100, 1000, 1000), dtype=np.uint8)\n"
              "tifffile.imwrite(d + '/v.tif', v, photometric='minisblack')\n"
              "v = tifffile.imread(d + '/v.tif')\n"
              "v.tofile(d + '/v.raw')\n"
              "p = np.zeros((104, 1000, 1000), np.uint32); p[:100] = v\n"
              "s = p[0::2] + p[1::2]\n"
              "s = s[:, 0::2] + s[:, 1::2]\n"
              "s = s[:, :, 0::2] + s[:, :, 1::2]\n"
              "e = p[0::2]; e = e[:, 0::2] + e[:, 1::2]; e = e[:, :, 0::2] + e[:, :, 1::2]\n"
              "s[48:] = 2 * e[48:]\n"
              "((s + 4) >> 3).astype(np.uint8).tofile(d + '/root.raw')\n",
          &out),
      0)
      << out;
  // Both files are raw bytes with x fastest, then y, then z. The root is 52 x 500 x 500, half the
  // padded volume along each axis.
  std::vector<uint8_t> volume(100u * 1000 * 1000), root(52u * 500 * 500);
  std::ifstream(dir + "/v.raw", std::ios::binary)
      .read(reinterpret_cast<char*>(volume.data()), volume.size());
  std::ifstream(dir + "/root.raw", std::ios::binary)
      .read(reinterpret_cast<char*>(root.data()), root.size());

  OvTest::LogCapture log;
  std::vector<float> polled;
  {
    // The driver and its project handle live in this inner scope, so both are gone before the
    // project is opened again and its blocks are read.
    ConversionDriver driver;
    driver.SetInput(OpenTIFF(dir + "/v.tif"));
    Project project = NewProject("e2e");
    driver.SetOutput(project);
    driver.StartAsynchronous();
    // Polls about once per millisecond and gives up after 60000 rounds, so a run that hangs fails
    // the check below instead of blocking the whole program. The figures are kept for the checks
    // on their order.
    for (int i = 0; i < 60000; ++i) {
      polled.push_back(driver.GetPercentage());
      if (polled.back() >= 100.0f) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(polled.back(), 100.0f);
    EXPECT_FALSE(driver.HasFailed());
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    EXPECT_EQ(project.GetPyramidHeight(), 1);
    EXPECT_EQ(project.GetBlockSize(), glm::ivec3(500, 500, 52));
    EXPECT_EQ(driver.GetRemainingTime(), 0.0f);
    EXPECT_GT(driver.GetElapsedTime(), 0.0f);
  }
  // Progress may stand still but not fall. Until the final 100 it stays at 98 or below, so a
  // caller that waits for 100 cannot take the last stretch of the run for its end.
  for (size_t i = 1; i < polled.size(); ++i) EXPECT_GE(polled[i], polled[i - 1]);
  for (size_t i = 0; i + 1 < polled.size(); ++i) EXPECT_LE(polled[i], 98.0f);
  const std::string text = log.Text();
  const std::string barrier = "I: Passing level barrier with path of 0.";
  // The message has to appear exactly once: a tree of height 1 has a single parent, the root with
  // path 0.
  ASSERT_NE(text.find(barrier), std::string::npos) << text;
  EXPECT_EQ(text.find(barrier, text.find(barrier) + 1), std::string::npos);

  Project project = Reopen("e2e");
  for (int i = 0; i < 8; ++i) {
    Raster leaf = Block(project, 0, 1 + i);
    ASSERT_TRUE(leaf.Valid()) << i;
    ASSERT_EQ(leaf.GetSize(), glm::ivec3(500, 500, 52));
    // The offset follows the octant bits of the child index. Leaf 6 has i = 5, binary 101, and so
    // starts at (500, 0, 52).
    const glm::ivec3 o(i & 1 ? 500 : 0, i & 2 ? 500 : 0, i & 4 ? 52 : 0);
    int mismatches = 0;
    for (int z = 0; z < 52; ++z)
      for (int y = 0; y < 500; ++y) {
        const uint8_t* row = leaf.GetScanLinePtr(y, z);
        // The upper leaves reach from plane 52 to 103, but the image ends at 99. Their last four
        // planes are padding and have to be zero, and the bound also keeps the index inside the
        // source array.
        const int sz = o.z + z;
        for (int x = 0; x < 500; ++x) {
          const uint8_t want =
              sz < 100 ? volume[(size_t(sz) * 1000 + size_t(o.y + y)) * 1000 + size_t(o.x + x)] : 0;
          mismatches += row[x] != want;
        }
      }
    EXPECT_EQ(mismatches, 0) << "leaf " << i + 1;
  }
  Raster rootBlock = Block(project, 0, 0);
  ASSERT_TRUE(rootBlock.Valid());
  int mismatches = 0;
  for (int z = 0; z < 52; ++z)
    for (int y = 0; y < 500; ++y)
      mismatches += std::memcmp(rootBlock.GetScanLinePtr(y, z),
                                root.data() + (size_t(z) * 500 + size_t(y)) * 500, 500) != 0;
  EXPECT_EQ(mismatches, 0);
}

// The two leaf passes (arbitrary reads, and planes cut in strips) build the same tree, also
// with a second frame and a source whose size is not a multiple of the block.
TEST_F(ConversionDriverTest, LeafPassesAgreeAndStripsRepeat) {
  const glm::ivec3 size(523, 611, 257);
  std::vector<std::vector<Raster>> results;
  for (bool arbitrary : {true, false}) {
    const std::string name = arbitrary ? "arbitrary" : "planes";
    {
      ConversionDriver driver;
      driver.SetInput(Procedural(size, arbitrary, 2));
      Project project = NewProject(name);
      driver.SetOutput(project);
      driver.Start();
      EXPECT_FALSE(driver.HasFailed());
      EXPECT_EQ(project.GetFrameCount(), 2);
    }
    Project project = Reopen(name);
    results.emplace_back();
    for (int f = 0; f < 2; ++f)
      for (int b = 0; b < 9; ++b) results.back().push_back(Block(project, f, b));
  }
  for (size_t i = 0; i < results[0].size(); ++i)
    EXPECT_TRUE(SameVoxels(results[0][i], results[1][i])) << "block " << i;
  // Spot checks against the source.
  Raster leaf = results[0][9 + 8];  // frame 1, leaf 8: the upper corner
  const glm::ivec3 bs = leaf.GetSize();
  EXPECT_EQ(leaf.GetScanLinePtr(0, 0)[0], Hash(bs.x, bs.y, bs.z, 1));
  EXPECT_EQ(leaf.GetScanLinePtr(bs.y - 1, bs.z - 1)[bs.x - 1], 0);  // beyond the image
}

// A refused start has to look finished as well as failed: progress 100 ends a caller's polling
// loop, HasFailed tells it why nothing came out, and the project must not be left in a converting
// or converted state.
TEST_F(ConversionDriverTest, RefusedStarts) {
  struct Case {
    const char* name;
    DataProvider input;
    bool output;
    std::string message;
  } cases[] = {
      {"noinput", DataProvider(), true, "E: Conversion not started: no input."},
      {"noframes", Procedural({8, 8, 8}, true, 0), true,
       "E: Conversion not started: the input is empty."},
      {"nooutput", Procedural({8, 8, 8}, true), false,
       "E: Conversion not started: no output project."},
      // A project whose creation was refused (the name is no path component).
      {"..", Procedural({8, 8, 8}, true), true,
       "E: Conversion not started: the output project could not be prepared."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case, made before the driver, so a message of an earlier case cannot
    // satisfy this one.
    OvTest::LogCapture log;
    ConversionDriver driver;
    Project project = NewProject(c.name);
    driver.SetInput(c.input);
    if (c.output) driver.SetOutput(project);
    driver.Start();
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    EXPECT_TRUE(driver.HasFailed());
    EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    EXPECT_NE(project.GetStatus(), ProjectIO::PS_CONVERTING);
    EXPECT_NE(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  }
  // A time point is not added to a project that was never made.
  OvTest::LogCapture log;
  ConversionDriver driver;
  driver.SetInput(Procedural({8, 8, 8}, true));
  driver.SetOutput(NewProject("."));
  driver.AddTimepoint();
  EXPECT_TRUE(driver.HasFailed());
  EXPECT_TRUE(log.Contains("E: Conversion not started: the output project is not valid."))
      << log.Text();
}

// The three readers are created for paths that do not exist. Such an input is still set on the
// driver, so the refusal names an empty input and not a missing one.
TEST_F(ConversionDriverTest, ContainerReadersThatDidNotOpenAreRefused) {
  const std::string missing = (Home() / "missing").string();
  for (DataProvider input :
       {OpenCZI(missing + ".czi"), OpenLIF(missing + ".lif"), OpenZarr(missing + "/.zattrs")}) {
    OvTest::LogCapture log;
    ConversionDriver driver;
    driver.SetInput(input);
    driver.SetOutput(NewProject("refused"));
    driver.Start();
    EXPECT_TRUE(driver.HasFailed());
    EXPECT_TRUE(log.Contains("E: Conversion not started: the input is empty.")) << log.Text();
  }
}

// Fragments into a 256^3 8-bit project of 64^3 blocks (height 2), checked level by level
// against numpy: the tile placed (translation) or resampled (a quarter turn about z plus a
// translation, nearest neighbour by the inverse map) and every coarser level the 2x mean of
// the one below (the driver's rule, rounding half up).
TEST_F(ConversionDriverTest, FragmentsAgainstNumpy) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(64);
  spec.height = 2;
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(Hash(p.x, p.y, p.z, 0)); };
  struct Case {
    std::string name;
    glm::ivec3 tileSize;
    glm::mat4 transform;
    std::string expectedLeaves;  // the leaves logged as touched
  };
  // glm stores columns, so turn[0] is where the x axis goes and turn[3] is the translation. A tile
  // voxel (x, y, z) lands at (100 - y, 50 + x, 40 + z).
  glm::mat4 turn(0.0f);  // x -> y, y -> -x: exact, so the inverse map is exact too
  turn[0] = glm::vec4(0, 1, 0, 0);
  turn[1] = glm::vec4(-1, 0, 0, 0);
  turn[2] = glm::vec4(0, 0, 1, 0);
  turn[3] = glm::vec4(100, 50, 40, 1);
  // Both tiles cross the leaf border at 64 in x and y and stay below it in z. The moved one covers
  // x 10 to 73 and y 20 to 83 at z 30, and the turned one has its corners at x 52 and 100 and y 50
  // and 114. That touches the four lower children of node 1, which are 9 to 12.
  const std::vector<Case> cases = {
      {"moved", {64, 64, 1}, glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30)), "9,10,11,12"},
      {"turned", {64, 48, 3}, turn, "9,10,11,12"},
  };
  for (const Case& c : cases) {
    Project project = OvTest::WriteGridProject(Home(), c.name, spec);
    // The tile holds values from 1 to 250, so no tile voxel is zero and the sum cannot wrap in a
    // byte.
    Raster tile = Raster::ConstructEmpty(Raster::R8, c.tileSize);
    for (int z = 0; z < c.tileSize.z; ++z)
      for (int y = 0; y < c.tileSize.y; ++y)
        for (int x = 0; x < c.tileSize.x; ++x)
          tile.GetScanLinePtr(y, z)[x] = uint8_t(1 + (x * 3 + y * 5 + z * 7) % 250);
    OvTest::LogCapture log;
    ConversionDriver driver;
    driver.SetOutput(project);
    driver.AddImageFragment(tile, c.transform, 0);
    EXPECT_FALSE(driver.HasFailed()) << c.name;
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    // Collects the leaf numbers in the order they were logged. The prefix is 18 characters long,
    // which is where substr starts.
    std::string leaves;
    for (const std::string& line : log.Lines())
      if (line.rfind("I: Fragment: leaf ", 0) == 0)
        leaves += (leaves.empty() ? "" : ",") + line.substr(18);
    EXPECT_EQ(leaves, c.expectedLeaves) << c.name;

    const fs::path dir = Home() / (c.name + "-ref");
    fs::create_directories(dir);
    std::ofstream(dir / "tile.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(tile.GetScanLinePtr(0, 0)), tile.GetDataSize());
    for (int level = 0; level <= 2; ++level) {
      const float n = float(64 << level);
      // The level assembled from its blocks.
      Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(int(n)));
      // Index of the first block of a level, (8^level - 1) / 7: 0, 1 and 9 for levels 0, 1 and 2.
      // Block offsets come in voxels of the finest level and are divided by 4, 2 or 1 to fit the
      // level's own raster, so a level 1 block at 128 is placed at 64.
      const int first = ((1 << (3 * level)) - 1) / 7;
      for (int u = 0; u < (1 << (3 * level)); ++u)
        r.Place(Block(project, 0, first + u),
                glm::ivec3(GetBlockOffset(project, 0, level, u)) / (1 << (2 - level)));
      std::ofstream(dir / ("level" + std::to_string(level) + ".raw"), std::ios::binary)
          .write(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), r.GetDataSize());
    }
    // The volume before the fragment is computed from Hash and not read back from the project, so
    // an error in the stored blocks cannot slip into the reference. It is written with x fastest
    // to match numpy's z, y, x shape.
    std::ofstream volume(dir / "before.raw", std::ios::binary);
    for (int z = 0; z < 256; ++z)
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) volume.put(char(Hash(x, y, z, 0)));
    // Closed by hand because the Python process reads the file next, while this stream would
    // otherwise live on to the end of the loop body and could hold back buffered bytes.
    volume.close();
    const glm::mat4& m = c.transform;
    std::string matrix;
    // Written row by row for numpy, hence m[col][row] on glm's column storage. to_string keeps six
    // decimals, which is exact for the whole numbers used here.
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col)
        matrix += (matrix.empty() ? "" : ",") + std::to_string(m[col][row]);
    std::string out;
    // The resampled branch takes the box around the eight mapped corners, clamped to the project,
    // with its upper end excluded. Each voxel in it is mapped back and kept if it falls inside the
    // tile. For the turned tile y is 100 - x: x 52 gives 48, outside the 48 rows, and x 53 to 99
    // give rows 47 to 1. Levels are then compared from 2 down to 0, each being halved to give the
    // next.
    ASSERT_EQ(
        OvTest::RunPythonIn(dir.string(),
                            "import sys, numpy as np\n"
                            "d = sys.argv[1]\n"
                            "ts = (" +
                                std::to_string(c.tileSize.z) + "," + std::to_string(c.tileSize.y) +
                                "," + std::to_string(c.tileSize.x) +
                                ")\n"
                                "M = np.array([" +
                                matrix +
                                "], np.float32).reshape(4, 4)\n"
                                R"PY(
tile = np.fromfile(d + '/tile.raw', np.uint8).reshape(ts)
v = np.fromfile(d + '/before.raw', np.uint8).reshape(256, 256, 256).copy()
size = np.array(ts[::-1], np.float32)
if np.array_equal(M[:3, :3], np.eye(3)):
    t = M[:3, 3].astype(int)
    v[t[2]:t[2] + ts[0], t[1]:t[1] + ts[1], t[0]:t[0] + ts[2]] = tile
else:
    lo = np.full(3, 1e12, np.float32); hi = np.full(3, -1e24, np.float32)
    for k in range(8):
        c = np.array([size[0] * (k & 1), size[1] * ((k >> 1) & 1), size[2] * ((k >> 2) & 1), 1], np.float32)
        p = np.clip(np.trunc((M @ c)[:3]), 0, 256)
        lo = np.minimum(lo, p); hi = np.maximum(hi, p)
    inv = np.linalg.inv(M.astype(np.float64)).astype(np.float32)
    lo = lo.astype(int); hi = hi.astype(int)
    z, y, x = np.mgrid[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
    P = np.stack([x, y, z, np.ones_like(x)], -1).astype(np.float32)
    q = P @ inv.T
    ok = np.all((q[..., :3] >= 0) & (q[..., :3] < size), -1)
    qi = q[..., :3].astype(int)
    v[z[ok], y[ok], x[ok]] = tile[qi[ok][:, 2], qi[ok][:, 1], qi[ok][:, 0]]
    print('resampled', ok.sum())
level = v.astype(np.uint32)
for l in (2, 1, 0):
    got = np.fromfile(d + '/level%d.raw' % l, np.uint8).reshape(level.shape)
    diff = np.argwhere(got != level)
    assert len(diff) == 0, ('level', l, len(diff), diff[:5], got[tuple(diff[0])], level[tuple(diff[0])])
    s = level[0::2] + level[1::2]; s = s[:, 0::2] + s[:, 1::2]; s = s[:, :, 0::2] + s[:, :, 1::2]
    level = (s + 4) >> 3
print('ok')
)PY",
                            &out),
        0)
        << c.name << "\n"
        << out;
  }
}

TEST_F(ConversionDriverTest, FragmentsRefusedAndFlatTrees) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(16);
  spec.height = 0;
  // On a 16 x 16 x 16 block the values reach 15 + 30 + 45 = 90 at most, so the 200 written by the
  // accepted tile below cannot be mistaken for the old content.
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + 2 * p.y + 3 * p.z); };
  Project project = OvTest::WriteGridProject(Home(), "flat", spec);
  // Reads the block again on each call, so comparing with the first reading shows whether a
  // fragment changed anything.
  auto root = [&] { return Block(project, 0, 0); };
  const Raster before = root();

  // Refused: nothing written, failure, progress 100, one error line.
  struct Refusal {
    std::string name;
    Raster fragment;
    int frame;
    std::string reason;
  };
  // One rejected property per entry: voxel width, an empty raster, a frame past the end and one
  // below zero. The fragment is otherwise acceptable, so the reason in the log has to come from
  // that property.
  const std::vector<Refusal> refusals = {
      {"16-bit", Raster::ConstructEmpty(Raster::R16, {4, 4, 1}), 0, "bytes per voxel"},
      {"empty", Raster(), 0, "the fragment is empty"},
      {"frame", Raster::ConstructEmpty(Raster::R8, {4, 4, 1}), 5, "outside the project"},
      {"negative frame", Raster::ConstructEmpty(Raster::R8, {4, 4, 1}), -1, "outside the project"},
  };
  for (const Refusal& r : refusals) {
    OvTest::LogCapture log;
    ConversionDriver driver;
    driver.SetOutput(project);
    driver.AddImageFragment(r.fragment, glm::mat4(1.0f), r.frame);
    EXPECT_TRUE(driver.HasFailed()) << r.name;
    EXPECT_EQ(driver.GetPercentage(), 100.0f) << r.name;
    EXPECT_TRUE(log.Contains("E: Fragment refused: ")) << r.name << log.Text();
    EXPECT_TRUE(log.Contains(r.reason)) << r.name << log.Text();
    EXPECT_TRUE(SameVoxels(root(), before)) << r.name;
  }

  // Height 0: the root is the only leaf; no parents. A tile half outside is cut to the
  // project.
  OvTest::LogCapture log;
  ConversionDriver driver;
  driver.SetOutput(project);
  Raster tile = Raster::ConstructEmpty(Raster::R8, {8, 8, 2});
  // The flat index relies on the 8-byte rows of this raster lying end to end.
  for (int i = 0; i < 8 * 8 * 2; ++i) tile.GetScanLinePtr(0, 0)[i] = 200;
  // Placed at (12, -4, 3), the tile would span x 12 to 19 and y -4 to 3. What is left after
  // cutting is x 12 to 15, y 0 to 3 and z 3 to 4, which is the condition checked below.
  driver.AddImageFragment(tile, glm::translate(glm::mat4(1.0f), glm::vec3(12, -4, 3)), 0);
  EXPECT_FALSE(driver.HasFailed());
  EXPECT_TRUE(log.Contains("I: Fragment: leaf 0")) << log.Text();
  EXPECT_FALSE(log.Contains("Passing level barrier")) << "no parents";
  const Raster after = root();
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= 12 && y < 4 && z >= 3 && z < 5;
        EXPECT_EQ(after.GetScanLinePtr(y, z)[x], inside ? 200 : before.GetScanLinePtr(y, z)[x])
            << x << "," << y << "," << z;
      }
}

// The random values start at 1, so a zero in the result can only mean a plane that was not read
// and not a dark voxel.
TEST_F(ConversionDriverTest, DeletedSeriesFileFailsOnePlane) {
  const std::string dir = (Home() / "src").string();
  fs::create_directories(dir);
  std::string out;
  ASSERT_EQ(OvTest::RunPython(
                "import numpy as np, tifffile\n"
                "v = np.random.default_rng(3).integers(1, 256, (5, 40, 60), dtype=np.uint8)\n"
                "for i in range(5):\n"
                "  tifffile.imwrite('" +
                    dir +
                    "/p%d.tif' % i, v[i], photometric='minisblack')\n"
                    "v.tofile('" +
                    dir + "/v.raw')\n",
                &out),
            0)
      << out;
  std::vector<uint8_t> volume(5 * 40 * 60);
  std::ifstream(dir + "/v.raw", std::ios::binary)
      .read(reinterpret_cast<char*>(volume.data()), volume.size());
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(dir + "/p" + std::to_string(i) + ".tif");
  DataProvider input = OpenTIFFs(files, false);
  // Removed after the series is opened, so the input still has five planes and the error shows up
  // when plane 2 is read during the run.
  fs::remove(files[2]);
  OvTest::LogCapture log;
  {
    ConversionDriver driver;
    driver.SetInput(input);
    Project project = NewProject("deleted");
    driver.SetOutput(project);
    driver.Start();
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
    EXPECT_TRUE(driver.HasFailed());
  }
  const std::string text = log.Text();
  const std::string line = "E: Conversion failed at frame 0, plane 2: cannot open '" + files[2] +
                           "': No such file or directory";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // One lost plane gives one error line, and the four planes around it are converted as usual.
  EXPECT_EQ(text.find("E: Conversion failed", text.find(line) + 1), std::string::npos);
  Project project = Reopen("deleted");
  Raster block = Block(project, 0, 0);
  ASSERT_TRUE(block.Valid());
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        ASSERT_EQ(block.GetScanLinePtr(y, z)[x], z == 2 ? 0 : volume[(z * 40 + y) * 60 + x])
            << x << " " << y << " " << z;
}

TEST_F(ConversionDriverTest, LimitBelowTheParentReservationIsRaised) {
  OvTest::LogCapture log;
  // 600 x 600 x 200 is 72000000 voxels, just above one block, so it splits into leaves of 300 x
  // 300 x 100, or 9000000 bytes each. These give the bounds for the raised limit, 36000000 to
  // 36400000.
  const glm::ivec3 size(600, 600, 200);  // L = 1
  {
    ConversionDriver driver;
    driver.SetInput(Procedural(size, true));
    Project project = NewProject("tight");
    driver.SetOutput(project);
    driver.SetRAMLimit(1000000);
    // Setting the limit keeps the value as given. It is Start that raises it, and it logs the
    // change once.
    EXPECT_EQ(driver.GetRAMLimit(), 1000000u);
    driver.Start();
    EXPECT_FALSE(driver.HasFailed());
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    // The raised limit, not whatever the project chose when it was initialised: one
    // parent built from one child read at a time, about 4 blocks of 300 x 300 x 100 (it
    // was 17 whatever the limit, so blocks of 128 MiB could not convert under 2 GiB).
    EXPECT_GT(driver.GetRAMLimit(), 4u * 9000000u);
    EXPECT_LT(driver.GetRAMLimit(), 4u * 9100000u);
  }
  const std::string text = log.Text();
  const std::string raised = "W: Memory limit raised from 1000000 to ";
  ASSERT_NE(text.find(raised), std::string::npos) << text;
  EXPECT_EQ(text.find("W: Memory limit raised", text.find(raised) + 1), std::string::npos);
  Project project = Reopen("tight");
  Raster leaf = Block(project, 0, 8);
  ASSERT_TRUE(leaf.Valid());
  const glm::ivec3 bs = leaf.GetSize();
  // Leaf 8 begins at one block size along each axis, so voxel (1, 3, 2) in it is source voxel
  // (301, 303, 102).
  EXPECT_EQ(leaf.GetScanLinePtr(3, 2)[1], Hash(bs.x + 1, bs.y + 3, bs.z + 2, 0));

  // Reading one child at a time builds the same parents as reading four.
  {
    ConversionDriver driver;
    driver.SetInput(Procedural(size, true));
    Project loose = NewProject("loose");
    driver.SetOutput(loose);
    driver.Start();
    ASSERT_FALSE(driver.HasFailed());
  }
  Project loose = Reopen("loose");
  for (int path = 0; path < 9; ++path) {
    SCOPED_TRACE(path);
    Raster a = Block(project, 0, path), b = Block(loose, 0, path);
    ASSERT_TRUE(a.Valid() && b.Valid());
    ASSERT_EQ(a.GetSize(), b.GetSize());
    // Compared row by row, so that a difference is reported with its y and z.
    for (int z = 0; z < a.GetSize().z; ++z)
      for (int y = 0; y < a.GetSize().y; ++y)
        ASSERT_EQ(std::memcmp(a.GetScanLinePtr(y, z), b.GetScanLinePtr(y, z), a.GetScanLineSize()),
                  0)
            << y << " " << z;
  }
}

// Running again on one driver with a smaller source gives what a fresh driver gives, and a
// by-value copy keeps majority down-sampling.
TEST_F(ConversionDriverTest, SecondRunsAndCopies) {
  // A source where mean and majority differ: mostly zero, one bright voxel per 2x2x2 group.
  auto sparse = [](int x, int y, int z, int) -> uint8_t {
    return (x % 2 == 0 && y % 2 == 0 && z % 2 == 0) ? 200 : 0;
  };
  // Both sizes exceed one block and round to the same leaves, 260 x 260 x 132. Voxels left over
  // from the first run would therefore show in the second one's padding, for example at x 516 to
  // 519, where the fresh driver leaves zeros.
  const glm::ivec3 big(520, 520, 260), small(516, 516, 257);
  auto convert = [&](ConversionDriver& driver, const std::string& name, glm::ivec3 size) {
    driver.SetInput(Procedural(size, true, 1, sparse));
    Project project = NewProject(name);
    driver.SetOutput(project);
    driver.Start();
    EXPECT_FALSE(driver.HasFailed()) << name;
  };
  {
    ConversionDriver reused;
    convert(reused, "first", big);
    convert(reused, "second", small);
    ConversionDriver fresh;
    convert(fresh, "fresh", small);
    ConversionDriver majority(true);
    ConversionDriver copy = majority;  // a plain copy keeps the flag
    convert(copy, "majority", small);
    ConversionDriver cleared(majority, false);  // only an explicit flag changes it
    // The object named majority was not started itself, its copy was. Reading 100 through yet
    // another copy shows that copies share the state of the run and differ in the down-sampling
    // flag alone.
    EXPECT_EQ(cleared.GetPercentage(), 100.0f);
  }
  Project second = Reopen("second"), fresh = Reopen("fresh"), majority = Reopen("majority");
  for (int b = 0; b < 9; ++b) EXPECT_TRUE(SameVoxels(Block(second, 0, b), Block(fresh, 0, b))) << b;
  Raster meanRoot = Block(fresh, 0, 0), modeRoot = Block(majority, 0, 0);
  // One voxel of 200 and seven zeros: the rounded mean is 204 >> 3 = 25, while the most frequent
  // value is 0.
  EXPECT_EQ(meanRoot.GetScanLinePtr(0, 0)[0], (200 + 4) >> 3);
  EXPECT_EQ(modeRoot.GetScanLinePtr(0, 0)[0], 0);
}

// The child of the test below: converts a volume with one parent block while no thread
// can be started any more (the default stack is made too large to map once the first voxel
// is read, after every pool has its workers). Exits 0 when the conversion still succeeded.
void ConvertWhileNoThreadStarts(const fs::path& home) {
  TaskManager::GetInstance();  // the shared pool's workers exist before the limit
  Project project = ProjectIO::CreateProject(home.string(), "nothreads");
  ConversionDriver driver;
  driver.SetInput(Procedural({1000, 1000, 100}, true, 1, [](int x, int y, int z, int f) {
    static std::once_flag once;
    // The source may be read from several threads, and the default has to change once, at the
    // first read and not earlier, since the driver's own workers must already be running. Threads
    // that exist keep their stacks; later ones with default attributes would need 2^42 bytes, 4
    // TiB.
    std::call_once(once, [] {
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, size_t(1) << 42);
      pthread_setattr_default_np(&attributes);
      pthread_attr_destroy(&attributes);
    });
    return Hash(x, y, z, f);
  }));
  driver.SetOutput(project);
  driver.Start();
  // Proof that the limit really was in force. Without this probe a successful conversion would say
  // nothing, because its helper threads might have started after all.
  bool threadsStart = true;
  try {
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    threadsStart = false;
  }
  const bool done = !driver.HasFailed() && project.GetStatus() == ProjectIO::PS_CONVERSION_DONE &&
                    project.GetPyramidHeight() == 1;
  // The wording is matched by the death test below, so both have to change together.
  std::fprintf(stderr, "threads start %d, converted %d\n", int(threadsStart), int(done));
  std::fflush(stderr);
  // _exit skips the fixture's tidy-up, and the child (a new run of this program) made its home.
  std::error_code ignored;
  fs::remove_all(home, ignored);
  // Status 0 needs both results: the project was converted and no thread could be started.
  _exit(done && !threadsStart ? 0 : 1);
}

// A parent block whose helper threads cannot be started is built by the threads at hand;
// the conversion neither ends the process nor loses the block.
TEST_F(ConversionDriverTest, ParentsAreBuiltWhenNoHelperThreadStarts) {
  // In this style the child runs the program afresh up to the death statement. A plain fork would
  // carry over just the calling thread and leave any pool without its workers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConvertWhileNoThreadStarts(Home()), ::testing::ExitedWithCode(0),
              "threads start 0, converted 1");
}

TEST_F(ConversionDriverTest, DroppingTheLastHandleWaitsForTheRun) {
  {
    ConversionDriver driver;
    driver.SetInput(Procedural({520, 520, 260}, false));
    driver.SetOutput(NewProject("dropped"));
    // Returns while the conversion is still running, and the scope ends right after. The last
    // handle has to wait there, or the project opened below would lack blocks.
    driver.StartAsynchronous();
  }
  Project project = Reopen("dropped");
  EXPECT_EQ(project.GetFrameCount(), 1);
  for (int b = 0; b < 9; ++b) EXPECT_TRUE(Block(project, 0, b).Valid()) << b;
}

// Links in /proc/self/fd that point into `dir`.
int OpenFilesUnder(const std::string& dir) {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink does not end the target with a zero byte, so the string is built from the returned
    // length. Entries that are no links, such as the dot entries, return -1 and are skipped.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)).rfind(dir, 0) == 0) ++count;
  }
  closedir(d);
  return count;
}

TEST_F(ConversionDriverTest, LongSeriesKeepFewFilesOpen) {
  const std::string dir = (Home() / "series").string();
  fs::create_directories(dir);
  std::string out;
  ASSERT_EQ(OvTest::RunPython(
                "import numpy as np, tifffile\n"
                "v = np.random.default_rng(8).integers(0, 256, (150, 24, 36), dtype=np.uint8)\n"
                "tifffile.imwrite('" +
                    dir +
                    "/stack.tif', v, photometric='minisblack')\n"
                    "for i in range(150):\n"
                    "  tifffile.imwrite('" +
                    dir + "/p%03d.tif' % i, v[i], photometric='minisblack')\n",
                &out),
            0)
      << out;
  std::vector<std::string> files;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/p%03d.tif", i);
    files.push_back(dir + name);
  }
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  // Samples the count while the conversions run. This thread alone writes the maximum, so loading
  // it and storing it in two steps loses no update.
  std::thread watcher([&] {
    while (!done) {
      most = std::max(most.load(), OpenFilesUnder(dir));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (const char* name : {"pages", "stack"}) {
    ConversionDriver driver;
    driver.SetInput(std::string(name) == "pages" ? OpenTIFFs(files, false)
                                                 : OpenTIFF(dir + "/stack.tif"));
    driver.SetOutput(NewProject(name));
    driver.Start();
    // A check that returned from the test here would destroy the watcher while it is still
    // joinable, which ends the process. This one records the failure and lets the loop reach the
    // join.
    EXPECT_FALSE(driver.HasFailed());
  }
  done = true;
  watcher.join();
  // The bound grows with the processors, not with the length of the series: with 8 of them it is
  // 109, fewer than the 150 files a reader would hold if it kept them all open.
  EXPECT_LE(most, 101 + int(Platform::UsableProcessorCount()));
  Project pages = Reopen("pages"), stack = Reopen("stack");
  // The same voxels stored as 150 files and as one stack have to give the same block.
  EXPECT_TRUE(SameVoxels(Block(pages, 0, 0), Block(stack, 0, 0)));
}

}  // namespace

namespace {

// A second time point added to a finished project: read from frame 0 of the new source,
// written at the next frame index, with the project's own block geometry.
TEST_F(ConversionDriverTest, AddTimepointAppendsAFrame) {
  const glm::ivec3 size(520, 520, 260);  // L = 1
  // Frames other than 0 would read as 77, so using the project's new frame index 1 on the
  // one-frame source would show up. The sum is cut to a byte: source voxel (263, 261, 134) gives
  // 1187, stored as 163.
  auto second = [](int x, int y, int z, int frame) -> uint8_t {
    return frame == 0 ? uint8_t(x + 2 * y + 3 * z) : 77;
  };
  for (bool arbitrary : {true, false}) {
    const std::string name = arbitrary ? "grow_boxes" : "grow_planes";
    {
      ConversionDriver driver;
      driver.SetInput(Procedural(size, arbitrary));
      driver.SetOutput(NewProject(name));
      driver.Start();
      ASSERT_FALSE(driver.HasFailed());
    }
    {
      Project project = Reopen(name);
      ASSERT_EQ(project.GetFrameCount(), 1);
      ConversionDriver driver;
      driver.SetInput(Procedural(size, arbitrary, 1, second));
      driver.SetOutput(project);
      driver.AddTimepoint();
      EXPECT_FALSE(driver.HasFailed()) << name;
      EXPECT_EQ(driver.GetPercentage(), 100.0f);
      // The count is checked on the handle in use and again after reopening, since the added frame
      // must also be recorded in the stored project.
      EXPECT_EQ(project.GetFrameCount(), 2) << name;
    }
    Project project = Reopen(name);
    ASSERT_EQ(project.GetFrameCount(), 2) << name;
    Raster leaf = Block(project, 1, 8);
    ASSERT_TRUE(leaf.Valid()) << name;
    const glm::ivec3 bs = leaf.GetSize();
    EXPECT_EQ(leaf.GetScanLinePtr(1, 2)[3], second(bs.x + 3, bs.y + 1, bs.z + 2, 0)) << name;
    EXPECT_TRUE(Block(project, 1, 0).Valid()) << name;
    // The first time point is untouched.
    EXPECT_EQ(Block(project, 0, 8).GetScanLinePtr(1, 2)[3], Hash(bs.x + 3, bs.y + 1, bs.z + 2, 0));
  }
}

// A time point larger than the project keeps what lies inside the project's blocks, read
// plane by plane as box by box; the strip buffer never keeps planes of another block row.
TEST_F(ConversionDriverTest, AddedTimepointLargerThanTheProjectIsCutToIt) {
  // The first source gives leaves of 260 x 260 x 132, so the project's blocks cover 520 x 520 x
  // 264. The larger time point is cut to that range and not to the first image: planes 260 to 263,
  // padding in frame 0, hold voxels in frame 1.
  const glm::ivec3 size(520, 520, 260);  // L = 1
  const glm::ivec3 larger(530, 540, 270);
  for (bool arbitrary : {true, false}) {
    const std::string name = arbitrary ? "larger_boxes" : "larger_planes";
    {
      ConversionDriver driver;
      driver.SetInput(Procedural(size, arbitrary));
      driver.SetOutput(NewProject(name));
      driver.Start();
      ASSERT_FALSE(driver.HasFailed());
    }
    Project project = Reopen(name);
    {
      ConversionDriver driver;
      driver.SetInput(Procedural(larger, arbitrary));
      driver.SetOutput(project);
      driver.AddTimepoint();
      EXPECT_FALSE(driver.HasFailed()) << name;
    }
    ASSERT_EQ(project.GetFrameCount(), 2) << name;
    // An independent source with the same pattern gives the expected blocks. It is created with
    // arbitrary reads in both rounds, as ReadBlock is called on it directly.
    VolumeSource source(larger, 1, true, kHashRows);
    const glm::ivec3 bs = project.GetBlockSize();
    for (int i = 0; i < 8; ++i) {
      const glm::ivec3 offset((i & 1) * bs.x, ((i >> 1) & 1) * bs.y, ((i >> 2) & 1) * bs.z);
      EXPECT_TRUE(SameVoxels(Block(project, 1, 1 + i), source.ReadBlock(offset, bs, 0)))
          << name << " leaf " << 1 + i;
    }
  }
}

}  // namespace

namespace {

// A source whose read of one leaf box throws: that leaf is zero, the run is marked failed,
// every other block is built and the progress still ends at 100.
TEST_F(ConversionDriverTest, AThrowingLeafReadIsZeroAndMarked) {
  struct Throwing : VolumeSource {
    using VolumeSource::VolumeSource;
    Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override {
      // Matches one leaf box, the second along x at (260, 0, 0), which is block 2 in the tree.
      // Other boxes go on to the normal source.
      if (offset == glm::ivec3(size.x, 0, 0)) throw std::runtime_error("disk on fire");
      return VolumeSource::ReadBlock(offset, size, frame);
    }
  };
  OvTest::LogCapture log;
  {
    ConversionDriver driver;
    driver.SetInput(
        DataProvider(std::make_shared<Throwing>(glm::ivec3(520, 520, 260), 1, true, kHashRows)));
    driver.SetOutput(NewProject("throwing"));
    driver.Start();
    EXPECT_TRUE(driver.HasFailed());
    EXPECT_EQ(driver.GetPercentage(), 100.0f);
  }
  EXPECT_TRUE(log.Contains("E: Conversion failed at frame 0, block 2: disk on fire")) << log.Text();
  Project project = Reopen("throwing");
  Raster zero = Block(project, 0, 2), other = Block(project, 0, 3), root = Block(project, 0, 0);
  ASSERT_TRUE(zero.Valid() && other.Valid() && root.Valid());
  EXPECT_EQ(zero.GetScanLinePtr(5, 5)[5], 0);
  // Leaf 3 starts one block size along y. Reading its first voxel correctly shows that the failure
  // of its neighbour did not spread.
  EXPECT_EQ(other.GetScanLinePtr(0, 0)[0], Hash(0, other.GetSize().y, 0, 0));
}

}  // namespace
