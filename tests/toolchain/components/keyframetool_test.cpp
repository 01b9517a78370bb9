// The key-frame tool over a full Core (no GL) with simulated controllers: recording with the
// trigger, the held radial sections, the touchpad dial, the screen's frame label, and the
// menu's scrubbing, bars, hold slider, spin buttons and video export.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfgui/timeline.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/radialmenucomponent.h"

namespace {

class KeyFrameTestProject : public VoxelProject {
 public:
  explicit KeyFrameTestProject(Core* core) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxels = glm::vec3(64.0f);
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

class KeyFrameToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_tool = std::make_shared<Tool>(m_core.get(), "KeyFrameTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_tool->AddComponent<KeyFrameToolLogic>()->Initialize();
    m_tool->AddComponent<KeyFrameToolScene>()->Initialize();
    m_tool->AddComponent<KeyFrameToolMenuHandler>();
    m_tool->SortComponents();
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    if (GUIElement*& menu = Menu().menu) {
      menu->UnregisterEvents();
      delete menu;
      menu = nullptr;
    }
    m_tool.reset();
    m_core.reset();
  }
  void Open() { m_core->SetProject(new KeyFrameTestProject(m_core.get())); }
  KeyFrameManager& Manager() { return *m_core->GetKeyFrameManager(); }
  ITrack& Track() { return *Manager().GetKeyFrameTrack(1); }
  KeyFrameToolLogic& Logic() { return *m_tool->Find<KeyFrameToolLogic>(); }
  KeyFrameToolScene& Scene() { return *dynamic_cast<KeyFrameToolScene*>(m_tool->GetScene()); }
  KeyFrameToolMenuHandler& Menu() {
    return *dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetMenuHandler());
  }
  RadialMenuComponent& Radial() { return *m_tool->GetRadialMenu(); }
  GUIElement* Find(const std::string& name) { return Menu().menu->FindElement(name); }
  void Action(const std::string& name, float value = 0.0f, int checked = 0,
              const std::string& argument = "") {
    QF::BasicEvents::GUIAction action;
    action.action = name;
    action.value = value;
    action.checked = checked;
    action.argument = argument;
    Menu().EventReceiver_OnEvent(action);
  }
  // The stored form of a GUI colour variable with full alpha.
  static glm::vec4 Stored(const char* variable) {
    QF::RenderProxy proxy;
    glm::vec4 c = GUILoader::GetInstance().GetColorVariable(variable);
    c.a = 1.0f;
    proxy.SetColor(c);
    return proxy.GetColor();
  }
  static const LayoutConstraint* Constraint(const GUIElement& element, int kind) {
    for (const LayoutConstraint& c : element.GetLayoutConstraints())
      if (c.kind == kind) return &c;
    return nullptr;
  }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::FakeController> m_controller;
  std::shared_ptr<Tool> m_tool;
};

