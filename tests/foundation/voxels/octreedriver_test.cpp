// The octree driver without a GL context: the tree and its checks, budgets, selection,
// requests and predicates, the cache and its eviction, and the draw lists. Textures record
// their sizes without GL, which is all residency looks at.
#include "foundation/voxels/octreedriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/videomemory.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"

namespace {

using OvTest::MemoryProject;

class OctreeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { Platform::SetFakeFreeVideoMemoryKiB(4000000); }
  void TearDown() override { Platform::SetFakeFreeVideoMemoryKiB(-1); }

  static std::shared_ptr<MemoryProject> Project(int K, int height, glm::ivec3 block = glm::ivec3(8),
                                                bool immediate = true) {
    return OvTest::MakeTreeProject(K, height, block, immediate);
  }
  void Init(OctreeDriver& driver, const std::shared_ptr<MemoryProject>& project,
            DenseVoxelRenderer* renderer = nullptr) {
    m_rig.Init(driver, project, renderer);
  }
  // Looks from `eye` at `target` with `lodScale` pixels per radian.
  static void View(OctreeDriverTestPeer& peer, const glm::vec3& eye, float lodScale,
                   const glm::vec3& target = glm::vec3(0.0f)) {
    OvTest::Look(peer, eye, target, lodScale);
  }
  static int Converge(OctreeDriver& driver, MemoryProject& project) {
    return OvTest::Converge(driver, project, nullptr, 40);
  }

  OvTest::DefaultSettings m_settings;
  OvTest::DriverRig m_rig;
};

// --- The tree

TEST_F(OctreeDriverTest, TreeSizeAndFixedLevel) {
  struct Case {
    int K, height, maxLevel, nodes, fixedLevel;
  } cases[] = {
      {8, 2, 0, 73, 2},    {4, 3, 0, 85, 3},    {8, 0, 0, 1, 0},
      {8, 5, 3, 37449, 2}, {8, 5, 9, 37449, 5}, {4, 5, 1, 1365, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    ConfigManager::SetIntVariable("maxLevel", c.maxLevel);
    OctreeDriver driver;
    Init(driver, Project(c.K, c.height));
    OctreeDriverTestPeer peer(driver);
    EXPECT_EQ(peer.NodeCount(), c.nodes);
    EXPECT_EQ(peer.FixedLevel(), c.fixedLevel);
    EXPECT_EQ(peer.MaxFixedLevel(), c.height);
    EXPECT_NE(driver.GetNodeByID(c.nodes - 1), nullptr);
    EXPECT_EQ(driver.GetNodeByID(c.nodes), nullptr);
    EXPECT_EQ(driver.GetNodeByID(-1), nullptr);
  }
}

TEST_F(OctreeDriverTest, AnUnsupportedTreeIsRefusedAndNothingStreams) {
  struct Case {
    int K, height;
    glm::ivec3 block;
    const char* line;
  } cases[] = {
      {3, 2, glm::ivec3(8),
       "E: Octree driver: unsupported tree (K 3, height 2, 512 bytes per block)"},
      {8, 11, glm::ivec3(8),
       "E: Octree driver: unsupported tree (K 8, height 11, 512 bytes per block)"},
      {8, -1, glm::ivec3(8),
       "E: Octree driver: unsupported tree (K 8, height -1, 512 bytes per block)"},
      {8, 1, glm::ivec3(2048), "unsupported tree (K 8, height 1, 8589934592 bytes per block)"},
      {8, 1, glm::ivec3(-8, -8, 8), "unsupported tree (K 8, height 1, 512 bytes per block)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto project = Project(c.K, c.height, c.block);
    OvTest::LogCapture log;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    Init(driver, project, &renderer);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    // Nothing is sized by the refused tree: no mask grid, no blank mask to refuse.
    EXPECT_FALSE(log.Contains("VolumeTexture")) << log.Text();
    EXPECT_EQ(OctreeDriverTestPeer(driver).MaskTextureSlots(), 0u);
    OctreeDriverTestPeer peer(driver);
    View(peer, glm::vec3(0, 0, 3), 1000.0f);
    driver.Update();
    driver.Update();
    EXPECT_EQ(project->Fetches(), 0);
    EXPECT_EQ(peer.CachedBlockCount(), 0);
    EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
    EXPECT_EQ(driver.GetMaxCachedBlockCount(), 0);
    EXPECT_EQ(driver.GetNodeByID(0), nullptr);
    EXPECT_TRUE(driver.CanKeyFramingProceed());
    EXPECT_TRUE(driver.IsViewLoaded());
    driver.ClearCache();
    driver.ReduceCacheByIDs({0, 1});
    EXPECT_TRUE(peer.CollectDrawListIDs().empty());
  }
}

TEST_F(OctreeDriverTest, ReInitEmptiesTheCacheAndDropsQueuedReads) {
  auto big = Project(8, 2, glm::ivec3(8), false);
  OctreeDriver driver;
  Init(driver, big);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.1f, 0.2f, 0.3f), 1000.0f);
  Converge(driver, *big);
  ASSERT_GE(peer.CachedBlockCount(), 20);
  // Reads for the old tree that are still queued when it is replaced.
  big->ForgetKept();
  driver.ClearCache();
  big->HoldReads();
  const int kept = big->ReadsKept(), dropped = big->ReadsDropped(), queued = big->ReadsQueued();
  driver.Update();
  const int asked = big->ReadsQueued() - queued;
  ASSERT_EQ(asked, 9);  // the root and its children

  auto small = Project(8, 1);
  Init(driver, small);
  EXPECT_EQ(peer.CachedBlockCount(), 0);
  EXPECT_EQ(peer.HeapSize(), 0u);
  big->ReleaseReads();
  big->Drain();
  // Only the root's read, which is always wanted, went on.
  EXPECT_EQ(big->ReadsKept() - kept, 1);
  EXPECT_EQ(big->ReadsDropped() - dropped, asked - 1);
  // The smaller tree streams and evicts within its own ids.
  View(peer, glm::vec3(0.1f, 0.2f, 0.3f), 1000.0f);
  Converge(driver, *small);
  EXPECT_EQ(peer.CachedBlockCount(), 9);
  peer.SetMemoryBudget(0);
  peer.Evict();
  EXPECT_EQ(peer.CachedBlockCount(), 0);
  EXPECT_EQ(peer.HeapSize(), 0u);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
}

