// The configuration menu: its frame (tabs, event table, dispatch), storing and announcing
// settings, the reset prompt, and the General and Controller tabs.
#include "menustates/configmenustate/configmenustate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/configmenutabtest.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

// Drives the configuration menu through emitted GUI actions and frame updates, then compares three
// places that must agree: the stored variables, the saved config.xml and the elements on show. The
// helpers here add the saved file, the prompt panel and a project to what the base fixture offers.
// A tab reads its settings and the project when it is built, so tests that change either from
// outside send the tab's button action again before looking. Resets take two steps, the action
// that opens the prompt and then the answer, which runs in a task update.
class ConfigMenuTest : public OvMenuTest::ConfigMenuTabTest {
 protected:
  std::filesystem::path ConfigFile() const {
    return QF::FileSystem::GetAbsolutePath("config.xml", QF::Location::LocalAppData).string();
  }
  std::string Config() const { return OvTest::ReadFile(ConfigFile()); }
  // Searches the prompt panel, not the menu. An element that is missing or is not a label gives an
  // empty text, so the comparison fails instead of the test crashing.
  std::string PromptText(const char* name) {
    auto* label = dynamic_cast<Label*>(
        Menus().GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : "";
  }
  // Opens a project of `channels` channels as Core's project.
  VoxelProject* OpenProject(ProjectIO::Channels channels) {
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    OvTest::MemoryProject::Options options;
    options.channels = channels;
    auto* project = new VoxelProject(&TheCore());
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    // The tab on show is not rebuilt here. Callers send button_generalTab afterwards to have the
    // General tab built with this project.
    TheCore().SetProject(project);
    return project;
  }
};

TEST_F(ConfigMenuTest, EntersOnGeneralWithTheOtherTabsPlain) {
  EXPECT_EQ(m_menu->GetType(), 2);
  EXPECT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::kGeneralTab);
  EXPECT_EQ(Text("GeneralLabel"), "<b>General</b>");
  for (const char* plain : {"OctreeLabel", "VideoLabel", "AudioLabel", "ControllerLabel"})
    EXPECT_EQ(Text(plain).find("<b>"), std::string::npos) << plain;
  EXPECT_EQ(Text("OctreeLabel"), "Rendering");
  // The General list is the one under TabContent.
  EXPECT_NE(m_menu->Find("check_showLabels"), nullptr);
  // The search starts at the root and finds no box of the Controller tab, so the lists of tabs not
  // on show are absent from the tree, not merely hidden.
  EXPECT_EQ(m_menu->GetRoot()->FindElement("check_primaryTeleport"), nullptr);
}

TEST_F(ConfigMenuTest, EveryFramePaintsOnlyTheShownTabsButton) {
  // The expected colour passes through a RenderProxy too, so whatever SetColor does to a value
  // applies to both sides of the comparison.
  const auto shown = [](const char* variable) {
    QF::RenderProxy proxy;
    proxy.SetColor(GUILoader::GetInstance().GetColorVariable(variable));
    return proxy.GetColor();
  };
  Act("button_audioTab");
  // Something else painted the General button: the next frame puts it right.
  m_menu->Find("button_generalTab")->GetRenderProxy().SetColor(glm::vec4(1.0f));
  // No tab action comes between the wrong colour and the check, so the repaint has to come from
  // the frame update itself.
  Menus().Update(1.0f / 60.0f);
  for (const char* button : {"button_generalTab", "button_octreeTab", "button_captureTab",
                             "button_controllerTab"})
    EXPECT_EQ(m_menu->Find(button)->GetRenderProxy().GetColor(), shown("Transparent")) << button;
  EXPECT_EQ(m_menu->Find("button_audioTab")->GetRenderProxy().GetColor(), shown("Background"));
}

TEST_F(ConfigMenuTest, AudioDevicesArePolledFiveTimesASecondOnlyOnTheAudioTab) {
  for (const char* tab : {"button_generalTab", "button_octreeTab", "button_captureTab",
                          "button_controllerTab"}) {
    Act(tab);
    // 60 frames of 1/60 s make one second on each of the four other tabs, time for about 20 polls
    // if the timer ran there.
    for (int frame = 0; frame < 60; ++frame) Menus().Update(1.0f / 60.0f);
  }
  EXPECT_EQ(m_menu->GetDevicePollCount(), 0);
  Act("button_audioTab");
  for (int frame = 0; frame < 60; ++frame) Menus().Update(1.0f / 60.0f);
  // Five polls a second means one in 12 frames. Summed fractions may fall just short of 0.2 s; if
  // each poll slipped to 13 frames, the fourth would come at frame 52 and the fifth at 65, after
  // the loop. Hence 4 is accepted as well as 5.
  EXPECT_GE(m_menu->GetDevicePollCount(), 4);
  EXPECT_LE(m_menu->GetDevicePollCount(), 5);
}

