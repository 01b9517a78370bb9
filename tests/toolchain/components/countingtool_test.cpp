// The counting tool over a full Core (no GL): placing, recolouring and erasing points with
// the trigger and grip, proofreading edits, the radial menu, the automatic count's prompts,
// the controller screen's lines and the menu's tabs, kernel, stride and ROI actions.
#include <cmath>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/menustatemachine.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/confirmationprompt.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

class CountTestProject : public VoxelProject {
 public:
  CountTestProject(Core* core, const glm::vec3& voxelSize, float scale) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxelSize = voxelSize;
    options.voxels = glm::vec3(10.0f);
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(scale);
  }
};

struct CountHand {
  std::shared_ptr<Tool> tool;
  CountingToolLogic* logic = nullptr;
  CountingToolScene* scene = nullptr;
  CountingToolMenuHandler* menu = nullptr;
  std::shared_ptr<OvTest::FakeController> controller;
};

class CountingToolTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_right = MakeHand(true);
    m_left = MakeHand(false);
    OpenProject(glm::vec3(1.0f), 1.0f);
  }
  void TearDown() override {
    for (CountHand* hand : {&m_right, &m_left})
      if (GUIElement*& menu = hand->menu->menu) {
        menu->UnregisterEvents();
        delete menu;
        menu = nullptr;
      }
    m_right = {};
    m_left = {};
    m_core.reset();
  }
  void OpenProject(const glm::vec3& voxelSize, float scale) {
    m_project = new CountTestProject(m_core.get(), voxelSize, scale);
    m_core->SetProject(m_project);
  }
  CountHand MakeHand(bool right) {
    CountHand hand;
    hand.tool = std::make_shared<Tool>(m_core.get(), "CountingTool");
    hand.tool->SetIsPrimary(right);
    hand.tool->AddComponent<RadialMenuComponent>();
    hand.logic = hand.tool->AddComponent<CountingToolLogic>();
    hand.scene = hand.tool->AddComponent<CountingToolScene>();
    hand.menu = hand.tool->AddComponent<CountingToolMenuHandler>();
    hand.tool->SortComponents();
    hand.scene->Start();
    hand.logic->Start();
    hand.controller = std::make_shared<OvTest::FakeController>();
    hand.tool->SetController(hand.controller);
    return hand;
  }
  CountingPointManager& Manager() { return *m_project->GetCountingPointManager(); }
  void TipAt(const glm::vec3& p) {
    m_right.controller->SetPosition(m_project->GetTransformation()->ModelToWorld(p) +
                                    glm::vec3(0, 0, 0.07f));
  }
  void Frame(float seconds = 0.01f) {
    m_right.logic->Update(seconds);
    m_right.scene->Update(seconds);
  }
  bool Press(CtrlButton b) {
    m_right.controller->SetButton(b, 3);
    return m_right.logic->OnButtonPress(m_right.controller, nullptr, b);
  }
  bool Release(CtrlButton b) {
    m_right.controller->SetButton(b, 0);
    return m_right.logic->OnButtonUnpress(m_right.controller, nullptr, b);
  }
  void ClickAt(const glm::vec3& p) {
    TipAt(p);
    Press(CtrlButton::Trigger);
    Release(CtrlButton::Trigger);
  }
  std::vector<CountingPointManager::ColorPoint> Points() { return Manager().GetCountPointList(); }
  void Act(CountHand& hand, const std::string& action, const std::string& argument = "",
           int checked = 0, float value = 0.0f) {
    hand.menu->EventReceiver_OnEvent({action, argument, checked, value});
  }
  template <typename T>
  T* Find(CountHand& hand, const char* name) {
    return dynamic_cast<T*>(hand.menu->menu->FindElement(name));
  }
  std::string Text(CountHand& hand, const char* name) {
    ::Label* label = Find<::Label>(hand, name);
    return label ? label->GetText() : "(none)";
  }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  CountHand m_right, m_left;
  CountTestProject* m_project = nullptr;
};