// --- Budgets

TEST_F(OctreeDriverTest, CapacityFollowsTheFreeVideoMemoryAtInit) {
  struct Case {
    int freeKiB;
    glm::ivec3 block;
    uint64_t capacity;
    int maxCount;
  } cases[] = {
      {4000000, glm::ivec3(64), 3276800000ull, 12500},
      {100, glm::ivec3(128, 128, 64), 28311552ull, 27},
      {4000000, glm::ivec3(1), 3276800000ull, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Platform::SetFakeFreeVideoMemoryKiB(c.freeKiB);
    OctreeDriver driver;
    Init(driver, Project(8, 1, c.block));
    OctreeDriverTestPeer peer(driver);
    EXPECT_EQ(peer.CacheCapacity(), c.capacity);
    EXPECT_EQ(driver.GetMaxCachedBlockCount(), c.maxCount);
    // The figure came from the fake, not from a GL query.
    EXPECT_EQ(m_rig.core.GetVRamSizeGLint(), 0);
  }
}

TEST_F(OctreeDriverTest, MaskBlocksArePaddedOnlyWithARenderer) {
  DenseVoxelRenderer renderer;
  OctreeDriver withRenderer;
  Init(withRenderer, Project(8, 1, glm::ivec3(250, 250, 63)), &renderer);
  OctreeDriverTestPeer peer(withRenderer);
  EXPECT_EQ(peer.PaddedBlockSize(), glm::ivec3(252, 252, 64));
  EXPECT_EQ(renderer.GetVolumeSize(), glm::ivec3(252, 252, 64));
  EXPECT_EQ(peer.MaskBlockBytes(), 2 * 252 * 252 * 64);
  EXPECT_EQ(peer.MaskTextureSlots(), 9u);
  EXPECT_EQ(peer.BlankMaskTexture().GetSize(), glm::ivec3(252, 252, 64));
  // With the mask in the mask octree every block brings its mask block.
  EXPECT_EQ(withRenderer.GetMaxCachedBlockCount(), peer.MaxCachedBlockCount());
  renderer.SetUsesMaskOctree(true);
  EXPECT_EQ(withRenderer.GetMaxCachedBlockCount(),
            int(peer.CacheCapacity() / (uint64_t(peer.BlockBytes()) + peer.MaskBlockBytes())));

  OctreeDriver without;
  Init(without, Project(8, 1, glm::ivec3(250, 250, 63)));
  OctreeDriverTestPeer bare(without);
  EXPECT_EQ(bare.MaskTextureSlots(), 0u);
  EXPECT_EQ(bare.PaddedBlockSize(), glm::ivec3(0));
  EXPECT_EQ(bare.BlankMaskTexture().GetSize(), glm::ivec3(0));
}

// --- Geometry

TEST_F(OctreeDriverTest, CutPlanesAndStatisticsBeforeInit) {
  // A project whose file never opened still takes planes and mask requests.
  OctreeDriver driver;
  driver.SetCutPlaneObject(glm::vec4(0, 0, 1, 0.5f), false);
  driver.NextCutplane();
  driver.SetCutPlaneObject(glm::vec4(1, 0, 0, 0), false);
  EXPECT_EQ(driver.GetCutPlaneCount(), 2);
  EXPECT_EQ(driver.GetCutPlaneList().size(), size_t(OctreeDriver::kMaxCutPlanes));
  EXPECT_EQ(driver.GetMaskedVolumeByID(7), 0.0f);
  driver.SetMaskID(7);
  EXPECT_EQ(driver.GetMaskID(), 7);
  EXPECT_FALSE(driver.GetIsHistogramReady());
}

TEST_F(OctreeDriverTest, ChildBoxes) {
  OctreeDriver octree, quadtree;
  Init(octree, Project(8, 1));
  Init(quadtree, Project(4, 1));
  const Box tall{glm::vec3(0), glm::vec3(2, 4, 8)};
  const Box flat{glm::vec3(0), glm::vec3(2, 2, 1)};
  struct Case {
    OctreeDriver* driver;
    Box box;
    int child;
    Box expected;
  } cases[] = {
      {&octree, tall, 0, {glm::vec3(0), glm::vec3(1, 2, 4)}},
      {&octree, tall, 5, {glm::vec3(1, 0, 4), glm::vec3(2, 2, 8)}},
      {&octree, tall, 7, {glm::vec3(1, 2, 4), glm::vec3(2, 4, 8)}},
      {&quadtree, flat, 3, {glm::vec3(1, 1, 0), glm::vec3(2, 2, 1)}},
      {&quadtree, flat, 0, {glm::vec3(0), glm::vec3(1, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    const Box box = c.driver->GetChildBox(c.box, c.child);
    EXPECT_EQ(box.min, c.expected.min);
    EXPECT_EQ(box.max, c.expected.max);
  }
  // A child that does not exist is reported with its real location and gives the parent.
  for (auto [driver, child] : {std::pair{&octree, 8}, std::pair{&quadtree, 4}}) {
    OvTest::LogCapture log;
    const Box box = driver->GetChildBox(tall, child);
    EXPECT_EQ(box.min, tall.min);
    EXPECT_EQ(box.max, tall.max);
    EXPECT_TRUE(log.Contains("sources/foundation/voxels/octreedriver.cpp(")) << log.Text();
  }
}

TEST_F(OctreeDriverTest, TheViewComesFromTheHeadThroughTheModelMatrix) {
  // The project is placed twice as large, one unit up: a head at (0, 0, 7) is (0, 0, 3) in
  // the project's own space.
  m_rig.transformation.SetModel(glm::mat4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1));
  OctreeDriver driver;
  Init(driver, Project(8, 1, glm::ivec3(64)));
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0, 0, 7), 82.0f, glm::vec3(0, 0, 1));
  const Box root = peer.RootBox();
  EXPECT_FALSE(driver.NeedsRefinement(root));  // nothing published yet
  driver.Update();
  EXPECT_NEAR(peer.EyeInVolume().z, 3.0f, 1e-5f);
  EXPECT_NEAR(driver.GetProjectedResolution(root), 256.0f / float(M_PI), 1e-3f);
  EXPECT_TRUE(driver.NeedsRefinement(root));
  peer.SetLodScale(81.0f);
  driver.Update();
  EXPECT_FALSE(driver.NeedsRefinement(root));
}

// --- Selection

TEST_F(OctreeDriverTest, WithoutAStoredViewOrWithMaxLevelOneOnlyTheRootIsDrawn) {
  for (int maxLevel : {0, 1}) {
    SCOPED_TRACE(maxLevel);
    ConfigManager::SetIntVariable("maxLevel", maxLevel);
    auto project = Project(8, 2);
    OctreeDriver driver;
    Init(driver, project);
    OctreeDriverTestPeer peer(driver);
    // The view would refine everything, but is stored only with maxLevel 1.
    if (maxLevel == 1) View(peer, glm::vec3(0, 0, 0.5f), 1e6f);
    for (int frame = 0; frame < 3; ++frame) {
      driver.Update();
      EXPECT_TRUE(peer.Requests().empty());
    }
    EXPECT_EQ(project->FetchOrder(), std::vector<int>{0});
    EXPECT_EQ(peer.CollectDrawListIDs(), std::vector<int>{0});
  }
}

TEST_F(OctreeDriverTest, AParentStaysDrawnUntilItsChildrenAreAllOnTheCard) {
  auto project = Project(8, 1, glm::ivec3(8), false);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.1f, 0.2f, 0.3f), 1000.0f);
  Converge(driver, *project);
  EXPECT_EQ(peer.CollectDrawListIDs().size(), 8u);

  // Child 6 leaves the card and the project forgets it: one of eight missing.
  std::set<uint64_t> keep{0, 1, 2, 3, 4, 5, 7, 8};
  driver.ReduceCacheByIDs(keep);
  project->ForgetKept();
  // Its read waits until the project has lost the block.
  project->HoldReads();
  driver.Update();
  EXPECT_EQ(peer.RequestIDs(), std::vector<int>{6});
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 1);
  EXPECT_EQ(peer.CollectDrawListIDs(), std::vector<int>{0});
  EXPECT_FALSE(driver.CanKeyFramingProceed());

  // An empty child counts as ready: the parent is replaced by the seven others.
  project->SetAbsent(6);
  project->ReleaseReads();
  project->Drain();
  driver.Update();
  EXPECT_TRUE(peer.IsEmpty(6));
  project->Drain();
  driver.Update();
  std::vector<int> drawn = peer.CollectDrawListIDs();
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<int>{1, 2, 3, 4, 5, 7, 8}));
}