TEST_F(ConfigMenuTest, EventTableHoldsOnlyTheShownTabsActions) {
  std::set<std::string> all;
  size_t rows = 0;
  // The bound is inclusive on purpose: index kTabCount, one past the last tab, has a row set of
  // its own that counts towards the total.
  for (int tab = 0; tab <= ConfigMenuState::kTabCount; ++tab)
    for (const ConfigMenuState::EventRow& row : ConfigMenuState::EventRows(tab)) {
      all.insert(row.action);
      ++rows;
    }
  EXPECT_EQ(rows, 88u);
  // Equal counts prove that no action is listed twice. Were one action in two tabs, the rows would
  // still be 88 but the set would hold 87. Adding or removing a row means changing both numbers.
  EXPECT_EQ(all.size(), 88u);
  // Must be in the order of the tab numbers, because the loop expects entry `tab` to open tab
  // `tab`, and must have an entry for each of the kTabCount tabs.
  const char* tabActions[] = {"button_generalTab", "button_octreeTab", "button_captureTab",
                              "button_audioTab", "button_controllerTab"};
  for (int tab = 0; tab < ConfigMenuState::kTabCount; ++tab) {
    Act(tabActions[tab]);
    EXPECT_EQ(m_menu->GetCurrentTab(), tab);
    // Six handlers stay whichever tab shows. An exact count also proves that the rows of the
    // previous tab were taken out, which checking for the new ones could not.
    EXPECT_EQ(m_menu->GetHandlerCount(), 6 + ConfigMenuState::EventRows(tab).size());
    for (const ConfigMenuState::EventRow& row : ConfigMenuState::EventRows(tab))
      EXPECT_TRUE(m_menu->HasHandler(row.action)) << row.action;
    // Each tab brings its own list under TabContent; only one list is shown.
    GUIElement* content = m_menu->Find("TabContent");
    ASSERT_NE(content, nullptr);
    // Stops the test here if the count is wrong, since the next line reads child 0.
    ASSERT_EQ(content->GetChildCount(), 1u);
    EXPECT_EQ(content->GetChild(0), m_menu->Find("ScrollingList"));
  }
}

TEST_F(ConfigMenuTest, AnotherTabsActionIsReportedAndIgnored) {
  const std::string before = Config();
  // The capture has to exist before the action, as the warning is logged while the event is
  // handled.
  OvTest::LogCapture log;
  Act("vidcapture_increase_state");
  EXPECT_TRUE(log.Contains("W: Unknown event: vidcapture_increase_state")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/menustates/configmenustate")) << log.Text();
  // The reported line is matched as literal text, so it is part of the expected message and has to
  // stay the same when the menu's source is edited.
  EXPECT_TRUE(log.Contains("line:1666")) << log.Text();
  EXPECT_EQ(Config(), before);
  EXPECT_EQ(m_announced, 0);
  EXPECT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::kGeneralTab);
}

TEST_F(ConfigMenuTest, RefreshRebuildsRenderingOnlyWhileItShows) {
  Act("button_captureTab");
  // The argument "refresh" turns the button's action into a request to rebuild. With Video on show
  // it must neither switch the tab nor restyle the labels.
  Act("button_octreeTab", 0, 0.0f, true, "refresh");
  EXPECT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::kVideoTab);
  EXPECT_EQ(Text("VideoLabel"), "<b>Video</b>");
  EXPECT_EQ(Text("OctreeLabel"), "Rendering");
  // The same action without the argument does switch, so the argument alone makes the difference.
  Act("button_octreeTab");
  EXPECT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::kRenderingTab);
  EXPECT_EQ(Text("OctreeLabel"), "<b>Rendering</b>");
  // A refresh while Rendering shows rebuilds it: the tab labels are restyled again.
  m_menu->FindAs<Label>("OctreeLabel")->SetText("stale");
  Act("button_octreeTab", 0, 0.0f, true, "refresh");
  EXPECT_EQ(Text("OctreeLabel"), "<b>Rendering</b>");
}