TEST_F(CountingToolTest, TriggerPlacesRecoloursOrAddsByColourReachAndTouchpad) {
  // No point at all: the press at the origin places one (the empty answer is no point).
  ClickAt({0, 0, 0});
  ASSERT_EQ(Points().size(), 1u);
  // The same colour within reach places a second point.
  ClickAt({0.005f, 0, 0});
  EXPECT_EQ(Points().size(), 2u);
  EXPECT_EQ(Manager().GetCountMap().at(0), 2);

  // Another colour within reach recolours the nearest point in place.
  m_right.scene->SetColor(3);
  ClickAt({0.006f, 0, 0});
  ASSERT_EQ(Points().size(), 2u);
  EXPECT_EQ(Manager().GetCountMap().at(3), 1);
  EXPECT_EQ(Manager().GetCountMap().at(0), 1);
  EXPECT_EQ(Points()[1].position, glm::vec3(0.005f, 0, 0));
  // With a finger on the touchpad it adds a point beside it instead.
  m_right.scene->SetColor(5);
  m_right.controller->SetButton(CtrlButton::Pad, 1);
  ClickAt({0.006f, 0, 0});
  m_right.controller->SetButton(CtrlButton::Pad, 0);
  EXPECT_EQ(Points().size(), 3u);
  EXPECT_EQ(Manager().GetCountMap().at(5), 1);

  // Reach is 0.02 world units, strictly, in project units: at scale 2 it is 0.01.
  m_project->GetTransformation()->SetScale(2.0f);
  Manager().EraseAllPoints();
  m_right.scene->SetColor(0);
  ClickAt({1, 1, 1});
  m_right.scene->SetColor(1);
  ClickAt({1.0101f, 1, 1});  // just out of reach: a new point
  EXPECT_EQ(Points().size(), 2u);
  ClickAt({1.0099f, 1, 1});  // the nearest is the orange point: the same colour adds one
  EXPECT_EQ(Points().size(), 3u);
  m_right.scene->SetColor(2);
  ClickAt({1.0005f, 1, 1});  // nearest is the red point, within reach: recoloured
  EXPECT_EQ(Points().size(), 3u);
  EXPECT_EQ(Manager().GetCountMap().at(2), 1);
  EXPECT_EQ(Manager().GetCountMap().at(0), 0);

  // Without a project nothing is consumed.
  m_core->SetProject(nullptr);
  m_project = nullptr;
  EXPECT_FALSE(Press(CtrlButton::Trigger));
  EXPECT_FALSE(Release(CtrlButton::Trigger));
}

TEST_F(CountingToolTest, TriggerPressesRecordTheWorldStateKeyFrameWhileEditing) {
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = std::dynamic_pointer_cast<WorldStateTrack>(keyFrames->GetKeyFrameTrack(1));
  ASSERT_NE(track, nullptr);
  // A marker in the live state shows whether the key frame at 2 (hold 500) was recorded again.
  StateSync::WorldState* live = m_core->GetWorldState();
  const uint32_t marker = StateSync::RecordOffset::SurfaceGlobalOpacity;
  live->SetField(marker, 0.125f);
  track->AddKeyFrame(2, 500, true);
  const auto recorded = [&] { return track->Evaluate(2).GetField<float>(marker); };
  keyFrames->SetTime(300, false);
  live->SetField(marker, 0.25f);
  ClickAt({1, 1, 1});
  EXPECT_EQ(recorded(), 0.125f);
  keyFrames->SetAreKeyFramesActive(true);
  ClickAt({2, 1, 1});
  EXPECT_EQ(recorded(), 0.25f);
  EXPECT_EQ(Points().size(), 2u);
}