TEST_F(KeyFrameToolTest, TheTriggerRecordsOnlyWithAProjectAndOutsideACapture) {
  // No project: nothing, not consumed.
  EXPECT_FALSE(Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_TRUE(Track().GetKeyFrameTimes().empty());
  Open();
  EXPECT_FALSE(Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Grip));
  Manager().SetTime(1500, false);
  m_core->GetWorldState()->SetField(StateSync::RecordOffset::RotationCount, int32_t(3));
  EXPECT_TRUE(Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_EQ(Track().GetKeyFrameTimes(), (std::map<int, int>{{1500, 0}}));
  EXPECT_TRUE(Manager().GetAreKeyFramesActive());
  EXPECT_EQ(Manager().GetAreMenusDirty(), std::make_pair(true, true));
  // A new key frame carries no spin.
  EXPECT_EQ(m_core->GetWorldState()->GetField<int32_t>(StateSync::RecordOffset::RotationCount), 0);

  // During a video capture the trigger is left to others.
  Manager().SetIsCapturing(true);
  Manager().SetTime(3000, false);
  EXPECT_FALSE(Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  Logic().CopyPreviousKeyFrame();
  EXPECT_EQ(Track().GetKeyFrameTimes().size(), 1u);
  Manager().SetIsCapturing(false);
  Logic().CopyPreviousKeyFrame();
  EXPECT_EQ(Track().GetKeyFrameTimes(), (std::map<int, int>{{1500, 0}, {3000, 0}}));
}

// The key frames' viewpoints (each a frame with its number) belong to the tool in the
// headset: they stayed after it was put down, through every later tool.
TEST_F(KeyFrameToolTest, TheViewpointsGoWhenTheToolIsPutDown) {
  Open();
  for (const int time : {0, 2000}) {
    Manager().SetTime(time, false);
    ASSERT_TRUE(Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  }
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  // The vertices one update of the manager adds.
  const auto drawn = [&] {
    const size_t before = renderer.GetVertices().size();
    Manager().Update(0.0f);
    return renderer.GetVertices().size() - before;
  };
  m_core->GetVRSelector()->SetCurrentState(2);  // the desktop headset
  // In the hand, the tool's every update keeps them.
  for (int frame = 0; frame < 3; ++frame) {
    Scene().Update(0.016f);
    EXPECT_GT(drawn(), 0u) << frame;
    EXPECT_TRUE(Manager().GetIsPreviewShown());
  }
  // Put down: its updates stop, and so do the viewpoints, with the key frames still active.
  EXPECT_EQ(drawn(), 0u);
  EXPECT_FALSE(Manager().GetIsPreviewShown());
  EXPECT_TRUE(Manager().GetAreKeyFramesActive());
  EXPECT_EQ(drawn(), 0u);
  // Taken again, they come back; on the monitor, where no tool is held, they always show.
  Scene().Update(0.016f);
  EXPECT_GT(drawn(), 0u);
  m_core->GetVRSelector()->SetCurrentState(0);
  EXPECT_GT(drawn(), 0u);
  EXPECT_GT(drawn(), 0u);
}

TEST_F(KeyFrameToolTest, RadialSectionsToggleFramesAndStepTheTimeWhileHeld) {
  EXPECT_EQ(Radial().GetButtonLabel(RadialDirection::Up), "Turn On Frames");
  Radial().RunButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate);
  EXPECT_TRUE(Manager().GetAreKeyFramesActive());
  EXPECT_EQ(Radial().GetButtonLabel(RadialDirection::Up), "Turn Off Frames");
  // Turned off elsewhere: the next update shows it.
  Manager().SetAreKeyFramesActive(false);
  Logic().Update(0.0f);
  EXPECT_EQ(Radial().GetButtonLabel(RadialDirection::Up), "Turn On Frames");

  Radial().RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Enter);
  Logic().Update(0.26f);
  EXPECT_EQ(Manager().GetTime(), 500);
  EXPECT_NEAR(Logic().GetHeldTime(), 0.01f, 1e-5f);
  Radial().RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Leave);
  Logic().Update(0.5f);
  EXPECT_EQ(Manager().GetTime(), 500);
  // Decreasing below 0 leaves the time at 0.
  Radial().RunButtonCallback(RadialDirection::Left, RadialButtonEvent::Enter);
  for (int i = 0; i < 10; ++i) Logic().Update(0.06f);
  EXPECT_EQ(Manager().GetTime(), 0);
  Radial().RunButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate);
  EXPECT_FALSE(Logic().IsDecreasing());
}

TEST_F(KeyFrameToolTest, TheDialStepsOneHundredMillisecondsPerDetent) {
  struct Case {
    int from, to, step;
  };
  const Case cases[] = {{0, 11, 100}, {11, 0, -100}, {5, 4, 100},  {4, 5, -100},
                        {3, 7, -100}, {6, 6, 0},     {11, 10, 100}};
  for (const Case& c : cases)
    EXPECT_EQ(KeyFrameToolScene::DialStep(c.from, c.to, 12), c.step) << c.from << "->" << c.to;

  // Through the dial itself: from detent 0 to 11 adds 100 ms, back subtracts it.
  Manager().SetTime(1000, false);
  const float detent = 6.2831855f / 12.0f;
  Scene().GetDial().value[0] = 11.5f * detent;
  Scene().Update(0.0f);
  EXPECT_EQ(Manager().GetTime(), 1100);
  Scene().GetDial().value[0] = 0.5f * detent;
  Scene().Update(0.0f);
  EXPECT_EQ(Manager().GetTime(), 1000);
}

