// The main menu without a window: entering and leaving, its actions, the list of folders,
// projects and presentations (filtering, sorting, list and grid layout), the letter index and
// bar, hovering, the thumbnails' generation check, and choosing one or two projects.
#include "menustates/mainmenustate/mainmenustate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/filechooser.h"
#include "presentations/cardmanager.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/presentationfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Stacks the empty base and the main menu in a core without a window. Most actions change labels
// and flags at once but leave the items alone until the next frame, so a test usually sends an
// action, calls Frame and then reads the items. Element, List and Item search the menu in m_menu
// on each call and so keep up with rebuilds.
class MainMenuTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    // Entering the menu reads these settings, so they have to be in place before the push below.
    ConfigManager::m_variables.SetBoolVariable("showPresentationsInMainMenu", false);
    ConfigManager::m_variables.SetBoolVariable("useProjectGridView", false);
    ConfigManager::m_variables.SetStringVariable("exhibitModeKeywords", "");
    // Loads the prompt's panel among others; the tests that are asked about saving read its
    // labels.
    Menus().LoadToolLayouts(&Events());
    Quiet([&] {
      Menus().PushState<EmptyMenuState>();
      m_menu = Menus().PushState<MainMenuState>();
    });
  }
  void TearDown() override {
    // The callbacks set by tests capture locals that are gone by now, so they are removed before
    // the base fixture tears the core down.
    ConfigManager::SetVariableChangedCallback(nullptr);
    Platform::SetFileChooser(nullptr);
    MenuCoreTest::TearDown();
  }
  // Returns what f printed. gtest allows one stdout capture at a time, and Frame uses this
  // function too, so Frame must not be called inside Quiet.
  template <typename F>
  std::string Quiet(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  // One frame of the menus; what it printed.
  std::string Frame() {
    return Quiet([&] { Menus().Update(0.016f); });
  }
  VolumeLibrary& Library() { return *TheCore().GetVolumeLibrary(); }
  // A library entry; its project file exists unless `exists` is false.
  void AddProject(const std::string& name, const std::string& folder = "",
                  const std::string& notes = "", bool exists = true, bool sparse = false,
                  const std::string& thumbnail = "") {
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = (Home() / "projects" / (name + ".ovg")).string();
    // The content does not matter to the list, which looks only at whether the file exists.
    if (exists) OvTest::WriteFile(entry.path, "project");
    // This is the folder within the menu, not on disk. Nested folders are joined with a backslash,
    // as in "a\b".
    entry.displayPath = folder;
    entry.notes = notes;
    entry.type = sparse ? VolumeLibrary::LibraryEntry::SPARSE : VolumeLibrary::LibraryEntry::DENSE;
    entry.thumbnail = thumbnail;
    Library().PutEntry(entry, "", false);
  }
  GUIElement* Element(const std::string& name) { return m_menu->GetRoot()->FindElement(name); }
  std::string Text(const std::string& name) {
    auto* label = dynamic_cast<Label*>(Element(name));
    // A label that is not there yields a text naming it, so the comparison fails with a clear
    // message instead of a null access.
    return label ? label->GetText() : "<missing " + name + ">";
  }
  ScrollWindow* List() { return dynamic_cast<ScrollWindow*>(Element("ScrollList")); }
  // The item buttons in list order.
  std::vector<Button*> Items() {
    std::vector<Button*> items;
    // Each child of the list is a row whose first child is the button. A failed cast stays in the
    // vector as null, so the positions still match the rows.
    for (const auto& child : List()->GetChildren())
      items.push_back(dynamic_cast<Button*>(child->GetChild(0)));
    return items;
  }
  Names ItemNames() {
    Names names;
    for (Button* button : Items()) names.push_back(button ? button->GetName() : "<not a button>");
    return names;
  }
  // The returned pointer belongs to the list as it is now; look the item up again after a rebuild.
  Button* Item(const std::string& name) {
    for (Button* button : Items())
      if (button && button->GetName() == name) return button;
    return nullptr;
  }
  // Gives the first constraint of that kind. The fallback lies far outside the layouts used here,
  // so a constraint that is not there fails the comparison.
  float Constraint(GUIElement* e, int kind) {
    for (const LayoutConstraint& c : e->GetLayoutConstraints())
      if (c.kind == kind) return c.value;
    return -1.0e9f;
  }
  void Hover(const std::string& name, bool entered) {
    Events().Emit(GUIHoverEvent{name, 0, entered}, 1);
  }
  std::string PromptText(const std::string& name) {
    // The prompt's panel belongs to the state machine and not to the menu, so Element would not
    // find it.
    auto* label =
        dynamic_cast<Label*>(Menus().GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : "";
  }

  // A colour variable as a proxy stores it.
  static glm::vec4 Colour(const char* name) {
    // Sending the variable through a proxy applies whatever the proxy does when it stores a
    // colour, so the result can be compared exactly with an element's colour.
    QF::RenderProxy proxy;
    proxy.SetColor(GUILoader::GetInstance().GetColorVariable(name));
    return proxy.GetColor();
  }

  MainMenuState* m_menu = nullptr;
};

}  // namespace

// ---- Entering and leaving -----------------------------------------------------------------------

