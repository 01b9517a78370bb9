// The point tracer tool over a full Core (no GL) and a volume project of in-memory frames,
// driven by a scripted controller: keying and erasing points, the eraser toggle and screen
// lines, the jog dial's steps and the colour menu.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/pointtracertool/pointtracertool.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// Checks the point tracer tool by clicking the trigger, turning a thumb on the pad and sending
// menu and radial actions, then reading the traces, the mode, the target frame and the
// controller's pulses. The scene's mode decides what a trigger click does: a colour mode writes
// the loaded frame's point into the trace of that number, while mode 7 erases the nearest point
// within reach. A dial turn sets a pending target frame in the scene. Projects are swapped under a
// finished tool, so its parts must follow the core's present one.
class TracerToolProject : public VoxelProject {
 public:
  TracerToolProject(Core* core, int frames) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.frames = frames;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

// UseProject runs before the tool is built and again in tests that need another frame count; it
// repoints m_project, which the helpers read. The component pointers last as long as m_tool.
class PointTracerToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    UseProject(10);
    m_tool = std::make_shared<Tool>(m_core.get(), "PointTracerTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<PointTracerLogic>();
    m_logic->Init();
    m_scene = m_tool->AddComponent<PointTracerToolScene>();
    m_scene->Init();
    m_menu = m_tool->AddComponent<PointTracerToolMenuHandler>();
    m_tool->SortComponents();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    if (m_menu->menu) {
      m_menu->menu->UnregisterEvents();
      delete m_menu->menu;
      m_menu->menu = nullptr;
    }
    m_tool.reset();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  void UseProject(int frames) {
    m_project = new TracerToolProject(m_core.get(), frames);
    m_core->SetProject(m_project);
  }
  PointTraceManager& Traces() { return *m_project->GetPointTraceManager(); }
  void TipAt(const glm::vec3& world) {
    // The offset from controller to tip is taken at the current pose and subtracted, so the tip
    // lands on world wherever the controller was before.
    m_controller->SetPosition(world - m_logic->GetControllerTipPosition(m_controller) +
                              m_controller->GetPosition());
  }
  glm::vec3 InProject(const glm::vec3& world) {
    return m_project->GetTransformation()->WorldToModel(world);
  }
  void Click(QF::VR::IController::Button button) {
    // Both events must report that they were handled. Only the events are sent; the controller's
    // polled button state stays untouched.
    EXPECT_TRUE(m_logic->OnButtonPress(m_controller, nullptr, button));
    EXPECT_TRUE(m_logic->OnButtonUnpress(m_controller, nullptr, button));
  }
  // Touches the pad at angle `from` (degrees), then moves the thumb to `to` in one update.
  void Turn(float from, float to, float seconds = 0.01f) {
    const auto at = [](float degrees) {
      const float a = glm::radians(degrees);
      return glm::vec2(std::cos(a), std::sin(a));
    };
    // The axis must hold the start angle when the touch arrives, since the turn is measured from
    // there. Angles grow counter-clockwise, so 0 to 50 turns that way and 90 to 40 turns
    // clockwise.
    m_controller->SetAxis(at(from));
    m_scene->OnButtonTouch(m_controller, nullptr, QF::VR::IController::Pad);
    m_controller->SetAxis(at(to));
    m_scene->Update(seconds);
    m_scene->OnButtonUntouch(m_controller, nullptr, QF::VR::IController::Pad);
  }

  OvTest::DefaultSettings m_settings;
  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  TracerToolProject* m_project = nullptr;  // owned by the core
  std::shared_ptr<Tool> m_tool;
  PointTracerLogic* m_logic = nullptr;
  PointTracerToolScene* m_scene = nullptr;
  PointTracerToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
};

TEST_F(PointTracerToolTest, AReleaseKeysTheFramesPointAndTheEraserTakesTheNearest) {
  m_scene->SetMode(1);  // Orange
  m_project->LoadFrame(4, true);
  ASSERT_EQ(m_project->GetCurrentFrameId(), 4);
  // An old point in the same trace and frame shows two things: it is still there after the press,
  // and the release replaces it.
  Traces().InsertPoint(1, 4, glm::vec3(9.0f));
  const glm::vec3 tip(0.05f, 0.1f, -0.2f);
  TipAt(tip);
  EXPECT_TRUE(m_logic->OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_EQ(Traces().GetTraces()[1].pointMap.at(4), glm::vec3(9.0f)) << "the press keys nothing";
  EXPECT_TRUE(m_logic->OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_LT(glm::distance(Traces().GetTraces()[1].pointMap.at(4), InProject(tip)), 1e-6f);
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_EQ(m_controller->GetPulses()[0].milliseconds, 1.0f);

  // The eraser: a point of another trace and frame within reach goes, a far one stays.
  const float s = m_project->GetTransformation()->GetScale();
  // Dividing by the scale turns 0.004 world units into project units, so the offset from the tip
  // is the same at any scale. Frame 9 is not loaded, so the eraser must search across frames.
  Traces().InsertPoint(3, 9, InProject(tip) + glm::vec3(0.004f / s, 0, 0));
  m_logic->ToggleEraser();
  m_controller->ClearPulses();
  const glm::vec3 far = tip + glm::vec3(0.0f, 0.5f, 0.0f);
  // Half a unit above both points nothing is in reach, so the click must leave one point in each
  // trace.
  TipAt(far);
  Click(QF::VR::IController::Trigger);
  EXPECT_EQ(Traces().GetTraces()[1].pointMap.size(), 1u);
  EXPECT_EQ(Traces().GetTraces()[3].pointMap.size(), 1u);
  TipAt(tip);
  Traces().ErasePoint(1, 4);  // leave the frame-9 point of trace 3 nearest
  Click(QF::VR::IController::Trigger);
  EXPECT_TRUE(Traces().GetTraces()[3].pointMap.empty());
  EXPECT_TRUE(m_controller->GetPulses().empty()) << "erasing gives no pulse";
}

TEST_F(PointTracerToolTest, TheEraserToggleSwitchesModeButtonAndScreen) {
  RadialMenuComponent& radial = *m_tool->GetRadialMenu();
  EXPECT_EQ(radial.GetButtonLabel(1), "Draw Mode");
  EXPECT_EQ(radial.GetButtonLabel(3), "Next Frame");
  EXPECT_EQ(radial.GetButtonLabel(2), "Previous Frame");
  EXPECT_EQ(radial.GetButtonLabel(4), "Cancel");
  // The toggle has to remember the colour it replaces: 5 becomes 7, and the second press brings 5
  // back. After each press the button names the mode that the next one leads to.
  m_scene->SetMode(5);
  radial.RunButtonCallback(1, RadialButtonEvent::Activate);
  EXPECT_EQ(m_scene->GetMode(), 7);
  EXPECT_EQ(m_scene->ScreenModeLine(), "<c#aa2222ff>ERASER MODE</c>");
  EXPECT_EQ(radial.GetButtonLabel(1), "Draw Mode");
  radial.RunButtonCallback(1, RadialButtonEvent::Activate);
  EXPECT_EQ(m_scene->GetMode(), 5);
  EXPECT_EQ(m_scene->ScreenModeLine(), "Color: <c#a0a010ff>Blue</c>");
  EXPECT_EQ(radial.GetButtonLabel(1), "Erase Mode");
  EXPECT_EQ(m_scene->ScreenFrameLine(), "Frame: <c#a0a010ff>0</c>");

  // The touchpad press offers the opposite of the points' state.
  EXPECT_FALSE(m_logic->OnButtonPress(m_controller, nullptr, QF::VR::IController::Pad));
  EXPECT_EQ(radial.GetButtonLabel(0), "Hide Points");
  radial.RunButtonCallback(0, RadialButtonEvent::Activate);
  EXPECT_FALSE(Traces().GetShowPoints());
  // The label is set during the pad press from the current state, so another press comes before it
  // is read again.
  m_logic->OnButtonPress(m_controller, nullptr, QF::VR::IController::Pad);
  EXPECT_EQ(radial.GetButtonLabel(0), "Show Points");
}

TEST_F(PointTracerToolTest, TheDialStepsByTheFrameRateAndWraps) {
  // 10 frames at 1 Hz: a counter-clockwise turn past 45 degrees goes back one, to 9.
  m_project->SetFrameHzIndex(1, false);
  // 50 degrees passes one detent of 45, and one step back from frame 0 wraps to 9 in a project of
  // 10.
  Turn(0.0f, 50.0f);
  EXPECT_EQ(m_scene->GetTargetFrame(), 9);
  EXPECT_TRUE(m_scene->IsFramePending());
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_EQ(m_controller->GetPulses()[0].milliseconds, 0.5f);
  // Less than a detent springs back without a step.
  m_controller->ClearPulses();
  m_scene->Init();
  Turn(0.0f, 20.0f, 1.0f);
  // One hundred updates of 0.01 s give the dial a second to return. The 20 degrees it was turned
  // are 0.35 radians, far outside the 0.03 allowed below.
  for (int i = 0; i < 100; ++i) m_scene->Update(0.01f);
  EXPECT_TRUE(m_controller->GetPulses().empty());
  EXPECT_NEAR(m_scene->GetStepAngle(), 0.0f, 0.03f);

  const struct {
    int frames, hzIndex, step;
  } rates[] = {{20, 3, 5}, {20, 7, 1}, {10, 1, 1}};
  // Each case gets a fresh project at frame 0, so the target equals the step itself. With 20
  // frames a step is 5 at rate index 3 but 1 at index 7. Init follows the swap so that no earlier
  // target or angle carries over.
  for (const auto& r : rates) {
    UseProject(r.frames);
    m_project->SetFrameHzIndex(r.hzIndex, false);
    m_scene->Init();
    Turn(90.0f, 40.0f);  // clockwise: forward
    EXPECT_EQ(m_scene->GetTargetFrame(), r.step) << r.frames << " frames, rate " << r.hzIndex;
  }
}

TEST_F(PointTracerToolTest, ASingleFrameProjectIsUnavailable) {
  EXPECT_FALSE(m_logic->IsUnavailable());
  // The tool is left as it was built, so the changed answer must come from the new project's frame
  // count.
  UseProject(1);
  EXPECT_TRUE(m_logic->IsUnavailable());
}

TEST_F(PointTracerToolTest, TheMenuPicksColoursAndRefusesOthers) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  // Points into the loaded menu, so it is valid only until TearDown deletes that menu.
  auto* options =
      dynamic_cast<RadioButton*>(m_menu->menu->FindElement("tracer_color_radio_button"));
  ASSERT_NE(options, nullptr);
  QF::BasicEvents::GUIAction event;
  event.action = "select_tracer_color";
  event.argument = "3";
  m_menu->EventReceiver_OnEvent(event);
  EXPECT_EQ(m_scene->GetMode(), 3);
  EXPECT_EQ(options->GetSelectedIndex(), 3);
  OvTest::LogCapture log;
  // 7 is a valid mode but belongs to the eraser, so the colour list refuses it. 2.5 must not be
  // cut to 2, and 99999999999 does not fit in 32 bits.
  for (const char* bad : {"x", "", "7", "-1", "2.5", "99999999999"}) {
    event.argument = bad;
    m_menu->EventReceiver_OnEvent(event);
    EXPECT_EQ(m_scene->GetMode(), 3) << bad;
  }
  EXPECT_TRUE(log.Contains("is not one of the list"));
  // The eraser leaves the colour selection as it is.
  m_menu->SelectColorOption(7);
  EXPECT_EQ(options->GetSelectedIndex(), 3);
}

}  // namespace