TEST_F(CountingToolTest, GripErasesOnePointPerFrameAfterHalfASecondAndRestoresTheColour) {
  m_right.scene->SetColor(4);
  for (float x : {0.0f, 0.001f, 0.002f, 0.003f, 0.5f}) ClickAt({x, 0, 0});
  ASSERT_EQ(Points().size(), 5u);

  TipAt({0, 0, 0});
  Press(CtrlButton::Grip);
  EXPECT_EQ(m_right.scene->GetColor(), CountingToolLogic::kEraserColor);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  Frame();
  EXPECT_TRUE(m_right.tool->GetEraseMode());
  // The eraser cursor: a cross at the tip and one on the point the trigger would erase.
  EXPECT_EQ(renderer.GetLineIndices().size(), 12u);
  EXPECT_TRUE(renderer.GetPointIndices().empty());
  // A short press erases one point.
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  EXPECT_EQ(Points().size(), 4u);

  // Held: after 0.5 s every frame erases the nearest point within reach.
  m_right.controller->SetButton(CtrlButton::Trigger, 3);
  for (int i = 0; i < 4; ++i) Frame(0.125f);  // the hold time reaches 0.5
  EXPECT_EQ(Points().size(), 4u);
  Frame(0.125f);
  EXPECT_EQ(Points().size(), 3u);
  Frame(0.125f);
  Frame(0.125f);
  Frame(0.125f);
  EXPECT_EQ(Points().size(), 1u);  // the far point stays out of reach
  EXPECT_EQ(Points()[0].position, glm::vec3(0.5f, 0, 0));

  // The grip's release leaves eraser mode with the remembered colour and resets the hold.
  Release(CtrlButton::Grip);
  EXPECT_EQ(m_right.scene->GetColor(), 4);
  Frame();
  EXPECT_FLOAT_EQ(m_right.logic->GetEraseHoldTime(), 0.0f);
  EXPECT_FALSE(m_right.tool->GetEraseMode());
  // A colour 7 set any other way is undone by the next update without the grip.
  m_right.controller->SetButton(CtrlButton::Trigger, 0);
  m_right.scene->SetColor(2);
  m_right.scene->SetColor(7);
  Frame();
  EXPECT_EQ(m_right.scene->GetColor(), 2);
}

TEST_F(CountingToolTest, CursorIsThePointOrTheKernelSphereOnTheAutomatedTab) {
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.0f);
  m_project->GetTransformation()->SetScale(0.5f);
  m_right.scene->SetColor(4);
  renderer.Clear(false);
  Frame();
  const glm::ivec3 cyan = CountingPointManager::GetColorByID(4);
  ASSERT_EQ(renderer.GetPointIndices().size(), 1u);
  const auto& point = renderer.GetVertices()[size_t(renderer.GetPointIndices()[0])];
  EXPECT_FLOAT_EQ(point.size, 2.0f * Manager().GetDefaultPointRadius());
  EXPECT_EQ(point.colour, glm::u8vec4(cyan.r, cyan.g, cyan.b, 255));

  // The Automated tab of an open menu shows the kernel (stored back as 1 voxel diagonal).
  ConfigManager::SetFloatVariable("autoCountKernel", 0.0f);
  ASSERT_NE(m_right.menu->LoadMenu(), nullptr);
  Act(m_right, "automatedTab");
  m_core->GetMenuStateMachine()->SetAreMenusOpen(true);
  renderer.Clear(false);
  Frame();
  ASSERT_EQ(renderer.GetSphereIndices().size(), 1u);
  const auto& sphere = renderer.GetVertices()[size_t(renderer.GetSphereIndices()[0])];
  EXPECT_NEAR(sphere.size, std::sqrt(2.0f) * 0.5f * 0.5f, 1e-6);
  EXPECT_TRUE(renderer.GetPointIndices().empty());
  m_core->GetMenuStateMachine()->SetAreMenusOpen(false);
  ConfigManager::SetFloatVariable("radiusMultiplier", 0.0f);
}