TEST_F(KeyFrameToolTest, MoveModeCarriesTheKeyFrameUnderTheTime) {
  Open();
  Track().AddKeyFrame(1000, 500, true);
  Track().AddKeyFrame(3000, 0, true);
  Manager().SetTime(1000, false);
  Logic().SetMoveKeyFrame(true);
  Radial().RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Enter);
  Logic().Update(0.1f);
  EXPECT_EQ(Track().GetKeyFrameTimes(), (std::map<int, int>{{1200, 500}, {3200, 0}}));
  EXPECT_EQ(Manager().GetTime(), 1200);
  // Without a key frame under the time nothing moves.
  Radial().RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Leave);
  Logic().SetMoveKeyFrame(false);
  Manager().SetTime(2500, false);
  Logic().SetMoveKeyFrame(true);
  Radial().RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Enter);
  Logic().Update(0.1f);
  EXPECT_EQ(Manager().GetTime(), 2500);
  EXPECT_EQ(Track().GetKeyFrameTimes(), (std::map<int, int>{{1200, 500}, {3200, 0}}));
}

TEST_F(KeyFrameToolTest, TheScreenNamesTheKeyFrameUnderTheTime) {
  Open();
  for (int t : {0, 1000, 2000}) Track().AddKeyFrame(t, 200, true);
  Manager().SetTime(2100, false);
  EXPECT_EQ(Scene().GetFrameLabel(), " #3 ");
  Manager().SetTime(1500, false);
  EXPECT_EQ(Scene().GetFrameLabel(), "None");
}

TEST_F(KeyFrameToolTest, ScrubbingRoundsAndStaysNearTheLastKeyFrame) {
  Open();
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  Track().AddKeyFrame(0, 0, true);
  Track().AddKeyFrame(20000, 0, true);
  struct Case {
    int requested, expected;
  };
  for (const Case& c : {Case{12345, 12300}, Case{20000 + 150000, 20000 + 100000}, Case{99, 0}}) {
    Menu().OnTimelineScrub(c.requested);
    // Deferred to the frame thread's next task run.
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(Manager().GetTime(), c.expected) << c.requested;
  }
}

TEST_F(KeyFrameToolTest, TheTimelineShowsOneBarPerKeyFrame) {
  Open();
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  Track().AddKeyFrame(0, 2000, true);
  Track().AddKeyFrame(5000, 0, true);
  Track().AddKeyFrame(7000, 0, true);
  Manager().SetTime(5000, false);
  Manager().SetAreMenusDirty(true, true);
  ASSERT_EQ(Manager().GetTotalTime(), 10000);
  Menu().Update(0.0f);
  GUIElement* first = Find("keyframe_event_0");
  GUIElement* second = Find("keyframe_event_5000");
  GUIElement* third = Find("keyframe_event_7000");
  ASSERT_TRUE(first && second && third);
  const LayoutConstraint* wide = Constraint(*first, LayoutConstraint::Width);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->unit, LayoutConstraint::Rel);
  EXPECT_FLOAT_EQ(wide->value, 20.0f);
  const LayoutConstraint* narrow = Constraint(*second, LayoutConstraint::Width);
  EXPECT_EQ(narrow->unit, LayoutConstraint::Pt);
  EXPECT_FLOAT_EQ(narrow->value, 5.0f);
  EXPECT_FLOAT_EQ(Constraint(*second, LayoutConstraint::Left)->value, 50.0f);
  EXPECT_EQ(first->GetRenderProxy().GetColor(), Stored("AccentSolid"));
  EXPECT_EQ(second->GetRenderProxy().GetColor(), Stored("AccentBrightSolid"));
  EXPECT_EQ(third->GetRenderProxy().GetColor(), Stored("AccentSolid"));
  EXPECT_EQ(dynamic_cast<Label*>(Find("keyframe_event_5000_label"))->GetText(), " F2 ");
  // Only the current key frame has its contrasting frame.
  EXPECT_NE(Find("keyframe_event_5000_background"), nullptr);
  EXPECT_EQ(Find("keyframe_event_0_background"), nullptr);
  EXPECT_EQ(dynamic_cast<Label*>(Find("current_keyframe_label"))->GetText(), "<b>Frame 2</b>");
  // The right hand's menu cleared its own flag only.
  EXPECT_EQ(Manager().GetAreMenusDirty(), std::make_pair(false, true));

  // A rebuild replaces the bars rather than adding to them.
  Track().DeleteKeyFrame(7000);
  Manager().SetAreMenusDirty(true, true);
  Menu().Update(0.0f);
  EXPECT_EQ(Find("keyframe_event_7000"), nullptr);
  size_t bars = 0;
  for (const auto& child : Find("keyframe_timeline")->GetChildren())
    bars += child->GetName().rfind("keyframe_event_", 0) == 0;
  EXPECT_EQ(bars, 3u);  // two bars and one background
}

