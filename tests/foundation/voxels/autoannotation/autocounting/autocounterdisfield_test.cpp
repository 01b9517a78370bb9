// Tile planning and the tree walks of automatic counting, without a GL context.
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"

#include <gtest/gtest.h>

#include <set>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/sceneprojects.h"
#include "taskmanager/taskmanager.h"

namespace {

using Tile = CountingGeometry::Tile;

CountingGeometry Geometry(glm::ivec3 block, int height, int K = 8, glm::vec3 voxel = glm::vec3(1)) {
  CountingGeometry g;
  g.blockSize = block;
  g.height = height;
  g.treeK = K;
  g.voxelSize = voxel;
  const float extent = float(1 << height);
  g.dimensions = glm::vec3(block) * glm::vec3(extent, extent, K == 4 ? 1.0f : extent) * voxel;
  return g;
}

// Every tile of a plan lies in one finest block, the tiles are contiguous and cover the
// region, and none is longer than 256 voxels.
void ExpectSoundPlan(const CountingGeometry& g, const std::vector<Tile>& tiles, glm::ivec3 start,
                     glm::ivec3 end) {
  uint64_t covered = 0;
  for (const Tile& t : tiles) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_LT(t.start[i], t.end[i]);
      EXPECT_LE(t.end[i] - t.start[i], 256);
      EXPECT_EQ(t.start[i] / g.blockSize[i], (t.end[i] - 1) / g.blockSize[i]);
      EXPECT_GE(t.start[i], start[i]);
      EXPECT_LE(t.end[i], end[i]);
    }
    const glm::ivec3 size = t.end - t.start;
    covered += uint64_t(size.x) * size.y * size.z;
  }
  const glm::ivec3 size = end - start;
  EXPECT_EQ(covered, uint64_t(size.x) * size.y * size.z);
}

TEST(CountingGeometry, TilePlans) {
  // The whole volume: 256^3 in 64^3 blocks gives 4 x 4 x 4 tiles, each one block.
  const CountingGeometry g = Geometry(glm::ivec3(64), 2);
  auto whole = g.PlanTiles(-g.dimensions * 0.5f, g.dimensions * 0.5f);
  ASSERT_EQ(whole.size(), 64u);
  EXPECT_EQ(whole[0].start, glm::ivec3(0));
  EXPECT_EQ(whole[0].end, glm::ivec3(64));
  EXPECT_EQ(whole[1].start, glm::ivec3(0, 0, 64));  // z innermost
  ExpectSoundPlan(g, whole, glm::ivec3(0), glm::ivec3(256));

  // A region across the border at 64: the tile ends on it and the next starts there.
  const glm::vec3 lo = glm::vec3(50, 10, 10) - 128.0f, hi = glm::vec3(80, 20, 20) - 128.0f;
  auto across = g.PlanTiles(lo, hi);
  ASSERT_EQ(across.size(), 2u);
  EXPECT_EQ(across[0].start, glm::ivec3(50, 10, 10));
  EXPECT_EQ(across[0].end, glm::ivec3(64, 20, 20));
  EXPECT_EQ(across[1].start, glm::ivec3(64, 10, 10));
  EXPECT_EQ(across[1].end, glm::ivec3(80, 20, 20));

  // A region narrower than a block is one tile clipped to it.
  auto narrow = g.PlanTiles(glm::vec3(-120, -120, -120), glm::vec3(-110, -100, -90));
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].end - narrow[0].start, glm::ivec3(10, 20, 30));

  // A 300-voxel region over 64^3 blocks (several borders per 256-voxel span): every tile in
  // one block.
  const CountingGeometry big = Geometry(glm::ivec3(64), 3);
  const glm::ivec3 start(7, 30, 100), end = start + glm::ivec3(300, 300, 300);
  auto tiles = big.PlanTiles(glm::vec3(start) - 256.0f, glm::vec3(end) - 256.0f);
  ExpectSoundPlan(big, tiles, start, end);

  // Large blocks: tiles stop at 256 voxels.
  const CountingGeometry large = Geometry(glm::ivec3(512, 512, 64), 0);
  auto long_ = large.PlanTiles(-large.dimensions * 0.5f, large.dimensions * 0.5f);
  ExpectSoundPlan(large, long_, glm::ivec3(0), glm::ivec3(512, 512, 64));
  EXPECT_EQ(long_.size(), 4u);

  // An empty extent on an axis gives no tiles.
  EXPECT_TRUE(g.PlanTiles(glm::vec3(0, 0, 5), glm::vec3(10, 10, 5)).empty());
}