TEST_F(MainMenuTest, EnterSetsTheSwitchesFromTheSettings) {
  struct Case {
    bool grid, presentations;
    const char* viewLabel;
    const char* switchLabel;
  } cases[] = {{false, false, "Grid view", "Presentations"},
               {true, false, "List view", "Presentations"},
               {false, true, "Grid view", "Projects"}};
  const glm::vec4 inactive = Colour("InactiveLightGray");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewLabel + std::string(" ") + c.switchLabel);
    ConfigManager::m_variables.SetBoolVariable("useProjectGridView", c.grid);
    ConfigManager::m_variables.SetBoolVariable("showPresentationsInMainMenu", c.presentations);
    // Pushes a further menu on top for each case, since the settings are read on entering. m_menu
    // must follow, or Element would look in the menu beneath.
    Quiet([&] { m_menu = Menus().PushState<MainMenuState>(); });
    EXPECT_EQ(Text("ViewLabel"), c.viewLabel);
    EXPECT_EQ(Text("ProjectsPresentationsLabel"), c.switchLabel);
    EXPECT_EQ(dynamic_cast<CheckBox*>(Element("ButtonIconCheckBox"))->IsChecked(), c.grid);
    EXPECT_EQ(dynamic_cast<CheckBox*>(Element("ViewPresentationsSwitchCheckBox"))->IsChecked(),
              c.presentations);
    auto* two = dynamic_cast<CheckBox*>(Element("TwoVolumeSelectionCheckbox"));
    // Opening two projects makes no sense over presentations, so the box is disabled and both it
    // and its button are greyed exactly when presentations are shown.
    EXPECT_EQ(two->m_enabled, !c.presentations);
    EXPECT_EQ(two->GetRenderProxy().GetColor() == inactive, c.presentations);
    EXPECT_EQ(Element("ButtonSelectMultiple")->GetRenderProxy().GetColor() == inactive,
              c.presentations);
    for (const char* hidden : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
      EXPECT_FALSE(Element(hidden)->m_visible) << hidden;
    // Entering only marks the list as due; the first frame builds it.
    EXPECT_TRUE(m_menu->GetNeedsRebuild());
    EXPECT_TRUE(m_menu->HasMenuPanel());
    EXPECT_FALSE(m_menu->DrawsInScene());
  }
  // The filter box sits in its container.
  GUIElement* container = Element("filterContainer");
  // Exactly one child means the filter box was put in once and not added again.
  ASSERT_EQ(container->GetChildCount(), 1u);
  EXPECT_NE(container->FindElement("FilterCheckBox"), nullptr);
}

TEST_F(MainMenuTest, ExitRaisesTheGenerationAndPopsTheVoiceState) {
  const auto& voice = TheCore().GetVoiceCommandManager()->GetStates();
  EXPECT_EQ(voice.back(), 1);
  const size_t depth = voice.size();
  const uint8_t before = MainMenuState::GetMenuItemGeneration();
  Quiet([&] { Menus().PopState(); });
  // The generation is a byte, while before + 1 is computed as int. The cast makes the expected
  // value wrap as well: 255 becomes 256 and then 0.
  EXPECT_EQ(MainMenuState::GetMenuItemGeneration(), uint8_t(before + 1));
  EXPECT_EQ(TheCore().GetVoiceCommandManager()->GetStates().size(), depth - 1);
  // A popped menu hears nothing more, although it is deleted only by the next update.
  AddProject("alpha");
  // No frame may run between the pop and the check below, because the next update deletes the menu
  // that m_menu still points to.
  Send("sort_name", 1);
  EXPECT_EQ(m_menu->GetSortDescending(), 0);
}

// ---- Actions ------------------------------------------------------------------------------------

TEST_F(MainMenuTest, FoldersAreEnteredAndLeft) {
  // Folders are registered by their full path, so "a\b" is the folder b inside a, and the list
  // shows just its last part.
  Library().AddFolder("a", false, false);
  Library().AddFolder("a\\b", false, false);
  AddProject("top");
  AddProject("inner", "a");
  AddProject("deep", "a\\b");
  Frame();
  EXPECT_EQ(ItemNames(), Names({"a", "top"}));
  EXPECT_FALSE(Element("BackButton")->m_visible);

  // At the top, going up changes nothing and rebuilds nothing.
  Send("previous_dir", 1);
  // The frame above cleared the mark, so a true value here could only come from this action.
  EXPECT_FALSE(m_menu->GetNeedsRebuild());

  Send("folder_action", 1, "a");
  // The label follows the action at once, while the items change with the next frame.
  EXPECT_EQ(Text("CurrentDirLabel"), "a");
  Frame();
  EXPECT_EQ(ItemNames(), Names({"b", "inner"}));
  EXPECT_TRUE(Element("BackButton")->m_visible);
  // The argument is the bare folder name, which is added to the current directory: "a" and "b"
  // give "a\b".
  Send("folder_action", 1, "b");
  Frame();
  EXPECT_EQ(ItemNames(), Names({"deep"}));
  EXPECT_EQ(m_menu->GetCurrentDirectory(), "a\\b");

  // Two steps without a frame between them must work from the stored directory, from "a\b" to "a"
  // and on to the top.
  Send("previous_dir", 1);
  Send("previous_dir", 1);
  EXPECT_EQ(m_menu->GetCurrentDirectory(), "");
  EXPECT_EQ(Text("CurrentDirLabel"), "");
  Frame();
  EXPECT_EQ(ItemNames(), Names({"a", "top"}));
}

TEST_F(MainMenuTest, ViewSwitchSavesEachPressAndRestoresTheSetting) {
  int saves = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++saves; });
  // Builds the list and so clears the mark set on entering; the later check then shows that the
  // press asked for a rebuild.
  Frame();
  Send("icon_view", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useProjectGridView"));
  EXPECT_EQ(Text("ViewLabel"), "List view");
  EXPECT_TRUE(m_menu->GetNeedsRebuild());
  Send("icon_view", 1);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useProjectGridView"));
  EXPECT_EQ(Text("ViewLabel"), "Grid view");
  // Two presses return the setting to its first value, yet each press is saved.
  EXPECT_EQ(saves, 2);
}

