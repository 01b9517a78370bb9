// The label tool over a full Core (no GL): sizes, placing, grabbing and moving, deleting, the
// dial's stepping, a label removed under a held move, the clear prompt, and a label's text
// typed at the keyboard.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "inputmanager/inputmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/label/labelcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using CtrlButton = QF::VR::IController::Button;
using PlacedLabel = LabelManager::PlacedLabelInfo;

class LabelTestProject : public VoxelProject {
 public:
  explicit LabelTestProject(Core* core) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options())));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
  }
};

class LabelToolTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = std::make_shared<Tool>(m_core.get(), "LabelTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<LabelToolLogic>();
    m_menu = m_tool->AddComponent<LabelToolMenuHandler>();
    m_tool->SortComponents();
    m_logic->Start();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
    m_project = new LabelTestProject(m_core.get());
    m_core->SetProject(m_project);
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    for (const char* text : {"Cell", "Nucleus", "Axon"})
      m_db.WriteExperimentString(std::string("labels::") + text, text);
    Manager().InjectDB(m_db);
  }
  void TearDown() override {
    m_tool.reset();
    m_core.reset();
  }
  LabelManager& Manager() { return *m_project->GetLabelManager(); }
  glm::vec3 World(const glm::vec3& p) { return m_project->GetTransformation()->ModelToWorld(p); }
  void TipAt(const glm::vec3& p) { m_controller->SetPosition(World(p) + glm::vec3(0, 0, 0.07f)); }
  void Frame() { m_logic->Update(0.01f); }
  void Press(CtrlButton b) {
    m_controller->SetButton(b, 3);
    m_logic->OnButtonPress(m_controller, nullptr, b);
  }
  void Release(CtrlButton b) {
    m_controller->SetButton(b, 0);
    m_logic->OnButtonUnpress(m_controller, nullptr, b);
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (ProjectIO::DBIterator it =
             m_db.NewPrefixIterator(m_db.ExperimentKey("labelInstancesScaled::"));
         it.Valid(); it.Next())
      keys.push_back(it.GetKey());
    return keys;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  LabelToolLogic* m_logic = nullptr;
  LabelToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
  LabelTestProject* m_project = nullptr;
};

TEST_F(LabelToolTest, SizeStepsStopAtSevenAndZero) {
  EXPECT_EQ(m_logic->GetSizeStep(), 3);
  EXPECT_FLOAT_EQ(m_logic->GetLabelSize(), 0.00075f);
  RadialMenuComponent& radial = *m_tool->GetRadialMenu();
  EXPECT_EQ(radial.GetButtonLabel(3), "Increase Size");
  EXPECT_EQ(radial.GetButtonLabel(4), "Cancel");
  for (int i = 0; i < 5; ++i) radial.RunButtonCallback(3, 2);
  EXPECT_FLOAT_EQ(m_logic->GetLabelSize(), 0.00175f);
  for (int i = 0; i < 9; ++i) radial.RunButtonCallback(2, 2);
  EXPECT_EQ(m_logic->GetSizeStep(), 0);
  EXPECT_FLOAT_EQ(m_logic->GetLabelSize(), 0.0f);

  ConfigManager::SetBoolVariable("showLabels", true);
  radial.RunButtonCallback(0, 2);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("showLabels"));
  EXPECT_EQ(radial.GetButtonLabel(0), "Show Labels");
}

TEST_F(LabelToolTest, ClicksPlaceAndAGrabbedLabelFollowsTheTipUntilTheReleaseStoresIt) {
  TipAt({1, 1, 1});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  // The texts come in key order: Axon, Cell, Nucleus.
  EXPECT_EQ(Manager().GetPlacedLabels()[0].text, "Axon");
  EXPECT_EQ(m_controller->GetPulses().back().milliseconds, 2.0f);
  const std::vector<std::string> placed = Keys();
  ASSERT_EQ(placed.size(), 1u);

  // Hover a little off the label, grab, move: the label sits at the tip, with no offset.
  TipAt({1.01f, 1, 1});
  Frame();
  EXPECT_EQ(m_logic->GetHoveredIndex(), 0);
  Press(CtrlButton::Trigger);
  EXPECT_TRUE(m_logic->IsMoving());
  TipAt({3, 2, 1});
  Frame();
  EXPECT_NEAR(glm::distance(Manager().GetPlacedLabels()[0].position, glm::vec3(3, 2, 1)), 0.0f, 1e-5f);
  EXPECT_EQ(Keys(), placed);  // moving does not store
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(m_logic->IsMoving());
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_NE(Keys(), placed);
  EXPECT_NE(Keys()[0].find("Axon3.000000_2.000000_1.000000"), std::string::npos);
}