TEST_F(OctreeDriverTest, ChildrenComeNearestFirstAndTiesKeepChildOrder) {
  auto project = Project(8, 1);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  // Nearest to child 7 (upper x, y, z); children 3, 5 and 6 are equally far.
  View(peer, glm::vec3(0.5f, 0.5f, 0.5f), 1000.0f);
  driver.Update();
  driver.Update();
  const std::vector<int> drawn = peer.CollectDrawListIDs();
  ASSERT_EQ(drawn.size(), 8u);
  EXPECT_EQ(drawn.front(), 8);
  EXPECT_EQ(std::vector<int>(drawn.begin() + 1, drawn.begin() + 4), (std::vector<int>{4, 6, 7}));
  EXPECT_EQ(drawn.back(), 1);
}

TEST_F(OctreeDriverTest, FixedLevelTakesOneLevelAndNeverTheRootAboveIt) {
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    auto project = Project(8, 2);
    OctreeDriver driver;
    Init(driver, project);
    OctreeDriverTestPeer peer(driver);
    peer.SetResolutionMode(1);
    peer.SetFixedLevel(level);
    driver.Update();
    const std::vector<int> fetched = project->FetchOrder();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), 0), level == 0 ? 1 : 0);
    EXPECT_EQ(fetched.size(), level == 0 ? 1u : 64u);
    peer.DrawList().clear();
    std::set<uint64_t> keep;
    driver.CollectFixedLevelDrawList(0, peer.RootBox(), keep);
    EXPECT_EQ(keep.size(), level == 0 ? 1u : 64u);
    EXPECT_EQ(keep.count(0), level == 0 ? 1u : 0u);
  }
}