TEST_F(ConfigMenuTest, CloseMenuOnlyHidesTheMenuView) {
  // Shown first, so that the hidden view below is the work of the action and not the starting
  // state.
  Display().SetViewVisible(0, true);
  Act("close_menu");
  EXPECT_FALSE(Display().IsViewVisible(0));
  EXPECT_EQ(Menus().GetCurrentState(), m_menu);
}

TEST_F(ConfigMenuTest, CheckBoxStoresSavesAndAnnouncesOnce) {
  // Makes the action below a real change from false to true. The count is cleared afterwards, so
  // an announcement from this direct call is not mistaken for one from the box.
  ConfigManager::SetBoolVariable("showLabels", false);
  m_announced = 0;
  Act("showLabels", 1);
  // No frame or task update runs in between: the file must already be written when the action
  // returns.
  EXPECT_NE(Config().find("<bool name=\"showLabels\" value=\"True\" />"), std::string::npos);
  EXPECT_EQ(m_announced, 1);
  std::string out;
  EXPECT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(ConfigFile().string()) +
                                   " 2>&1",
                               &out),
            0)
      << out;
}

TEST_F(ConfigMenuTest, SlidersStoreOnlyOnRelease) {
  const std::string before = Config();
  // Still dragging: the label and the slider follow the value, while the file and the announcement
  // count stay as they were.
  Act("menuBrightness", 0, 0.85f, false);
  EXPECT_EQ(Text("menuBrightnessValue"), "85%");
  EXPECT_EQ(Config(), before);
  EXPECT_EQ(m_announced, 0);
  EXPECT_FLOAT_EQ(m_menu->FindAs<Slider>("menuBrightnessSlider")->GetValue(), 0.85f);
  Act("menuBrightness", 0, 0.85f, true);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("menuBrightness"), 0.85f);
  EXPECT_EQ(m_announced, 1);

  // Each row pairs an action with the variable it stores, the label it updates and the text
  // expected there. The texts have one decimal. 0.25 is exact in binary and so lies right between
  // 0.2 and 0.3; the expected text has the even digit, 0.2x.
  struct Case {
    const char* action;
    const char* variable;
    const char* label;
    float value;
    const char* text;
  } cases[] = {{"radiusMultiplier", "radiusMultiplier", "radius_multiplier_value", 1.5f, "1.5x"},
               {"headClippingRadius", "headClippingRadius", "headClippingRadiusValue", 0.25f,
                "0.2x"},
               {"surfaceCutOffset", "surfaceCutOffset", "surfaceCutOffset_label", 2.0f, "2.0"}};
  for (const Case& c : cases) {
    // Act counts as a release by default, so each value is stored at once, without a drag before
    // it.
    Act(c.action, 0, c.value);
    EXPECT_EQ(Text(c.label), c.text) << c.action;
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable(c.variable), c.value) << c.action;
  }
  // A rebuild shows the stored values with the same formats.
  Act("button_generalTab");
  EXPECT_EQ(Text("menuBrightnessValue"), "85%");
  EXPECT_EQ(Text("radius_multiplier_value"), "1.5x");
}