TEST_F(CountingToolTest, ProofreadingAddsMovesAndReinsertsPoints) {
  // With no point at all a press next to the origin adds a point (and counts an addition)
  // rather than moving the manager's empty answer.
  Manager().SetState(1);
  const int additions = m_project->GetCountProofreader()->GetAdditions();
  ClickAt({0.001f, 0, 0});
  EXPECT_EQ(m_project->GetCountProofreader()->GetAdditions(), additions + 1);
  glm::vec3 first(0.001f, 0, 0);
  Manager().EraseProofPoint(first, -2);
  ASSERT_EQ(Manager().GetTempPointCount(), 0);

  Manager().InsertPoint({1, 1, 1}, 6);
  // Out of reach: a proofreading point.
  ClickAt({0.5f, 0.5f, 0.5f});
  ASSERT_EQ(Manager().GetTempPointCount(), 1);
  // Within reach of it: it moves to the tip.
  ClickAt({0.51f, 0.5f, 0.5f});
  ASSERT_EQ(Manager().GetTempPoints(), std::vector<glm::vec3>{glm::vec3(0.51f, 0.5f, 0.5f)});
  // With the touchpad touched: another point beside it.
  m_right.controller->SetButton(CtrlButton::Pad, 1);
  ClickAt({0.515f, 0.5f, 0.5f});
  m_right.controller->SetButton(CtrlButton::Pad, 0);
  EXPECT_EQ(Manager().GetTempPointCount(), 2);
  // Within reach of a counting point: it moves to the tip with its colour.
  ClickAt({1.01f, 1, 1});
  ASSERT_EQ(Points().size(), 1u);
  EXPECT_EQ(Points()[0].position, glm::vec3(1.01f, 1, 1));
  EXPECT_EQ(Points()[0].color, 6);
  // Prompt flags are forgotten while proofreading and presses go on.
  Manager().SetDrawTempPoints(true);
  Frame();
  EXPECT_FALSE(m_right.logic->GetSavePromptShown());
}

TEST_F(CountingToolTest, RadialMenuTogglesWithTheValueShownAndWalksRegions) {
  RadialMenuComponent* radial = m_right.tool->GetRadialMenu();
  ASSERT_TRUE(Manager().GetShowCount());
  EXPECT_FALSE(Press(CtrlButton::Pad));
  Release(CtrlButton::Pad);
  EXPECT_EQ(radial->GetButtonLabel(0), "Hide Points");
  EXPECT_EQ(radial->GetButtonLabel(1), "");
  EXPECT_EQ(radial->GetButtonLabel(2), "Show Points Outside ROI");
  radial->RunButtonCallback(0, 2);
  EXPECT_FALSE(Manager().GetShowCount());
  // The captured value repeats the same change.
  radial->RunButtonCallback(0, 2);
  EXPECT_FALSE(Manager().GetShowCount());
  radial->RunButtonCallback(2, 2);
  EXPECT_TRUE(Manager().GetShowOutsideROI());
  // With a bound attached project its points follow too.
  auto* attached = new CountTestProject(m_core.get(), glm::vec3(1.0f), 1.0f);
  attached->SetIsAttached(true);
  attached->SetIsBound(true);
  attached->SetIsCurrent(false);
  m_core->SetAttachedProject(attached);
  ASSERT_TRUE(m_core->HasBoundProject());
  radial->RunButtonCallback(2, 2);
  EXPECT_TRUE(attached->GetCountingPointManager()->GetShowOutsideROI());
  m_core->SetAttachedProject(nullptr);
  // A project closed since makes the toggles no-ops.
  Press(CtrlButton::Pad);
  EXPECT_EQ(radial->GetButtonLabel(0), "Show Points");
  OpenProject(glm::vec3(1.0f), 1.0f);
  radial->RunButtonCallback(0, 2);
  EXPECT_TRUE(Manager().GetShowCount());

  // Proofreading: "Next Region" past the last one celebrates; the session goes on.
  Manager().SetState(1);
  Press(CtrlButton::Pad);
  EXPECT_EQ(radial->GetButtonLabel(3), "Next Region");
  EXPECT_EQ(radial->GetButtonLabel(2), "Previous Region");
  EXPECT_EQ(radial->GetButtonLabel(0), "");
  radial->RunButtonCallback(3, 2);
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Finished! Use menu to save.");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 3000);
  EXPECT_GT(m_core->GetConfettiManager()->GetBurstCount(), 0);
  EXPECT_EQ(Manager().GetState(), 1);
}

