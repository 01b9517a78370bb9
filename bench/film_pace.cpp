// Films at the window's pace: `orvanta video` of three key frames of the demo volume (547
// frames, 18.2 s at 30 a second) at 640 x 360 and 1920 x 1080, against the window's own
// moving frame at the same size (bench/windowframe.h, as bench_window_frame times it: the
// whole engine as `orvanta view` runs it on the same project, the camera turned by mouse
// look). Goal: ratio = film time / (frames x window's moving frame) <= 1.5. Beside it the
// moving frame of the film's own scene: the engine's off-screen draw (the room and the volume,
// as the film draws them) from places one after the other along the key frames' path, ended
// by glFinish, with every block they want on the card. The film's time includes the engine's
// start (a few seconds), its settling for blocks, read-back and encoding.
//
// Counters: film_s, frames, film_ms (a frame's share of the film), window_ms, ratio,
// offscreen_ms, offscreen_ratio (the film against the off-screen moving frame) and load (the
// machine's load average over a minute when the row started). Run under xvfb-run with a
// screen of at least 1920 x 1080; the project and its key frames are made once per program
// (the demo command, then the key frames recorded by an engine started in the program, as
// the key-frame tool records them); the off-screen frames of both sizes are timed after the
// first film, and then the window's engine is started and its frames of both sizes timed in
// one opening of the project, once per program: run the program five times for five
// independent figures.
#include "platform/gl/glloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "benchgl.h"
#include "benchutil.h"
#include "core.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "ovapplication.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/enginerun.h"
#include "support/hostrun.h"
#include "support/tempdir.h"
// Last: it brings Xlib's macros.
#include "windowframe.h"

