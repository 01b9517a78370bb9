// The onion tracker tool over a full Core (no GL) and a volume project of 20 in-memory
// frames, driven by a scripted controller: creating and dragging series, recolouring,
// erasing the current frame's point, the frame dial and the menu's settings.
#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/oniontrackertool/oniontrackertool.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// Drives the onion tracker tool through button events, updates and menu actions, then reads the
// results back from the tracking manager, the scene and the shared world state. The fixture joins
// the tool's logic, scene and menu handler on one core and project. The logic turns trigger and
// grip presses into changes to series, using the colour id held by the scene. The project must be
// in the core before the tool is built, and the tool is released before the core.
class OnionToolProject : public VoxelProject {
 public:
  OnionToolProject(Core* core, int frames) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.frames = frames;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

// The component pointers are borrowed from m_tool and are dead once TearDown resets it. The
// helpers go through m_project, so a test that swaps the project must repoint that field too.
class OnionTrackerToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    // The loader is a single shared instance, so its folder is saved here and put back in
    // TearDown; otherwise later tests would inherit this one.
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_project = new OnionToolProject(m_core.get(), 20);
    m_core->SetProject(m_project);
    Manager().InjectCore(m_core.get());
    m_tool = std::make_shared<Tool>(m_core.get(), "OnionTrackerTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<OnionTrackerToolLogic>();
    m_logic->Init();
    m_scene = m_tool->AddComponent<OnionTrackerToolScene>();
    m_scene->Init();
    m_menu = m_tool->AddComponent<OnionTrackerToolMenuHandler>();
    m_tool->SortComponents();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    // Only a test that calls LoadMenu has a menu here. It goes first because m_menu itself
    // disappears with the tool.
    if (m_menu->menu) {
      m_menu->menu->UnregisterEvents();
      delete m_menu->menu;
      m_menu->menu = nullptr;
    }
    m_tool.reset();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  OnionTrackingManager& Manager() { return *m_project->GetOnionTrackingManager(); }
  // Puts the controller so that its tip lies at `world`.
  void TipAt(const glm::vec3& world) {
    // With the controller at p and its tip at p + d, this gives the position world - d. It holds
    // while d does not depend on the position.
    m_controller->SetPosition(world - m_logic->GetControllerTipPosition(m_controller) +
                              m_controller->GetPosition());
  }
  glm::vec3 InProject(const glm::vec3& world) {
    return m_project->GetTransformation()->WorldToModel(world);
  }
  void Press(QF::VR::IController::Button button) {
    // The polled state and the event are separate inputs; the state is set first so that the
    // handler already sees the button down.
    m_controller->SetButton(button, 3);
    m_logic->OnButtonPress(m_controller, nullptr, button);
  }
  void Release(QF::VR::IController::Button button) {
    m_controller->SetButton(button, 0);
    m_logic->OnButtonUnpress(m_controller, nullptr, button);
  }
  void Frame() {
    // The logic moves a dragged handle before the manager reads it, so one call carries a new tip
    // position into the frame's point.
    m_logic->Update(0.01f);
    m_project->GetOnionTrackingManager()->Update(m_project, &m_renderer, nullptr);
  }
  std::string SharedHash() {
    auto text = m_core->GetWorldState()->GetField<std::array<char, 65>>(
        StateSync::RecordOffset::MultiTrackingHash);
    // Works on a copy of the field, 64 characters of hash plus one, and ends it so that the
    // conversion to std::string cannot run past the array.
    text.back() = '\0';
    return text.data();
  }
  void Act(const std::string& action, const std::string& argument, int checked = 0,
           float value = 0) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    m_menu->EventReceiver_OnEvent(event);
  }

  OvTest::DefaultSettings m_settings;
  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  OnionToolProject* m_project = nullptr;  // owned by the core
  std::shared_ptr<Tool> m_tool;
  OnionTrackerToolLogic* m_logic = nullptr;
  OnionTrackerToolScene* m_scene = nullptr;
  OnionTrackerToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
  GeometryRenderer m_renderer;
};