TEST_F(OctreeDriverTest, ARegionOfInterestLimitsOnePass) {
  auto project = Project(8, 1);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  peer.SetResolutionMode(1);
  peer.SetFixedLevel(1);
  // Only child 0's box (the lower octant) meets the region.
  peer.SetRoi(glm::vec3(-0.9f), glm::vec3(-0.1f));
  driver.Update();
  EXPECT_EQ(peer.RequestIDs(), std::vector<int>{1});
  driver.Update();
  EXPECT_EQ(peer.RequestIDs().size(), 7u);
}

TEST_F(OctreeDriverTest, ForcedFullResolutionNeverAsksForDrawnBlocks) {
  auto project = Project(8, 2);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0, 0, 3), 1.0f);
  peer.SetForceHighRes(true);
  std::set<int> drawn;
  for (int id = 9; id < 73; id += 3) drawn.insert(id);
  peer.SetDrawnBlockIDs(drawn);
  driver.Update();
  const std::vector<int> requested = peer.RequestIDs();
  EXPECT_EQ(requested.size(), 64u - drawn.size());
  for (int id : requested) {
    EXPECT_GE(id, 9);
    EXPECT_EQ(drawn.count(id), 0u) << id;
  }
  // Nearest first.
  const auto requests = peer.Requests();
  EXPECT_TRUE(std::is_sorted(requests.begin(), requests.end(),
                             [](const auto& a, const auto& b) { return a.distance < b.distance; }));
}

