// The engine's window frame as a person drives it, against a standard GPU ray caster (VTK's
// vtkGPUVolumeRayCastMapper, bench/peer_vtk_window.py, kept running) drawing the same picture,
// in the same X display and driver (run under xvfb-run; give both sides the same
// LP_NUM_THREADS under llvmpipe: the peer inherits ours).
//
// Ours is the whole engine as `orvanta view` runs it (the host's frame on this thread: the
// update, the room, the volume, the overlay and the composite into the window, its buffers
// swapped, ended by glFinish), with the project opened as `view` opens it and the shipped
// settings. Before every frame the camera turns half a degree to the right, as a mouse-look
// drag turns it. The peer gets the volume's voxels (a raw file) and, every frame, the camera
// the engine drew its volume with; it draws the picture the window draws of the volume: a
// maximum projection of the render's window (a grey ramp between its two ends, nothing below
// its threshold), nearest texels, two samples per finest voxel length.
//
// Rows: the demo (`orvanta demo`, 512 x 512 x 260, 8-bit) and a 16-bit microscope stack
// (tests/tools/microscope.py: 768 x 768 x 120 voxels of 0.3 x 0.3 x 1.2 um, a Poisson noise
// floor, 80 objects at every depth), each in a window of 1200 x 800 and 1920 x 1080.
// Counters: ours_ms, peer_ms, ratio (ours / peer); ours_cpu_ms, peer_cpu_ms and cpu_ratio, a
// frame's processor time over all threads of each side; maxprojection (1 when the render
// draws the maximum), window_high and threshold (the render's window top and lower threshold,
// fractions of the sample range); still_ms, a frame that changes nothing after the timed
// ones, and still_fraction, its share of ours_ms; still_kept, the share of those still frames
// that copied the scene around the volume back instead of drawing it; the pictures compared
// after that, the last frame of each side: peer_lit (the share of the peer's pixels brighter
// than 10 grey levels: the volume's footprint), agree_lit (the share of those that ours shows
// brighter than 10 as well) and footprint_diff (the mean grey difference over them, of 255). With
// OV_BENCH_PICTURES set to a folder both frames are written there as PPM files named after
// the row.
#include "platform/gl/glloader.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "benchutil.h"
#include "scratch.h"
#include "core.h"
#include "executiondriver.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "ovapplication.h"
#include "projectfileio/blockaccess.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "support/enginerun.h"
#include "support/hostrun.h"
#include "support/microscopestack.h"
#include "support/octreedriverpeer.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

// Last: Xlib's macros (None, Status, Bool) would rename the engine's own names.
#include "windowframe.h"

namespace {

constexpr int kWarmFrames = 3;

// The process's engine: one per program, as `orvanta view` has one. Made by the first row.
struct Engine {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  std::unique_ptr<OvTest::EngineWorkingDir> cwd;
  ExecutionDriver driver;
  std::string demo, stack;  // the projects' .ovg files
  std::string problem;      // why the engine is not there
  bool started = false;
};

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::string FirstOvg(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.path().extension() == ".ovg") return entry.path().string();
  return {};
}

