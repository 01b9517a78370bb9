// The frame of the volume against a standard GPU ray caster (VTK's vtkGPUVolumeRayCastMapper,
// bench/peer_vtk_raycast.py, kept running), in the same X display and driver (run under
// xvfb-run; give both sides the same LP_NUM_THREADS under llvmpipe: the peer inherits ours).
//
// Both sides draw the same seeded volume (its voxels go to the peer through a raw file) in a
// window of the same size, from the same camera, which turns half a degree about the volume's
// centre before every frame; the same transfer function (a grey ramp for colour, the
// normalised value as the opacity of one voxel length; two channels each through its own red
// or green ramp). The main rows sample as the peer does: trilinear filtering, one step per
// finest voxel length, rays ended at an opacity of 1 - 1/255. The rows ending in "_shipped"
// sample as the installation does: nearest texels ("interpolateVoxels" off), two steps per
// voxel, rays ended at 98 %. Our frame is what the application does for the volume each
// frame: the octree driver's update (block selection at the finest level, every block on the
// card) and its draw into an eye's framebuffer (depth conversion, one ray-cast pass per block,
// the composite), ended by glFinish. The peer's frame is one Render of its window, ended by
// WaitForCompletion.
//
// Counters: ours_ms, peer_ms, ratio (ours / peer) as the other peer benchmarks print them;
// ours_cpu_ms, peer_cpu_ms and cpu_ratio, the processor time of a frame over all the threads
// of each side (steadier than the frame's time on a loaded machine); then our frame split by
// pass (split_depth_ms, split_volume_ms, split_blit_ms and
// split_other_ms, the rest: update, clears, state), measured after the timed frames. The
// split times each draw with a timer query where the driver has them, else (Mesa's llvmpipe,
// which bins a whole frame's draws before it shades any, so a query around one draw does not
// bracket its work) between glFinish calls; lit_fraction, the share of our last frame's
// pixels that show something. BM_StillVersusMovingFrame sets a still frame (nothing changed
// since the last) against a moving one, with the moving frame's split.
#include "platform/gl/glloader.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "peerprocess.h"
#include "platform/videomemory.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "scratch.h"
#include "support/defaultsettings.h"
#include "support/glhook.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/volumegl.h"

namespace {

using OvTest::MemoryProject;

constexpr float kTurnDegrees = 0.5f;
constexpr int kWarmFrames = 3;
constexpr int kSplitFrames = 3;

// A volume of the benchmark: its size, channels and sample width, and its name.
struct VolumeSpec {
  glm::ivec3 size;
  int channels;
  int bytes;
  const char* name;
};

const VolumeSpec kCube8{glm::ivec3(256), 1, 1, "cube256_8bit"};
const VolumeSpec kDemo8{glm::ivec3(512, 512, 260), 1, 1, "demo512x512x260_8bit"};
const VolumeSpec kTwoChannel16{glm::ivec3(256), 2, 2, "cube256_2ch_16bit"};

// How our side samples: the filter of the block textures, steps per finest voxel length and
// the opacity that ends a ray.
struct Sampling {
  bool trilinear;
  float stepsPerVoxel;
  float opaque;
};
const Sampling kPeerSampling{true, 1.0f, 1.0f - 1.0f / 255.0f};
const Sampling kShippedSampling{false, 2.0f, 0.98f};

void Environment() {
  static OvTest::DefaultSettings* settings = [] {
    Platform::SetFakeFreeVideoMemoryKiB(8 * 1024 * 1024);
    auto* s = new OvTest::DefaultSettings();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    OvTest::UseShippedRenderSchemes();
    return s;
  }();
  (void)settings;
}

// The seeded volume, as a microscope sees one: a dim noisy background (0 .. 15 of 255) with
// bright balls (96 .. 159) of random places and sizes, which each channel places anew.
Raster MakeVolume(const VolumeSpec& spec) {
  const Raster::DataType type = spec.bytes == 1 ? (spec.channels == 1 ? Raster::R8 : Raster::RG8)
                                                : (spec.channels == 1 ? Raster::R16 : Raster::RG16);
  Raster r = Raster::ConstructEmpty(type, spec.size);
  std::mt19937 random(20261218u);
  const glm::ivec3 n = spec.size;
  for (int c = 0; c < spec.channels; ++c) {
    std::vector<uint8_t> values(size_t(n.x) * n.y * n.z);
    for (uint8_t& v : values) v = uint8_t(random() & 15);
    for (int ball = 0; ball < 40; ++ball) {
      const glm::vec3 centre(float(random() % unsigned(n.x)), float(random() % unsigned(n.y)),
                             float(random() % unsigned(n.z)));
      const float radius = float(n.x) * (0.03f + 0.09f * float(random() % 1000) / 1000.0f);
      const glm::ivec3 low = glm::max(glm::ivec3(centre - radius), glm::ivec3(0));
      const glm::ivec3 high = glm::min(glm::ivec3(centre + radius) + 1, n);
      for (int z = low.z; z < high.z; ++z)
        for (int y = low.y; y < high.y; ++y)
          for (int x = low.x; x < high.x; ++x)
            if (glm::length(glm::vec3(x, y, z) - centre) <= radius)
              values[(size_t(z) * n.y + y) * n.x + x] = uint8_t(96 + (random() & 63));
    }
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y) {
        uint8_t* row = r.GetScanLinePtr(y, z);
        for (int x = 0; x < n.x; ++x) {
          const uint8_t v = values[(size_t(z) * n.y + y) * n.x + x];
          if (spec.bytes == 1) {
            row[x * spec.channels + c] = v;
          } else {
            const uint16_t wide = uint16_t(v * 257);
            std::memcpy(row + (x * spec.channels + c) * 2, &wide, 2);
          }
        }
      }
  }
  return r;
}

