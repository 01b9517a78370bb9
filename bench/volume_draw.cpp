// The volume draw against a bare ray cast, in one hidden window (run under xvfb-run), over a
// seeded 256^3 8-bit volume whose blocks are all on the card before timing:
//   (a) OctreeDriver::Draw of one 256^3 block,
//   (b) Draw of the 64 finest 64^3 blocks of a height-2 tree (the fixed level 2),
//   (c) the reference: the ray caster's own program over one full-screen quad, the same
//       256^3 texture, step and transfer, drawing straight into the target: no scene-depth
//       conversion, no off-screen target, no blit.
// Each side ends with glFinish, and the last pictures of both are compared (lit_ours,
// lit_reference, picture_diff): a reference that draws nothing is no yardstick. (a) and (b) each
// run against (c) at 1024 x 768 without foveation, and (b) with foveation (coefficient 4) against
// (b) without it at 1920 x 1080. The renderer's targets, the scene target and every block texture
// are made before timing: warm rounds draw at the measured sizes first. The kept picture of a still
// view is dropped before every frame, so that every timed frame casts the volume again
// ("reused_frames" stays 0).
#include "platform/gl/glloader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "benchgl.h"
#include "benchutil.h"
#include "configsettings/configmanager.h"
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

constexpr int kSide = 256;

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

// The seeded volume: each voxel a value of 0 .. 63, so rays cross most of the volume.
const Raster& Volume() {
  static const Raster volume = [] {
    Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kSide));
    std::mt19937 random(20240611u);
    for (int z = 0; z < kSide; ++z)
      for (int y = 0; y < kSide; ++y) {
        uint8_t* row = r.GetScanLinePtr(y, z);
        for (int x = 0; x < kSide; ++x) row[x] = uint8_t(random() & 63);
      }
    return r;
  }();
  return volume;
}

// The volume seen from just in front of it: it fills the whole view, as it does in a headset
// close to the data (where foveation pays: its pixels are spread over the whole picture).
const glm::vec3 kEye(0.1f, -1.7f, 0.15f);

QF::Camera CameraFor(glm::ivec2 size) {
  return OvTest::LookAt(kEye, glm::vec3(0.0f), 60.0f, float(size.x) / float(size.y), size.y);
}

// A driver over the volume cut into blocks of 256 >> height, every block read at once.
struct DrivenVolume {
  DrivenVolume(int height, bool foveated) {
    schemes = std::make_unique<RenderSchemes>();
    schemes->SetCurrentPalette(0);
    renderer.Init(100, 100);
    ConfigManager::SetFloatVariable("voxelDistortionCoeff", 4.0f);
    renderer.SetVoxelDistortion(foveated);
    MemoryProject::Options options;
    options.height = height;
    options.blockSize = glm::ivec3(kSide >> height);
    project = MemoryProject::Create(options);
    // Each block holds its part of the volume, at its level's resolution only where drawn:
    // the finest level is the volume's own voxels.
    const int blocks = ProjectIO::BlocksPerFrame(8, height);
    for (int id = 0; id < blocks; ++id) {
      glm::ivec3 origin(0);
      int level = 0;
      for (int n = id; n > 0; n = (n - 1) / 8) ++level;
      if (level != height) continue;
      int extent = kSide >> height;
      for (int n = id; n > 0; n = (n - 1) / 8, extent *= 2) {
        const int child = (n - 1) % 8;
        origin += glm::ivec3(child & 1, (child >> 1) & 1, (child >> 2) & 1) * extent;
      }
      project->SetBlock(id, Volume().Crop(origin, glm::ivec3(kSide >> height)));
    }
    driver.Init(MemoryProject::Handle(project), &rig.transformation, schemes.get(), &renderer,
                &rig.core, false);
    OctreeDriverTestPeer peer(driver);
    rig.core.worldTransform.SetHeadPosition(kEye);
    rig.core.worldTransform.SetEyePosition(kEye);
    peer.SetCamera(CameraFor(glm::ivec2(1024, 768)));
    if (height > 0) {
      peer.SetResolutionMode(1);
      peer.SetFixedLevel(height);
    }
    OvTest::Converge(driver, *project);
  }

  void Draw(OvTest::SceneTarget& scene) {
    QF::Camera camera = CameraFor(glm::ivec2(scene.width, scene.height));
    scene.BindAndClear();
    // The camera stands still: without this the renderer would composite its kept picture
    // and the passes would not be timed at all.
    renderer.RestartNoise();
    driver.Draw(scene.DepthTexture(), false, &camera);
    glFinish();
  }