// Once a pass finds every wanted block on the card, later updates with nothing changed skip
// the pass; any change that could alter it brings the pass back.
TEST_F(OctreeDriverTest, ASettledSelectionIsNotRepeated) {
  auto project = Project(8, 3);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.2f, 0.1f, -0.3f), 300.0f);
  Converge(driver, *project);
  const std::vector<int> drawn = peer.CollectDrawListIDs();
  ASSERT_GT(drawn.size(), 8u);
  // The last converging update settled: the next ones stamp nothing.
  const int64_t stamp = peer.LastUse(0);
  driver.Update();
  driver.Update();
  EXPECT_EQ(peer.LastUse(0), stamp);

  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"a drawn block leaves the card",
       [&] {
         std::vector<int> cached = peer.CachedIDs();
         cached.erase(std::find(cached.begin(), cached.end(), drawn.back()));
         driver.ReduceCacheByIDs(std::set<uint64_t>(cached.begin(), cached.end()));
       }},
      {"the view moves", [&] { View(peer, glm::vec3(0.2f, 0.1f, -0.31f), 300.0f); }},
      {"the detail changes", [&] { peer.SetLodScale(310.0f); }},
      {"maxLevel changes", [&] { ConfigManager::SetIntVariable("maxLevel", 3); }},
      {"a region of interest", [&] { peer.SetRoi(glm::vec3(-1), glm::vec3(0)); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const int64_t before = peer.LastUse(0);
    c.apply();
    driver.Update();
    EXPECT_GT(peer.LastUse(0), before);
    Converge(driver, *project);
    const int64_t settled = peer.LastUse(0);
    driver.Update();
    EXPECT_EQ(peer.LastUse(0), settled);
    // A block that left the card while settled was asked for again.
    if (&c == &changes[0]) {
      EXPECT_EQ(peer.CollectDrawListIDs(), drawn);
    }
  }
  // Debug boxes are drawn anew every frame.
  ConfigManager::SetBoolVariable("showSubBoundBoxs", true);
  driver.Update();
  const size_t boxes = m_rig.core.project.GetGrFront()->GetLineIndices().size();
  driver.Update();
  EXPECT_EQ(m_rig.core.project.GetGrFront()->GetLineIndices().size(), 2 * boxes);
}

// The converged selection equals one computed independently with numpy from the same
// matrices, eye, box and thresholds.
TEST_F(OctreeDriverTest, ConvergedSelectionMatchesTheNumpyReference) {
  struct Case {
    const char* name;
    glm::vec3 eye, target;
  } cases[] = {
      {"outside", {2.3f, 1.7f, 2.9f}, {0, 0, 0}},
      {"at a face", {0.31f, -0.22f, 1.0f}, {0.2f, 0.1f, -1}},
      {"inside", {0.13f, 0.21f, -0.34f}, {1, -0.4f, 0.6f}},
  };
  OvTest::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = Project(8, 4, glm::ivec3(16));
    OctreeDriver driver;
    Init(driver, project);
    OctreeDriverTestPeer peer(driver);
    View(peer, c.eye, 400.0f, c.target);
    ASSERT_GT(Converge(driver, *project), 0);
    std::vector<int> drawn = peer.CollectDrawListIDs();
    std::sort(drawn.begin(), drawn.end());

    QF::Camera camera = peer.Camera();
    const glm::mat4 matrix =
        camera.GetProjectionMatrix() * camera.GetViewMatrix() * glm::mat4(1.0f);
    const Box root = peer.RootBox();
    const glm::vec3 eye = peer.EyeInVolume();
    std::ostringstream json;
    json.precision(9);
    json << "{\"matrix\": [";
    for (int i = 0; i < 16; ++i) json << (i ? ", " : "") << (&matrix[0][0])[i];
    json << "], \"eye\": [" << eye.x << ", " << eye.y << ", " << eye.z << "], \"min\": ["
         << root.min.x << ", " << root.min.y << ", " << root.min.z << "], \"max\": [" << root.max.x
         << ", " << root.max.y << ", " << root.max.z
         << "], \"K\": 8, \"height\": 4, \"blockSize\": [16, 16, 16], \"blockStop\": "
         << ConfigManager::GetFloatVariable("blockStop") << ", \"lodScale\": 400}";
    const std::string input = (folder / (std::string(c.name) + ".json")).string();
    std::ofstream(input) << json.str();
    std::string output;
    ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 " OV_TEST_SOURCE_DIR
                                 "/foundation/voxels/octree_reference.py " +
                                     OvTest::ShellQuote(input),
                                 &output),
              0)
        << output;
    std::vector<int> expected;
    std::istringstream lines(output);
    for (int id; lines >> id;) expected.push_back(id);
    EXPECT_GT(expected.size(), 1u);
    EXPECT_EQ(drawn, expected);
  }
}

// --- The cache

TEST_F(OctreeDriverTest, TheUploadCapSpreadsAViewOverUpdates) {
  // 256 of the 512 level-3 blocks survive the plane; 1 MiB each.
  auto project = Project(8, 3, glm::ivec3(128, 128, 64));
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  peer.SetResolutionMode(1);
  peer.SetFixedLevel(3);
  peer.SetCutPlanes({glm::vec4(1, 0, 0, -0.01f)}, 1);
  driver.Update();
  EXPECT_EQ(peer.Requests().size(), 256u);
  // 128 uploads leave 128 MiB, which still admits one more.
  EXPECT_EQ(peer.UploadedThisUpdate(), 129);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 127);
  EXPECT_FALSE(driver.CanKeyFramingProceed());
  driver.Update();
  EXPECT_EQ(peer.UploadedThisUpdate(), 127);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
  EXPECT_TRUE(driver.CanKeyFramingProceed());
  EXPECT_EQ(peer.CachedBlockCount(), 256);
}

