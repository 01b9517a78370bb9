// The main menu's life cycle, its action table and its simple actions. The list build and the
// letters are in mainmenustatelist.cpp, thumbnails in mainmenustatethumbnails.cpp, choosing and
// opening projects in mainmenustateopen.cpp.
#include "menustates/mainmenustate/mainmenustate.h"

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "filedialog.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
constexpr const char* kMainMenuLayout = "MainMenu.xml";
constexpr const char* kMainMenuItemTemplate = "MainMenuButtonTemplate.xml";
constexpr const char* kMainMenuAlphabetTemplate = "AlphabetButtonTemplate.xml";
constexpr const char* kMainMenuFilterTemplate = "FilterCheckBoxTemplate.xml";
// The library's folder text joins the names of a folder chain with a backslash.
constexpr char kMainMenuFolderSeparator = '\\';

// A missing Core or screen saver counts as not being in exhibit mode, which leaves the settings
// and help menus reachable.
bool MainMenuExhibitMode(Core* core) {
  ScreenSaver* saver = core ? core->GetScreenSaver() : nullptr;
  return saver && saver->GetIsExhibitMode();
}
}  // namespace

// Shared by all main menu states, so it outlives each of them. Exit and the destructor both
// advance it, so a state that is exited and then deleted moves it by two. Being eight bits wide it
// wraps from 255 to 0, so values can be compared for equality but not for order.
uint8_t MainMenuState::s_menuItemGeneration = 0;

MainMenuState::MainMenuState(MenuStateMachine* machine) : MenuState(machine) {}

MainMenuState::~MainMenuState() {
  // A state deleted without its exit (the shared display's copy) still strands its pictures
  // and gives its voice state back.
  ++s_menuItemGeneration;
  *m_self = nullptr;
  // Exit clears this flag, so a state that was properly exited does not pop a second voice state
  // here.
  if (m_voiceStatePushed)
    if (Core* core = GetCore())
      if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PopState();
}

// Searches the tree loaded by Enter. Callers that need a particular widget type use dynamic_cast
// on the result, which gives null for a missing element as well as for one of another type.
GUIElement* MainMenuState::Find(const char* name) const {
  return MenuElements::Find(m_root.get(), name, kMainMenuLayout);
}

// Loads the layout and brings its switches into line with the saved settings, but does not build
// the project list. It only requests the build, which the first Update carries out once the
// templates, filter box and folder are in place.
void MainMenuState::Enter() {
  QF::TextureManager& textures = QF::TextureManager::GetInstance();
  // Cached before the first build: the list takes its placeholders from the cache.
  m_placeholders = {textures.GetTexture("defaultProjectThumbnail.pvr", true),
                    textures.GetTexture("folderClosed.pvr", true)};
  m_root = GUILoader::GetInstance().LoadDOC(kMainMenuLayout);
  if (QF::EventManager* events = GetEventManager()) {
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kEveryGroup);
    events->Subscribe<GUIHoverEvent>(this, kEveryGroup);
  }
  m_needsRebuild = true;
  // An empty string stands for the top level, so each entry starts there and not in the folder
  // last visited.
  m_currentDirectory.clear();
  m_itemTemplate = GUILoader::GetInstance().LoadDOC(kMainMenuItemTemplate);
  m_alphabetTemplate = GUILoader::GetInstance().LoadDOC(kMainMenuAlphabetTemplate);
  // These buttons belong to choosing two projects and stay hidden until ToggleTwoVolumeMode shows
  // them.
  for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    MenuElements::SetVisible(Find(name), false);
  SetUpFilterBox();
  m_sortDescending = 0;

  const bool presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
  const bool grid = ConfigManager::GetBoolVariable("useProjectGridView");
  if (auto* box = dynamic_cast<CheckBox*>(Find("ButtonIconCheckBox"))) box->SetChecked(grid);
  // The label names the view the button switches to.
  MenuElements::SetText(Find("ViewLabel"), grid ? "List view" : "Grid view");
  if (auto* box = dynamic_cast<CheckBox*>(Find("ViewPresentationsSwitchCheckBox")))
    box->SetChecked(presentations);
  // This label also names the destination: while presentations are listed it reads "Projects".
  MenuElements::SetText(Find("ProjectsPresentationsLabel"),
                        presentations ? "Projects" : "Presentations");
  if (auto* box = dynamic_cast<CheckBox*>(Find("TwoVolumeSelectionCheckbox")))
    box->SetEnabledState(!presentations);
  // Picking two volumes makes sense only for projects, so its controls are greyed while
  // presentations are listed; ToggleTwoVolumeMode refuses the action in that case too.
  if (presentations) {
    const glm::vec4 inactive = GUILoader::GetInstance().GetColorVariable("InactiveLightGray");
    MenuElements::SetColor(Find("TwoVolumeSelectionCheckbox"), inactive);
    MenuElements::SetColor(Find("ButtonSelectMultiple"), inactive);
  }
  if (Core* core = GetCore())
    if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) {
      voice->PushState(1);
      // Set only when a push really took place, so that Exit or the destructor gives back exactly
      // one voice state.
      m_voiceStatePushed = true;
    }
  FillActions();
}