  std::unique_ptr<RenderSchemes> schemes;
  DenseVoxelRenderer renderer;
  std::shared_ptr<MemoryProject> project;
  OvTest::DriverRig rig;
  OctreeDriver driver;
};

// The bare ray cast of the whole volume in one draw, for a target of `size`.
struct ReferenceCast {
  explicit ReferenceCast(glm::ivec2 size) {
    schemes = std::make_unique<RenderSchemes>();
    schemes->SetCurrentPalette(0);
    texture.SetRaster(Volume());
    // No scene in front: every pixel's surface is far away.
    depth = QF::Texture::Create();
    const std::vector<float> far(size_t(size.x) * size_t(size.y), 1e30f);
    depth->Bind(4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, size.x, size.y, 0, GL_RED, GL_FLOAT, far.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    const float quad[] = {-1, -1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1, -1, 1, -1, 1};
    const GLushort indices[] = {0, 1, 2, 0, 2, 3};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  void Draw(OvTest::SceneTarget& scene) {
    scene.BindAndClear();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    schemes->ApplyCurrentPalette();
    schemes->ApplyCurrentRender();
    const QF::Shader& shader = *schemes->GetCurrentRender()->GetShader();
    texture.Bind(0);
    scene.fbo.BindColorTexture(3);
    depth->Bind(4);
    glActiveTexture(GL_TEXTURE0);
    const QF::Camera camera = CameraFor(glm::ivec2(scene.width, scene.height));
    const auto set1i = [&](const char* name, int v) {
      glUniform1i(shader.GetUniform(name).location, v);
    };
    set1i("u_voxels", 0), set1i("u_noise", 2), set1i("u_texture", 3), set1i("u_depth", 4);
    set1i("u_colormap", 5);
    glUniformMatrix4fv(
        shader.GetUniform("u_IWVP").location, 1, GL_FALSE,
        glm::value_ptr(glm::inverse(camera.GetProjectionMatrix() * camera.GetViewMatrix())));
    glUniformMatrix4fv(shader.GetUniform("u_cameraTransform").location, 1, GL_FALSE,
                       glm::value_ptr(camera.GetInverseViewMatrix()));
    glUniformMatrix4fv(shader.GetUniform("u_colorMatrix").location, 1, GL_FALSE,
                       glm::value_ptr(glm::mat4(1.0f)));
    glUniform3f(shader.GetUniform("u_map").location, 1, 1, 1);
    glUniform3f(shader.GetUniform("u_bbMin").location, 0, 0, 0);
    glUniform3f(shader.GetUniform("u_bbMax").location, 1, 1, 1);
    glUniform1f(shader.GetUniform("u_scale").location, 1.0f);
    // The renderer's shipped sampling, as the driver's side draws with.
    glUniform1f(shader.GetUniform("u_stepsPerVoxel").location, 2.0f);
    glUniform1f(shader.GetUniform("u_opaque").location, 0.98f);
    // The program is the driver's, and a uniform it set stays set: the reference sets every
    // one its cast reads, or it would read the driver's scene depth as raw depth (a black
    // picture), clip by the driver's head, or pass over bricks by the driver's last block.
    set1i("u_sceneDepth", 0), set1i("u_useHeadClipping", 0), set1i("u_planeSize", 0);
    set1i("u_brickSize", 0), set1i("u_useRayMap", 0), set1i("u_useRayColorMap", 0);
    glUniform1f(shader.GetUniform("u_maskType").location, 0.0f);
    glUniform3f(shader.GetUniform("u_bbMinObj").location, -1, -1, -1);
    glUniform3f(shader.GetUniform("u_bbMaxObj").location, 1, 1, 1);
    glUniformMatrix4fv(shader.GetUniform("u_rayTransform").location, 1, GL_FALSE,
                       glm::value_ptr(glm::mat4(1.0f)));
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    const GLuint pos = GLuint(shader.m_aPos.location), uv = GLuint(shader.m_aUV.location);
    glEnableVertexAttribArray(pos);
    glVertexAttribPointer(pos, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(uv);
    glVertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glTextureBarrier();
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    glDisableVertexAttribArray(pos);
    glDisableVertexAttribArray(uv);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glFinish();
  }

  std::unique_ptr<RenderSchemes> schemes;
  VolumeTexture texture;
  std::shared_ptr<QF::Texture> depth;
  GLuint buffers[2] = {0, 0};
};

// Both sides' last pictures side by side: lit_ours and lit_reference (the share of pixels
// brighter than 10 grey levels in any channel) and picture_diff (the mean difference of a
// channel, of 255). A reference that draws less than ours is no yardstick; with
// OV_BENCH_PICTURES set to a folder both pictures are written there as PPM files.
template <typename Ours, typename Theirs>
void ComparePictures(benchmark::State& state, OvTest::SceneTarget& scene, const char* row,
                     Ours ours, Theirs theirs) {
  ours();
  const std::vector<uint8_t> a = scene.Read();
  theirs();
  const std::vector<uint8_t> b = scene.Read();
  const size_t pixels = a.size() / 4;
  size_t litA = 0, litB = 0;
  double difference = 0;
  for (size_t p = 0; p < pixels; ++p) {
    bool la = false, lb = false;
    for (int c = 0; c < 3; ++c) {
      la = la || a[4 * p + c] > 10;
      lb = lb || b[4 * p + c] > 10;
      difference += std::abs(int(a[4 * p + c]) - int(b[4 * p + c]));
    }
    litA += la, litB += lb;
  }
  state.counters["lit_ours"] = double(litA) / double(pixels);
  state.counters["lit_reference"] = double(litB) / double(pixels);
  state.counters["picture_diff"] = difference / double(3 * pixels);
  if (litB < litA / 2) state.SkipWithError("the reference draws less than half of our picture");
  if (const char* folder = std::getenv("OV_BENCH_PICTURES")) {
    for (int side = 0; side < 2; ++side) {
      const std::vector<uint8_t>& rgba = side == 0 ? a : b;
      const std::string path =
          std::string(folder) + "/" + row + (side == 0 ? "" : "_reference") + ".ppm";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", scene.width, scene.height);
        for (int y = scene.height - 1; y >= 0; --y)
          for (int x = 0; x < scene.width; ++x)
            std::fwrite(&rgba[4 * (size_t(y) * size_t(scene.width) + size_t(x))], 1, 3, f);
        std::fclose(f);
      }
    }
  }
}

bool Ready(benchmark::State& state) {
  if (OvBench::HiddenGLContext()) {
    Environment();
    return true;
  }
  state.SkipWithError("no OpenGL context (run under xvfb-run)");
  return false;
}

void BM_DrawOneBlockVsReference(benchmark::State& state) {
  if (!Ready(state)) return;
  OvTest::SceneTarget scene(1024, 768);
  DrivenVolume volume(0, false);
  ReferenceCast reference(glm::ivec2(1024, 768));
  OvBench::CompareWithPeer(
      state, [&] { volume.Draw(scene); }, [&] { reference.Draw(scene); });
  state.counters["reused_frames"] = double(volume.renderer.GetReusedFrameCount());
  ComparePictures(
      state, scene, "one_block", [&] { volume.Draw(scene); }, [&] { reference.Draw(scene); });
}
BENCHMARK(BM_DrawOneBlockVsReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DrawSixtyFourBlocksVsReference(benchmark::State& state) {
  if (!Ready(state)) return;
  OvTest::SceneTarget scene(1024, 768);
  DrivenVolume volume(2, false);
  ReferenceCast reference(glm::ivec2(1024, 768));
  OvBench::CompareWithPeer(
      state, [&] { volume.Draw(scene); }, [&] { reference.Draw(scene); });
  state.counters["reused_frames"] = double(volume.renderer.GetReusedFrameCount());
  ComparePictures(
      state, scene, "sixty_four_blocks", [&] { volume.Draw(scene); },
      [&] { reference.Draw(scene); });
}
BENCHMARK(BM_DrawSixtyFourBlocksVsReference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FoveatedVsPlainSixtyFourBlocks(benchmark::State& state) {
  if (!Ready(state)) return;
  OvTest::SceneTarget scene(1920, 1080);
  DrivenVolume foveated(2, true);
  DrivenVolume plain(2, false);
  OvBench::CompareWithPeer(
      state, [&] { foveated.Draw(scene); }, [&] { plain.Draw(scene); });
  state.counters["reused_frames"] =
      double(foveated.renderer.GetReusedFrameCount() + plain.renderer.GetReusedFrameCount());
}
BENCHMARK(BM_FoveatedVsPlainSixtyFourBlocks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