TEST_F(MainMenuTest, PresentationsTurnTwoProjectModeOffButKeepTheNames) {
  AddProject("one");
  AddProject("two");
  Frame();
  Send("select_multiple", 1);
  EXPECT_TRUE(m_menu->GetTwoVolumeMode());
  EXPECT_EQ(Text("TwoVolumeLabel"), "Open one project");
  for (const char* shown : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    EXPECT_TRUE(Element(shown)->m_visible) << shown;
  Frame();
  // Fills both slots, so there are names to keep when the mode is turned off below.
  Send("dense_voxel_action", 1, "one");
  Send("dense_voxel_action", 1, "two");

  Send("projects_presentations_switch", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("showPresentationsInMainMenu"));
  EXPECT_FALSE(m_menu->GetTwoVolumeMode());
  EXPECT_EQ(Text("ProjectsPresentationsLabel"), "Projects");
  EXPECT_EQ(Text("TwoVolumeLabel"), "Open two projects");
  EXPECT_FALSE(dynamic_cast<CheckBox*>(Element("TwoVolumeSelectionCheckbox"))->IsChecked());
  for (const char* hidden : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
    EXPECT_FALSE(Element(hidden)->m_visible) << hidden;
  // Leaving the mode hides the slots but does not forget the choice.
  EXPECT_EQ(m_menu->GetFirstProject(), "one");
  EXPECT_EQ(m_menu->GetSecondProject(), "two");
  // Two-project mode cannot be switched on over the presentations.
  Send("select_multiple", 1);
  EXPECT_FALSE(m_menu->GetTwoVolumeMode());

  Send("projects_presentations_switch", 1);
  EXPECT_EQ(Text("ProjectsPresentationsLabel"), "Presentations");
  // Going back to projects must also undo the grey the controls had over the presentations.
  EXPECT_EQ(Element("ButtonSelectMultiple")->GetRenderProxy().GetColor(), Colour("Button"));
  EXPECT_EQ(Element("TwoVolumeSelectionCheckbox")->GetRenderProxy().GetColor(), Colour("White"));
}

TEST_F(MainMenuTest, SmallActions) {
  Frame();
  // Closing hides the menu's view and keeps the state.
  Display().SetViewVisible(0, true);
  Send("close_menu", 1);
  EXPECT_FALSE(Display().IsViewVisible(0));
  EXPECT_EQ(Menus().GetCurrentState(), m_menu);

  // Settings and help are locked in exhibit mode.
  ScreenSaver& saver = *TheCore().GetScreenSaver();
  // Exhibit mode has to leave both actions without effect, so the stack stays at the base and the
  // main menu.
  saver.SetIsExhibitMode(true);
  Send("mm_config", 1);
  Send("mm_help", 1);
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1}));
  saver.SetIsExhibitMode(false);
  // Help appears as type 6 and settings as type 2. Each is popped again, so that the next action
  // starts from the main menu.
  Quiet([&] { Send("mm_help", 1); });
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1, 6}));
  Quiet([&] { Menus().PopState(); });
  Quiet([&] { Send("mm_config", 1); });
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1, 2}));
  Quiet([&] { Menus().PopState(); });

  // A presentation item plays the library presentation of that name.
  ASSERT_FALSE(TheCore()
                   .GetPresentationLibrary()
                   ->CreatePresentationFile(
                       "Tour", "Ann", "", 0, {}, {}, {PresentationFile::NarrationItem},
                       {OvTest::TestNarration("tour", 4, OvTest::NarrationFrames().Frame(4.0))},
                       {})
                   .empty());
  PresentationManager& presentations = *TheCore().GetPresentationManager();
  Send("presentation_action", 1, "Tour");
  EXPECT_EQ(presentations.GetState(), PresentationManager::Playing);
  EXPECT_EQ(presentations.GetCurrentPresentationFilePath(), "presentation/Tour.ovp");
  EXPECT_EQ(TheCore().GetNarrationPlayer()->GetPlayingNarrationName(), "tour");
  // Playback is stopped before the remaining steps, so that nothing plays on into the teardown.
  TheCore().GetNarrationPlayer()->StopPlaying();
  presentations.StopPlaying();
  // The two marks exclude each other: choosing one slot as the next target takes the mark from the
  // other.
  Send("first_project", 1);
  EXPECT_TRUE(m_menu->GetPickFirst());
  EXPECT_FALSE(m_menu->GetPickSecond());
  Send("second_project", 1);
  EXPECT_FALSE(m_menu->GetPickFirst());
  EXPECT_TRUE(m_menu->GetPickSecond());
  Send("mm_refresh_scroll_items", 1);
  EXPECT_TRUE(m_menu->GetNeedsRebuild());

  // Capturing starts just before the unknown action, so its three lines are the whole log and can
  // be compared exactly.
  OvTest::LogCapture log;
  Send("stray_action", 1);
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>({"W: Unknown event: stray_action",
                                      "File:sources/menustates/mainmenustate", "line:1130"}));
}