TEST_F(OnionTrackerToolTest, ATriggerAwayFromHandlesCreatesAndDragsASeries) {
  m_scene->SetColorId(1);  // Orange
  m_project->LoadFrame(4, true);
  TipAt({0.1f, 0.2f, 0.3f});
  Frame();
  Press(QF::VR::IController::Trigger);
  ASSERT_EQ(Manager().GetSeries().size(), 1u);
  const auto& series = Manager().GetSeries().at(1);
  EXPECT_EQ(series.m_color, glm::ivec3(255, 127, 0));
  EXPECT_EQ(series.m_framePositions.at(4), InProject({0.1f, 0.2f, 0.3f}));
  EXPECT_TRUE(m_logic->IsDraggingHandle());
  EXPECT_EQ(m_logic->GetHoveredHandle(), series.m_grabHandle);
  EXPECT_TRUE(series.m_grabHandle->m_grabbed);
  const std::string created = SharedHash();
  EXPECT_EQ(created.size(), 64u) << "shared at creation";

  // The handle follows the tip; the manager writes it into the frame.
  m_controller->ClearPulses();
  TipAt({0.2f, 0.2f, 0.3f});
  Frame();
  EXPECT_EQ(Manager().GetSeries().at(1).m_framePositions.at(4), InProject({0.2f, 0.2f, 0.3f}));
  EXPECT_EQ(SharedHash(), created) << "not shared while dragging";
  Release(QF::VR::IController::Trigger);
  EXPECT_FALSE(m_logic->IsDraggingHandle());
  EXPECT_FALSE(series.m_grabHandle->m_grabbed);
  EXPECT_NE(SharedHash(), created) << "shared at release";
  // The list was cleared after the press, so this pulse belongs to the drag or the release.
  ASSERT_FALSE(m_controller->GetPulses().empty());
  EXPECT_EQ(m_controller->GetPulses().back().milliseconds, 1.0f);
}

TEST_F(OnionTrackerToolTest, RecolourAndEraseActOnTheHoveredSeries) {
  const glm::vec3 at(0.0f, 0.1f, 0.0f);
  Manager().CreatePointSeries(0, InProject(at), GetOnionColorValue(0));
  const InteractiveObjectPtr handle = Manager().GetSeries().at(1).m_grabHandle;
  // A second point of the series at frame 3: the handle held there.
  m_project->LoadFrame(3, true);
  handle->m_grabbed = true;
  // Runs the manager without the logic, so the controller's tip plays no part. The grabbed
  // handle's position is stored for the loaded frame, which leaves the series with points at 0 and
  // 3.
  Manager().Update(m_project, &m_renderer, nullptr);
  handle->m_grabbed = false;
  ASSERT_EQ(Manager().GetSeries().at(1).m_framePositions.size(), 2u);
  m_project->LoadFrame(0, true);
  TipAt(at);
  Frame();
  ASSERT_EQ(m_logic->GetHoveredHandle(), handle);

  // Recolour mode: the press recolours and does not drag.
  m_logic->SetColorSeries(true);
  m_scene->SetColorId(5);
  Press(QF::VR::IController::Trigger);
  EXPECT_EQ(Manager().GetSeries().at(1).m_color, GetOnionColorValue(5));
  EXPECT_FALSE(m_logic->IsDraggingHandle());
  // While the trigger is held without a drag the highlight stays.
  Release(QF::VR::IController::Trigger);
  m_logic->SetColorSeries(false);

  // Grip held: the trigger erases the current frame's point only.
  Press(QF::VR::IController::Grip);
  // Id 7 is the eraser. It takes the place of 5 while the grip is held, and 5 must be remembered
  // for the restore at the end.
  EXPECT_EQ(m_scene->GetColorId(), 7);
  Frame();
  Press(QF::VR::IController::Trigger);
  Release(QF::VR::IController::Trigger);
  EXPECT_FALSE(Manager().GetSeries().at(1).m_framePositions.count(0));
  EXPECT_TRUE(Manager().GetSeries().at(1).m_framePositions.count(3));
  // The grip's release was lost: the next update restores the colour.
  m_controller->SetButton(QF::VR::IController::Grip, 0);
  // No unpress event is sent, so the update has to notice the release from the polled state.
  Frame();
  EXPECT_EQ(m_scene->GetColorId(), 5);
}

