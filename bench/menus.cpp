// The menu manager's frame against the panels' own work: `MenuStateMachine::Update` plus
// `PreDrawGUI` with every panel loaded and shown (but the podium, which hides itself without
// a narration), 22 tools in the tool list and the help menu on top, against the same roots'
// Layout and Draw calls alone (the refreshes and the restyling must cost little beside the
// layout: target ours <= 1.3x), with the heap allocations each warm frame makes
// ("allocs_per_frame", target 0). Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "benchgl.h"
#include "benchutil.h"
#include "core.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/newhook.h"
#include "support/tempdir.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
void CountAllocation(size_t) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
}

std::string ToolList() {
  std::string xml = "<tools>\n";
  for (int i = 0; i < 22; ++i) {
    const std::string name = i == 0   ? "None"
                             : i == 1 ? "transformTool"
                             : i == 2 ? "CutplaneTool"
                                      : "Tool" + std::to_string(i);
    xml += "<tool name=\"" + name + "\" displayName=\"Tool " + std::to_string(i) + "\" order=\"" +
           std::to_string(i) + "\"><component class=\"DefaultToolDevices\"/></tool>\n";
  }
  return xml + "</tools>\n";
}

void BM_MenuFrame(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) {
    state.SkipWithError("no OpenGL context (run under xvfb-run)");
    return;
  }
  OvTest::AddShippedResources();
  OvTest::TempDir dir;
  OvTest::WriteFile(dir.Path() / "BenchTools.xml", ToolList());
  QF::FileSystem::AddResourcesSearchPath(dir.Path().string());
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  Core core(glm::ivec2(72, 72), true);
  auto toolchain = std::make_shared<Toolchain>(&core);
  toolchain->Init();
  toolchain->GetToolFactory().LoadTools(toolchain, "BenchTools.xml");
  MenuStateMachine& menus = *core.GetMenuStateMachine();
  menus.PushState<EmptyMenuState>();
  menus.Init(toolchain);
  auto vr = std::make_shared<OvTest::FakeVR>();
  core.GetVRSelector()->SetVR(vr);
  vr->Left();
  vr->Right();
  vr->DispatchEvents(*toolchain);
  menus.PushState<HelpMenuState>();
  menus.SetAreMenusOpen(true);
  VirtualDisplay& display = *core.GetVirtualDisplay();
  for (int view = 0; view <= 8; ++view) display.SetViewVisible(view, true);

  // The roots the frame lays out and draws, by view.
  const std::pair<int, GUIElement*> roots[] = {
      {0, menus.GetCurrentState()->GetRoot()},
      {1, menus.GetPanel(MenuStateMachine::kNavigationBar)},
      {2, menus.GetPanel(MenuStateMachine::kToolbarRight)},
      {3, menus.GetPanel(MenuStateMachine::kToolbarLeft)},
      {4, menus.GetPanel(MenuStateMachine::kToolmenuRight)},
      {5, menus.GetPanel(MenuStateMachine::kToolmenuLeft)},
      {6, menus.GetPanel(MenuStateMachine::kViewerPodium)},
      {7, menus.GetPanel(MenuStateMachine::kPrompt)},
      {8, menus.GetPanel(MenuStateMachine::kToolList)}};
  // The same views the frame shows: without a narration its podium refresh hides view 6.
  const auto layoutAndDraw = [&] {
    for (const auto& [view, root] : roots) {
      if (!display.IsViewVisible(view)) continue;
      const VirtualDisplay::Surface surface = display.GetSurface(view);
      GUIScreenInfo screen;
      screen.aspect = surface.aspect;
      screen.widthPixels = surface.width;
      screen.heightPixels = surface.height;
      screen.pointsPerPixel = surface.pointsPerPixel;
      root->Layout(screen, 0.011f, true);
      display.Bind(view);
      root->Draw(display.GetProjectionMatrix(view), true);
      TextEngine::GetInstance().Render();
      display.UnBind();
    }
  };
  for (int i = 0; i < 4; ++i) {
    menus.Update(0.011f);
    menus.PreDrawGUI();
  }
  uint64_t allocations = 0;
  {
    OvTest::ScopedNewHook hook(CountAllocation);
    OvBench::CompareWithPeer(
        state,
        [&] {
          const uint64_t before = g_allocations.load();
          menus.Update(0.011f);
          menus.PreDrawGUI();
          allocations += g_allocations.load() - before;
        },
        layoutAndDraw);
  }
  state.counters["allocs_per_frame"] =
      state.iterations() ? double(allocations) / double(state.iterations() + OvBench::kWarmRounds)
                         : 0.0;
  menus.PopAllStates();
  menus.SetToolchain(nullptr);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