TEST_F(ConfigMenuTest, GeneralResetAsksThenRestoresTheDefaults) {
  Act("showLabels", 0);
  Act("loop_control", 1);
  Act("menuBrightness", 0, 0.33f);
  // Taken after the three changes, so that the cancelled reset can be compared with the whole file
  // and not just with single settings.
  const std::string changed = Config();
  m_announced = 0;

  Act("general_resetDefaults");
  EXPECT_EQ(PromptText("promptTitle"), "Reset to defaults?");
  EXPECT_EQ(PromptText("promptLabel"),
            "This will change all <b>General</b> settings back to their defaults.");
  EXPECT_EQ(PromptText("option1Label"), "Cancel");
  EXPECT_EQ(PromptText("option2Label"), "Reset");
  Answer(1);
  EXPECT_EQ(Config(), changed);

  Act("general_resetDefaults");
  Answer(2);
  // A reset stores many variables without calling the variable-changed callback, unlike a box or a
  // slider, which announces each stored change.
  EXPECT_EQ(m_announced, 0);
  // The result appears in the same prompt panel that asked the question, so the title label is
  // read again.
  EXPECT_EQ(PromptText("promptTitle"), "<b>General</b> settings restored to defaults.");
  EXPECT_FLOAT_EQ(Menus().GetNotificationTimer(), 1.0f);
  // The 24 variables equal the shipped defaults, as another reader of the files sees them.
  const std::string script = R"(
import sys, xml.etree.ElementTree as ET
names = sys.argv[3:]
def values(path):
    return {e.get('name'): (e.tag, e.get('value')) for e in ET.parse(path).getroot() if e.get('name') in names}
d, c = values(sys.argv[1]), values(sys.argv[2])
bad = [n for n in names if n not in d or c.get(n) != d[n]]
print(' '.join(bad)); sys.exit(1 if bad else 0)
)";
  OvTest::TempDir dir;
  OvTest::WriteFile(dir.Path() / "check.py", script);
  std::string names;
  // The names reach the script as separate arguments from argv[3] on. They are not quoted, so a
  // name added here must hold no space or shell character.
  for (const char* n :
       {"cutMesh", "surfaceCutOffset", "loopControl", "componentColoring", "scaleBar",
        "distanceFade", "RenderToolsForScreenshot", "demoMode", "cutSWC", "interpolateVoxels",
        "renderMeshBackFaces", "showBoundingBox", "showCitation", "showLabels", "watertight",
        "useColorBlindMode", "meshTexLuminanceOn", "shinySurfaces", "pdbChainColoring",
        "enablePDBInteraction", "cutplaneMaskInteraction", "radiusMultiplier",
        "menuBrightness", "headClippingRadius"})
    names += std::string(" ") + n;
  std::string out;
  // The shipped defaults are argv[1] and the saved file is argv[2]. The script compares element
  // tag and value together, so a variable saved with the right value under another type's tag
  // fails too. Its output, with the names that differ, becomes the failure message.
  EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote((dir.Path() / "check.py").string()) +
                                   " " + OvTest::ShellQuote(OV_RESOURCES_DIR "/DefaultVarConfig.xml") +
                                   " " + OvTest::ShellQuote(ConfigFile().string()) + names + " 2>&1",
                               &out),
            0)
      << out;
  // The rebuilt tab shows them.
  EXPECT_EQ(Checked("check_showLabels"), ConfigManager::GetBoolVariable("showLabels"));
  // The expected text is formatted from the stored value, so the test holds whatever default is
  // shipped.
  EXPECT_EQ(Text("menuBrightnessValue"),
            ConfigMenuState::FormatPercent(ConfigManager::GetFloatVariable("menuBrightness")));
}

TEST_F(ConfigMenuTest, AResetAnsweredAfterTheMenuClosedDoesNothing) {
  // Labels ship shown: hiding them is the change a reset would undo.
  Act("showLabels", 0);
  Act("general_resetDefaults");
  // The menu leaves the stack while its prompt is still waiting for an answer. From here on the
  // test reads the settings and the file and no longer uses m_menu.
  Quiet([&] { Menus().PopState(); });
  Menus().Update(0.016f);
  // Reset is chosen with the asking menu gone, so the answer must find that out and leave the
  // settings alone.
  Answer(2);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("showLabels"));
  EXPECT_NE(Config().find("<bool name=\"showLabels\" value=\"False\" />"), std::string::npos);
}