// Looks the container up level by level, from the background through the sorting buttons. If a
// level or the template is missing, the existing contents are left as they are.
void MainMenuState::SetUpFilterBox() {
  GUIElement* background = Find("Background");
  GUIElement* sorting =
      background ? MenuElements::Find(background, "SortingButtons", kMainMenuLayout) : nullptr;
  GUIElement* container =
      sorting ? MenuElements::Find(sorting, "filterContainer", kMainMenuLayout) : nullptr;
  std::unique_ptr<GUIElement> filter = GUILoader::GetInstance().LoadDOC(kMainMenuFilterTemplate);
  if (!container || !filter) return;
  // Emptying the container first leaves the new filter box as its only child.
  container->DeleteChildren();
  // Must come before the move below, which leaves the local pointer null.
  if (QF::EventManager* events = GetEventManager()) filter->RegisterEvents(events, 1);
  container->AddChild(std::move(filter));
}

void MainMenuState::Exit() {
  // Advanced before the early return, so it happens whether or not a voice state was pushed.
  ++s_menuItemGeneration;
  if (!m_voiceStatePushed) return;
  // Reset before the pop, so the destructor that may follow does not pop again.
  m_voiceStatePushed = false;
  if (Core* core = GetCore())
    if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) voice->PopState();
}

// Handlers that change what is listed only set the rebuild flag, and the work is done here.
// Several changes between two updates therefore cost one rebuild, and no handler replaces the list
// while its own event is still being handled.
void MainMenuState::Update(float) {
  if (ConfigManager::GetBoolVariable("useProjectGridView")) {
    Core* core = GetCore();
    if (VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr) {
      const VirtualDisplay::Surface surface = display->GetSurface(0);
      // Converts the surface width from pixels to points: 2000 pixels at 0.5 points each give
      // 1000.
      const float width = float(surface.width) * surface.pointsPerPixel.x;
      // The last width is remembered so that the grid is rebuilt only when it changes, not on each
      // update. In list view the width is not followed, and a change made meanwhile is noticed
      // once the grid is back.
      if (width != m_gridWidth) {
        m_gridWidth = width;
        m_needsRebuild = true;
      }
    }
  }
  if (m_needsRebuild) {
    RebuildList();
    // Cleared only after the build returns, so a build that throws leaves its request standing for
    // the next update.
    m_needsRebuild = false;
  }
  // Runs after a possible rebuild, so it works on the list as it now stands.
  UpdateLetterHighlight();
}