Engine& TheEngine() {
  static Engine* engine = [] {
    auto* e = new Engine();
    OvTest::UseTemporaryHome(e->env, e->home.Path());
    if (!std::getenv("DISPLAY")) {
      e->problem = "no display (run under xvfb-run)";
      return e;
    }
    OvTest::AddShippedResources();
    // The demo, as a person makes it.
    const OvTest::HostRun demo = OvTest::RunHost("demo");
    const std::string marker = "demo folder: ";
    const size_t at = demo.out.find(marker);
    if (demo.status == 0 && at != std::string::npos) {
      const size_t end = demo.out.find('\n', at);
      e->demo = FirstOvg(demo.out.substr(at + marker.size(), end - at - marker.size()));
    }
    // A 16-bit confocal stack, converted as a person converts it.
    OvTest::MicroscopeStack spec;
    spec.shapeZYX = "120,768,768";
    spec.voxelXYZ = "0.3,0.3,1.2";
    spec.bits = 16;
    spec.objects = 80;
    spec.radiusUm = 6.0;
    spec.floorMean = 300.0;
    const std::filesystem::path tif = e->home.Path() / "confocal16.tif";
    std::string output;
    if (OvTest::WriteMicroscopeStack(tif.string(), spec, &output)) {
      const std::filesystem::path ovg = e->home.Path() / "confocal16" / "confocal16.ovg";
      std::filesystem::create_directories(ovg.parent_path());
      const OvTest::HostRun convert = OvTest::RunHost(
          "convert " + OvTest::ShellQuote(tif.string()) + " " + OvTest::ShellQuote(ovg.string()));
      if (convert.status == 0) e->stack = FirstOvg(ovg.parent_path());
    }
    e->cwd = std::make_unique<OvTest::EngineWorkingDir>();
    if (e->driver.Initialize(false) != 0 || !e->driver.GetApp()->GetHasGlfw()) {
      e->problem = "the engine could not start";
      return e;
    }
    e->driver.BringForeground();
    e->started = true;
    return e;
  }();
  return *engine;
}

// The whole volume at its finest level as the peer reads it: x fastest, channels
// interleaved, little-endian samples.
bool WriteVoxels(ProjectIO::Project project, const std::string& path, glm::ivec3& size,
                 int& channels, int& bytes) {
  const int height = project.GetPyramidHeight();
  size = project.GetBlockSize() * (1 << height);
  Raster r = GetCustomBlock(project, 0, height, glm::vec3(0.0f), glm::vec3(size), true);
  if (!r.Valid()) return false;
  channels = int(project.GetChannelCount());
  bytes = project.GetDataType() == ProjectIO::UINT8 ? 1 : 2;
  if (int(r.GetBytesPerVoxel()) != channels * bytes) return false;
  std::ofstream out(path, std::ios::binary);
  const size_t row = size_t(size.x) * size_t(r.GetBytesPerVoxel());
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      out.write(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), std::streamsize(row));
  return bool(out);
}

std::string Numbers(const glm::mat4& m) {
  std::ostringstream s;
  s.precision(9);
  const float* v = glm::value_ptr(m);
  for (int i = 0; i < 16; ++i) s << ' ' << v[i];
  return s.str();
}

// The window's last frame as the X server shows it (ImageMagick's `import`, as a person's
// screenshot), RGB rows bottom first; empty when it could not be taken.
std::vector<uint8_t> ReadWindow(Engine& e, glm::ivec2 size, const std::string& path) {
  if (OvTest::RunCommand("import -window " + std::to_string(OvTest::WindowOf(e.driver)) +
                         " -depth 8 " + OvTest::ShellQuote("ppm:" + path) + " 2>/dev/null") != 0)
    return {};
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, top = 0;
  in >> magic >> width >> height >> top;
  in.get();
  if (magic != "P6" || width != size.x || height != size.y || top != 255) return {};
  std::vector<uint8_t> rgb(size_t(size.x) * size.y * 3);
  for (int y = size.y - 1; y >= 0; --y)
    in.read(reinterpret_cast<char*>(&rgb[size_t(y) * size.x * 3]), size.x * 3);
  if (!in) return {};
  return rgb;
}

void WritePpm(const std::string& path, const std::vector<uint8_t>& rgb, glm::ivec2 size) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << size.x << " " << size.y << "\n255\n";
  for (int y = size.y - 1; y >= 0; --y)
    out.write(reinterpret_cast<const char*>(&rgb[size_t(y) * size.x * 3]), size.x * 3);
}

float SliderValue(RenderSchemes::Render* render, const char* name, float fallback, int part) {
  if (auto* s = render->GetVec2Slider(name)) return s->GetValue()[part];
  return fallback;
}

