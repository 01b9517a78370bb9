// Mask editing, resampling and ids on the card: the compute passes run on Mesa and their
// results are read back and compared with the rules they follow, computed here.
#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "platform/videomemory.h"
#include "projectfileio/maskoctreereader.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"
#include "support/volumegl.h"

namespace {

using Ids = std::vector<uint16_t>;

Raster MakeIds(const glm::ivec3& size, const std::function<uint16_t(const glm::ivec3&)>& id) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, size);
  uint16_t* v = reinterpret_cast<uint16_t*>(raster.GetScanLinePtr(0, 0));
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) *v++ = id({x, y, z});
  return raster;
}

Ids Read(VolumeTexture& texture) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, texture.GetSize());
  EXPECT_TRUE(texture.ReadBack(raster, GL_RED, GL_UNSIGNED_SHORT));
  const uint16_t* v = reinterpret_cast<const uint16_t*>(raster.GetScanLinePtr(0, 0));
  return Ids(v, v + raster.GetDataSize() / 2);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
T BytesAt(const std::string& bytes, uint64_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

int Index(const glm::ivec3& v, const glm::ivec3& size) {
  return (v.z * size.y + v.y) * size.x + v.x;
}

class MaskGLTest : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    OvTest::VolumeGLTest::SetUp();
    ConfigManager::SetBoolVariable("maskBlank", true);
  }
  void TearDown() override {
    m_driver.reset();
    OvTest::VolumeGLTest::TearDown();
  }
  // A driver with masks in the octree on a tree of `height` with blocks of `block` voxels,
  // its mask file in a temporary folder; the region of interest is the volume.
  OctreeDriver& Make(int height, glm::ivec3 block) {
    OvTest::MemoryProject::Options options;
    options.height = height;
    options.blockSize = block;
    options.ovkPath = (m_dir / ("masks" + std::to_string(m_made++) + ".ovk")).string();
    m_project = OvTest::MemoryProject::Create(options);
    m_renderer.SetUsesMaskOctree(true);
    m_driver = std::make_unique<OctreeDriver>();
    m_rig.Init(*m_driver, m_project, &m_renderer);
    m_peer = std::make_unique<OctreeDriverTestPeer>(*m_driver);
    m_volume = m_peer->RootBox();
    m_driver->SetRoi(m_volume.min, m_volume.max);
    m_renderer.SetVoxelScale(m_volume.max - m_volume.min);
    return *m_driver;
  }
  Box BoxOf(int id) const {
    if (id == 0) return m_volume;
    return m_driver->GetChildBox(BoxOf((id - 1) / 8), (id - 1) % 8);
  }
  // One pass of the draw over `ids`, as the volume draw runs it.
  void Pass(const std::vector<int>& ids) {
    m_driver->ResetMaskRasterUpdated(false);
    for (int id : ids) {
      const Box box = BoxOf(id);
      m_driver->PaintMaskBlock(id, box, m_volume, Box{m_volume.min, m_volume.max}, false);
    }
    m_driver->ResetMaskRasterUpdated(true);
  }
  // The volume position of voxel `v` of block `id` (mask voxel = image voxel).
  glm::vec3 Position(int id, const glm::ivec3& v) const {
    const Box box = BoxOf(id);
    const glm::vec3 size(m_peer->PaddedBlockSize());
    return box.min + (glm::vec3(v) + 0.5f) / size * (box.max - box.min);
  }

  OvTest::TempDir m_dir;
  int m_made = 0;
  DenseVoxelRenderer m_renderer;
  OvTest::DriverRig m_rig;
  std::shared_ptr<OvTest::MemoryProject> m_project;
  std::unique_ptr<OctreeDriver> m_driver;
  std::unique_ptr<OctreeDriverTestPeer> m_peer;
  Box m_volume;
};