TEST_F(CountingToolTest, AutomaticCountReviewAsksWhichListThenWhetherToSave) {
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ConfigManager::SetBoolVariable("showLastCountResult", true);
  // A kept result and a new one: the choice comes first.
  Manager().InsertTempPoints({{1, 1, 1}}, {glm::vec3(0), glm::vec3(10)});
  Manager().ClearTempPoints(false);
  Manager().InsertTempPoints({{2, 2, 2}, {3, 3, 3}}, {glm::vec3(0), glm::vec3(10)});
  Manager().SetDrawTempPoints(true);
  Manager().SetDrawLastTempPoints(true);
  ASSERT_TRUE(Manager().GetDrawLastTempPoints());
  Frame();
  EXPECT_TRUE(m_right.logic->GetChoosePromptShown());
  EXPECT_FALSE(m_right.logic->GetSavePromptShown());
  EXPECT_EQ(prompt->GetLabels()[0], "Magenta Points");
  EXPECT_EQ(prompt->GetLabels()[1], "Cyan Points");
  Frame();
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Which color looks better?");
  // Presses wait for the answer.
  EXPECT_FALSE(Press(CtrlButton::Trigger));
  prompt->Answer(0);  // magenta keeps the current points
  Frame();
  EXPECT_FALSE(m_right.logic->GetChoosePromptShown());
  EXPECT_EQ(Manager().GetTempPointCount(), 2);

  // Then the save prompt; "Save" turns the points into counting points.
  EXPECT_TRUE(m_right.logic->GetSavePromptShown());
  EXPECT_EQ(prompt->GetTitle(), "Save the results?");
  EXPECT_EQ(prompt->GetMessage(), "Indicate what to do with the generated points.");
  EXPECT_EQ(prompt->GetLabels()[0], "Save");
  Frame();
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Would you like to save these points?");
  prompt->Answer(0);
  EXPECT_EQ(Points().size(), 2u);
  Frame();
  EXPECT_FALSE(m_right.logic->GetSavePromptShown());

  // A count that found nothing still asks, and says why.
  Manager().SetDrawTempPoints(true);
  Frame();
  EXPECT_TRUE(m_right.logic->GetSavePromptShown());
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text,
            "Please adjust shader settings and try again.");
  prompt->Answer(1);
  EXPECT_FALSE(Manager().GetDrawTempPoints());
  ConfigManager::SetBoolVariable("showLastCountResult", false);
}

TEST_F(CountingToolTest, ScreenShowsColourAndCountOrTheEraser) {
  auto lines = [&] {
    std::vector<std::pair<std::string, glm::vec2>> out;
    for (const ControllerScreenLine& line : m_right.scene->GetScreenLines())
      out.emplace_back(line.text, line.position);
    return out;
  };
  m_right.scene->Update(0.01f);
  using Lines = std::vector<std::pair<std::string, glm::vec2>>;
  EXPECT_EQ(lines(), (Lines{{"<c#a0a010ff>Color:</c> Red", {10, 30}},
                            {"<c#a0a010ff>Count:</c> 0", {10, 60}}}));
  Manager().InsertPoint({1, 1, 1}, 0);
  Manager().InsertPoint({2, 1, 1}, 0);
  m_right.scene->Update(0.01f);
  EXPECT_EQ(lines()[1].first, "<c#a0a010ff>Count:</c> 2");
  EXPECT_EQ(m_right.scene->SetColor(7), 0);
  m_right.scene->Update(0.01f);
  EXPECT_EQ(lines(), (Lines{{"<c#aa2222ff>ERASER MODE</c>", {10, 30}}}));
  m_right.scene->RestoreColor();
  EXPECT_EQ(m_right.scene->GetColor(), 0);
  m_right.scene->Update(0.01f);
  // Without a project the screen keeps its last image.
  m_core->SetProject(nullptr);
  m_project = nullptr;
  m_right.scene->SetColor(7);
  m_right.scene->Update(0.01f);
  EXPECT_EQ(lines()[0].first, "<c#a0a010ff>Color:</c> Red");
}