// Half the volume's extent along each axis in world units: the longest side spans -1 .. 1.
glm::vec3 HalfExtent(const VolumeSpec& spec) {
  const glm::ivec3 n = spec.size;
  return glm::vec3(n) / float(std::max(n.x, std::max(n.y, n.z)));
}

// The eye before any turn: above and in front, the volume filling most of the view.
const glm::vec3 kEye(0.7f, -2.6f, 0.9f);

glm::vec3 EyeAfter(int turns) {
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(kTurnDegrees * float(turns)),
                                     glm::vec3(0.0f, 0.0f, 1.0f));
  return glm::vec3(turn * glm::vec4(kEye, 1.0f));
}

// Our side: the volume cut into the eight blocks of a height-1 tree (the finest level, fixed)
// behind the octree driver and the dense voxel renderer, drawn into an eye's framebuffer.
struct OurVolume {
  OurVolume(const VolumeSpec& spec, const Raster& voxels, glm::ivec2 window,
            const Sampling& sampling)
      : scene(window.x, window.y), size(window) {
    schemes = std::make_unique<RenderSchemes>();
    schemes->SetCurrentPalette(0);
    // One channel is white, as a project sets it (the peer's grey ramp); two go through red
    // and green.
    glm::mat4 colours(glm::vec4(1), glm::vec4(0), glm::vec4(0), glm::vec4(0));
    if (spec.channels > 1) {
      schemes->GetCurrentRender()->EnableOption("COLORRGB", true, false);
      colours = glm::mat4(0.0f);
      colours[0] = glm::vec4(1, 0, 0, 1);
      colours[1] = glm::vec4(0, 1, 0, 1);
    }
    renderer.SetColorMatrix(colours);
    renderer.Init(100, 100);
    renderer.SetVoxelDistortion(false);
    renderer.SetRaySampling(sampling.stepsPerVoxel, sampling.opaque);
    // The block textures take their filter from the setting as they are uploaded.
    ConfigManager::SetBoolVariable("interpolateVoxels", sampling.trilinear);
    MemoryProject::Options options;
    options.height = 1;
    options.blockSize = spec.size / 2;
    options.dataType = spec.bytes == 1 ? ProjectIO::UINT8 : ProjectIO::UINT16;
    options.channels = spec.channels == 1 ? ProjectIO::SingleChannel : ProjectIO::TwoChannels;
    project = MemoryProject::Create(options);
    for (int child = 0; child < 8; ++child) {
      const glm::ivec3 corner(child & 1, (child >> 1) & 1, (child >> 2) & 1);
      project->SetBlock(1 + child, voxels.Crop(corner * options.blockSize, options.blockSize));
    }
    const glm::vec3 half = HalfExtent(spec);
    rig.transformation.SetBoundingBox(Box{-half, half});
    driver.Init(MemoryProject::Handle(project), &rig.transformation, schemes.get(), &renderer,
                &rig.core, false);
    OctreeDriverTestPeer peer(driver);
    Place(0);
    peer.SetCamera(Camera());
    peer.SetResolutionMode(1);
    peer.SetFixedLevel(1);
    OvTest::Converge(driver, *project);
  }

  QF::Camera Camera() const {
    return OvTest::LookAt(eye, glm::vec3(0.0f), 60.0f, float(size.x) / float(size.y), size.y);
  }
  void Place(int turns) {
    eye = EyeAfter(turns);
    rig.core.worldTransform.SetHeadPosition(eye);
    rig.core.worldTransform.SetEyePosition(eye);
  }

  // One frame; `turn` moves the camera first.
  void Frame(bool turn) {
    if (turn) Place(++turns);
    QF::Camera camera = Camera();
    driver.Update();
    scene.BindAndClear();
    driver.Draw(scene.DepthTexture(), false, &camera);
    glFinish();
  }

