// The tablet's whiteboard in a session: one `Tablet::Update` on the whiteboard tab while the
// world state holds 2,000 shared strokes already on the canvas (and the one of each earlier
// round, "strokes" at the end) and one new one, against the same step when the list holds only
// the new stroke. The long list must not be redrawn every frame (target ours <= 1.5x). Run
// under xvfb-run.
#include <benchmark/benchmark.h>

#include <vector>

#include "benchgl.h"
#include "benchutil.h"
#include "core.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "statesync/worldstate.h"
#include "support/tempdir.h"
#include "virtualdisplay/tablet.h"

namespace {

// The world state's section of shared strokes.
constexpr int kStrokeSection = 13;

WhiteboardStroke Stroke(int i) {
  WhiteboardStroke stroke;
  stroke.point1 = {(i * 37) % Tablet::kCanvasWidth, (i * 11) % Tablet::kCanvasHeight};
  stroke.point2 = {(i * 37 + 9) % Tablet::kCanvasWidth, (i * 11 + 5) % Tablet::kCanvasHeight};
  stroke.color = {20 * (i % 12), 80, 200, 255};
  stroke.radius = 1.0f;
  return stroke;
}

void BM_SharedWhiteboardFrame(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  OvTest::AddShippedResources();
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  Core core(glm::ivec2(72, 72), true);
  Tablet& tablet = *core.GetTablet();
  tablet.ResetTabs();
  tablet.EnableTab("Whiteboard");
  if (!tablet.HasWhiteboard()) {
    state.SkipWithError("no whiteboard on this context");
    return;
  }
  // The step with the short list runs on a second tablet, so that each keeps the canvas its
  // own list drew.
  Tablet alone(&core);
  alone.Init(glm::ivec2(780, 520), glm::ivec2(72, 72));
  alone.ResetTabs();
  alone.EnableTab("Whiteboard");
  core.GetMultiplayerClient()->Connect(ServerInfo{}, "");
  StateSync::WorldState& world = *core.GetWorldState();

  // Untimed: a new stroke arrives, after the 2,000 (and those of earlier rounds) already on
  // the canvas, or alone.
  std::vector<WhiteboardStroke> longList, shortList(1);
  for (int i = 0; i < 2000; ++i) longList.push_back(Stroke(i));
  int next = 2000;
  bool forOurs = false;
  const auto prepare = [&] {
    if (forOurs) {
      longList.push_back(Stroke(next++));
      world.WriteSection(kStrokeSection, longList);
    } else {
      shortList[0] = Stroke(next++);
      world.WriteSection(kStrokeSection, shortList);
    }
    forOurs = !forOurs;
  };
  OvBench::CompareWithPeerPrepared(
      state, prepare, [&] { tablet.Update(0.011f); }, [&] { alone.Update(0.011f); });
  state.counters["strokes"] = double(longList.size());
}
BENCHMARK(BM_SharedWhiteboardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