TEST_F(KeyFrameToolTest, TheHoldSliderSetsWholeTenthsOfASecond) {
  Open();
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  Track().AddKeyFrame(0, 0, true);
  Track().AddKeyFrame(5000, 0, true);
  Manager().SetTime(0, false);
  Action("keyframe_hold", 1.27f);
  EXPECT_EQ(Track().GetKeyFrameTimes().at(0), 1200);
  // A hold that would reach the next key frame is refused.
  Action("keyframe_hold", 6.0f);
  EXPECT_EQ(Track().GetKeyFrameTimes().at(0), 1200);
  // Outside every key frame nothing changes.
  Manager().SetTime(3000, false);
  Action("keyframe_hold", 0.5f);
  EXPECT_EQ(Track().GetKeyFrameTimes(), (std::map<int, int>{{0, 1200}, {5000, 0}}));
}

TEST_F(KeyFrameToolTest, SpinButtonsSetTheSpinOfTheCurrentKeyFrame) {
  Open();
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  Track().AddKeyFrame(0, 0, true);
  Track().AddKeyFrame(3000, 0, true);
  const StateSync::WorldState& state = *m_core->GetWorldState();
  const auto direction = [&] {
    const auto a = state.GetField<std::array<float, 3>>(StateSync::RecordOffset::RotationDirection);
    return glm::vec3(a[0], a[1], a[2]);
  };
  // On the first key frame the buttons are off.
  Manager().SetTime(0, false);
  Menu().RefreshTimeline();
  EXPECT_FALSE(Manager().GetShowRotationHandle());

  Manager().SetTime(3000, false);
  Action("360", 0.0f, 1, "y_neg");
  EXPECT_EQ(direction(), glm::vec3(0.0f, -1.0f, 0.0f));
  auto* world = dynamic_cast<WorldStateTrack*>(&Track());
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(world->HasRotation(3000));
  EXPECT_TRUE(Manager().GetShowRotationHandle());
  EXPECT_EQ(Find("y_neg")->GetRenderProxy().GetColor(), Stored("AccentDarker"));
  EXPECT_EQ(Find("x_pos")->GetRenderProxy().GetColor(), Stored("Button"));
  // The spin shows as a band into the spinning key frame.
  Manager().SetAreMenusDirty(true, true);
  Menu().Update(0.0f);
  EXPECT_NE(Find("keyframe_rotation_0"), nullptr);
  // A one-letter argument is no axis: nothing changes.
  Action("360", 0.0f, 1, "x");
  EXPECT_EQ(direction(), glm::vec3(0.0f, -1.0f, 0.0f));
  Action("360", 0.0f, 0, "y_neg");
  EXPECT_FALSE(world->HasRotation(3000));
}

// HOME is a fresh folder (the default settings'): the videos go to its Videos folder.
TEST_F(KeyFrameToolTest, ExportTakesTheConfiguredSizeAndASecondPressCancels) {
  Open();
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  CaptureManager* capture = m_core->GetCaptureManager();
  // Without key frames nothing starts.
  Action("keyframe_capture");
  EXPECT_EQ(capture->GetReciever(), nullptr);
  Track().AddKeyFrame(0, 0, true);
  Track().AddKeyFrame(1000, 0, true);
  ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
  struct Case {
    const char* mode;
    glm::ivec2 size;
  };
  for (const Case& c : {Case{"Normal", {1920, 1080}}, Case{"Stereo for PC", {1080, 1080}}}) {
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    Manager().SetTime(700, false);
    Action("keyframe_capture");
    const auto video = std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(capture->GetReciever());
    ASSERT_NE(video, nullptr) << c.mode;
    EXPECT_EQ(video->GetSize(), c.size) << c.mode;
    EXPECT_TRUE(Manager().GetShouldStartCapture());
    EXPECT_EQ(Manager().GetTime(), 0);
    // The capture manager starts it with the next frame.
    Manager().SetShouldStartCapture(false);
    Manager().SetIsCapturing(true);
    Menu().RebuildTimeline(Manager().GetTotalTime(), true);
    EXPECT_EQ(dynamic_cast<Label*>(Find("capture_button_label"))->GetText(), "Cancel export");
    Action("keyframe_capture");
    EXPECT_EQ(capture->GetReciever(), nullptr);
    EXPECT_FALSE(Manager().GetIsCapturing());
  }
}

}  // namespace