TEST_F(OnionTrackerToolTest, TheDialStepsFramesByTheSkip) {
  // On a ring of eight detents a falling index gives 1 and a rising one -1. Going from 0 to 7
  // counts as one step down and 7 to 0 as one step up, not as jumps of seven.
  const struct {
    int before, after, step;
  } cases[] = {{3, 2, 1}, {2, 3, -1}, {0, 7, 1}, {7, 0, -1}, {4, 4, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(OnionTrackerToolScene::DialDirection(c.before, c.after), c.step)
        << c.before << "->" << c.after;

  // A turn moves the frame by direction times skip: 10 + 5 = 15, back to 10, then 5. From frame 2
  // the last turn would reach 2 - 5 = -3, so nothing is loaded.
  m_scene->SetFrameSkip(5);
  m_project->LoadFrame(10, true);
  const float detent = 2.0f * float(M_PI) / 8.0f;
  const auto turnTo = [&](int index) {
    // Aims at the middle of the detent, for index 7 at 7.5 * 0.785 = 5.89 radians, so the angle
    // agrees with the index and stays clear of the borders.
    m_scene->GetDial().value[0] = (float(index) + 0.5f) * detent;
    m_scene->GetDial().index[0] = index;
    m_scene->Update(0.01f);
  };
  turnTo(7);  // 0 -> 7: towards lower numbers across the wrap
  EXPECT_EQ(m_project->GetCurrentFrameId(), 15);
  turnTo(0);  // 7 -> 0
  EXPECT_EQ(m_project->GetCurrentFrameId(), 10);
  turnTo(1);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 5);
  m_project->LoadFrame(2, true);
  turnTo(2);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 2) << "frames before the first are ignored";
}

// The logic is not initialised again after the swap, so its answer must come from the core's
// present project and not from one kept since Init.
TEST_F(OnionTrackerToolTest, ASingleFrameProjectIsUnavailable) {
  EXPECT_FALSE(m_logic->IsUnavailable());
  auto* single = new OnionToolProject(m_core.get(), 1);
  m_core->SetProject(single);
  m_project = single;
  EXPECT_TRUE(m_logic->IsUnavailable());
}

TEST_F(OnionTrackerToolTest, MenuSettingsAndRefreshFlags) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  Act("onion_trails", "", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("showOnionTrails"));
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{true, false}));
  // The primary hand's menu takes its own flag and leaves the other.
  ConfigManager::SetBoolVariable("showOnionSeriesNumbers", true);
  // The series number setting was changed directly in the configuration, so the checkbox learns of
  // it through this refresh, which runs because the trails action raised the flag.
  m_menu->Update(0.0f);
  EXPECT_EQ(Manager().GetAreMenusDirty(), (std::pair<bool, bool>{false, false}));
  EXPECT_TRUE(dynamic_cast<CheckBox*>(m_menu->menu->FindElement("show_series_numbers_checkbox"))
                  ->IsChecked());

  Act("onion_color_series", "", 1);
  EXPECT_TRUE(m_logic->GetColorSeries());
  Act("onion_frame_skip", "", 0, 4.0f);
  EXPECT_EQ(m_scene->GetFrameSkip(), 4);
  Act("select_onion_color", "3");
  EXPECT_EQ(m_scene->GetColorId(), 3);
  OvTest::LogCapture log;
  // Refused input must leave 3 selected: plain text, a fraction, an empty argument, a number on
  // either side of the list, and 99999999999, which does not fit in 32 bits.
  for (const char* bad : {"x", "3.5", "", "9", "-1", "99999999999"}) {
    Act("select_onion_color", bad);
    EXPECT_EQ(m_scene->GetColorId(), 3) << bad;
  }
  EXPECT_TRUE(log.Contains("is not one of the list"));
}

}  // namespace