TEST_F(MainMenuTest, RelocatingAMovedProjectFile) {
  // The entry is added without its file, so the list leaves it out until the path is corrected.
  AddProject("moved", "", "", false);
  Frame();
  EXPECT_EQ(ItemNames(), Names{});
  // The chooser below moves the working folder on purpose. The menu has to put it back, because
  // relative paths would otherwise lead elsewhere.
  const fs::path cwd = fs::current_path();
  const std::string target = (Home() / "found.ovg").string();
  OvTest::WriteFile(target, "project");
  int shown = 0;
  bool answer = false;
  Platform::SetFileChooser([&](const Platform::FileChooserRequest& request, std::string& path) {
    ++shown;
    EXPECT_EQ(request.filters.at(0).second, "*.json");
    fs::current_path(Home());  // the dialog may move the working folder
    // The path is written only when the dialog is confirmed, so the first call acts as a cancelled
    // one.
    if (answer) path = target;
    return answer;
  });
  // Unknown names show no dialog; a cancelled dialog changes nothing.
  Send("bad_dense_voxel_path", 1, "nobody");
  EXPECT_EQ(shown, 0);
  Send("bad_dense_voxel_path", 1, "moved");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(fs::current_path(), cwd);
  // After a cancelled dialog the library is unchanged, so there is nothing to rebuild.
  EXPECT_FALSE(m_menu->GetNeedsRebuild());
  answer = true;
  EXPECT_EQ(Quiet([&] { Send("bad_dense_voxel_path", 1, "moved"); }),
            "Opening file: " + target + "\n");
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(Library().GetEntry("moved").path, target);
  // The entry now points to a file that exists, so this frame lists the project for the first
  // time.
  Frame();
  EXPECT_EQ(ItemNames(), Names({"moved"}));
}

// ---- The list -----------------------------------------------------------------------------------

TEST_F(MainMenuTest, FoldersFirstAndNamesSortedEitherWay) {
  Library().AddFolder("zoo", false, false);
  Library().AddFolder("Attic", true, false);
  // Case is ignored, so b falls between A and C; a comparison by byte would put it last.
  for (const char* name : {"b", "A", "C"}) AddProject(name);
  Frame();
  EXPECT_EQ(ItemNames(), Names({"Attic", "zoo", "A", "b", "C"}));
  // Only the order within each kind turns round. The folders stay ahead of the projects in both
  // directions.
  Send("sort_name", 1);
  Frame();
  EXPECT_EQ(ItemNames(), Names({"zoo", "Attic", "C", "b", "A"}));
  // Kinds: folder actions, the project template's own action.
  EXPECT_EQ(Item("zoo")->GetAction(), "folder_action");
  EXPECT_EQ(Item("Attic")->GetAction(), "folder_action");
  EXPECT_EQ(Item("b")->GetAction(), "dense_voxel_action");
  EXPECT_EQ(Item("b")->GetArgument(), "b");
  // Stable: names equal but for case keep their order in both directions.
  EXPECT_FALSE(MainMenuState::CompareItems({MainMenuItemKind::DenseProject, "ab", "", false},
                                           {MainMenuItemKind::DenseProject, "AB", "", false}, 0));
  // "a" comes before "AB" because it is a prefix of it once case is ignored. This shows that the
  // false above comes from equal names and not from a comparison that refuses everything.
  EXPECT_TRUE(MainMenuState::CompareItems({MainMenuItemKind::DenseProject, "a", "", false},
                                          {MainMenuItemKind::DenseProject, "AB", "", false}, 0));
}

TEST_F(MainMenuTest, MissingFilesAndTheSampleAreNotListed) {
  AddProject("here");
  AddProject("gone", "", "", false);
  VolumeLibrary::LibraryEntry sample;
  sample.name = "VirurIvedo";
  sample.path =
      QF::FileSystem::GetAbsolutePath("VirurIvedo.ovg", QF::Location::ProgramData).string();
  // The sample's file is really there, so its absence from the list cannot come from the check for
  // existing files.
  OvTest::WriteFile(sample.path, "sample");
  Library().PutEntry(sample, "", false);
  AddProject("locked");
  // This is a copy; the change reaches the library only when the entry is put back under the same
  // name.
  VolumeLibrary::LibraryEntry locked = Library().GetEntry("locked");
  locked.isSigned = VolumeLibrary::LibraryEntry::SIGNED;
  Library().PutEntry(locked, "", false);
  Frame();
  EXPECT_EQ(ItemNames(), Names({"here", "locked"}));
  EXPECT_TRUE(Library().HasEntry("gone")) << "the entry stays";
  // The lock is part of each item, and only its visibility tells a signed project from the others.
  EXPECT_FALSE(Item("here")->FindElement("lock")->m_visible);
  EXPECT_TRUE(Item("locked")->FindElement("lock")->m_visible);
}

TEST_F(MainMenuTest, ExhibitModeKeywordsFilterProjectsOnly) {
  Library().AddFolder("Shelf", false, false);
  AddProject("mouse brain", "", "whole brain, cleared");
  AddProject("heart", "", "a beating heart");
  AddProject("kidney", "", "kidney");
  TheCore().GetScreenSaver()->SetIsExhibitMode(true);
  struct Case {
    const char* keywords;
    Names names;
  } cases[] = {{"", {"Shelf", "heart", "kidney", "mouse brain"}},
               {"brain,heart", {"Shelf", "heart", "mouse brain"}},
               {"brain,,heart", {"Shelf", "heart", "mouse brain"}},
               {"liver", {"Shelf"}}};
  // With no keywords nothing is filtered. In "brain,,heart" the empty piece between the commas has
  // to be skipped: every text contains it, so it would let "kidney" through. The folder stays in
  // all cases, even when no project matches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    ConfigManager::m_variables.SetStringVariable("exhibitModeKeywords", c.keywords);
    // Changing the setting does not rebuild the list by itself, so a refresh is sent and a frame
    // run.
    Send("mm_refresh_scroll_items", 1);
    Frame();
    EXPECT_EQ(ItemNames(), c.names);
  }
  // The keywords still say "liver" here, yet all three projects come back beside the folder.
  TheCore().GetScreenSaver()->SetIsExhibitMode(false);
  Send("mm_refresh_scroll_items", 1);
  Frame();
  EXPECT_EQ(ItemNames().size(), 4u) << "keywords apply in exhibit mode only";
}