TEST_F(ConfigMenuTest, ControllerTabSwitchesTheHandAndResetsElevenVariables) {
  Act("button_controllerTab");
  // Read, not assumed: the checks below are relative to this value, so they hold for either
  // default hand.
  const bool first = ConfigManager::GetBoolVariable("isPrimaryWristHand");
  EXPECT_EQ(Text("option_label_hand"), first ? "Left" : "Right");
  Act("switch_hand");
  EXPECT_EQ(ConfigManager::GetBoolVariable("isPrimaryWristHand"), !first);
  EXPECT_EQ(Text("option_label_hand"), !first ? "Left" : "Right");
  Act("switch_hand");
  EXPECT_EQ(ConfigManager::GetBoolVariable("isPrimaryWristHand"), first);
  EXPECT_EQ(Text("option_label_hand"), first ? "Left" : "Right");
  // One announcement for each switch, even though the second brings the first value back. Opening
  // the tab added none.
  EXPECT_EQ(m_announced, 2);

  Act("controllerSmoothingSlider", 0, 0.7f, false);
  EXPECT_EQ(Text("controllerSmoothingValue"), "0.7");
  EXPECT_EQ(m_announced, 2);
  Act("controllerSmoothingSlider", 0, 0.7f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("controllerSmoothing"), 0.7f);
  const bool teleport = ConfigManager::GetBoolVariable("primaryTeleport");
  Act("primaryTeleport", teleport ? 0 : 1);
  EXPECT_EQ(ConfigManager::GetBoolVariable("primaryTeleport"), !teleport);
  // Leaves the hand different from its starting value, so that the reset has something to restore.
  Act("switch_hand");

  Act("controller_resetDefaults");
  EXPECT_EQ(PromptText("promptLabel"),
            "This will change all <b>Controller</b> settings back to their defaults.");
  m_announced = 0;
  Answer(2);
  EXPECT_EQ(m_announced, 0);
  EXPECT_EQ(PromptText("promptTitle"), "<b>Controller</b> settings restored to defaults.");
  // The fixture starts from the shipped defaults, so the values read at the beginning are the ones
  // the reset must bring back.
  EXPECT_EQ(ConfigManager::GetBoolVariable("primaryTeleport"), teleport);
  EXPECT_EQ(ConfigManager::GetBoolVariable("isPrimaryWristHand"), first);
  EXPECT_EQ(Text("option_label_hand"), first ? "Left" : "Right");
  EXPECT_EQ(Checked("check_primaryTeleport"), teleport);
}