TEST_F(CountingToolTest, MenuTabsKernelAndArguments) {
  OpenProject(glm::vec3(1.0f), 1.0f);
  ASSERT_NE(m_right.menu->LoadMenu(), nullptr);
  ASSERT_NE(m_left.menu->LoadMenu(), nullptr);
  EXPECT_EQ(Text(m_right, "ManualLabel"), "<b>Manual</b>");
  EXPECT_TRUE(Find<GUIElement>(m_right, "manualTabContent")->m_visible);
  EXPECT_FALSE(Find<GUIElement>(m_right, "automatedTabContent")->m_visible);

  // The kernel in diagonals of a voxel's x-y face, 1 to 60, stored back in project units.
  struct KernelCase {
    float stored;
    const char* shown;
    float storedBack;
  };
  for (const KernelCase& c :
       {KernelCase{0.0f, "1", std::sqrt(2.0f)}, KernelCase{1000.0f, "60", 60.0f * std::sqrt(2.0f)},
        KernelCase{NAN, "60", 60.0f * std::sqrt(2.0f)}, KernelCase{7.5f, "5", 7.5f}}) {
    ConfigManager::SetFloatVariable("autoCountKernel", c.stored);
    Act(m_right, "automatedTab");
    EXPECT_EQ(Text(m_right, "kernel_value"), c.shown) << c.stored;
    EXPECT_NEAR(ConfigManager::GetFloatVariable("autoCountKernel"), c.storedBack, 1e-4) << c.stored;
  }
  EXPECT_EQ(Text(m_right, "AutomatedLabel"), "<b>Automated</b>");
  EXPECT_EQ(Text(m_right, "ManualLabel"), "Manual");
  Act(m_right, "set_kernel_size", "", 0, 10.7f);
  EXPECT_EQ(Text(m_right, "kernel_value"), "10");
  EXPECT_NEAR(ConfigManager::GetFloatVariable("autoCountKernel"), 10.7f * std::sqrt(2.0f), 1e-4);
  // It flags the other hand's menu only.
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{false, true}));

  // Arguments that are not whole numbers are refused with a warning; nothing changes.
  ConfigManager::SetIntVariable("autoCountChn", 0);
  for (const char* bad : {"x", "", "1.5", "99999999999"}) {
    OvTest::LogCapture log;
    Act(m_right, "select_count_chn", bad);
    Act(m_right, "select_count_color", bad);
    EXPECT_NE(log.Text().find("W: Counting menu: select_count_chn ignored"), std::string::npos)
        << bad;
  }
  EXPECT_EQ(ConfigManager::GetIntVariable("autoCountChn"), 0);
  EXPECT_EQ(m_right.scene->GetColor(), 0);
  Act(m_right, "select_count_color", "5");
  EXPECT_EQ(m_right.scene->GetColor(), 5);
  // Only the seven counting colours: an id the eraser could not remove is refused.
  for (const char* outside : {"7", "-1", "12"}) {
    OvTest::LogCapture log;
    Act(m_right, "select_count_color", outside);
    EXPECT_TRUE(log.Contains("is not a counting colour")) << outside;
  }
  EXPECT_EQ(m_right.scene->GetColor(), 5);
  Act(m_right, "select_count_res", "0");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("autoCountUseLowRes"));
  Act(m_right, "select_count_res", "1");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("autoCountUseLowRes"));

  // "show_counting_points" on the right hand flags the left hand and keeps its own flag;
  // the left menu refreshes its tab on its next update.
  Act(m_left, "manualTab");
  Manager().SetAreMenusDirty({false, false});
  Act(m_right, "manualTab");
  Act(m_right, "show_counting_points", "", 0);
  EXPECT_FALSE(Manager().GetShowCount());
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{false, true}));
  EXPECT_TRUE(Find<CheckBox>(m_left, "show_counting_points_checkbox")->IsChecked());
  m_left.menu->Update(0.01f);
  EXPECT_FALSE(Find<CheckBox>(m_left, "show_counting_points_checkbox")->IsChecked());
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{false, false}));
  Act(m_right, "wrist_selection_action");
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
}