TEST_F(MainMenuTest, PresentationsListByStemWhateverTheFolder) {
  PresentationLibrary& presentations = *TheCore().GetPresentationLibrary();
  presentations.CreatePresentationFile("Tour", "me", "", 0, {}, {}, {}, {}, {});
  // Only the last extension is cut off, so the name stays "intro.v2" and does not shrink to
  // "intro".
  presentations.CreatePresentationFile("intro.v2", "me", "", 0, {}, {}, {}, {}, {});
  Library().AddFolder("a", false, false);
  // Entered to show that the folder has no say over presentations, which are all listed from
  // inside it too.
  Send("folder_action", 1, "a");
  Send("projects_presentations_switch", 1);
  Frame();
  EXPECT_EQ(ItemNames(), Names({"intro.v2", "Tour"}));
  EXPECT_EQ(Item("Tour")->GetAction(), "presentation_action");
  EXPECT_EQ(Item("Tour")->GetArgument(), "Tour");
}

TEST_F(MainMenuTest, AnEmptyFolderGivesAnEmptyList) {
  const std::string out = Frame();
  EXPECT_EQ(List()->GetChildCount(), 0u);
  EXPECT_FALSE(Element("BackButton")->m_visible);
  EXPECT_EQ(List()->GetInternalLength(), 0.0f);
  EXPECT_EQ(List()->m_snapSize, 85.0f);
  // Read after the frame. The line printed by the rebuild gives the same generation twice, as
  // nothing raised it in between.
  const int g = MainMenuState::GetMenuItemGeneration();
  EXPECT_EQ(out, "menuItemGenerationID: " + std::to_string(g) + " : " + std::to_string(g) + "\n");
  EXPECT_FALSE(m_menu->GetNeedsRebuild());
  // A rebuild prints a line, so an empty output shows that the second frame built nothing.
  EXPECT_EQ(Frame(), "") << "nothing rebuilds without a reason";
}

TEST_F(MainMenuTest, ListRowsAre85PointsApart) {
  for (const char* name : {"Alpha", "Beta", "Gamma"}) AddProject(name);
  Frame();
  std::vector<Button*> items = Items();
  ASSERT_EQ(items.size(), 3u);
  for (size_t i = 0; i < items.size(); ++i) {
    GUIElement* row = List()->GetChild(i);
    // The rows lie at 0, 85 and 170 points, and three of them make the list 255 points long.
    EXPECT_EQ(Constraint(row, LayoutConstraint::Top), 85.0f * float(i));
    auto* label = dynamic_cast<Label*>(items[i]->FindElement("ButtonLabel"));
    EXPECT_EQ(label->GetText(), items[i]->GetName());
    EXPECT_EQ(label->m_fontStyle, TextEngine::GetInstance().GetFontStyleIndex("MediumLarge"));
    EXPECT_FALSE(items[i]->FindElement("Number")->m_visible);
    // Each item has a material of its own, showing the placeholder.
    const auto& material = items[i]->FindElement("thumbnail")->GetRenderProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "AutoGenerated Material");
    ASSERT_EQ(material->GetTextures().size(), 1u);
    // Compares texture pointers, so the placeholder has to be the very texture the manager returns
    // for that name and not a second copy.
    EXPECT_EQ(material->GetTextures()[0],
              QF::TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true));
  }
  // With a shared material, the picture loaded for one project would appear on the others too.
  EXPECT_NE(items[0]->FindElement("thumbnail")->GetRenderProxy().GetMaterial(),
            items[1]->FindElement("thumbnail")->GetRenderProxy().GetMaterial());
  EXPECT_EQ(List()->GetInternalLength(), 255.0f);
}

TEST(MainMenuGrid, ColumnsAndPitch) {
  struct Case {
    float width;
    int columns;
    float pitch;
  } cases[] = {
      {1000.0f, 3, 299.75f}, {400.0f, 1, 200.5f}, {626.6f, 2, 300.78f}, {100.0f, 1, 200.5f}};
  // A width of 100 is less than one 180-point tile and still gives one column, with the same pitch
  // as 400. The count thus stays above zero, and callers can divide by it.
  for (const Case& c : cases) {
    const auto [columns, pitch] = MainMenuState::GridColumns(c.width);
    EXPECT_EQ(columns, c.columns) << c.width;
    EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.width;
  }
}