TEST_F(MaskGLTest, TheBrushReachDecidesWhichBlocksAreEdited) {
  m_renderer.PaintStroke(glm::vec3(0.0f), 1.0f, false, 0);
  EXPECT_TRUE(m_renderer.IsBlockTouchedByEdit(Box{{1.5f, 0, 0}, {2, 1, 1}}));
  EXPECT_FALSE(m_renderer.IsBlockTouchedByEdit(Box{{1.4f, 0, 0}, {2, 1, 1}}));
  m_renderer.SetWholeVolumeEditPending(true);
  EXPECT_TRUE(m_renderer.IsBlockTouchedByEdit(Box{{-1, -1, -1}, {1, 1, 1}}));
  m_renderer.SetWholeVolumeEditPending(false);
  m_renderer.SetWholeVolumeEdit(true);
  EXPECT_FALSE(m_renderer.IsBlockTouchedByEdit(Box{{50, 50, 50}, {51, 51, 51}}));
  m_renderer.SetWholeVolumeEdit(false);
  m_renderer.SetVolumeSize(glm::ivec3(63, 64, 1));
  EXPECT_EQ(m_renderer.GetVolumeSize() / 4, glm::ivec3(16, 16, 1));
}

TEST_F(MaskGLTest, AStrokePaintsTheVoxelsInTheBrushOncePerPass) {
  OctreeDriver& driver = Make(1, glm::ivec3(16));
  const glm::vec3 centre(-0.45f, -0.52f, -0.61f);
  struct Stroke {
    int type;
    float radius;
    bool erase;
    uint16_t id;
  };
  // Sphere, then a cube turned about z, then an erasing sphere.
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1));
  Ids expected(16 * 16 * 16, 0);
  for (const Stroke& s :
       {Stroke{0, 0.3f, false, 5}, Stroke{1, 0.2f, false, 6}, Stroke{0, 0.12f, true, 6}}) {
    m_renderer.SetCubeRotation(s.type == 1 ? glm::inverse(turn) : glm::mat4(1.0f));
    m_renderer.SetMaskID(s.id);
    m_renderer.PaintStroke(centre, s.radius, s.erase, s.type);
    Pass({1, 2});
    for (int z = 0; z < 16; ++z)
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const glm::vec3 d = Position(1, {x, y, z}) - centre;
          const glm::vec3 r = glm::mat3(glm::inverse(turn)) * d;
          const bool in = s.type == 1
                              ? std::max({std::abs(r.x), std::abs(r.y), std::abs(r.z)}) <= s.radius
                              : glm::dot(d, d) <= s.radius * s.radius;
          if (in) expected[size_t(Index({x, y, z}, glm::ivec3(16)))] = s.erase ? 0 : s.id;
        }
  }
  EXPECT_EQ(Read(m_peer->MaskTexture(1)), expected);
  // Block 2 lies beyond the brush's reach: never edited, never given a mask.
  EXPECT_FALSE(m_peer->MaskTexture(2).HasData());

  // A second call in the same pass does nothing.
  driver.ResetMaskRasterUpdated(false);
  driver.PaintMaskBlock(1, BoxOf(1), m_volume, m_volume, false);
  m_renderer.PaintStroke(centre, 0.5f, false, 0);
  m_renderer.SetMaskID(9);
  driver.PaintMaskBlock(1, BoxOf(1), m_volume, m_volume, false);
  EXPECT_EQ(Read(m_peer->MaskTexture(1)), expected);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, ProbesPickMergeAndDelete) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.AppendMaskBlock(1);
  driver.AppendMaskBlock(2);
  // Five voxels each of ids 3 and 7, zeros elsewhere: the smaller id wins the tie.
  m_peer->SetMaskRaster(1, MakeIds(glm::ivec3(8), [](const glm::ivec3& v) -> uint16_t {
                          if (v.z == 0 && v.y == 0 && v.x < 5) return 3;
                          if (v.z == 0 && v.y == 1 && v.x < 5) return 7;
                          return 0;
                        }));
  m_renderer.BeginProbe(Position(1, {4, 4, 4}), 1.0f, 0);
  Pass({1});
  EXPECT_EQ(m_renderer.GetProbedMaskID(), 3);
  EXPECT_TRUE(m_peer->MaskRasterUpdated(1));

  // Block 1: 9 where x >= 4, else 4; block 2 all 9.
  m_peer->SetMaskRaster(
      1, MakeIds(glm::ivec3(8), [](const glm::ivec3& v) -> uint16_t { return v.x >= 4 ? 9 : 4; }));
  m_peer->SetMaskRaster(2, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(9); }));
  // Pick 4, then merge the 9 found beside it into it.
  m_renderer.BeginProbe(Position(1, {1, 5, 5}), 0.05f, 0);
  Pass({1});
  EXPECT_EQ(m_renderer.GetProbedMaskID(), 4);
  {
    OvTest::LogCapture log;
    m_renderer.BeginProbe(Position(1, {6, 5, 5}), 0.05f, 1);
    Pass({1});
    EXPECT_TRUE(log.Contains("Could not log MERGE; no session is currently running."))
        << log.Text();
  }
  EXPECT_TRUE(m_renderer.GetWholeVolumeEditPending());
  driver.OnDrawFinish();  // the whole-volume edit begins
  EXPECT_TRUE(m_renderer.GetWholeVolumeEdit());
  for (int id : {1, 2}) driver.PaintMaskBlock(id, BoxOf(id), m_volume, m_volume, false);
  driver.OnDrawFinish();  // and ends; the edited blocks are queued
  EXPECT_FALSE(m_renderer.GetWholeVolumeEdit());
  for (int id : {1, 2}) {
    const Ids ids = Read(m_peer->MaskTexture(id));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 9), 0) << id;
  }
  EXPECT_EQ(m_peer->MaskBlocksToSave().count(2), 1u);

  // A merge probe finding the picked id again ends merge mode without logging.
  m_renderer.BeginProbe(Position(1, {1, 5, 5}), 0.05f, 0);
  Pass({1});
  OvTest::LogCapture log;
  m_renderer.BeginProbe(Position(1, {1, 5, 5}), 0.05f, 1);
  Pass({1});
  EXPECT_FALSE(m_renderer.GetProbeMerge());
  EXPECT_FALSE(m_renderer.GetWholeVolumeEditPending());
  EXPECT_FALSE(log.Contains("MERGE")) << log.Text();

  // Delete: the id under the brush is cleared everywhere in the next whole-volume pass.
  m_renderer.BeginProbe(Position(1, {1, 5, 5}), 0.05f, 2);
  Pass({1});
  EXPECT_EQ(m_renderer.GetClearMaskID(), 4);
  driver.OnDrawFinish();
  driver.PaintMaskBlock(1, BoxOf(1), m_volume, m_volume, false);
  driver.OnDrawFinish();
  const Ids ids = Read(m_peer->MaskTexture(1));
  EXPECT_EQ(ids, Ids(512, 0));
  EXPECT_EQ(m_renderer.GetClearMaskID(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, DownsamplingTakesTheMostFrequentIdOfTheFlaggedChildren) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.AppendMaskBlock(0);
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(77); }));
  // Child 1 (block 2): per 2 x 2 x 2 cell ids that tie, win by count, or are all 0.
  auto child = [](const glm::ivec3& v) -> uint16_t {
    const int cell = (v.x / 2) % 3;
    const int corner = (v.x & 1) + 2 * (v.y & 1) + 4 * (v.z & 1);
    if (cell == 0) return corner < 4 ? 5 : 2;            // a tie: the smaller, 2
    if (cell == 1) return corner < 3 ? 0 : uint16_t(8);  // 8 five times
    return corner == 0 ? 6 : 0;                          // one id among zeros
  };
  m_peer->SetMaskRaster(2, MakeIds(glm::ivec3(8), child));
  driver.DownSampleMaskBlocks({0, 2});  // holds the root: nothing
  EXPECT_EQ(Read(m_peer->MaskTexture(0)), Ids(512, 77));

  driver.DownSampleMaskBlocks({2});
  Ids expected(512, 77);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 4; x < 8; ++x) {
        const int cell = ((x - 4) * 2 / 2) % 3;
        expected[size_t(Index({x, y, z}, glm::ivec3(8)))] = cell == 0 ? 2 : cell == 1 ? 8 : 6;
      }
  EXPECT_EQ(Read(m_peer->MaskTexture(0)), expected);
  EXPECT_EQ(m_peer->MaskBlocksToSave(), (std::unordered_set<int>{0}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, DownsamplingRebuildsLevelByLevelAndRefreshesStaleParentsFirst) {
  OctreeDriver& driver = Make(3, glm::ivec3(8));
  // Block 73 (depth 3, under 9 under 1) and block 17 (depth 2, under 2). Blocks of 8 voxels:
  // a 4 x 4 x 4 mask counts as the empty placeholder.
  const int deep = 73, shallow = 17;
  for (int id : {deep, shallow}) {
    driver.AppendMaskBlock(id);
    m_peer->SetMaskRaster(id,
                          MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(3); }));
  }
  driver.DownSampleMaskBlocks({deep, shallow});
  // The parents of every level up to the root were rebuilt and queued.
  EXPECT_EQ(m_peer->MaskBlocksToSave(), (std::unordered_set<int>{9, 1, 2, 0}));
  const Ids root = Read(m_peer->MaskTexture(0));
  // Block 73 reaches the root's first voxel only; block 17 two voxels a side of block 2's
  // octant.
  EXPECT_EQ(root[0], 3);
  EXPECT_EQ(root[size_t(Index({1, 1, 1}, glm::ivec3(8)))], 0);
  EXPECT_EQ(root[size_t(Index({5, 1, 1}, glm::ivec3(8)))], 3);
  EXPECT_EQ(root[size_t(Index({6, 0, 0}, glm::ivec3(8)))], 0);

  // A stale parent: its other octants come from its current ancestor before the rebuild.
  OctreeDriver& again = Make(2, glm::ivec3(8));
  again.AppendMaskBlock(0);
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(4); }));
  again.AppendMaskBlock(1);
  m_peer->SetMaskRaster(1, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(0); }));
  m_peer->SetMaskSlot(1, m_peer->MaskSlots()[1] | 1);
  again.AppendMaskBlock(9);
  m_peer->SetMaskRaster(9, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(3); }));
  again.DownSampleMaskBlocks({9});
  const Ids one = Read(m_peer->MaskTexture(1));
  EXPECT_EQ(one[0], 3);
  EXPECT_EQ(one[size_t(Index({3, 3, 3}, glm::ivec3(8)))], 3);
  EXPECT_EQ(one[size_t(Index({7, 7, 7}, glm::ivec3(8)))], 4);
  EXPECT_EQ(m_peer->MaskSlots()[1] & 1, 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, UpsamplingCopiesTheMatchingPartOfTheNearestCurrentAncestor) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.AppendMaskBlock(0);
  auto pattern = [](const glm::ivec3& v) { return uint16_t(1 + v.x + 8 * v.y + 64 * v.z); };
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(8), pattern));
  // Block 6 is child 5: (0.5, 0, 0.5) - (1, 0.5, 1) of the root.
  m_peer->SetMaskSlot(6, 1);
  driver.PrepareMaskBlock(6);  // its texture has no data yet: not ready
  m_peer->SetMaskRaster(6, MakeIds(glm::ivec3(8), [](const glm::ivec3&) { return uint16_t(0); }));
  driver.PrepareMaskBlock(6);
  m_peer->MaskTexture(6).Unbind();
  Ids expected(512);
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        expected[size_t(Index({x, y, z}, glm::ivec3(8)))] =
            pattern(glm::ivec3(4 + x / 2, y / 2, 4 + z / 2));
  EXPECT_EQ(Read(m_peer->MaskTexture(6)), expected);
  EXPECT_EQ(m_peer->MaskSlots()[6] & 1, 0u);
  EXPECT_GE(m_peer->MaskSlots()[6], 36u);
  EXPECT_EQ(m_peer->MaskBlocksToSave().count(6), 1u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Deeper blocks take their voxels from the root as well. With 8 voxels a side the corner of
// every block is a whole root voxel; with 12 it falls between voxels (1.5 root voxels per
// depth-3 block), the general form of the copy.
TEST_F(MaskGLTest, UpsamplingFromTheRootIsTheNearestCopyForEveryBlockGeometry) {
  struct Case {
    int size;
    int height;
    int block;
  };
  for (const Case& c : {Case{8, 2, 10}, Case{8, 3, 100}, Case{12, 3, 100}, Case{12, 3, 584}}) {
    SCOPED_TRACE(testing::Message() << c.size << "^3, block " << c.block);
    const glm::ivec3 size(c.size);
    OctreeDriver& driver = Make(c.height, size);
    auto pattern = [&](const glm::ivec3& v) {
      return uint16_t(1 + v.x + c.size * v.y + c.size * c.size * v.z);
    };
    driver.AppendMaskBlock(0);
    m_peer->SetMaskRaster(0, MakeIds(size, pattern));
    // The block's corner in the root, in parts of the root's side, and its depth.
    glm::dvec3 corner(0.0);
    int depth = 0;
    for (int e = c.block; e != 0; e = (e - 1) / 8) {
      const int octant = (e - 1) % 8;
      corner = corner / 2.0 + glm::dvec3(octant & 1, (octant >> 1) & 1, (octant >> 2) & 1) / 2.0;
      ++depth;
    }
    driver.UpSampleMaskBlocks({c.block});
    const double side = 1.0 / double(1 << depth);
    Ids expected(size_t(c.size * c.size * c.size));
    for (int z = 0; z < c.size; ++z)
      for (int y = 0; y < c.size; ++y)
        for (int x = 0; x < c.size; ++x) {
          const glm::dvec3 at =
              (corner + (glm::dvec3(x, y, z) + 0.5) / double(c.size) * side) * double(c.size);
          const glm::ivec3 a = glm::min(glm::ivec3(glm::floor(at)), size - 1);
          expected[size_t(Index({x, y, z}, size))] = pattern(a);
        }
    EXPECT_EQ(Read(m_peer->MaskTexture(c.block)), expected);
    EXPECT_EQ(m_peer->MaskSlots()[size_t(c.block)] & 1, 0u);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, LeavingPreviewSavesEveryQueuedBlockOnce) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.ToggleMaskPreviewMode(true);
  EXPECT_TRUE(driver.GetIsMaskPreviewEnabled());
  m_renderer.SetMaskID(5);
  m_renderer.PaintStroke(m_volume.min + glm::vec3(0.5f), 0.4f, false, 0);
  Pass({1, 2, 3});
  driver.SaveUpdatedMaskBlocks(true);
  std::map<int, Ids> painted;
  for (int id : {1, 2, 3}) painted[id] = Read(m_peer->MaskTexture(id));

  // An edited block's mask survives its eviction.
  m_peer->LoadBlock({1, 0.0f, BoxOf(1), BoxOf(1)});
  m_peer->SetCacheCapacity(0);
  m_peer->Evict();
  EXPECT_EQ(Read(m_peer->MaskTexture(1)), painted[1]);

  {
    OvTest::LogCapture log;
    driver.ToggleMaskPreviewMode(false);
    for (int id : {1, 2, 3})
      EXPECT_TRUE(log.Contains("Mask raster " + std::to_string(id) + " saved.")) << log.Text();
  }
  MaskOctreeReader reader;
  reader.Init(OvTest::MemoryProject::Handle(m_project), 1, 1, glm::ivec3(8), 1, 1);
  for (int id : {1, 2, 3}) {
    Raster block = reader.GetBlock(0, id, MemoryReserver([] {}, [] {}).MakeReservation(4096));
    ASSERT_TRUE(block.Valid()) << id;
    const uint16_t* v = reinterpret_cast<const uint16_t*>(block.GetScanLinePtr(0, 0));
    EXPECT_EQ(Ids(v, v + 512), painted[id]) << id;
  }
  OvTest::LogCapture log;
  driver.ToggleMaskPreviewMode(false);
  EXPECT_FALSE(log.Contains("saving mask block")) << log.Text();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Blocks of 4 x 4 x 4 voxels have masks of the placeholder's size: they still hold data, so
// strokes add up, the root's ids count and leaving preview saves them.
TEST_F(MaskGLTest, MasksOfFourCubedBlocksAreKeptAndSaved) {
  OctreeDriver& driver = Make(1, glm::ivec3(4));
  driver.ToggleMaskPreviewMode(true);
  m_renderer.SetMaskID(5);
  m_renderer.PaintStroke(Position(1, {0, 0, 0}), 0.01f, false, 0);
  Pass({1});
  m_renderer.SetMaskID(6);
  m_renderer.PaintStroke(Position(1, {3, 3, 3}), 0.01f, false, 0);
  Pass({1});
  Ids expected(64, 0);
  expected[0] = 5;
  expected[63] = 6;
  ASSERT_TRUE(m_peer->MaskTexture(1).HasData());
  EXPECT_EQ(Read(m_peer->MaskTexture(1)), expected);
  driver.SaveUpdatedMaskBlocks(true);
  driver.DownSampleMaskBlocks({1});
  EXPECT_EQ(driver.GetMaskIDCount(), 2);
  {
    OvTest::LogCapture log;
    driver.ToggleMaskPreviewMode(false);
    EXPECT_TRUE(log.Contains("Mask raster 1 saved.")) << log.Text();
    EXPECT_FALSE(log.Contains("Failed saving")) << log.Text();
  }
  EXPECT_FALSE(m_peer->MaskTexture(1).HasData());
  MaskOctreeReader reader;
  reader.Init(OvTest::MemoryProject::Handle(m_project), 1, 1, glm::ivec3(4), 1, 1);
  Raster block = reader.GetBlock(0, 1, MemoryReserver([] {}, [] {}).MakeReservation(4096));
  ASSERT_TRUE(block.Valid());
  const uint16_t* v = reinterpret_cast<const uint16_t*>(block.GetScanLinePtr(0, 0));
  EXPECT_EQ(Ids(v, v + 64), expected);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaskGLTest, IdsAreCountedInTheRootMask) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  {
    OvTest::LogCapture log;
    EXPECT_EQ(driver.GetMaskIDCount(), 0);
    EXPECT_EQ(driver.GetNextUnusedMaskID(5), 1);
    EXPECT_TRUE(log.Contains("E: Voxel grid for mask with path 0 has no data")) << log.Text();
  }
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(8), [](const glm::ivec3& v) {
                          return uint16_t(v.x == 1 ? 3 : v.x == 2 ? 7 : 0);
                        }));
  EXPECT_EQ(driver.GetMaskIDCount(), 2);
  EXPECT_EQ(driver.GetNextUnusedMaskID(2), 4);
  EXPECT_EQ(driver.GetNextUnusedMaskID(6), 8);
  EXPECT_EQ(driver.GetNextUnusedMaskID(65535), 1);

  Make(1, glm::ivec3(64, 64, 16));
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(64, 64, 16), [](const glm::ivec3& v) {
                          const int i = Index(v, glm::ivec3(64, 64, 16));
                          return uint16_t(i >= 1 && i <= 65534 ? i : 0);
                        }));
  EXPECT_EQ(m_driver->GetNextUnusedMaskID(10), 65535);
  m_peer->SetMaskRaster(0, MakeIds(glm::ivec3(64, 64, 16), [](const glm::ivec3& v) {
                          return uint16_t(Index(v, glm::ivec3(64, 64, 16)));
                        }));
  EXPECT_EQ(m_driver->GetNextUnusedMaskID(10), 0);
}