TEST_F(ConfigMenuTest, ColourBlindModeRecoloursProjectsOfTwoOrMoreChannels) {
  VoxelProject* project = OpenProject(ProjectIO::TwoChannels);
  Act("button_generalTab");
  Act("colorBlind", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  const VoxelProject::Colors on[] = {VoxelProject::Violet, VoxelProject::Yellow,
                                     VoxelProject::LightBlue, VoxelProject::Blue};
  // All four channel colours are checked although the project has two channels: the mode sets the
  // whole palette, not just the channels in use.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(project->GetColorIdForChannel(c), on[c]) << c;
  Act("colorBlind", 0);
  const VoxelProject::Colors off[] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue,
                                      VoxelProject::Violet};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(project->GetColorIdForChannel(c), off[c]) << c;

  VoxelProject* single = OpenProject(ProjectIO::SingleChannel);
  Act("button_generalTab");
  const VoxelProject::Colors before = single->GetColorIdForChannel(0);
  // With a single channel the setting is still stored, but the project's colour stays as it was.
  Act("colorBlind", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  EXPECT_EQ(single->GetColorIdForChannel(0), before);
}

TEST_F(ConfigMenuTest, DemoModeTellsHowToLeaveIt) {
  Act("demoMode", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
  // This is a reference to the HUD's last message, so it is checked before the next action can put
  // another one there.
  const HUD::Message& shown = TheCore().GetHUD()->GetLastMessage();
  EXPECT_EQ(shown.text, "Demo mode activated. Press the O key on your keyboard to exit.");
  EXPECT_EQ(shown.milliseconds, 3000);
  EXPECT_FLOAT_EQ(shown.scale, 0.0003f);
  Act("demoMode", 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
}

TEST_F(ConfigMenuTest, ExhibitModeClosesTwoMenus) {
  // The fixture pushed two states, the empty base and this menu, so there are at least two to
  // close.
  const size_t depth = Menus().GetStateCount();
  Display().SetViewVisible(1, true);
  Display().SetViewVisible(4, true);
  Quiet([&] { Act("button_startExhibitMode", 1); });
  EXPECT_TRUE(TheCore().GetScreenSaver()->GetIsExhibitMode());
  EXPECT_FALSE(Display().IsViewVisible(1));
  EXPECT_FALSE(Display().IsViewVisible(4));
  EXPECT_EQ(Menus().GetStateCount(), depth - 2);
  // One more frame, to show that the menu machine still updates after an action handler closed the
  // menu it belongs to.
  Menus().Update(0.016f);
}

TEST_F(ConfigMenuTest, DifferenceShaderBoxOnlyForRendersWithoutRGBColour) {
  // Without a project the box is out of the tab and its label hidden.
  EXPECT_EQ(m_menu->GetRoot()->FindElement("check_useDifferenceShader"), nullptr);
  EXPECT_FALSE(m_menu->Find("useDifferenceShaderLabel")->m_visible);
  VoxelProject* project = OpenProject(ProjectIO::SingleChannel);
  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  Act("button_generalTab");
  ASSERT_NE(m_menu->Find("check_useDifferenceShader"), nullptr);
  EXPECT_TRUE(m_menu->Find("useDifferenceShaderLabel")->m_visible);
  EXPECT_EQ(Checked("check_useDifferenceShader"), render->IsOptionEnabled("DIFF"));
  render->EnableOption("COLORRGB", true, false);
  // Stops here if the option did not take, since a missing box would then prove nothing about RGB
  // colour.
  ASSERT_TRUE(render->IsOptionEnabled("COLORRGB"));
  Act("button_generalTab");
  EXPECT_EQ(m_menu->GetRoot()->FindElement("check_useDifferenceShader"), nullptr);
  EXPECT_FALSE(m_menu->Find("useDifferenceShaderLabel")->m_visible);
  // A reset leaves the render's options alone.
  Act("general_resetDefaults");
  Answer(2);
  EXPECT_TRUE(render->IsOptionEnabled("COLORRGB"));
  // Back to a render without RGB colour, the box is back in the tab.
  render->EnableOption("COLORRGB", false, false);
  Act("button_generalTab");
  EXPECT_NE(m_menu->Find("check_useDifferenceShader"), nullptr);
}

TEST_F(ConfigMenuTest, ScaleBarJoinsAndLeavesTheSceneWithItsBox) {
  VoxelProject* project = OpenProject(ProjectIO::SingleChannel);
  Act("button_generalTab");
  const auto bar = project->GetMeasuringToolManager()->GetScaleBarObject();
  ASSERT_NE(bar, nullptr);
  // Compares object identity, so it finds this very bar and not some other object in the Default
  // group.
  const auto inScene = [&] {
    for (const auto& object : TheCore().GetObjectScene()->GetGroup("Default"))
      if (object == bar) return true;
    return false;
  };
  Act("showScaleBar", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("scaleBar"));
  EXPECT_TRUE(inScene());
  Act("showScaleBar", 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("scaleBar"));
  EXPECT_FALSE(inScene());
  // A reset takes a shown bar out of the scene.
  Act("showScaleBar", 1);
  Act("general_resetDefaults");
  Answer(2);
  // Restoring the variable is not enough: the reset also has to remove the object that the box had
  // put into the scene.
  EXPECT_FALSE(inScene());
}

TEST_F(ConfigMenuTest, CutControlsFollowTheSharedStateWhileANarrationPlays) {
  MultiplayerClient* client = TheCore().GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  // Not live: the cut switch is stored and written into the local shared state.
  Act("volaction_cutMesh", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cutMesh"));
  EXPECT_TRUE(TheCore().GetWorldState()->GetField<bool>(StateSync::RecordOffset::CutMeshes));
  Act("surfaceCutOffset", 0, 1.5f);
  EXPECT_FLOAT_EQ(TheCore().GetWorldState()->GetMeshCutDistance(), 1.5f);

  // Shared state and settings now differ on purpose: shared has no cut and 3.5, while the settings
  // hold a cut and 1.5. Whatever the tab shows therefore tells which source it read.
  client->UpdateCutMeshes(false);
  client->UpdateMeshCutDistance(3.5f);
  Act("button_generalTab");
  Menus().Update(0.016f);
  EXPECT_TRUE(Checked("check_cutMesh"));  // no narration: the menu keeps its own state
  // From here the shared values win, and one frame is enough for the box and the label to change
  // without a rebuild.
  TheCore().GetNarrationPlayer()->SetState(2);
  Menus().Update(0.016f);
  EXPECT_FALSE(Checked("check_cutMesh"));
  EXPECT_EQ(Text("surfaceCutOffset_label"), "3.5");
  // Following the shared state changes what is shown, not what is stored, so the user's own cut
  // setting survives the narration.
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cutMesh"));
  // A build shows the shared state too.
  Act("button_generalTab");
  // Checked without a frame in between, so the build itself must have read the shared state.
  EXPECT_FALSE(Checked("check_cutMesh"));
  // Puts the player back to state 0, so that tear-down does not run in the narration state set
  // above.
  TheCore().GetNarrationPlayer()->SetState(0);
}

}  // namespace