TEST_F(MainMenuTest, GridTilesAndHover) {
  ConfigManager::m_variables.SetBoolVariable("useProjectGridView", true);
  for (const char* name : {"a very long project name", "b", "c", "d", "e"}) AddProject(name);
  Frame();
  // The tiles fill view 0's width in points (1503 at 72 dpi).
  const auto [columns, pitch] = MainMenuState::GridColumns(
      float(Display().GetSurface(0).width) * Display().GetSurface(0).pointsPerPixel.x);
  // With a single column the tile's place in its row would always be 0, and the test of the left
  // offsets would say nothing.
  ASSERT_GE(columns, 2);
  std::vector<Button*> items = Items();
  ASSERT_EQ(items.size(), 5u);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    Button* button = items[i];
    // The integer division gives the row. With four columns, tiles 0 to 3 lie at 50 points and
    // tile 4 starts the next row at 50 + pitch.
    const float row = 50.0f + float(int(i) / columns) * pitch;
    EXPECT_EQ(Constraint(List()->GetChild(i), LayoutConstraint::Top), row);
    EXPECT_EQ(Constraint(button, LayoutConstraint::Width), 180.0f);
    EXPECT_EQ(Constraint(button, LayoutConstraint::Height), 180.0f);
    EXPECT_NEAR(Constraint(button, LayoutConstraint::Left), float(int(i) % columns) * pitch, 1e-3f);
    // The boxes are nested: a picture of 171 points in a container of 175 in a button of 180,
    // which leaves a thin frame around the picture.
    EXPECT_EQ(Constraint(button->FindElement("thumbnail"), LayoutConstraint::Width), 171.0f);
    EXPECT_EQ(Constraint(button->FindElement("thumbnailContainer"), LayoutConstraint::Width),
              175.0f);
  }
  auto* label = dynamic_cast<Label*>(items[0]->FindElement("ButtonLabel"));
  // A tile shows the first 12 characters of a long name, and the trailing space counts as one of
  // them.
  EXPECT_EQ(label->GetText(), "a very long ");
  EXPECT_EQ(label->m_alignment, 10);
  // FLT_MIN is the smallest positive normal float, so the snap size is tiny but not zero.
  EXPECT_EQ(List()->m_snapSize, FLT_MIN);
  // "e" is item 4, so its letter points to the top of row 4 / columns and not to a place of its
  // own.
  EXPECT_EQ(m_menu->GetLetterPositions().at("E"), 50.0f + float(4 / columns) * pitch);

  // Hovering a tile shows its name and overlay; leaving hides them.
  Hover("b", true);
  EXPECT_TRUE(Item("b")->FindElement("ButtonLabel")->m_visible);
  EXPECT_TRUE(Item("b")->FindElement("Gray")->m_visible);
  Hover("b", false);
  EXPECT_FALSE(Item("b")->FindElement("ButtonLabel")->m_visible);
  EXPECT_FALSE(Item("b")->FindElement("Gray")->m_visible);
  // The list view does not follow the pointer.
  Send("icon_view", 1);
  Frame();
  // Leaving an item in the list view must not hide its overlay, as it would in the grid.
  Hover("b", false);
  EXPECT_TRUE(Item("b")->FindElement("Gray")->m_visible);
}

TEST_F(MainMenuTest, AStaleThumbnailCompletionDoesNothing) {
  // Base64 of a 1 x 1 PNG; the decode runs on the pool, the upload in the completion.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJg"
      "gg==";
  AddProject("pictured", "", "", true, false, png);
  Frame();
  // Waits for the decoding only. TaskManager::Update is deliberately not called, so the first
  // request's completion is still pending when the list is rebuilt.
  TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(10));
  Send("mm_refresh_scroll_items", 1);
  Frame();  // the new list makes the first request stale
  TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(10));
  const auto& material = Item("pictured")->FindElement("thumbnail")->GetRenderProxy().GetMaterial();
  const auto placeholder =
      QF::TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true);
  // Runs both pending completions in one go. The first carries the generation of the old list and
  // must stop there, without touching the old item.
  TaskManager::GetInstance()->Update();
  // The current request replaced the placeholder; the stale one touched nothing.
  ASSERT_EQ(material->GetTextures().size(), 1u);
  // The picture is one pixel wide, so the width shows that the new texture really comes from the
  // decoded PNG.
  EXPECT_NE(material->GetTextures()[0], placeholder);
  EXPECT_EQ(material->GetTextures()[0]->GetWidth(), 1);
}

TEST(MainMenuThumbnail, RefusesWhatIsNotASmallImage) {
  // A PNG header claiming 20000 x 20000 pixels: refused from the header, nothing decoded.
  std::string huge("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0N \0\0N \x08\x06\0\0\0", 29);
  // The length 29 is passed to the constructor because the text holds zero bytes, and a plain C
  // string would end at the first of them.
  huge += std::string(4, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"text", "not an image at all"}, {"huge", huge}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    // 1024 is the largest size accepted here. Bytes that are no image and an image beyond the
    // limit both give false, and UploadImage then returns null.
    EXPECT_FALSE(MainMenuThumbnail::ImageSize(c.bytes, 1024, w, h)) << c.name;
    EXPECT_EQ(MainMenuThumbnail::UploadImage(c.bytes), nullptr) << c.name;
  }
  EXPECT_EQ(MainMenuThumbnail::UploadPreview(Raster()), nullptr);
  EXPECT_EQ(
      MainMenuThumbnail::UploadPreview(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4, 4, 1))),
      nullptr);
  // An RGB8 raster is accepted where the empty and the RGBA8 ones were refused. Its rows are 15
  // bytes long and so not a multiple of four.
  EXPECT_NE(
      MainMenuThumbnail::UploadPreview(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 1))),
      nullptr);
}

// ---- Letters ------------------------------------------------------------------------------------