  OvTest::SceneTarget scene;
  glm::ivec2 size;
  std::unique_ptr<RenderSchemes> schemes;
  DenseVoxelRenderer renderer;
  std::shared_ptr<MemoryProject> project;
  OvTest::DriverRig rig;
  OctreeDriver driver;
  glm::vec3 eye{kEye};
  int turns = 0;
};

// ---- The per-pass split: every draw call of a frame is timed. The renderer's frame draws
// the depth conversion first, the composite last and the blocks between.
struct SplitState {
  bool timerQueries = false;
  std::vector<double> draws;  // milliseconds, in call order
  PFNGLDRAWELEMENTSPROC original = nullptr;
};
SplitState g_split;

void APIENTRY TimedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (g_split.timerQueries) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_TIME_ELAPSED, query);
    g_split.original(mode, count, type, indices);
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 ns = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    glDeleteQueries(1, &query);
    g_split.draws.push_back(double(ns) * 1e-6);
    return;
  }
  glFinish();
  const auto t0 = std::chrono::steady_clock::now();
  g_split.original(mode, count, type, indices);
  glFinish();
  g_split.draws.push_back(
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

void SetSplitCounters(benchmark::State& state, OurVolume& ours) {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Timer queries are core from OpenGL 3.3.
  g_split.timerQueries = major * 10 + minor >= 33 && renderer &&
                         !std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe");
  double depth = 0, volume = 0, blit = 0, total = 0;
  {
    OvTest::ScopedGLHook<PFNGLDRAWELEMENTSPROC> hook(glad_glDrawElements, &TimedDrawElements);
    g_split.original = hook.Original();
    for (int i = 0; i < kSplitFrames; ++i) {
      g_split.draws.clear();
      const auto t0 = std::chrono::steady_clock::now();
      ours.Frame(true);
      total +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (g_split.draws.size() < 2) continue;
      depth += g_split.draws.front();
      blit += g_split.draws.back();
      for (size_t d = 1; d + 1 < g_split.draws.size(); ++d) volume += g_split.draws[d];
    }
  }
  state.counters["split_depth_ms"] = depth / kSplitFrames;
  state.counters["split_volume_ms"] = volume / kSplitFrames;
  state.counters["split_blit_ms"] = blit / kSplitFrames;
  state.counters["split_other_ms"] = (total - depth - volume - blit) / kSplitFrames;
  state.counters["split_timer_queries"] = g_split.timerQueries ? 1 : 0;
}

// The share of our last frame's pixels brighter than 10 grey levels in some channel: a frame
// that shows nothing must not pass as a fast one. With OV_BENCH_PICTURES set to a folder the
// frame is written there too, as a PPM named after the row.
double LitFraction(OurVolume& ours, const std::string& row) {
  const std::vector<uint8_t> rgba = ours.scene.Read();
  size_t lit = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    lit += std::max(rgba[i], std::max(rgba[i + 1], rgba[i + 2])) > 10;
  if (const char* folder = std::getenv("OV_BENCH_PICTURES")) {
    std::ofstream out(std::string(folder) + "/" + row + ".ppm", std::ios::binary);
    out << "P6\n" << ours.size.x << " " << ours.size.y << "\n255\n";
    for (int y = ours.size.y - 1; y >= 0; --y)
      for (int x = 0; x < ours.size.x; ++x)
        out.write(reinterpret_cast<const char*>(&rgba[(size_t(y) * ours.size.x + x) * 4]), 3);
  }
  return double(lit) / double(rgba.size() / 4);
}

bool Ready(benchmark::State& state) {
  if (OvBench::HiddenGLContext()) {
    Environment();
    return true;
  }
  state.SkipWithError("no OpenGL context (run under xvfb-run)");
  return false;
}

// The processor time of this process so far (all threads: the driver's too), in seconds.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Renames the comparison's microsecond counters to milliseconds.
void InMilliseconds(benchmark::State& state) {
  for (const char* side : {"ours", "peer"}) {
    const std::string us = std::string(side) + "_us";
    if (!state.counters.count(us)) continue;
    state.counters[std::string(side) + "_ms"] = double(state.counters[us]) / 1000.0;
    state.counters.erase(us);
  }
}

void BM_FrameVersusPeer(benchmark::State& state, VolumeSpec spec, Sampling sampling) {
  if (!Ready(state)) return;
  const glm::ivec2 window(int(state.range(0)), int(state.range(1)));
  const Raster voxels = MakeVolume(spec);
  OvBench::Scratch scratch;
  const std::string raw = (scratch.path / "volume.raw").string();
  {
    std::ofstream out(raw, std::ios::binary);
    const size_t row = size_t(spec.size.x) * spec.channels * spec.bytes;
    for (int z = 0; z < spec.size.z; ++z)
      for (int y = 0; y < spec.size.y; ++y)
        out.write(reinterpret_cast<const char*>(voxels.GetScanLinePtr(y, z)), std::streamsize(row));
    if (!out) {
      state.SkipWithError("the volume could not be written for the peer");
      return;
    }
  }
  OurVolume ours(spec, voxels, window, sampling);
  const glm::vec3 half = HalfExtent(spec);
  const auto text = [](double v) { return std::to_string(v); };
  OvBench::PeerProcess peer(
      std::string(OV_SOURCE_ROOT) + "bench/peer_vtk_raycast.py",
      {raw, std::to_string(spec.size.x), std::to_string(spec.size.y), std::to_string(spec.size.z),
       std::to_string(spec.channels), std::to_string(spec.bytes), std::to_string(window.x),
       std::to_string(window.y), text(kEye.x), text(kEye.y), text(kEye.z), text(half.x),
       text(half.y), text(half.z), text(kTurnDegrees)});
  if (!peer.Ready()) {
    state.SkipWithError("the VTK peer did not start (python3-vtk9)");
    return;
  }
  for (int i = 0; i < kWarmFrames; ++i) ours.Frame(true), peer.Run();
  bool peerFailed = false;
  double oursCpu = 0, peerCpu = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        const double cpu = ProcessorSeconds();
        ours.Frame(true);
        oursCpu += ProcessorSeconds() - cpu;
      },
      [&] {
        peerFailed |= peer.Run() < 0;
        peerCpu += peer.LastCount();
      });
  if (peerFailed) {
    state.SkipWithError("the VTK peer stopped answering");
    return;
  }
  InMilliseconds(state);
  // Processor time (every thread of each side, the driver's included): on a shared machine
  // it moves less with the load than the frame's time does. The warm rounds are counted too.
  const double frames = double(state.iterations() + OvBench::kWarmRounds);
  state.counters["ours_cpu_ms"] = oursCpu / frames * 1000.0;
  state.counters["peer_cpu_ms"] = peerCpu / frames * 1000.0;
  if (peerCpu > 0) state.counters["cpu_ratio"] = oursCpu / peerCpu;
  SetSplitCounters(state, ours);
  const double lit =
      LitFraction(ours, std::string(spec.name) + (sampling.trilinear ? "" : "_shipped") + "_" +
                            std::to_string(window.x));
  state.counters["lit_fraction"] = lit;
  // The benchmark's volumes light about a tenth of the window.
  if (lit < 0.02) state.SkipWithError("our frame shows almost nothing");
}