// Maps the action names used by the layouts to handlers. Starting from an empty map means a
// repeated call leaves no stale entries.
void MainMenuState::FillActions() {
  m_actions.clear();
  // Adapts a handler that wants only the argument string to the map's type, which takes the whole
  // action. The handler is moved into the stored function because the local one is gone when
  // FillActions returns.
  auto simple = [this](const char* name, std::function<void(const std::string&)> handler) {
    m_actions[name] = [handler = std::move(handler)](const QF::BasicEvents::GUIAction& action) {
      handler(action.argument);
    };
  };
  simple("close_menu", [this](const std::string&) {
    if (Core* core = GetCore())
      if (VirtualDisplay* display = core->GetVirtualDisplay()) display->SetViewVisible(0, false);
  });
  simple("mm_config", [this](const std::string&) {
    // Exhibit mode is checked at the click, so switching it while the menu is open takes effect at
    // once.
    if (!MainMenuExhibitMode(GetCore())) m_stateMachine->PushState<ConfigMenuState>();
  });
  simple("mm_help", [this](const std::string&) {
    if (!MainMenuExhibitMode(GetCore())) m_stateMachine->PushState<HelpMenuState>();
  });
  simple("presentation_action", [this](const std::string& name) {
    Core* core = GetCore();
    if (PresentationManager* presentations = core ? core->GetPresentationManager() : nullptr)
      presentations->PlayPresentation(name, false);
  });
  simple("dense_voxel_action", [this](const std::string& name) { OnProjectItem(name); });
  simple("folder_action", [this](const std::string& name) { EnterFolder(name); });
  simple("previous_dir", [this](const std::string&) { LeaveFolder(); });
  simple("mm_refresh_scroll_items", [this](const std::string&) { m_needsRebuild = true; });
  simple("bad_dense_voxel_path", [this](const std::string& name) { RelocateProject(name); });
  simple("sort_name", [this](const std::string&) {
    // Flips between 0 and 1: 1 - 0 = 1, then 1 - 1 = 0.
    m_sortDescending = 1 - m_sortDescending;
    m_needsRebuild = true;
  });
  simple("icon_view", [this](const std::string&) { ToggleGridView(); });
  simple("projects_presentations_switch", [this](const std::string&) { TogglePresentations(); });
  simple("select_multiple", [this](const std::string&) { ToggleTwoVolumeMode(); });
  // This action and the next write both flags, so after either one exactly one of the two picks is
  // active.
  simple("first_project", [this](const std::string&) {
    m_pickFirst = true;
    m_pickSecond = false;
  });
  simple("second_project", [this](const std::string&) {
    m_pickFirst = false;
    m_pickSecond = true;
  });
  simple("confirm_selection", [this](const std::string&) { ConfirmSelection(); });
  simple("letter", [this](const std::string& key) { JumpToLetter(key); });
}

void MainMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // An unknown name is logged and dropped; find does not insert it into the map.
  const auto found = m_actions.find(action.action);
  if (found == m_actions.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/mainmenustate", 1130);
    return;
  }
  // A handler may delete this state (an opening that fails empties the menus): it runs from
  // a copy, and nothing of the state is touched after it.
  const Action handler = found->second;
  handler(action);
}

// In grid view, shows an item's label and grey overlay while the pointer is over it and hides them
// when it leaves. List view ignores hovering, so labels there are not hidden.
void MainMenuState::EventReceiver_OnEvent(const GUIHoverEvent& hover) {
  if (!ConfigManager::GetBoolVariable("useProjectGridView") || hover.argument.empty()) return;
  GUIElement* item = ItemElement(hover.argument);
  // Items without the overlay are left alone; otherwise leaving one would hide its label.
  if (!item || !item->FindElement("Gray")) return;
  MenuElements::SetVisible(item->FindElement("ButtonLabel"), hover.entered);
  MenuElements::SetVisible(item->FindElement("Gray"), hover.entered);
}

// ---- Folders --------------------------------------------------------------------------------

void MainMenuState::EnterFolder(const std::string& name) {
  // The separator goes only between names: entering "A" from the top gives "A", and entering "B"
  // from there gives "A\B". A separator in front would make LeaveFolder stop at an extra empty
  // level.
  if (m_currentDirectory.empty())
    m_currentDirectory = name;
  else
    m_currentDirectory += kMainMenuFolderSeparator + name;
  MenuElements::SetText(Find("CurrentDirLabel"), m_currentDirectory);
  m_needsRebuild = true;
}

// Undoes one EnterFolder by cutting at the last separator: "A\B\C" becomes "A\B". A single name
// such as "A" has no separator and becomes the empty top level, where a further call does nothing.
void MainMenuState::LeaveFolder() {
  if (m_currentDirectory.empty()) return;
  const size_t cut = m_currentDirectory.rfind(kMainMenuFolderSeparator);
  m_currentDirectory = cut == std::string::npos ? std::string() : m_currentDirectory.substr(0, cut);
  MenuElements::SetText(Find("CurrentDirLabel"), m_currentDirectory);
  m_needsRebuild = true;
}