TEST_F(MainMenuTest, LetterIndexJumpsAndHighlight) {
  for (const char* name : {"Apple", "banana", "7 cells"}) AddProject(name);
  Frame();
  EXPECT_EQ(ItemNames(), Names({"7 cells", "Apple", "banana"}));
  // A key holds the offset of its first item: "7 cells" goes under "#", the key for digits, at 0,
  // Apple follows at 85 and banana at 170. "^" always stands for the top.
  EXPECT_EQ(m_menu->GetLetterPositions(),
            (std::map<std::string, float>{{"#", 0.0f}, {"A", 85.0f}, {"B", 170.0f}, {"^", 0.0f}}));
  const float f = m_menu->ScrollFactor();
  // The factor turns points into scroll units. At zero every jump would end at 0 and the
  // comparisons below could not fail.
  ASSERT_GT(f, 0.0f);
  struct Jump {
    const char* key;
    float points;
  } jumps[] = {{"B", 170.0f}, {"Q", 0.0f}, {"A", 85.0f}, {"#", 0.0f}, {"^", 0.0f}};
  // "Q" has no items and goes to the top. It comes right after the jump to B, so the offset really
  // has to change from 170 points to 0.
  for (const Jump& j : jumps) {
    Send("letter", 1, j.key);
    EXPECT_FLOAT_EQ(List()->GetScrollOffset(), j.points * f) << j.key;
  }
  GUIElement* bar = Element("AlphabetContent");
  // The bar has 26 letters plus "#" and "^".
  ASSERT_EQ(bar->GetChildCount(), 28u);
  auto letterText = [&](const std::string& key) {
    return dynamic_cast<Label*>(bar->FindElement(key)->FindElement("ButtonLabel"))->GetText();
  };
  struct Highlight {
    float points;
    const char* key;
  } highlights[] = {{200.0f, "^"}, {100.0f, "A"}, {0.0f, "#"}};
  // An offset of 100 points lies between A at 85 and B at 170, so A is lit. 200 is past the last
  // letter and lights "^". At 0, where "#" and "^" share a position, "#" wins.
  for (const Highlight& h : highlights) {
    List()->SetScrollOffset(h.points * f);
    Frame();
    for (const char* key : {"#", "A", "B", "^"}) {
      // The current letter is shown as plain text, while the others are wrapped in a grey colour
      // tag.
      const std::string expected =
          key == std::string(h.key) ? key : "<c#444444ff>" + std::string(key) + "</c>";
      EXPECT_EQ(letterText(key), expected) << h.points << " " << key;
    }
  }
  // Letters without items are shown too, in grey, two to a row.
  EXPECT_EQ(letterText("Q"), "<c#444444ff>Q</c>");
  GUIElement* a = bar->FindElement("A");
  EXPECT_EQ(dynamic_cast<Button*>(a)->GetArgument(), "A");
  EXPECT_EQ(Constraint(a, LayoutConstraint::Left), 2.0f);
  // The top is (35 + 2) / 4.9 + 1, about 8.55. The "^" checked below follows the same sum with 0
  // in place of 35: 2 / 4.9 + 1 = 1.408.
  EXPECT_NEAR(Constraint(a, LayoutConstraint::Top), (35.0f + 2.0f) / 4.9f + 1.0f, 1e-5f);
  EXPECT_EQ(Constraint(bar->FindElement("B"), LayoutConstraint::Left), 6.0f);
  EXPECT_NEAR(Constraint(bar->FindElement("^"), LayoutConstraint::Top), 1.4081633f, 1e-6f);
}

TEST_F(MainMenuTest, NonAsciiFirstBytesMakeNoKey) {
  AddProject("\xc3\x89tude");
  AddProject("_under");
  Frame();
  // The first name begins with the byte 0xC3, above the ASCII range, and gets no key. The
  // underscore gets one, at 0, because its item comes first in the list.
  EXPECT_EQ(m_menu->GetLetterPositions(), (std::map<std::string, float>{{"_", 0.0f}, {"^", 0.0f}}));
  Frame();  // the underscore has no button; the highlight skips it
}

// ---- Choosing projects --------------------------------------------------------------------------

TEST_F(MainMenuTest, TwoProjectSlots) {
  for (const char* name : {"p1", "p2", "p3"}) AddProject(name);
  Frame();
  Send("select_multiple", 1);
  Frame();
  auto number = [&](const std::string& name) {
    return dynamic_cast<Label*>(Item(name)->FindElement("Number"));
  };
  const glm::vec4 accent = Colour("Accent");
  // A chosen item is marked twice, by the accent colour of its thumbnail frame and by its number,
  // and both have to be there.
  auto highlighted = [&](const std::string& name) {
    return Item(name)->FindElement("thumbnailContainer")->GetRenderProxy().GetColor() == accent &&
           number(name)->m_visible;
  };
  // Returns the texture pointer, so comparing it with picture() tells whether the slot's icon
  // shares the item's texture.
  auto icon = [&](const char* name) {
    return Element(name)->GetRenderProxy().GetMaterial()->GetTextures()[0];
  };
  auto picture = [&](const std::string& name) {
    return Item(name)->FindElement("thumbnail")->GetRenderProxy().GetMaterial()->GetTextures()[0];
  };
  // Distinct pictures, so the icons can be told apart.
  for (const char* name : {"p1", "p2", "p3"})
    Item(name)->FindElement("thumbnail")->GetRenderProxy().GetMaterial()->GetTextures()[0] =
        QF::Texture::Create();

  // With both slots empty the click fills the first one, and the second becomes the next target.
  Send("dense_voxel_action", 1, "p1");
  EXPECT_EQ(m_menu->GetFirstProject(), "p1");
  EXPECT_TRUE(highlighted("p1"));
  EXPECT_EQ(number("p1")->GetText(), "1");
  EXPECT_EQ(icon("FirstProjectIcon"), picture("p1"));
  EXPECT_TRUE(m_menu->GetPickSecond());

  // Now the second slot is filled and the target returns to the first, so a further click would
  // replace that one.
  Send("dense_voxel_action", 1, "p2");
  EXPECT_EQ(m_menu->GetSecondProject(), "p2");
  EXPECT_EQ(number("p2")->GetText(), "2");
  EXPECT_EQ(icon("SecondProjectIcon"), picture("p2"));
  EXPECT_TRUE(m_menu->GetPickFirst());

  // The first slot is next: clicking the second slot's project swaps them.
  Send("dense_voxel_action", 1, "p2");
  // p1 and p2 change places instead of p2 filling both slots. The numbers and icons have to move
  // along with the names.
  EXPECT_EQ(m_menu->GetFirstProject(), "p2");
  EXPECT_EQ(m_menu->GetSecondProject(), "p1");
  EXPECT_EQ(number("p2")->GetText(), "1");
  EXPECT_EQ(number("p1")->GetText(), "2");
  EXPECT_EQ(icon("FirstProjectIcon"), picture("p2"));
  EXPECT_EQ(icon("SecondProjectIcon"), picture("p1"));

  // A third project replaces the first slot's and un-highlights it.
  Send("first_project", 1);
  Send("dense_voxel_action", 1, "p3");
  EXPECT_EQ(m_menu->GetFirstProject(), "p3");
  EXPECT_EQ(m_menu->GetSecondProject(), "p1");
  EXPECT_FALSE(highlighted("p2"));
  EXPECT_EQ(Item("p2")->FindElement("thumbnailContainer")->GetRenderProxy().GetColor(),
            Colour("TransparentGray"));
  EXPECT_TRUE(highlighted("p3"));

  // A rebuild keeps the highlights.
  Send("mm_refresh_scroll_items", 1);
  // The new items start out plain, so the marks have to be put back from the stored names.
  Frame();
  EXPECT_TRUE(highlighted("p3"));
  EXPECT_EQ(number("p1")->GetText(), "2");
  EXPECT_EQ(Item("p1")->FindElement("Gray")->GetRenderProxy().GetColor(), accent);
}