TEST_F(OctreeDriverTest, AViewIsLoadedOnceItsSelectionHasRefinedToTheEnd) {
  // Reads that come back at once: the first update gets the root and its children, nothing
  // is missing, yet the view wants their children too.
  auto project = Project(8, 2);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.1f, 0.2f, 0.3f), 1000.0f);
  driver.Update();
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
  EXPECT_TRUE(driver.CanKeyFramingProceed());
  EXPECT_FALSE(driver.IsViewLoaded());
  ASSERT_GT(Converge(driver, *project), 0);
  EXPECT_TRUE(driver.IsViewLoaded());
  std::vector<int> drawn = peer.CollectDrawListIDs();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(driver.GetBlockLevel(drawn.back()), 2);
  // Reads on their way: missing, and not loaded.
  {
    auto slow = Project(8, 1, glm::ivec3(8), false);
    OctreeDriver waiting;
    Init(waiting, slow);
    OctreeDriverTestPeer slowPeer(waiting);
    View(slowPeer, glm::vec3(0.1f, 0.2f, 0.3f), 1000.0f);
    slow->HoldReads();
    waiting.Update();
    EXPECT_GT(waiting.GetCountOfMissingBlock(), 0);
    EXPECT_FALSE(waiting.IsViewLoaded());
    slow->ReleaseReads();
    ASSERT_GT(Converge(waiting, *slow), 0);
    EXPECT_TRUE(waiting.IsViewLoaded());
  }
  // A still view stays loaded; an emptied cache is not, until it is read again.
  driver.Update();
  EXPECT_TRUE(driver.IsViewLoaded());
  driver.ClearCache();
  EXPECT_FALSE(driver.IsViewLoaded());
  driver.Update();
  EXPECT_FALSE(driver.IsViewLoaded());
  ASSERT_GT(Converge(driver, *project), 0);
  EXPECT_TRUE(driver.IsViewLoaded());

  // A card without room for one more block: the view is as whole as it can get.
  driver.ClearCache();
  Platform::SetFakeFreeVideoMemoryKiB(0);
  driver.Update();
  EXPECT_TRUE(driver.IsViewLoaded());
  // Free memory for four blocks of 512 bytes, short of the reserve the card keeps: the budget
  // would take another block, but the card refuses the root's children, update after update.
  driver.ClearCache();
  Platform::SetFakeFreeVideoMemoryKiB(2);
  for (int update = 0; update < 3; ++update) {
    driver.Update();
    EXPECT_EQ(peer.CachedBlockCount(), 1);
    EXPECT_GT(driver.GetCountOfMissingBlock(), 0);
    EXPECT_TRUE(driver.IsViewLoaded());
  }

  // Nothing to show: a project without frames.
  Platform::SetFakeFreeVideoMemoryKiB(4000000);
  driver.ClearCache();
  project->SetFrameCount(0);
  driver.Update();
  EXPECT_TRUE(driver.IsViewLoaded());
}