// ---- Switches -------------------------------------------------------------------------------

namespace {
// Flips a setting, saves the configuration and tells whoever watches it; the new value.
bool MainMenuToggleSetting(const char* name) {
  // The new value is stored before the change is announced, so watchers that read the setting see
  // the new one.
  const bool value = !ConfigManager::GetBoolVariable(name);
  ConfigManager::m_variables.SetBoolVariable(name, value);
  ConfigManager::Changed();
  return value;
}
}  // namespace

// Uses the same label rule as Enter, so the two must be changed together.
void MainMenuState::ToggleGridView() {
  const bool grid = MainMenuToggleSetting("useProjectGridView");
  MenuElements::SetText(Find("ViewLabel"), grid ? "List view" : "Grid view");
  m_needsRebuild = true;
}

void MainMenuState::TogglePresentations() {
  const bool presentations = MainMenuToggleSetting("showPresentationsInMainMenu");
  m_needsRebuild = true;
  const GUILoader& loader = GUILoader::GetInstance();
  if (presentations) {
    // Showing presentations also ends the choice of two projects, undoing the checkbox, label and
    // buttons set by ToggleTwoVolumeMode. Switching back to projects therefore starts with single
    // selection.
    m_twoVolumeMode = false;
    if (auto* box = dynamic_cast<CheckBox*>(Find("TwoVolumeSelectionCheckbox")))
      box->SetChecked(false);
    MenuElements::SetText(Find("TwoVolumeLabel"), "Open two projects");
    const glm::vec4 inactive = loader.GetColorVariable("InactiveLightGray");
    MenuElements::SetColor(Find("TwoVolumeSelectionCheckbox"), inactive);
    MenuElements::SetColor(Find("ButtonSelectMultiple"), inactive);
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
      MenuElements::SetVisible(Find(name), false);
  } else {
    // Restores the normal colours of the two controls greyed in the other branch or by Enter.
    MenuElements::SetColor(Find("TwoVolumeSelectionCheckbox"), loader.GetColorVariable("White"));
    MenuElements::SetColor(Find("ButtonSelectMultiple"), loader.GetColorVariable("Button"));
  }
  MenuElements::SetText(Find("ProjectsPresentationsLabel"),
                        presentations ? "Projects" : "Presentations");
}

void MainMenuState::ToggleTwoVolumeMode() {
  // The setting is read here and not taken from the look of the controls, so the mode cannot be
  // turned on while presentations are listed.
  if (ConfigManager::GetBoolVariable("showPresentationsInMainMenu")) return;
  m_twoVolumeMode = !m_twoVolumeMode;
  m_needsRebuild = true;
  for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    MenuElements::SetVisible(Find(name), m_twoVolumeMode);
  if (auto* box = dynamic_cast<CheckBox*>(Find("TwoVolumeSelectionCheckbox")))
    box->SetChecked(m_twoVolumeMode);
  // The text names what the next click does, not the mode now active.
  MenuElements::SetText(Find("TwoVolumeLabel"),
                        m_twoVolumeMode ? "Open one project" : "Open two projects");
}

// ---- Relocating a moved project file ----------------------------------------------------------

void MainMenuState::RelocateProject(const std::string& name) {
  Core* core = GetCore();
  VolumeLibrary* library = core ? core->GetVolumeLibrary() : nullptr;
  if (!library || !library->HasEntry(name)) return;
  // This is a local copy: the library keeps its old entry until PutEntry, so cancelling the dialog
  // changes nothing there.
  VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
  boost::system::error_code error;
  // The overload with an error code does not throw. On failure the path is empty, and the step
  // that restores the directory is skipped.
  const boost::filesystem::path workingDir = boost::filesystem::current_path(error);
  std::string chosen;
  const bool picked = ShowProjectFileDialog(chosen);
  // The dialog may move the working directory; relative data paths depend on it.
  if (!workingDir.empty()) boost::filesystem::current_path(workingDir, error);
  // Tested only after the working directory has been put back, so a cancelled dialog restores it
  // as well.
  if (!picked) return;
  // Only the path is replaced; the entry's other fields go back to the library as they were read.
  entry.path = chosen;
  library->PutEntry(entry, "", true);
  m_needsRebuild = true;
}
