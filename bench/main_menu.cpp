// The main menu's list build against its unavoidable part: `MainMenuState::RebuildList` of
// 2,000 projects in list view (candidates, filters, sort, one template clone, material and
// placeholder per item, the letter index and bar) against 2,000 `GUIElement::Clone`s of the
// same template plus sorting the 2,000 names (target ours <= 2x). The build decodes no
// picture: the placeholders come from the texture cache and thumbnails load off the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/tempdir.h"

namespace {

constexpr int kProjects = 2000;

void BM_MainMenuRebuild(benchmark::State& state) {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  OvTest::AddShippedResources();
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  ConfigManager::m_variables.SetBoolVariable("showPresentationsInMainMenu", false);
  ConfigManager::m_variables.SetBoolVariable("useProjectGridView", false);
  Core core(glm::ivec2(72, 72), true);
  VolumeLibrary& library = *core.GetVolumeLibrary();
  std::vector<std::string> names;
  for (int i = 0; i < kProjects; ++i) {
    VolumeLibrary::LibraryEntry entry;
    // Names in no particular order, with every first letter.
    entry.name = std::string(1, char('A' + (i * 7) % 26)) + "project " +
                 std::to_string(i * 7919 % kProjects);
    entry.path = (home.Path() / (std::to_string(i) + ".ovg")).string();
    OvTest::WriteFile(entry.path, "");
    library.PutEntry(entry, "", false);
    names.push_back(entry.name);
  }
  MenuStateMachine& menus = *core.GetMenuStateMachine();
  std::ostringstream quiet;
  std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
  menus.PushState<EmptyMenuState>();
  auto* menu = menus.PushState<MainMenuState>();
  const std::unique_ptr<GUIElement> item =
      GUILoader::GetInstance().LoadDOC("MainMenuButtonTemplate.xml");
  std::vector<std::unique_ptr<GUIElement>> clones;
  clones.reserve(kProjects);
  OvBench::CompareWithPeer(
      state,
      [&] {
        menu->RebuildList();
        quiet.str("");
      },
      [&] {
        clones.clear();
        for (int i = 0; i < kProjects; ++i) clones.push_back(item->Clone());
        std::vector<std::string> sorted = names;
        std::stable_sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
      });
  menus.PopAllStates();
  std::cout.rdbuf(saved);
}
BENCHMARK(BM_MainMenuRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