TEST_F(CountingToolTest, MenuDeletesOnlyAfterThePromptAndBuildsAnRoiFromThePoints) {
  ASSERT_NE(m_right.menu->LoadMenu(), nullptr);
  Manager().InsertPoint({1, 1, 1}, 0);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->LoadToolLayouts(m_core->GetEventManager());
  Act(m_right, "automatedTab");
  Act(m_right, "delete_all_points");
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  auto* title = dynamic_cast<::Label*>(
      menus->GetPanel(MenuStateMachine::kPrompt)->FindElement("promptTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), "Delete all counting points?");
  EXPECT_EQ(Manager().GetTotalCount(), 1);
  menus->EventReceiver_OnEvent(QF::BasicEvents::GUIAction{"promptOption2", "", 0, 0.0f});
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(Manager().GetTotalCount(), 0);

  // A hidden ROI: the whole project box becomes a stored, selected, locked ROI.
  ROIManager* roi = m_project->GetROIManager();
  roi->SetRoiBB(glm::vec3(1), glm::vec3(2), false);
  ASSERT_FALSE(roi->GetShowRoi());
  Act(m_right, "manualTab");
  Act(m_right, "create_roi_with_points");
  const Box whole = m_project->GetTransformation()->GetBoundingBox();
  EXPECT_EQ(roi->GetMin(), whole.min);
  EXPECT_EQ(roi->GetMax(), whole.max);
  EXPECT_TRUE(roi->GetLocked());
  EXPECT_GE(roi->GetSelectedRoiID(), 1);
}

TEST_F(CountingToolTest, ProofreadStrideFollowsTheSliderExceptDuringASession) {
  ASSERT_NE(m_right.menu->LoadMenu(), nullptr);
  Act(m_right, "proofreadTab");
  // No regions yet (an empty stride table, M = 2): the slider runs from 0 to 1.
  auto* slider = Find<Slider>(m_right, "proofread_stride_slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetMax(), 1.0f);
  EXPECT_EQ(Text(m_right, "region_count_Label"), "");
  EXPECT_FALSE(Find<::Button>(m_right, "start_proofread")->IsEnabled());

  // Regions over a box of 1000 points: a real stride table.
  ROIManager* roi = m_project->GetROIManager();
  roi->SetRoiBB(glm::vec3(0), glm::vec3(10));
  roi->SetIsRoiDrawn(true);
  Manager().SetShowColor(0, true);
  // The store keeps the box inside the project: spread the points over what it kept.
  const glm::vec3 lo = roi->GetMin(), size = roi->GetMax() - roi->GetMin();
  for (int i = 0; i < 1000; ++i)
    Manager().InsertPoint(
        lo + size * (glm::vec3(float(i % 10), float(i / 10 % 10), float(i / 100)) + 0.5f) / 10.0f,
        0);
  // A restored session that was never given a stride has stride 0: the label counts every
  // region instead of dividing by it.
  Manager().SetupProofreading();
  CountProofreader& proofreader = *m_project->GetCountProofreader();
  proofreader.SetSamplingStep(0);
  Act(m_right, "manualTab");
  Act(m_right, "proofreadTab");
  const std::string total = std::to_string(proofreader.GetMaxSamplingStep() + 1);
  EXPECT_EQ(Text(m_right, "region_count_Label"), total + " of " + total + " regions");

  Act(m_right, "setup_proofread");
  ASSERT_TRUE(proofreader.HasRegions());
  const int maxStride = proofreader.GetMaxSamplingStep();
  ASSERT_GT(maxStride, 1);
  EXPECT_EQ(proofreader.GetSamplingStep(), 1);
  EXPECT_EQ(Text(m_right, "proofread_stride_value"), "100.00");
  const std::string all = std::to_string(maxStride + 1);
  EXPECT_EQ(Text(m_right, "region_count_Label"), all + " of " + all + " regions");
  EXPECT_TRUE(Find<::Button>(m_right, "start_proofread")->IsEnabled());

  // Slider value a gives stride max(M - a, 1).
  Act(m_right, "set_proofread_stride", "", 0, float(maxStride - 2));
  EXPECT_EQ(proofreader.GetSamplingStep(), 2);
  EXPECT_EQ(Text(m_right, "region_count_Label"),
            std::to_string((maxStride + 1) / 2) + " of " + all + " regions");
  Act(m_right, "set_proofread_stride", "", 0, float(maxStride + 5));
  EXPECT_EQ(proofreader.GetSamplingStep(), 1);

  // During a session the stride stays.
  Act(m_right, "set_proofread_stride", "", 0, float(maxStride - 2));
  Act(m_right, "start_proofread");
  ASSERT_EQ(Manager().GetState(), 1);
  Act(m_right, "set_proofread_stride", "", 0, 0.0f);
  EXPECT_EQ(proofreader.GetSamplingStep(), 2);
  Act(m_right, "save_session");
  EXPECT_EQ(Manager().GetState(), 0);
}

// The layout as an outside XML reader sees it: it parses and holds every element the menu
// looks up, with the action each control sends.
TEST(CountingToolLayout, HoldsEveryElementAndActionTheMenuUses) {
  const std::string layout =
      (std::filesystem::path(OV_RESOURCES_DIR) / "Menus" / "CountingToolMenu.xml").string();
  ASSERT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(layout)), 0);
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
wanted = {
  "manualTab": "manualTab", "automatedTab": "automatedTab", "proofreadTab": "proofreadTab",
  "manualTabContent": None, "automatedTabContent": None, "proofreadTabContent": None,
  "ManualLabel": None, "AutomatedLabel": None, "ProofreadLabel": None,
  "count_color_radio_button": "select_count_color",
  "show_counting_points_checkbox": "show_counting_points",
  "show_outsideROI_checkbox": "show_outsideROI",
  "create_roi_with_points_button": "create_roi_with_points",
  "auto_channel_radio_button": "select_count_chn", "auto_res_radio_button": "select_count_res",
  "auto_count_vr_option": "auto_count_VRoff", "show_last_result_option": "show_last_result",
  "auto_count_kernel_slider": "set_kernel_size", "kernel_value": None,
  "run_tiled_button": "run_tiled", "delete_all_points_button": "delete_all_points",
  "region_overlap_option": "show_region_overlap",
  "all_proof_points_option": "show_all_proof_points",
  "show_proof_results_option": "show_proof_output",
  "proofread_stride_slider": "set_proofread_stride", "proofread_stride_value": None,
  "region_count_Label": None, "start_proofread": "start_proofread",
  "calculate_subregions": "setup_proofread", "save_session": "save_session",
  "resume_session": "resume_session",
}
found = {e.get("name"): e.get("action") for e in ET.parse(sys.argv[1]).getroot().iter("element")}
missing = [f"{n} -> {found.get(n, '<none>')}" for n, a in wanted.items()
           if n not in found or (a is not None and found[n] != a)]
print("\n".join(missing) if missing else "ok")
)PY";
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote(layout),
                               &out),
            0);
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
