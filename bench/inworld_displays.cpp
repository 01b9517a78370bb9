// The tablet's whiteboard in a session: one `Tablet::Update` on the whiteboard tab while the
// world state holds 2,000 shared strokes already on the canvas and one new one, against the same
// step when the list holds only the new stroke. The long list must not be redrawn every frame
// (target ours <= 1.5x). Run under xvfb-run.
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
  core.GetMultiplayerClient()->Connect(ServerInfo{}, "");
  StateSync::WorldState& world = *core.GetWorldState();

  std::vector<WhiteboardStroke> earlier;
  for (int i = 0; i < 2000; ++i) earlier.push_back(Stroke(i));
  std::vector<WhiteboardStroke> longList = earlier, shortList, none;
  longList.push_back(Stroke(0));
  int next = 2000;
  bool forOurs = false;
  // Untimed: the canvas holds what the list held before the new stroke arrived; then the new
  // stroke arrives (with the long list or alone).
  const auto prepare = [&] {
    const WhiteboardStroke fresh = Stroke(next++);
    world.WriteSection(kStrokeSection, forOurs ? earlier : none);
    tablet.Update(0.011f);
    longList.back() = fresh;
    shortList.assign(1, fresh);
    world.WriteSection(kStrokeSection, forOurs ? longList : shortList);
    forOurs = !forOurs;
  };
  OvBench::CompareWithPeerPrepared(
      state, prepare, [&] { tablet.Update(0.011f); }, [&] { tablet.Update(0.011f); });
}
BENCHMARK(BM_SharedWhiteboardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