TEST_F(LabelToolTest, ALabelRemovedUnderAHeldMoveEndsItWithoutStoring) {
  TipAt({1, 1, 1});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  Frame();
  Press(CtrlButton::Trigger);
  ASSERT_TRUE(m_logic->IsMoving());
  // A peer's empty list replaces ours.
  StateSync::WorldState& world = *m_core->GetWorldState();
  world.WriteSection(28, std::vector<PlacedLabel>{});
  world.SetChanged(true);
  Manager().Update(m_project, nullptr, nullptr);
  world.SetChanged(false);
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 0u);
  TipAt({2, 2, 2});
  Frame();
  EXPECT_FALSE(m_logic->IsMoving());
  Release(CtrlButton::Trigger);  // places a new label: there is nothing held any more
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 1u);

  // The same with the list replaced between the press and the release, without a frame.
  Frame();
  Press(CtrlButton::Trigger);
  ASSERT_TRUE(m_logic->IsMoving());
  world.WriteSection(28, std::vector<PlacedLabel>{{{7, 7, 7}, "Axon", 1.0f}});
  world.SetChanged(true);
  Manager().Update(m_project, nullptr, nullptr);
  world.SetChanged(false);
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(m_logic->IsMoving());
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_EQ(Manager().GetPlacedLabels()[0].position, glm::vec3(7, 7, 7));
}

TEST_F(LabelToolTest, DeleteModeRemovesTheNearestLabelAndAlwaysPulses) {
  // The second is placed beyond reach of the first, so the click does not grab it.
  for (const glm::vec3& p : {glm::vec3(1, 1, 1), glm::vec3(1.05f, 1, 1)}) {
    TipAt(p);
    Frame();
    Press(CtrlButton::Trigger);
    Release(CtrlButton::Trigger);
  }
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 2u);
  Press(CtrlButton::Grip);
  EXPECT_TRUE(m_logic->GetDeleteMode());
  Frame();
  EXPECT_TRUE(m_tool->GetEraseMode());
  m_controller->ClearPulses();
  TipAt({1.035f, 1, 1});
  m_controller->SetButton(CtrlButton::Trigger, 3);
  m_logic->OnButtonPress(m_controller, nullptr, CtrlButton::Trigger);
  m_controller->SetButton(CtrlButton::Trigger, 0);
  m_logic->OnButtonUnpress(m_controller, nullptr, CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_NEAR(glm::distance(Manager().GetPlacedLabels()[0].position, glm::vec3(1, 1, 1)), 0.0f, 1e-5f);
  // Nothing within reach: a pulse, nothing deleted.
  TipAt({5, 5, 5});
  m_logic->OnButtonUnpress(m_controller, nullptr, CtrlButton::Trigger);
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_EQ(m_controller->GetPulses().size(), 2u);
  // A grip found released in the update ends delete mode.
  m_controller->SetButton(CtrlButton::Grip, 0);
  Frame();
  EXPECT_FALSE(m_logic->GetDeleteMode());
  EXPECT_FALSE(m_tool->GetEraseMode());
}

TEST_F(LabelToolTest, TheDialStepsTextsOnlyWhenTurned) {
  TipAt({0, 0, 0});
  Frame();
  // The first update settles the dial from 0 to 7 with a tick but steps nothing.
  EXPECT_EQ(m_logic->GetDial().index[0], 7);
  EXPECT_EQ(m_logic->GetLabelIndex(), 0);
  EXPECT_EQ(m_controller->GetPulses().size(), 1u);
  // A small counter-clockwise turn on the rim: the index compares 7 with 0 and steps on.
  m_controller->SetAxis({0.9f, 0.0f});
  m_logic->OnButtonTouch(m_controller, nullptr, CtrlButton::Pad);
  m_controller->SetAxis(0.9f * glm::vec2(std::cos(0.05f), std::sin(0.05f)));
  Frame();
  EXPECT_EQ(m_logic->GetLabelIndex(), 1);
  m_controller->SetAxis(0.9f * glm::vec2(std::cos(0.1f), std::sin(0.1f)));
  Frame();
  EXPECT_EQ(m_logic->GetLabelIndex(), 1);
}

TEST_F(LabelToolTest, ClearingAsksFirst) {
  TipAt({1, 1, 1});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->LoadToolLayouts(m_core->GetEventManager());
  auto text = [&](const char* name) {
    auto* label = dynamic_cast<::Label*>(menus->GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : std::string("(none)");
  };
  auto answer = [&](const char* option) {
    menus->EventReceiver_OnEvent(QF::BasicEvents::GUIAction{option, "", 0, 0.0f});
    TaskManager::GetInstance()->Update();
  };
  m_menu->EventReceiver_OnEvent({"clear_labels", "", 0, 0.0f});
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(text("promptTitle"), "Delete all labels?");
  EXPECT_EQ(text("promptLabel"), "This cannot be undone.");
  EXPECT_EQ(text("option2Label"), "Delete");
  answer("promptOption1");
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 1u);
  m_menu->EventReceiver_OnEvent({"clear_labels", "", 0, 0.0f});
  answer("promptOption2");
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 0u);
  EXPECT_TRUE(Keys().empty());
}

