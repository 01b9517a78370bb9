// The analysis pass against the draw it runs in, in one hidden window (run under xvfb-run):
// OctreeDriver::Draw of a draw list of 8 blocks of 64^3 two-channel 8-bit voxels (the fixed
// level 1 of a height-1 tree, every block on the card) with a histogram request, against the
// same draw without one. Both end with glFinish; the histogram is read back inside Draw.
// The pass's storage buffer and host arrays exist before timing: the warm rounds ran a pass.
#include "platform/gl/glloader.h"

#include <memory>
#include <random>

#include "benchgl.h"
#include "benchutil.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/videomemory.h"
#include "projectfileio/index.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/defaultsettings.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/volumegl.h"

namespace {

using OvTest::MemoryProject;

constexpr int kBlock = 64;
const glm::vec3 kEye(0.0f, -4.0f, 0.5f);

void Environment() {
  static OvTest::DefaultSettings* settings = [] {
    Platform::SetFakeFreeVideoMemoryKiB(4 * 1024 * 1024);
    auto* s = new OvTest::DefaultSettings();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    OvTest::UseShippedRenderSchemes();
    return s;
  }();
  (void)settings;
}

struct AnalysedVolume {
  AnalysedVolume() {
    schemes = std::make_unique<RenderSchemes>();
    schemes->SetCurrentPalette(0);
    renderer.Init(100, 100);
    renderer.SetVoxelDistortion(false);
    MemoryProject::Options options;
    options.height = 1;
    options.blockSize = glm::ivec3(kBlock);
    options.channels = ProjectIO::TwoChannels;
    project = MemoryProject::Create(options);
    std::mt19937 random(20261219u);
    for (int id = 0; id < ProjectIO::BlocksPerFrame(8, 1); ++id) {
      Raster r = Raster::ConstructEmpty(Raster::RG8, glm::ivec3(kBlock));
      for (int z = 0; z < kBlock; ++z)
        for (int y = 0; y < kBlock; ++y) {
          uint8_t* row = r.GetScanLinePtr(y, z);
          for (int x = 0; x < 2 * kBlock; ++x) row[x] = uint8_t(random() & 63);
        }
      project->SetBlock(id, std::move(r));
    }
    driver.Init(MemoryProject::Handle(project), &rig.transformation, schemes.get(), &renderer,
                &rig.core, false);
    OctreeDriverTestPeer peer(driver);
    rig.core.worldTransform.SetHeadPosition(kEye);
    rig.core.worldTransform.SetEyePosition(kEye);
    peer.SetCamera(Camera());
    peer.SetResolutionMode(1);
    peer.SetFixedLevel(1);
    OvTest::Converge(driver, *project);
  }

  QF::Camera Camera() const {
    return OvTest::LookAt(kEye, glm::vec3(0.0f), 45.0f, float(scene.width) / scene.height,
                          scene.height);
  }

  void Draw(bool histogram) {
    if (histogram) driver.SetCreateHistogram(true, 0);
    QF::Camera camera = Camera();
    scene.BindAndClear();
    driver.Draw(scene.DepthTexture(), false, &camera);
    glFinish();
  }

  OvTest::SceneTarget scene{1024, 768};
  std::unique_ptr<RenderSchemes> schemes;
  DenseVoxelRenderer renderer;
  std::shared_ptr<MemoryProject> project;
  OvTest::DriverRig rig;
  OctreeDriver driver;
};

void BM_DrawWithHistogram(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  Environment();
  AnalysedVolume volume;
  OctreeDriverTestPeer peer(volume.driver);
  OvBench::CompareWithPeer(
      state, [&] { volume.Draw(true); }, [&] { volume.Draw(false); });
  state.counters["blocks"] = double(peer.DrawList().size());
  state.counters["histogram_ready"] = volume.driver.GetIsHistogramReady() ? 1.0 : 0.0;
}
BENCHMARK(BM_DrawWithHistogram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