TEST_F(OctreeDriverTest, WithNoFreeMemoryTheLeastRecentlyUsedGo) {
  // 64 KiB blocks: the root and blocks 1..9 on the card, in that order.
  auto project = Project(8, 2, glm::ivec3(64, 32, 32));
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  const Box root = peer.RootBox();
  for (int id = 0; id < 10; ++id) peer.LoadBlock({id, 0.0f, root, root});
  ASSERT_EQ(peer.CachedBlockCount(), 10);
  const int fetches = project->Fetches();

  Platform::SetFakeFreeVideoMemoryKiB(0);
  driver.Update();
  // The budget is 80 % of the 10 blocks held: two go, the oldest stamps; the root, visited
  // by this update, is the newest.
  EXPECT_EQ(project->Fetches(), fetches);
  EXPECT_EQ(peer.UploadedThisUpdate(), 0);
  EXPECT_EQ(peer.CachedIDs(), (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(driver.CanKeyFramingProceed());
}

TEST_F(OctreeDriverTest, VictimsComeInStampOrder) {
  auto project = Project(8, 3);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.3f, -0.2f, 0.6f), 2000.0f);
  Converge(driver, *project);
  // Then look elsewhere: the blocks of the first view are no longer visited.
  View(peer, glm::vec3(-3, 0.5f, 0.2f), 300.0f);
  Converge(driver, *project);
  std::vector<int> cached = peer.CachedIDs();
  ASSERT_GT(cached.size(), 60u);
  std::sort(cached.begin(), cached.end(),
            [&](int a, int b) { return peer.LastUse(a) < peer.LastUse(b); });
  const size_t victims = cached.size() / 3;
  peer.SetMemoryBudget(uint64_t(peer.BlockBytes()) * (cached.size() - victims));
  peer.Evict();
  std::vector<int> left = peer.CachedIDs();
  std::vector<int> expected(cached.begin() + long(victims), cached.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // Within a view a parent is stamped after the children visited under it.
  EXPECT_GT(peer.LastUse(0), peer.LastUse(1));
}

TEST_F(OctreeDriverTest, ClearingAndReducingTheCache) {
  DenseVoxelRenderer renderer;
  renderer.SetUsesMaskOctree(true);
  auto project = Project(8, 2);
  OctreeDriver driver;
  Init(driver, project, &renderer);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0.3f, 0.2f, 0.1f), 1000.0f);
  Converge(driver, *project);
  const std::vector<int> cached = peer.CachedIDs();
  ASSERT_GT(cached.size(), 9u);
  EXPECT_EQ(project->MaskFetches(), project->Fetches());
  EXPECT_EQ(peer.MaskTextureCount(), int(cached.size()));

  // Every cached id kept: nothing goes.
  driver.ReduceCacheByIDs(std::set<uint64_t>(cached.begin(), cached.end()));
  EXPECT_EQ(peer.CachedIDs(), cached);
  EXPECT_EQ(peer.HeapSize(), cached.size());
  // None kept: the blocks go, their mask textures stay.
  driver.ReduceCacheByIDs({});
  EXPECT_EQ(peer.CachedBlockCount(), 0);
  EXPECT_EQ(peer.HeapSize(), 0u);
  EXPECT_TRUE(peer.CachedIDs().empty());
  EXPECT_EQ(peer.MaskTextureCount(), int(cached.size()));
  EXPECT_TRUE(peer.MaskTexture(cached.back()).HasData());

  Converge(driver, *project);
  driver.ClearCache();
  EXPECT_EQ(peer.CachedBlockCount(), 0);
  EXPECT_TRUE(peer.DrawList().empty());
  project->ClearFetchOrder();
  driver.Update();
  EXPECT_EQ(project->FetchOrder().front(), 0);
}

TEST_F(OctreeDriverTest, WithTheMaskOctreeBudgetsCountMaskBytes) {
  DenseVoxelRenderer renderer;
  renderer.SetUsesMaskOctree(true);
  // No free memory: the capacity is the floor of 27 blocks of 512 bytes. Each block brings
  // a mask block of 1024 bytes, so 9 blocks and their masks fit.
  Platform::SetFakeFreeVideoMemoryKiB(0);
  auto project = Project(8, 2);
  OctreeDriver driver;
  Init(driver, project, &renderer);
  OctreeDriverTestPeer peer(driver);
  ASSERT_EQ(peer.CacheCapacity(), 27u * 512u);
  const Box root = peer.RootBox();
  for (int id = 0; id < 20; ++id) peer.LoadBlock({id, 0.0f, root, root});
  EXPECT_EQ(peer.CachedBlockCount(), 9);
  EXPECT_EQ(peer.MaskTextureCount(), 9);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 11);
  EXPECT_FALSE(peer.IsEmpty(15));  // refused for room, not absent

  // A smaller capacity: the oldest blocks leave with their mask textures.
  peer.SetCacheCapacity(4 * (512 + 1024));
  peer.Evict();
  EXPECT_EQ(peer.CachedIDs(), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(peer.MaskTextureCount(), 4);
  EXPECT_FALSE(peer.MaskTexture(0).HasData());
  EXPECT_TRUE(peer.MaskTexture(5).HasData());
}

TEST_F(OctreeDriverTest, DebugBoxesAndTheTabletFollowTheCore) {
  ConfigManager::SetBoolVariable("showSubBoundBoxs", true);
  m_rig.core.tablet.SetVisible(true);
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached);
    auto project = Project(8, 1);
    OctreeDriver driver;
    m_rig.Init(driver, project, nullptr, attached);
    OctreeDriverTestPeer peer(driver);
    driver.Update();
    EXPECT_TRUE(peer.CreateHistogram());
    GeometryRenderer* front = (attached ? m_rig.core.attached : m_rig.core.project).GetGrFront();
    // One solid box: 16 vertices and 12 edges, from corner A round to corner B.
    ASSERT_EQ(front->GetVertices().size(), 16u);
    EXPECT_EQ(front->GetLineIndices().size(), 24u);
    const auto& box = front->GetVertices();
    EXPECT_EQ(box[0].position, glm::vec3(-1));
    EXPECT_EQ(box[7].position, glm::vec3(1));
    EXPECT_EQ(glm::ivec4(box[0].colour), glm::ivec4(1, 10, 1, 255));  // a block with children
    EXPECT_FLOAT_EQ(box[0].size, 0.0005f);
    front->Clear(false);
  }
  // The fixed level draws the boxes of the listed blocks that hold data.
  auto project = Project(8, 1);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  peer.SetResolutionMode(1);
  peer.SetFixedLevel(1);
  driver.Update();
  std::set<uint64_t> keep;
  driver.CollectFixedLevelDrawList(0, peer.RootBox(), keep);
  ASSERT_EQ(peer.DrawList().size(), 8u);
  driver.Update();
  const GeometryRenderer* front = m_rig.core.project.GetGrFront();
  ASSERT_EQ(front->GetLineIndices().size(), 8u * 24u);  // eight solid boxes
  EXPECT_EQ(glm::ivec4(front->GetVertices()[0].colour), glm::ivec4(10, 10, 1, 255));
}