// A still frame (the camera and the volume as in the frame before) against a moving one.
void BM_StillVersusMovingFrame(benchmark::State& state) {
  if (!Ready(state)) return;
  const glm::ivec2 window(int(state.range(0)), int(state.range(1)));
  OurVolume ours(kDemo8, MakeVolume(kDemo8), window, kShippedSampling);
  for (int i = 0; i < kWarmFrames; ++i) ours.Frame(true);
  OvBench::CompareWithPeer(
      state, [&] { ours.Frame(false); }, [&] { ours.Frame(true); });
  InMilliseconds(state);
  // Here "ours" is the still frame and "peer" the moving one.
  state.counters["still_ms"] = state.counters["ours_ms"];
  state.counters["moving_ms"] = state.counters["peer_ms"];
  state.counters.erase("ours_ms");
  state.counters.erase("peer_ms");
  // The split of a moving frame beside it: a still frame should cost about its fixed part
  // (split_depth_ms + split_blit_ms, and the comparison of the scene depth with the last).
  SetSplitCounters(state, ours);
}

#define OV_FRAME_SIZES ->Args({1024, 768})->Args({1920, 1080})
#define OV_FRAME_ROW(name, spec, sampling)                    \
  BENCHMARK_CAPTURE(BM_FrameVersusPeer, name, spec, sampling) \
  OV_FRAME_SIZES->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)
OV_FRAME_ROW(cube256_8bit, kCube8, kPeerSampling);
OV_FRAME_ROW(demo512x512x260_8bit, kDemo8, kPeerSampling);
OV_FRAME_ROW(cube256_2ch_16bit, kTwoChannel16, kPeerSampling);
OV_FRAME_ROW(cube256_8bit_shipped, kCube8, kShippedSampling);
OV_FRAME_ROW(demo512x512x260_8bit_shipped, kDemo8, kShippedSampling);
OV_FRAME_ROW(cube256_2ch_16bit_shipped, kTwoChannel16, kShippedSampling);
// 640 x 360 too: a film's small size, whose time is held against this moving frame.
BENCHMARK(BM_StillVersusMovingFrame)
    ->Args({640, 360}) OV_FRAME_SIZES->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