TEST_F(MaskGLTest, TheMaskRenderingModeReachesTheRendererAndPeers) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  for (auto [mode, shown] : {std::pair{0, 2}, {4, 2}, {1, 1}, {2, 0}}) {
    driver.SetMaskRenderingMode(mode);
    EXPECT_EQ(m_renderer.GetFillCarved(), shown) << mode;
    EXPECT_EQ(driver.GetMaskRenderingMode(), mode);
  }
}

}  // namespace

// The store's appends and saves over the driver's mask file: every queued record is written
// once, a save queued behind its block's append lands after it (never zeroed by it), and
// destroying the store finishes them all.
TEST_F(MaskGLTest, AppendsLandOnceEachAndSavesLandAfterTheirAppend) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.ToggleMaskPreviewMode(true);
  m_renderer.SetMaskID(5);
  m_renderer.PaintStroke(m_volume.min + glm::vec3(0.5f), 0.4f, false, 0);
  Pass({1, 2, 3});
  // The driver places each block's record (through a store of its own, drained at once).
  for (int id : {1, 2, 3}) driver.AppendMaskBlock(id);
  const std::string path = driver.GetMaskOctreePath().string();
  const uint64_t payload = 16 * 8 * 8;
  std::map<int, uint64_t> record;
  for (int id : {1, 2, 3}) record[id] = m_peer->MaskSlots()[size_t(id)] & ~uint64_t(1);
  {
    const std::string bytes = ReadFileBytes(path);
    for (int id : {1, 2, 3}) {
      const uint64_t at = record[id];
      ASSERT_LE(at + payload + 24, bytes.size()) << id;
      EXPECT_EQ(BytesAt<uint32_t>(bytes, at), 0x75677666u) << id;
      EXPECT_EQ(BytesAt<int32_t>(bytes, at + 4), int32_t(payload)) << id;
      EXPECT_EQ(BytesAt<int32_t>(bytes, at + 8), 0) << id;
      EXPECT_EQ(BytesAt<int32_t>(bytes, at + 12), id) << id;
      EXPECT_EQ(BytesAt<int32_t>(bytes, at + 16), 2) << id;
      EXPECT_EQ(bytes.substr(at + 20, payload), std::string(payload, '\0')) << id;
      EXPECT_EQ(BytesAt<uint32_t>(bytes, at + 20 + payload), 0x46687869u) << id;
    }
  }
  std::map<int, Ids> painted;
  for (int id : {1, 2, 3}) painted[id] = Read(m_peer->MaskTexture(id));
  ASSERT_NE(painted[1], Ids(512, 0));
  std::string text;
  {
    OvTest::LogCapture log;
    std::optional<ROIManager> store;
    store.emplace();
    store->SetOctreeDriver(&driver);
    // Three threads queue the zero records again; each block's save is queued right behind.
    std::vector<std::thread> threads;
    for (int id : {1, 2, 3})
      threads.emplace_back([&, id] { store->AppendMaskBlock(id, record[id], payload); });
    for (std::thread& t : threads) t.join();
    for (int id : {1, 2, 3}) store->SaveMaskBlock(id, true);
    // Destroying the store finishes every queued write and runs the saves' completions.
    store.reset();
    text = log.Text();
    for (int id : {1, 2, 3}) {
      int appended = 0, saved = 0;
      for (const std::string& line : log.Lines()) {
        appended += line.find("Block " + std::to_string(id) + " is appended") != std::string::npos;
        saved += line.find("Mask raster " + std::to_string(id) + " saved.") != std::string::npos;
      }
      EXPECT_EQ(appended, 1) << id << text;
      EXPECT_EQ(saved, 1) << id << text;
    }
  }
  MaskOctreeReader reader;
  reader.Init(OvTest::MemoryProject::Handle(m_project), 1, 1, glm::ivec3(8), 1, 1);
  for (int id : {1, 2, 3}) {
    Raster block = reader.GetBlock(0, id, MemoryReserver([] {}, [] {}).MakeReservation(4096));
    ASSERT_TRUE(block.Valid()) << id;
    const uint16_t* v = reinterpret_cast<const uint16_t*>(block.GetScanLinePtr(0, 0));
    EXPECT_EQ(Ids(v, v + 512), painted[id]) << id << text;
  }
  EXPECT_FALSE(driver.GetIsSavingMaskBlock());
}

