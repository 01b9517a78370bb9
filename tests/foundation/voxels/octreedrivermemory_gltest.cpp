// What the view keeps of a volume larger than the card, on a renderer whose textures are the
// process's own memory (llvmpipe here): the card's free memory bounds the textures, and the
// project's cache keeps no second copy of what they hold.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/videomemory.h"
#include "support/blockproject.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"
#include "support/volumegl.h"

namespace {

// A card of 2 MiB against a tree of 16³ blocks (4 KiB each), four levels below the root:
// 4,681 blocks, 18 MiB in all.
constexpr int kCardKiB = 2048;
constexpr uint64_t kBlockBytes = 16 * 16 * 16;

class OctreeDriverMemoryTest : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    VolumeGLTest::SetUp();
    // The card of the setting, as the engine sees it on this renderer.
    Platform::SetFakeFreeVideoMemoryKiB(-1);
    ConfigManager::SetIntVariable("freeVideoMemoryKiB", kCardKiB);
    m_schemes.SetCurrentPalette(0);
    m_renderer.Init(100, 100);
  }

  RenderSchemes m_schemes;
  DenseVoxelRenderer m_renderer;
  OvTest::FakeOctreeCore m_core;
  OvTest::FixedTransformation m_transformation;
};

TEST_F(OctreeDriverMemoryTest, AWalkThroughTheLevelsStaysWithinTheCard) {
  ASSERT_TRUE(Platform::TexturesShareSystemMemory()) << "a software renderer is expected";
  OvTest::TempDir folder;
  ProjectIO::Project project = OvTest::MakeBlockProject(
      folder.Path().string(), "walk", {ProjectIO::UINT8, 1, glm::ivec3(16), 4, 1, glm::vec3(1)},
      [](const glm::ivec3& p, int, int) { return uint32_t(40 + (p.x ^ p.y ^ p.z) % 200); });
  ASSERT_FALSE(project.IsEmpty());

  OctreeDriver driver;
  driver.Init(project, &m_transformation, &m_schemes, &m_renderer, &m_core, false);
  const uint64_t before = Platform::GetCountedTextureBytes();
  MemoryReserver reserver = project.GetReserver();

  // From outside, into the volume's middle (the finest level all around), along it and out;
  // each stop draws a frame, then runs updates until its reads are in or a bound passes.
  OvTest::SceneTarget scene(160, 120);
  std::vector<glm::vec3> stops;
  for (int i = 0; i <= 12; ++i) {
    const float t = float(i) / 12.0f;
    stops.push_back(
        glm::vec3(-0.9f + 1.8f * t, -3.0f + 3.0f * std::min(t * 2.0f, 1.0f), 0.6f * (t - 0.5f)));
  }
  uint64_t peakTextures = 0, peakCache = 0, peakBlocks = 0;
  for (const glm::vec3& eye : stops) {
    m_core.worldTransform.SetHeadPosition(eye);
    m_core.worldTransform.SetEyePosition(eye);
    const glm::vec3 ahead = eye + glm::vec3(1.0f, 1.0f, 0.0f);
    QF::Camera camera = OvTest::LookAt(eye, ahead, 60.0f, 160.0f / 120.0f, 120);
    for (int update = 0; update < 40; ++update) {
      scene.BindAndClear();
      driver.Draw(scene.DepthTexture(), false, &camera);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      driver.Update();
      peakTextures = std::max(peakTextures, Platform::GetCountedTextureBytes() - before);
      peakCache = std::max(peakCache, reserver.GetUsed());
      peakBlocks = std::max(peakBlocks, uint64_t(OctreeDriverTestPeer(driver).CachedBlockCount()));
      if (driver.GetCountOfMissingBlock() == 0) break;
      project.Wait();
    }
  }

  // The cached blocks: 80 % of the card, and the one block an update may take past it; the
  // walk wanted more than fits, so the bound, not the view, ended the growth.
  const uint64_t card = uint64_t(kCardKiB) * 1024;
  EXPECT_LE(peakBlocks * kBlockBytes, card * 8 / 10 + kBlockBytes);
  EXPECT_GE(peakBlocks * kBlockBytes, card * 7 / 10);
  // Every texture, the placeholders of evicted blocks with them, within the card.
  EXPECT_LE(peakTextures, card);
  // The project's cache: what waits for the card, no more than the card takes (one grant
  // may pass its limit).
  EXPECT_LE(reserver.GetLimit(), card * 8 / 10);
  EXPECT_LE(peakCache, card * 8 / 10 + kBlockBytes);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