TEST_F(MainMenuTest, ConfirmWithOneSlotDoesNothing) {
  AddProject("only");
  Frame();
  Send("select_multiple", 1);
  Frame();
  Send("dense_voxel_action", 1, "only");
  // The second slot is still empty, so confirming must neither push a state nor mark a shared card
  // as being restored.
  Quiet([&] { Send("confirm_selection", 1); });
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1}));
  EXPECT_FALSE(TheCore().GetCardManager()->GetIsRestoringSharedCard().first);
}

TEST_F(MainMenuTest, AnOpenProjectIsOfferedASaveFirst) {
  AddProject("next");
  Frame();
  // The core gets the raw pointer, and the test keeps it only for comparison. The project has a
  // file in memory, so the menu finds an open project to save.
  auto* project = new VoxelProject(&TheCore());
  project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create({})));
  TheCore().SetProject(project);
  // A name not in the library is ignored.
  Send("dense_voxel_action", 1, "stranger");
  // The name is checked before the question is asked, so an unknown one does not even bring up the
  // prompt.
  EXPECT_FALSE(Display().IsViewVisible(7));
  Send("dense_voxel_action", 1, "next");
  ASSERT_TRUE(Display().IsViewVisible(7));
  EXPECT_EQ(PromptText("promptTitle"), "Save visualization settings?");
  EXPECT_EQ(PromptText("promptLabel"),
            "Before switching projects, if you'd like to save the visualization<n>settings, "
            "press <b>Yes</b>.");
  EXPECT_EQ(PromptText("option1Label"), "Cancel");
  EXPECT_EQ(PromptText("option2Label"), "No");
  EXPECT_EQ(PromptText("option3Label"), "Yes");
  // "Cancel" changes nothing.
  Send("promptOption1", 0x80);
  // Answers run in a later update. Without this call the checks below would pass before "Cancel"
  // had done anything.
  Quiet([&] { TaskManager::GetInstance()->Update(); });
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1}));
  EXPECT_EQ(TheCore().GetProject(), project);
}

TEST_F(MainMenuTest, PromptAnswersAfterTheMenuWentDoNothing) {
  AddProject("late");
  Frame();
  auto* project = new VoxelProject(&TheCore());
  project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create({})));
  TheCore().SetProject(project);
  Send("dense_voxel_action", 1, "late");
  ASSERT_TRUE(Display().IsViewVisible(7));
  // The menu goes while its question is still open, so the prompt outlives the state that asked
  // it.
  Quiet([&] { Menus().PopState(); });
  Frame();  // the popped menu is deleted
  // "Yes" is the answer that would go furthest, saving and then switching projects. It has to
  // notice that the menu is gone, because using it now would reach a deleted object.
  Send("promptOption3", 0x80);
  Quiet([&] { TaskManager::GetInstance()->Update(); });
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0}));
  EXPECT_EQ(TheCore().GetProject(), project);
}

TEST_F(MainMenuTest, InALiveSessionOnlyTheNamesAreSent) {
  AddProject("shared");
  AddProject("beside");
  Frame();
  MultiplayerClient& client = *TheCore().GetMultiplayerClient();
  client.Connect(ServerInfo{}, "");
  // The rest of the test depends on the session being live; without one the click would open the
  // project locally.
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  // Uses the write position in the pending update packet as a measure of what was sent. No valid
  // packet counts as 0.
  auto written = [&] {
    const QF::FileHandle& packet = client.GetCurrentUpdatePacket();
    return packet.Valid() ? packet.Tell() : 0;
  };
  const auto before = written();
  Send("dense_voxel_action", 1, "shared");
  // Nothing is opened on this side: no state is pushed and the core stays without a project. Only
  // the card mark and the packet change.
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1}));
  EXPECT_EQ(TheCore().GetProject(), nullptr);
  EXPECT_TRUE(TheCore().GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_GT(written(), before) << "the name went to the session";
  // Two projects: both names.
  const auto one = written();
  Send("select_multiple", 1);
  Frame();
  Send("dense_voxel_action", 1, "shared");
  Send("dense_voxel_action", 1, "beside");
  Send("confirm_selection", 1);
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>({0, 1}));
  // The packet grows once the pair is confirmed, while the stack stays as it was.
  EXPECT_GT(written(), one);
  // Ends the session before the fixture tears the core down.
  client.Disconnect();
}
