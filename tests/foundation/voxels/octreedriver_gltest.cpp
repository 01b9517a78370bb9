// The octree driver with a real context: what reaches the card, as the textures and apitrace
// see it.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/voxels/densevoxelrenderer.h"
#include "platform/videomemory.h"
#include "support/apitrace.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"

namespace {

using OvTest::MemoryProject;

class OctreeDriverGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_settings = std::make_unique<OvTest::DefaultSettings>();
    Platform::SetFakeFreeVideoMemoryKiB(4000000);
  }
  void TearDown() override {
    Platform::SetFakeFreeVideoMemoryKiB(-1);
    m_settings.reset();
    OvTest::GLContextTest::TearDown();
  }
  static std::shared_ptr<MemoryProject> Project(int height, glm::ivec3 block) {
    return OvTest::MakeTreeProject(8, height, block);
  }
  void Init(OctreeDriver& driver, const std::shared_ptr<MemoryProject>& project,
            DenseVoxelRenderer* renderer = nullptr) {
    m_rig.Init(driver, project, renderer);
  }
  static GLint Width(VolumeTexture& texture) {
    texture.Bind(0);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
    texture.Unbind();
    return width;
  }

  std::unique_ptr<OvTest::DefaultSettings> m_settings;
  OvTest::DriverRig m_rig;
};

// Traced: fixed level 3 of a K = 8, H = 3 tree of 1 MiB blocks, 256 blocks wanted; the two
// updates are separated by glFinish.
TEST_F(OctreeDriverGLTest, DISABLED_TracedUploadCap) {
  auto project = Project(3, glm::ivec3(128, 128, 64));
  OctreeDriver driver;
  Init(driver, project);
  OctreeDriverTestPeer peer(driver);
  peer.SetResolutionMode(1);
  peer.SetFixedLevel(3);
  peer.SetCutPlanes({glm::vec4(1, 0, 0, -0.01f)}, 1);
  glFinish();
  driver.Update();
  ASSERT_EQ(driver.GetCountOfMissingBlock(), 127);
  ASSERT_FALSE(driver.CanKeyFramingProceed());
  glFinish();
  driver.Update();
  ASSERT_EQ(driver.GetCountOfMissingBlock(), 0);
  ASSERT_TRUE(driver.CanKeyFramingProceed());
  glFinish();
}

TEST_F(OctreeDriverGLTest, OneUpdateUploadsAtMost128MiBAndOneBlock) {
  bool ok = false;
  const std::vector<std::string> lines = OvTest::TraceTest(
      "OctreeDriverGLTest.DISABLED_TracedUploadCap", {"glTexImage3D", "glFinish"}, &ok);
  ASSERT_TRUE(ok);
  // Uploads of 1 MiB blocks between the markers, each with its bricks' maxima (one byte per
  // brick of 8^3 voxels: 2 KiB).
  std::vector<int> uploads;
  std::vector<int> brickUploads;
  for (const std::string& line : lines) {
    if (line.find("glFinish(") != std::string::npos) {
      uploads.push_back(0);
      brickUploads.push_back(0);
    } else if (!uploads.empty() && line.find("glTexImage3D(") != std::string::npos) {
      if (line.find("pixels = blob(2048)") != std::string::npos) {
        ++brickUploads.back();
        continue;
      }
      EXPECT_NE(line.find("pixels = blob(1048576)"), std::string::npos) << line;
      ++uploads.back();
    }
  }
  EXPECT_EQ(uploads, (std::vector<int>{129, 127, 0}));
  EXPECT_EQ(brickUploads, uploads);
}

int g_images = 0;
PFNGLTEXIMAGE3DPROC g_texImage3D = nullptr;
void CountTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                     GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                     const void* pixels) {
  ++g_images;
  g_texImage3D(target, level, internalFormat, width, height, depth, border, format, type, pixels);
}

TEST_F(OctreeDriverGLTest, InitOfALargeTreeUploadsOnlyTheBlankMask) {
  DenseVoxelRenderer renderer;
  auto project = Project(6, glm::ivec3(16));
  OctreeDriver driver;
  g_images = 0;
  {
    OvTest::ScopedGLHook<PFNGLTEXIMAGE3DPROC> hook(glad_glTexImage3D, CountTexImage3D);
    g_texImage3D = hook.Original();
    Init(driver, project, &renderer);
  }
  OctreeDriverTestPeer peer(driver);
  EXPECT_EQ(peer.NodeCount(), 299593);
  EXPECT_EQ(g_images, 1);
  // The blank mask: every voxel 0xFFFF.
  VolumeTexture& blank = peer.BlankMaskTexture();
  std::vector<uint16_t> voxels(16 * 16 * 16);
  blank.Bind(0);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
  blank.Unbind();
  EXPECT_TRUE(std::all_of(voxels.begin(), voxels.end(), [](uint16_t v) { return v == 0xFFFF; }));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OctreeDriverGLTest, BlocksAndMasksReachTheCardAndLeaveIt) {
  DenseVoxelRenderer renderer;
  renderer.SetUsesMaskOctree(true);
  auto project = Project(1, glm::ivec3(8));
  Raster pattern = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  for (int i = 0; i < 512; ++i) pattern.GetScanLinePtr(0, 0)[i] = uint8_t(i * 7);
  project->SetBlock(3, pattern);
  OctreeDriver driver;
  Init(driver, project, &renderer);
  OctreeDriverTestPeer peer(driver);
  const Box root = peer.RootBox();
  peer.LoadBlock({3, 0.0f, root, root});
  VolumeTexture& texture = driver.GetNodeByID(3)->texture;
  std::vector<uint8_t> read(512);
  texture.Bind(0);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
  texture.Unbind();
  EXPECT_EQ(0, std::memcmp(read.data(), pattern.GetScanLinePtr(0, 0), 512));

  // The mask block: 16-bit, nearest filtering, the block id in every voxel.
  VolumeTexture& mask = peer.MaskTexture(3);
  GLint filter = 0;
  std::vector<uint16_t> labels(512);
  mask.Bind(0);
  glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &filter);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, labels.data());
  mask.Unbind();
  EXPECT_EQ(filter, GL_NEAREST);
  EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](uint16_t v) { return v == 3; }));

  // Evicted: both back to the placeholder.
  peer.SetCacheCapacity(0);
  peer.Evict();
  EXPECT_EQ(Width(texture), 4);
  EXPECT_EQ(Width(mask), 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