// --- Predicates and counts

TEST_F(OctreeDriverTest, ForcedReadsWithAnEmptyDrawListAreAllDropped) {
  MemoryProject::Options options;
  options.height = 2;
  options.immediate = false;
  options.delay = std::chrono::milliseconds(5);
  options.workers = 4;
  auto project = MemoryProject::Create(options);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  View(peer, glm::vec3(0, 0, 3), 1.0f);
  // The root arrives first (its read is never dropped).
  driver.Update();
  project->Drain();
  peer.SetForceHighRes(true);
  // Forced: the 64 blocks of the deepest level are asked for, and the empty draw list drops
  // every read; each drop takes one off the count. The reads are held until the update has
  // asked for all of them: a worker may drop the first before the last is asked for.
  project->HoldReads();
  driver.Update();
  ASSERT_EQ(peer.Requests().size(), 64u);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 64);
  project->ReleaseReads();
  project->Drain();
  EXPECT_EQ(project->ReadsDropped(), 64);
  EXPECT_EQ(project->ReadsKept(), 1);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
  EXPECT_TRUE(driver.CanKeyFramingProceed());

  // An update that starts while reads of the previous one wait does not ask for them again,
  // and their drops belong to the earlier update: the blocks stay missing.
  project->HoldReads();
  driver.Update();
  const int queuedBefore = project->ReadsQueued();
  driver.Update();
  EXPECT_EQ(project->ReadsQueued(), queuedBefore);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 64);
  project->ReleaseReads();
  project->Drain();
  EXPECT_EQ(project->ReadsDropped(), 128);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 64);

  // Once dropped they are asked for again, and leave the count as they are dropped.
  project->HoldReads();
  driver.Update();
  EXPECT_EQ(project->ReadsQueued(), queuedBefore + 64);
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 64);
  project->ReleaseReads();
  project->Drain();
  EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
  EXPECT_EQ(project->ReadsKept(), 1);
}

TEST_F(OctreeDriverTest, ReadsQueuedPastTheDriversEndAreDropped) {
  MemoryProject::Options options;
  options.height = 3;
  options.immediate = false;
  options.workers = 3;
  auto project = MemoryProject::Create(options);
  project->HoldReads();
  OctreeReadPredicate later;
  {
    OctreeDriver driver;
    Init(driver, project);
    OctreeDriverTestPeer peer(driver);
    View(peer, glm::vec3(0.1f, 0.1f, 0.1f), 1e6f);
    peer.SetResolutionMode(1);
    peer.SetFixedLevel(3);
    driver.Update();
    ASSERT_GE(project->ReadsQueued(), 100);
    later = peer.Predicate(peer.Requests().front());
    EXPECT_TRUE(later());
  }
  project->ReleaseReads();
  project->Drain();
  EXPECT_FALSE(later());
  EXPECT_EQ(project->ReadsDropped(), project->ReadsQueued());
}

TEST_F(OctreeDriverTest, KeyFramingWaitsWhileAMissingBlockWouldFit) {
  auto project = Project(8, 1, glm::ivec3(8), false);
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  struct Case {
    bool missing;
    uint64_t budgetBlocks;
    bool proceeds;
  } cases[] = {{false, 100, true}, {true, 100, false}, {true, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budgetBlocks);
    project->ForgetKept();
    driver.ClearCache();
    driver.Update();  // the root's read is queued, so it is missing
    project->Drain();
    if (!c.missing) driver.Update();
    EXPECT_EQ(driver.GetCountOfMissingBlock(), c.missing ? 1 : 0);
    peer.SetMemoryBudget(uint64_t(peer.BlockBytes()) * c.budgetBlocks);
    EXPECT_EQ(driver.CanKeyFramingProceed(), c.proceeds);
  }
}

}  // namespace