// A save whose record is not the texture's size, or whose record is damaged, writes nothing:
// the next record stays whole, no "saved" line is logged and the block stays modified.
TEST_F(MaskGLTest, ASaveThatCannotLandWritesNothingAndKeepsTheBlockModified) {
  OctreeDriver& driver = Make(1, glm::ivec3(8));
  driver.ToggleMaskPreviewMode(true);
  m_renderer.SetMaskID(5);
  m_renderer.PaintStroke(m_volume.min + glm::vec3(0.5f), 0.4f, false, 0);
  Pass({1, 2});
  for (int id : {1, 2}) driver.AppendMaskBlock(id);
  const std::string path = driver.GetMaskOctreePath().string();
  const std::string before = ReadFileBytes(path);
  ROIManager store;
  store.SetOctreeDriver(&driver);
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const uint64_t record1 = m_peer->MaskSlots()[1] & ~uint64_t(1);
  const Case cases[] = {
      {"a texture larger than its record",
       [&] {
         VolumeTexture large;
         large.SetRaster(MakeIds({12, 8, 8}, [](const glm::ivec3&) { return uint16_t(9); }));
         m_peer->MaskTexture(1) = large;
       }},
      {"a damaged record header",
       [&] {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(std::streamoff(record1));
         file.write("XXXX", 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    const std::string spoiled = ReadFileBytes(path);
    OvTest::LogCapture log;
    m_peer->MaskBlocksToSave().clear();
    store.SaveMaskBlock(1, false);
    EXPECT_TRUE(log.Contains("Failed saving mask block 1")) << log.Text();
    EXPECT_FALSE(log.Contains("Mask raster 1 saved.")) << log.Text();
    EXPECT_EQ(ReadFileBytes(path), spoiled);
    EXPECT_EQ(m_peer->MaskBlocksToSave().count(1), 1u);
    EXPECT_FALSE(driver.GetIsSavingMaskBlock());
  }
  EXPECT_EQ(ReadFileBytes(path).substr(record1 + 4), before.substr(record1 + 4));
}