TEST_F(LabelToolTest, APresetGivesAProjectWithoutTextsItsLabelAndTheClickStoresIt) {
  // A project as a conversion makes it: no label texts, voxels 0.5 x 0.5 x 2.
  ProjectIO::DBAccessor bare;
  ASSERT_TRUE(OvTest::OpenNewDB(bare, m_dir / "bare"));
  bare.WriteVec3("voxelSize", {0.5f, 0.5f, 2.0f});
  Manager().InjectDB(bare);
  ASSERT_TRUE(Manager().GetLabelTexts().empty());
  TipAt({1, 1, 4});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  EXPECT_EQ(Manager().GetPlacedLabelCount(), 0u) << "placed without a text";

  // The menu's preset buttons: each text joins once and becomes the one a click places.
  const std::pair<const char*, int> presses[] = {{"Nucleus", 0}, {"Cell", 1}, {"Nucleus", 0}};
  for (const auto& [text, index] : presses) {
    m_menu->EventReceiver_OnEvent({"label_preset", text, 0, 0.0f});
    EXPECT_EQ(m_logic->GetLabelIndex(), index) << text;
  }
  EXPECT_EQ(Manager().GetLabelTexts(), (std::vector<std::string>{"Nucleus", "Cell"}));
  m_menu->EventReceiver_OnEvent({"label_preset", "", 0, 0.0f});
  EXPECT_EQ(Manager().GetLabelTexts().size(), 2u) << "an empty preset is no text";
  EXPECT_EQ(m_logic->GetLabelIndex(), 0);
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_EQ(Manager().GetPlacedLabels()[0].text, "Nucleus");

  // Kept in the project: the texts as label-text records, the placement in voxel units.
  std::vector<std::pair<std::string, std::string>> texts;
  bare.ListEntries(bare.ExperimentKey("labels::"), texts);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].second, "Nucleus");
  EXPECT_EQ(texts[1].second, "Cell");
  std::vector<std::string> placed;
  for (ProjectIO::DBIterator it = bare.NewPrefixIterator(bare.ExperimentKey("labelInstancesScaled::"));
       it.Valid(); it.Next())
    placed.push_back(it.GetKey());
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_NE(placed[0].find("Nucleus2.000000_2.000000_2.000000_scale:"), std::string::npos)
      << placed[0];

  // Opened again, the project has both texts and the label where it was placed.
  Manager().InjectDB(bare);
  EXPECT_EQ(Manager().GetLabelTexts(), (std::vector<std::string>{"Nucleus", "Cell"}));
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_NEAR(glm::distance(Manager().GetPlacedLabels()[0].position, glm::vec3(1, 1, 4)), 0.0f,
              1e-5f);

  // In demo mode the text is offered but not kept.
  ConfigManager::SetBoolVariable("demoMode", true);
  m_menu->EventReceiver_OnEvent({"label_preset", "Axon", 0, 0.0f});
  ConfigManager::SetBoolVariable("demoMode", false);
  EXPECT_EQ(m_logic->GetLabelIndex(), 2);
  texts.clear();
  bare.ListEntries(bare.ExperimentKey("labels::"), texts);
  EXPECT_EQ(texts.size(), 2u);
}