TEST(CountingGeometry, NodesAndParents) {
  // H = 2, K = 8, 64^3 blocks, voxel 1: the root spans -128..128.
  const CountingGeometry g = Geometry(glm::ivec3(64), 2);
  // A box inside finest block (x 1, y 2, z 3): level 2.
  const glm::vec3 lo = glm::vec3(64 + 5, 128 + 6, 192 + 7) - 128.0f;
  const glm::vec3 hi = lo + glm::vec3(10, 20, 30);
  CountingGeometry::NodeBox node = g.FindContainingNode(lo, hi);
  EXPECT_EQ(node.level, 2);
  // Level 1 child (0, 1, 1) = 6, then its child (1, 0, 1) = 5: 6 * 8 + 5 + 1.
  EXPECT_EQ(node.node, (0 * 8 + 6 + 1) * 8 + 5 + 1);
  EXPECT_EQ(node.min, glm::vec3(5, 6, 7));
  EXPECT_EQ(node.max, glm::vec3(15, 26, 37));
  EXPECT_EQ(g.Scale(2), glm::vec3(1));

  g.StepToParent(node);
  EXPECT_EQ(node.node, 7);
  EXPECT_EQ(node.level, 1);
  EXPECT_EQ(node.min, (glm::vec3(64 + 5, 6, 64 + 7)) * 0.5f);
  EXPECT_EQ(g.Scale(1), glm::vec3(2));
  g.StepToParent(node);
  EXPECT_EQ(node.node, 0);
  EXPECT_EQ(node.min, (lo + 128.0f) * 0.25f);

  // A box across the middle stays at the root.
  EXPECT_EQ(g.FindContainingNode(glm::vec3(-1), glm::vec3(1)).node, 0);

  // K = 4 splits x and y only: z is neither scaled nor shifted.
  const CountingGeometry flat = Geometry(glm::ivec3(64, 64, 8), 2, 4);
  EXPECT_EQ(flat.dimensions, glm::vec3(256, 256, 8));
  EXPECT_EQ(flat.Scale(0), glm::vec3(4, 4, 1));
  CountingGeometry::NodeBox f =
      flat.FindContainingNode(glm::vec3(200, 10, 1) - glm::vec3(128, 128, 4),
                              glm::vec3(210, 20, 3) - glm::vec3(128, 128, 4));
  EXPECT_EQ(f.level, 2);
  // Level 1 child (1, 0) = 1, then child (1, 0) = 1: (1 + 1) * 4 + 1 + 1.
  EXPECT_EQ(f.node, 10);
  EXPECT_EQ(f.min, glm::vec3(200 - 192, 10, 1));
  flat.StepToParent(f);
  EXPECT_EQ(f.node, 2);
  EXPECT_EQ(f.min, glm::vec3((200 - 128) * 0.5f, 5, 1));
  EXPECT_EQ(f.max.z, 3.0f);
}

// The deepest resident block is read; with "autoCountUseLowRes" always the root.
TEST(CountingGeometry, BlockChoice) {
  const CountingGeometry g = Geometry(glm::ivec3(64), 2);
  const glm::vec3 lo = glm::vec3(69, 134, 199) - 128.0f;
  struct Case {
    const char* name;
    std::set<int> resident;
    bool lowRes;
    int node, level;
  };
  for (const Case& c : std::vector<Case>{{"leaf resident", {0, 7, 62}, false, 62, 2},
                                         {"parent resident", {0, 7}, false, 7, 1},
                                         {"nothing resident", {}, false, 0, 0},
                                         {"low resolution", {0, 7, 62}, true, 0, 0}}) {
    CountingGeometry::NodeBox box = g.FindContainingNode(lo, lo + glm::vec3(4));
    g.ChooseBlock(box, c.lowRes, [&](int id) { return c.resident.count(id) > 0; });
    EXPECT_EQ(box.node, c.node) << c.name;
    EXPECT_EQ(box.level, c.level) << c.name;
  }
}

class AutoCounterTest : public OvTest::SceneProjectsTest {
 protected:
  void SetUp() override {
    OvTest::SceneProjectsTest::SetUp();
    OvTest::BlockProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
    OvTest::MakeBlockProject(Home().string(), "p", spec, [](const glm::ivec3&, int, int) {
      return 0u;
    }).Close();
    m_project = std::make_unique<OvTest::PlacedProject>((Home() / "p").string());
    ASSERT_TRUE(m_project->opened);
  }
  std::unique_ptr<OvTest::PlacedProject> m_project;
  TaskManager m_pool{2};
};

TEST_F(AutoCounterTest, RegionAndKernel) {
  // No ROI: the whole volume, 64 x 64 x 64 voxels of 0.5 x 0.5 x 2.
  ConfigManager::SetFloatVariable("autoCountKernel", 1.5f);
  AutoCounterDisField whole(m_project.get(), &m_pool, 0.2f, false);
  EXPECT_EQ(whole.GetRegionMin(), glm::vec3(-16, -16, -64));
  EXPECT_EQ(whole.GetRegionMax(), glm::vec3(16, 16, 64));
  // A physical kernel of 1.5: 3 voxels on x and y, and at least one on z.
  EXPECT_EQ(whole.GetKernelSize(), glm::vec3(3, 3, 1));
  EXPECT_EQ(whole.GetGeometry().height, 1);

  m_project->GetROIManager()->SetRoiBB(glm::vec3(-3, -2, -1), glm::vec3(4, 5, 6));
  ConfigManager::SetFloatVariable("autoCountKernel", 0.2f);
  AutoCounterDisField region(m_project.get(), &m_pool, 0.2f, false);
  EXPECT_EQ(region.GetRegionMin(), glm::vec3(-3, -2, -1));
  EXPECT_EQ(region.GetRegionMax(), glm::vec3(4, 5, 6));
  EXPECT_EQ(region.GetKernelSize(), glm::vec3(1));
}

// Without a context offering OpenGL 4.5 the run ends at once, with no points.
TEST_F(AutoCounterTest, WithoutComputeShadersItEndsAtOnce) {
  OvTest::LogCapture log;
  AutoCounterDisField counter(m_project.get(), &m_pool, 0.2f, true);
  EXPECT_FLOAT_EQ(counter.GetProgress(), 0.0f);
  counter.Run();
  EXPECT_TRUE(log.Contains("E: Automatic counting needs OpenGL 4.5 compute shaders."))
      << log.Text();
  EXPECT_FLOAT_EQ(counter.GetProgress(), 1.0f);
  m_pool.Update();
  EXPECT_EQ(m_project->GetCountingPointManager()->GetTempPointCount(), 0);
}

}  // namespace