void BM_WindowFrameVersusPeer(benchmark::State& state, bool stack) {
  Engine& e = TheEngine();
  if (!e.started) {
    state.SkipWithError(e.problem.c_str());
    return;
  }
  const std::string path = stack ? e.stack : e.demo;
  if (path.empty()) {
    state.SkipWithError("the project could not be made");
    return;
  }
  const glm::ivec2 window(int(state.range(0)), int(state.range(1)));
  VoxelProject* project = OvBench::OpenInWindow(e.driver, path);
  if (!project || !OvBench::ResizeWindow(e.driver, window)) {
    state.SkipWithError(project ? "the window did not take the size" : "the project did not open");
    return;
  }
  OctreeDriver* octree = project->GetOctree();
  // The view `view` opens with, every block it needs on the card.
  OvBench::SettleWindow(e.driver, *octree);

  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  const bool maximum = render->IsOptionEnabled("MAXPROJECTION");
  const float low = SliderValue(render, "Window", 0.0f, 0), high = SliderValue(render, "Window", 1.0f, 1);
  const float threshold = SliderValue(render, "Threshold", 0.0f, 0);
  float brightness = 1.0f;
  if (auto* b = render->GetFloatSlider("Brightness")) brightness = b->GetValue();

  OvBench::Scratch scratch;
  const std::string raw = (scratch.path / "volume.raw").string();
  glm::ivec3 size(0);
  int channels = 1, bytes = 1;
  if (!WriteVoxels(project->GetProjectFile(), raw, size, channels, bytes)) {
    state.SkipWithError("the voxels could not be written for the peer");
    return;
  }
  ITransformation* placement = project->GetTransformation();
  const Box box = placement->GetBoundingBox();
  std::vector<std::string> args = {raw, std::to_string(size.x), std::to_string(size.y),
                                   std::to_string(size.z), std::to_string(channels),
                                   std::to_string(bytes), std::to_string(window.x),
                                   std::to_string(window.y)};
  for (float v : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
    args.push_back(std::to_string(v));
  {
    std::istringstream model(Numbers(placement->GetCorrectedTransform()));
    std::string v;
    while (model >> v) args.push_back(v);
  }
  for (float v : {low, high, threshold, brightness}) args.push_back(std::to_string(v));
  const std::string script = std::string(OV_SOURCE_ROOT) + "bench/peer_vtk_window.py";
  OvTest::PythonPeer peer(
      "import sys; sys.argv[0] = '" + script + "'; exec(open(sys.argv[0]).read())", args);
  if (!peer.Ready() || peer.FirstLine() != "ready") {
    state.SkipWithError("the VTK peer did not start (python3-vtk9)");
    return;
  }

  OctreeDriverTestPeer drawn(*octree);
  const auto ourFrame = [&] { OvBench::MovingWindowFrame(e.driver); };
  bool peerFailed = false;
  double peerCpu = 0;
  const auto peerFrame = [&]() -> double {
    const QF::Camera& camera = drawn.Camera();
    peer.WriteLine("run" + Numbers(camera.GetViewMatrix()) + Numbers(camera.GetProjectionMatrix()));
    const std::optional<std::string> line = peer.ReadLine(120000);
    if (!line || line->rfind("done ", 0) != 0) {
      peerFailed = true;
      return 0;
    }
    char* end = nullptr;
    const double seconds = std::strtod(line->c_str() + 5, &end);
    peerCpu += std::strtod(end, nullptr);
    return seconds;
  };
  for (int i = 0; i < kWarmFrames; ++i) ourFrame(), peerFrame();
  double oursCpu = 0;
  peerCpu = 0;
  // Our frame first, then the peer's from the camera it drew with.
  OvBench::CompareWithPeer(
      state,
      [&] {
        const double cpu = ProcessorSeconds();
        ourFrame();
        oursCpu += ProcessorSeconds() - cpu;
      },
      [&] { peerFrame(); });
  if (peerFailed) {
    state.SkipWithError("the VTK peer stopped answering");
    return;
  }
  for (const char* side : {"ours", "peer"}) {
    const std::string us = std::string(side) + "_us";
    if (!state.counters.count(us)) continue;
    state.counters[std::string(side) + "_ms"] = double(state.counters[us]) / 1000.0;
    state.counters.erase(us);
  }
  const double frames = double(state.iterations() + OvBench::kWarmRounds);
  state.counters["ours_cpu_ms"] = oursCpu / frames * 1000.0;
  state.counters["peer_cpu_ms"] = peerCpu / frames * 1000.0;
  if (peerCpu > 0) state.counters["cpu_ratio"] = oursCpu / peerCpu;
  state.counters["maxprojection"] = maximum ? 1 : 0;
  state.counters["window_high"] = high;
  state.counters["threshold"] = threshold;
  // A still frame beside it: the same camera as the frame before.
  {
    constexpr int kStillFrames = 4;
    const int64_t kept = e.driver.GetApp()->GetKeptScene().GetRestoredCount();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kStillFrames; ++i) {
      e.driver.Update();
      glFinish();
    }
    const double still =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
        kStillFrames;
    state.counters["still_ms"] = still;
    state.counters["still_kept"] =
        double(e.driver.GetApp()->GetKeptScene().GetRestoredCount() - kept) / kStillFrames;
    if (state.counters.count("ours_ms") && double(state.counters["ours_ms"]) > 0)
      state.counters["still_fraction"] = still / double(state.counters["ours_ms"]);
  }

  // The pictures: one more frame of each side from the same camera.
  ourFrame();
  peerFrame();
  const std::vector<uint8_t> ours = ReadWindow(e, window, (scratch.path / "ours.ppm").string());
  const std::string theirsPath = (scratch.path / "peer.rgb").string();
  peer.WriteLine("save " + theirsPath);
  const std::optional<std::string> saved = peer.ReadLine(60000);
  std::vector<uint8_t> theirs;
  if (saved && *saved == "saved") {
    const std::string bytesRead = OvTest::ReadFile(theirsPath);
    theirs.assign(bytesRead.begin(), bytesRead.end());
  }
  if (ours.empty() || theirs.size() != ours.size()) {
    state.SkipWithError(ours.empty() ? "the window's picture could not be taken"
                                     : "the peer's picture did not come back");
    return;
  }
  size_t footprint = 0, agree = 0;
  double difference = 0;
  for (size_t i = 0; i + 2 < ours.size(); i += 3) {
    const int t = std::max(theirs[i], std::max(theirs[i + 1], theirs[i + 2]));
    if (t <= 10) continue;
    const int o = std::max(ours[i], std::max(ours[i + 1], ours[i + 2]));
    ++footprint;
    agree += o > 10;
    difference += std::abs(o - t);
  }
  const size_t pixels = ours.size() / 3;
  state.counters["peer_lit"] = double(footprint) / double(pixels);
  state.counters["agree_lit"] = footprint ? double(agree) / double(footprint) : 0.0;
  state.counters["footprint_diff"] = footprint ? difference / double(footprint) : 0.0;
  if (const char* folder = std::getenv("OV_BENCH_PICTURES")) {
    const std::string row = std::string("window_") + (stack ? "confocal16" : "demo") + "_" +
                            std::to_string(window.x);
    WritePpm(std::string(folder) + "/" + row + ".ppm", ours, window);
    WritePpm(std::string(folder) + "/" + row + "_peer.ppm", theirs, window);
  }
  // The volume lights a good part of the window in both.
  if (footprint < pixels / 50) state.SkipWithError("the peer's frame shows almost nothing");
}

#define OV_WINDOW_ROW(name, stack)                                         \
  BENCHMARK_CAPTURE(BM_WindowFrameVersusPeer, name, stack)                 \
      ->Args({1200, 800})                                                  \
      ->Args({1920, 1080})                                                 \
      ->Unit(benchmark::kMillisecond)                                      \
      ->UseRealTime()                                                      \
      ->Iterations(8)
OV_WINDOW_ROW(demo512x512x260_8bit, false);
OV_WINDOW_ROW(confocal768x768x120_16bit, true);

}  // namespace