// A text of one's own: T (or the panel's field) takes the keyboard, the characters build the
// line (Backspace takes whole characters back), Enter makes it the text the next click
// places and one of the project's texts, kept in it. An empty or blank line, Escape and a
// full line; a click or putting the tool away while typing uses the line.
TEST_F(LabelToolTest, ATypedTextIsTheNextClicksLabelAndIsKeptInTheProject) {
  InputManager& input = *m_core->GetInputManager();
  HUD& hud = *m_core->GetHUD();
  const auto type = [&](const std::u32string& text) {
    for (char32_t c : text) EXPECT_TRUE(input.TypeCharacter(uint32_t(c)));
  };
  const auto key = [&](TypingKey k) {
    input.TypeKey(k, QF::BasicEvents::Press);
    input.TypeKey(k, QF::BasicEvents::Release);
  };
  // T is taken only by a tool in a hand (updated since it was put away).
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  EXPECT_FALSE(m_logic->IsTyping());
  Frame();
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  ASSERT_TRUE(m_logic->IsTyping());
  EXPECT_TRUE(input.IsTypingFor(m_logic));
  type(U" Kern \u00e4");
  key(TypingKey::Backspace);
  type(U"\u00f6<\u6838");
  EXPECT_EQ(m_logic->GetTypedLine().GetText(), " Kern \u00f6\u6838") << "\"<\" would open a tag";
  EXPECT_NE(hud.GetLastMessage().text.find("Label:  Kern \u00f6\u6838_"), std::string::npos)
      << hud.GetLastMessage().text;
  // The line stays on the HUD while the keyboard is taken, after its time ran out too.
  // (The clock outlives the test's body with the HUD.)
  const auto now = std::make_shared<int64_t>(0);
  hud.SetClock([now] { return *now; });
  *now += 61000;
  EXPECT_FALSE(hud.IsMessageActive());
  Frame();
  EXPECT_TRUE(hud.IsMessageActive());
  EXPECT_NE(hud.GetLastMessage().text.find("Label:  Kern \u00f6\u6838_"), std::string::npos);
  GUIElement* panel = m_menu->menu ? m_menu->menu : m_menu->LoadMenu();
  ASSERT_NE(panel, nullptr);
  auto* field = dynamic_cast<Label*>(panel->FindElement("label_typed_text"));
  ASSERT_NE(field, nullptr);
  type(U"!");
  key(TypingKey::Backspace);
  EXPECT_EQ(field->GetText(), " Kern \u00f6\u6838_");
  // Enter acts when let go; its press, and any other key, only reach the line.
  input.TypeKey(TypingKey::Enter, QF::BasicEvents::Press);
  EXPECT_TRUE(m_logic->IsTyping());
  input.TypeKey(TypingKey::Enter, QF::BasicEvents::Release);
  EXPECT_FALSE(m_logic->IsTyping());
  EXPECT_FALSE(input.IsTyping());
  EXPECT_EQ(field->GetText(), "Type a label (T)");
  const std::string typed = "Kern \u00f6\u6838";
  ASSERT_EQ(Manager().GetLabelTexts().size(), 4u);
  EXPECT_EQ(Manager().GetLabelTexts()[3], typed);
  EXPECT_EQ(m_logic->GetLabelIndex(), 3);
  EXPECT_EQ(hud.GetLastMessage().text, "Label \"" + typed + "\": click to place it");
  TipAt({1, 2, 3});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 1u);
  EXPECT_EQ(Manager().GetPlacedLabels()[0].text, typed);

  // Lines that change nothing: the text stays the typed one.
  struct Case {
    std::u32string line;
    TypingKey end;
  };
  for (const Case& c : {Case{U"", TypingKey::Enter}, Case{U"   ", TypingKey::Enter},
                        Case{U"Axon", TypingKey::Escape}}) {
    m_menu->EventReceiver_OnEvent({"label_type", "", 0, 0.0f});  // the panel's field
    ASSERT_TRUE(m_logic->IsTyping());
    type(c.line);
    key(c.end);
    EXPECT_FALSE(m_logic->IsTyping());
    EXPECT_EQ(Manager().GetLabelTexts().size(), 4u);
    EXPECT_EQ(m_logic->GetLabelIndex(), 3);
  }
  EXPECT_EQ(hud.GetLastMessage().text, "Label typing cancelled");

  // A long line stops at its limit; a click while typing places the line.
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  type(std::u32string(100, U'x'));
  EXPECT_NE(hud.GetLastMessage().text.find("(full)"), std::string::npos);
  TipAt({-2, 0, 1});
  Frame();
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(m_logic->IsTyping());
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 2u);
  EXPECT_EQ(Manager().GetPlacedLabels()[1].text, std::string(QF::TextEntry::kDefaultLimit, 'x'));

  // Put away while typing: the line is used and the keyboard given back; T then does nothing.
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  type(U"Soma");
  m_logic->FinishWorkInProgress();
  EXPECT_FALSE(input.IsTyping());
  EXPECT_EQ(Manager().GetLabelTexts().back(), "Soma");
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  EXPECT_FALSE(m_logic->IsTyping());

  // Opened again, the project has the typed texts and the typed label where it was placed.
  Manager().InjectDB(m_db);
  const std::vector<std::string>& texts = Manager().GetLabelTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), typed), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Soma"), texts.end());
  ASSERT_EQ(Manager().GetPlacedLabelCount(), 2u);
  EXPECT_EQ(Manager().GetPlacedLabels()[0].text, typed);
  EXPECT_NEAR(glm::distance(Manager().GetPlacedLabels()[0].position, glm::vec3(1, 2, 3)), 0.0f,
              1e-5f);

  // A tool that goes while typing gives the keyboard back.
  Frame();
  input.Dispatch(QF::BasicEvents::Key_T, QF::BasicEvents::Release);
  ASSERT_TRUE(input.IsTyping());
  m_tool.reset();
  EXPECT_FALSE(input.IsTyping());
}

}  // namespace