namespace {

constexpr int kFilmFrames = 547;  // 0 to 18,200 ms at 30 frames a second, both ends filmed
constexpr int kMovingFrames = 24;
const glm::vec3 kVolumeCentre(0.0f, 0.25f, 1.4f);

struct Engine {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  std::unique_ptr<OvTest::EngineWorkingDir> folder;
  ovApplication app;
  std::string project;  // the demo's .ovg, with three key frames
  // The hidden window's OpenGL context, which this engine's objects live in (the window's
  // engine has a context of its own: each engine draws with its own current).
  GLFWwindow* context = nullptr;
};

VoxelProject* OpenProject(Engine& engine) {
  Core* core = engine.app.GetCore();
  auto* project = new VoxelProject(core, false);
  core->SetProject(project);
  project->SetIsCurrent(true);
  project->Init();
  project->OpenProjectFile(engine.project.c_str(), false, true);
  return project;
}

// The key frames: where the viewer stands, looking at the volume's centre, and when.
const struct {
  glm::vec3 eye;
  int ms;
} kKeys[] = {{{0.0f, -1.75f, 1.4f}, 0}, {{1.4f, -0.8f, 1.4f}, 9000}, {{0.3f, -0.9f, 1.6f}, 18200}};

// Puts the viewer at `eye`, looking at the volume's centre.
void SetView(Engine& engine, const glm::vec3& eye) {
  Core* core = engine.app.GetCore();
  const glm::vec3 look = kVolumeCentre - eye;
  core->GetVRWorldTransform()->SetPosition(eye);
  core->GetCamera()->SetPosition(eye);
  core->GetCamera()->SetViewDirection(look);
  core->GetVRWorldTransform()->SetRotationAngle(std::atan2(look.y, look.x) -
                                                glm::half_pi<float>());
}

// Walks the viewer to `eye` as a person does, with a few frames drawn there.
void ViewFrom(Engine& engine, const glm::vec3& eye, int frames) {
  SetView(engine, eye);
  for (int i = 0; i < frames; ++i) {
    engine.app.Update(0.05f);
    engine.app.DrawAll();
  }
}

// The engine of the program, started once, with the demo project and its key frames.
Engine* StartedEngine(std::string& error) {
  static Engine* engine = nullptr;
  static std::string failure;
  if (engine || !failure.empty()) {
    error = failure;
    return engine;
  }
  if (!OvBench::HiddenGLContext()) {
    error = failure = "no OpenGL context (run under xvfb-run)";
    return nullptr;
  }
  auto* started = new Engine();
  started->context = glfwGetCurrentContext();
  OvTest::UseTemporaryHome(started->env, started->home.Path());
  started->folder = std::make_unique<OvTest::EngineWorkingDir>();
  const OvTest::HostRun demo = OvTest::RunHost("demo");
  std::istringstream lines(demo.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("project: ", 0) == 0) started->project = line.substr(9);
  if (demo.status != 0 || started->project.empty()) {
    error = failure = "orvanta demo failed: " + demo.err;
    return nullptr;
  }
  ovApplication& app = started->app;
  app.SetHasGlfw(true);
  app.SetDPI(72, 72);
  app.SetupFileSystem();
  if (app.Init() != 0) {
    error = failure = "the engine did not start";
    return nullptr;
  }
  app.SetScreenViewportSize(QF::ScreenBufferSizes{64, 64, 64, 64});
  OpenProject(*started);
  Core* core = app.GetCore();
  core->GetCamera()->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  std::shared_ptr<ITrack> track = core->GetKeyFrameManager()->GetKeyFrameTrack(1);
  for (const auto& key : kKeys) {
    ViewFrom(*started, key.eye, 3);
    track->AddKeyFrame(key.ms, 0, true);
  }
  // Written into the project's database; only one process at a time may hold it.
  core->CloseProjects();
  engine = started;
  return engine;
}

// The moving frame of the film's scene at `size`: the viewer at kMovingFrames places along
// the key frames' path (their eyes joined by straight lines, looking at the volume), each
// drawn once its blocks are on the card, then drawn again one place after the other and
// timed.
double MovingFrameMs(Engine& engine, glm::ivec2 size) {
  glfwMakeContextCurrent(engine.context);
  ovApplication& app = engine.app;
  VoxelProject* project = OpenProject(engine);
  const auto viewAt = [&](int i) {
    const float t = 2.0f * float(i) / float(kMovingFrames - 1);
    const int leg = std::min(int(t), 1);
    SetView(engine, glm::mix(kKeys[leg].eye, kKeys[leg + 1].eye, t - float(leg)));
    app.Update(1.0f / 30.0f);
    app.OffScreenDraw(size, 75.0f);
  };
  for (int i = 0; i < kMovingFrames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    int settled = 0;
    while (settled < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      viewAt(i);
      app.Update(0.0f);
      settled = project->GetOctree()->IsViewLoaded() ? settled + 1 : 0;
    }
  }
  glFinish();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMovingFrames; ++i) {
    viewAt(i);
    glFinish();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
      kMovingFrames;
  app.GetCore()->CloseProjects();
  return ms;
}

// The off-screen moving frame at `size`, timed for both rows' sizes before the window's
// engine starts: once it has run in the process, this engine's frames are no longer the
// ones a film draws (they came out four to nine times faster).
double OffScreenFrameMs(Engine& engine, glm::ivec2 size) {
  static std::vector<std::pair<glm::ivec2, double>> timed;
  if (timed.empty())
    for (const glm::ivec2& row : {glm::ivec2(640, 360), glm::ivec2(1920, 1080)})
      timed.emplace_back(row, MovingFrameMs(engine, row));
  for (const auto& [at, ms] : timed)
    if (at == size) return ms;
  return MovingFrameMs(engine, size);
}

// The window's engine of the program, started once (after the key frames were recorded),
// in the same home; null with `error` when it did not start.
ExecutionDriver* WindowEngine(std::string& error) {
  static ExecutionDriver* driver = nullptr;
  static GLFWwindow* context = nullptr;
  if (driver) glfwMakeContextCurrent(context);
  static std::string failure;
  if (driver || !failure.empty()) {
    error = failure;
    return driver;
  }
  OvTest::AddShippedResources();
  static OvTest::EngineWorkingDir folder;
  auto* started = new ExecutionDriver();
  if (started->Initialize(false) != 0 || !started->GetApp()->GetHasGlfw()) {
    error = failure = "the window's engine did not start";
    return nullptr;
  }
  context = glfwGetCurrentContext();
  started->BringForeground();
  driver = started;
  return driver;
}

// The window's moving frame at `size` on the film's project, as bench_window_frame times it:
// both rows' sizes in one opening of the project, the window resized between them, on the
// first call. Opened again, the same project's window frames came out two to three times
// faster with every opening, so they are timed once. The project is closed afterwards (one
// engine at a time holds its database).
struct WindowFigures {
  double frameMs = -1.0;
  std::string error;
};

WindowFigures TimeWindow(Engine& engine, glm::ivec2 size) {
  static std::vector<std::pair<glm::ivec2, WindowFigures>> timed;
  if (timed.empty()) {
    std::string error;
    ExecutionDriver* driver = WindowEngine(error);
    VoxelProject* project = driver ? OvBench::OpenInWindow(*driver, engine.project) : nullptr;
    for (const glm::ivec2& row : {glm::ivec2(640, 360), glm::ivec2(1920, 1080)}) {
      WindowFigures figures;
      if (!driver)
        figures.error = error;
      else if (!project)
        figures.error = "the project did not open in the window";
      else if (!OvBench::ResizeWindow(*driver, row))
        figures.error = "the window did not take the size";
      if (figures.error.empty()) {
        OvBench::SettleWindow(*driver, *project->GetOctree());
        // As bench_window_frame: its warm frames and rounds, then its eight timed frames.
        figures.frameMs = OvBench::MovingWindowFrameMs(*driver, 3 + OvBench::kWarmRounds, 8);
      }
      timed.emplace_back(row, figures);
    }
    if (project) {
      Core* core = driver->GetApp()->GetCore();
      core->CloseProjects();
      OvTest::RunFramesUntil(*driver, [&] { return core->GetCurrentProject() == nullptr; }, 30);
    }
  }
  for (const auto& [at, figures] : timed)
    if (at == size) return figures;
  WindowFigures missing;
  missing.error = "no window figure at this size";
  return missing;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1.0;
  in >> load;
  return load;
}

void BM_FilmPace(benchmark::State& state) {
  const double load = LoadAverage();
  std::string error;
  Engine* engine = StartedEngine(error);
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  const glm::ivec2 size(int(state.range(0)), int(state.range(1)));
  const std::string out = (engine->home.Path() / "film.mp4").string();
  const std::string sizeArgument = std::to_string(size.x) + "x" + std::to_string(size.y);
  double filmSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const OvTest::HostRun film = OvTest::RunHost("video " + OvTest::ShellQuote(engine->project) +
                                                 " " + OvTest::ShellQuote(out) + " --size " +
                                                 sizeArgument);
    filmSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (film.status != 0) {
      state.SkipWithError(("orvanta video failed: " + film.err).c_str());
      return;
    }
  }
  const double moving = OffScreenFrameMs(*engine, size);
  const WindowFigures window = TimeWindow(*engine, size);
  state.counters["load"] = load;
  state.counters["film_s"] = filmSeconds;
  state.counters["frames"] = kFilmFrames;
  state.counters["film_ms"] = filmSeconds * 1000.0 / kFilmFrames;
  state.counters["offscreen_ms"] = moving;
  state.counters["offscreen_ratio"] = filmSeconds * 1000.0 / (kFilmFrames * moving);
  if (window.frameMs <= 0.0) {
    state.SkipWithError(window.error.c_str());
    return;
  }
  state.counters["window_ms"] = window.frameMs;
  state.counters["ratio"] = filmSeconds * 1000.0 / (kFilmFrames * window.frameMs);
}
BENCHMARK(BM_FilmPace)
    ->Args({640, 360})
    ->Args({1920, 1080})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
