// The drone director tool over a full Core (no GL) with simulated controllers: the selfie
// stick's length and ticks, placing the studio camera and the teleprompter, the radial
// sections, and the menu's font sizes, script list, focus label and dirty pair.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "presentations/teleprompter.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftextengine/textengine.h"
#include "statesync/worldstate.h"
#include "support/menuaim.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Two hands of the same tool share one Core, so the drone camera, the teleprompter and the pair of
// menu flags are common to both; the right tool is the primary one. No menu is loaded here: a test
// that looks at elements calls LoadMenu itself.
class DroneDirectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_right = MakeTool(true, m_rightController);
    m_left = MakeTool(false, m_leftController);
  }
  void TearDown() override {
    for (const auto& tool : {m_right, m_left}) {
      // A reference to the handler's own pointer, so setting it to null below also clears it in
      // the handler. It stays null in tests that never loaded a menu.
      GUIElement*& menu = Menu(tool).menu;
      if (!menu) continue;
      // Unregistered before the delete, so that no later event is delivered to a freed element.
      menu->UnregisterEvents();
      delete menu;
      menu = nullptr;
    }
    // The tools were built with a raw pointer to the Core, so they are released before it.
    m_right.reset();
    m_left.reset();
    m_core.reset();
  }
  // Builds one hand's tool and hands its controller back through the reference, so the test can
  // move it and press its buttons later.
  std::shared_ptr<Tool> MakeTool(bool right, std::shared_ptr<OvTest::FakeController>& controller) {
    auto tool = std::make_shared<Tool>(m_core.get(), "DroneDirectorTool");
    tool->SetIsPrimary(right);
    // Added before the logic, so the radial menu is already on the tool when the logic's
    // Initialize runs. The sections have their labels before any update.
    tool->AddComponent<RadialMenuComponent>();
    tool->AddComponent<DroneDirectorToolLogic>()->Initialize();
    tool->AddComponent<DroneDirectorToolScene>();
    tool->AddComponent<DroneDirectorToolMenuHandler>();
    tool->SortComponents();
    controller = std::make_shared<OvTest::FakeController>();
    // The hand is set before the controller reaches the tool, so the tool never holds one of the
    // wrong hand.
    controller->SetIsRightHand(right);
    tool->SetController(controller);
    return tool;
  }
  DroneDirectorToolLogic& Logic(const std::shared_ptr<Tool>& tool) {
    return *tool->Find<DroneDirectorToolLogic>();
  }
  DroneDirectorToolMenuHandler& Menu(const std::shared_ptr<Tool>& tool) {
    return *dynamic_cast<DroneDirectorToolMenuHandler*>(tool->GetMenuHandler());
  }
  // Needs an earlier LoadMenu for this hand, since it searches that handler's element tree.
  GUIElement* Find(const std::shared_ptr<Tool>& tool, const std::string& name) {
    return Menu(tool).menu->FindElement(name);
  }
  std::string Text(const std::shared_ptr<Tool>& tool, const std::string& name) {
    return dynamic_cast<Label*>(Find(tool, name))->GetText();
  }
  // Calls the handler of the given hand directly instead of going through event dispatch, so the
  // other hand's handler does not see the action. The focus test below depends on that.
  void Action(const std::shared_ptr<Tool>& tool, const std::string& name,
              const std::string& argument = "", int checked = 0, float value = 0.0f) {
    QF::BasicEvents::GUIAction action;
    action.action = name;
    action.argument = argument;
    action.checked = checked;
    action.value = value;
    Menu(tool).EventReceiver_OnEvent(action);
  }
  DroneCamera& Drone() { return *m_core->GetDroneCamera(); }
  Teleprompter& Prompter() { return *m_core->GetTeleprompter(); }
  // Reads the camera transform as it stands in the shared world state. Comparing it with an
  // earlier copy tells whether the tool has written a new one.
  std::array<float, 16> SentTransform() {
    return m_core->GetWorldState()->GetField<std::array<float, 16>>(
        StateSync::RecordOffset::DroneCameraTransform);
  }

  // Declared first, so it is set up before the Core exists and destroyed after all the other
  // members.
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::FakeController> m_rightController, m_leftController;
  std::shared_ptr<Tool> m_right, m_left;
};

TEST_F(DroneDirectorTest, TheStickGrowsHalfAMetreASecondAndTicksWhileItChanges) {
  DroneDirectorToolLogic& logic = Logic(m_right);
  RadialMenuComponent& radial = *m_right->GetRadialMenu();
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Up), "Extend Selfie Stick");
  // Held for 2 s in 160 frames of 12.5 ms: a tick after every span of more than 0.125 s.
  for (int i = 0; i < 160; ++i) {
    radial.RunButtonCallback(RadialDirection::Up, RadialButtonEvent::Hover);
    logic.Update(0.0125f);
  }
  // The stick starts at 1 m: 160 frames of 0.0125 s at 0.5 m/s add 1 m, which gives 2 m.
  EXPECT_NEAR(logic.GetStickLength(), 2.0f, 1e-4f);
  const std::vector<OvTest::FakeController::Pulse>& pulses = m_rightController->GetPulses();
  // 2 s / 0.125 s spans; a span ends one frame after it is full.
  EXPECT_GE(pulses.size(), 14u);
  // Ten frames fill 0.125 s exactly and the eleventh exceeds it: 160 / 11 gives 14 ticks. Rounding
  // may end a span on the tenth frame, which gives up to 160 / 10 = 16.
  EXPECT_LE(pulses.size(), 16u);
  for (const auto& pulse : pulses) EXPECT_FLOAT_EQ(pulse.milliseconds, 2.0f);
  // Leaving the section ends the hold and clears the tick timer, so a later hold starts with a
  // full span.
  radial.RunButtonCallback(RadialDirection::Up, RadialButtonEvent::Leave);
  EXPECT_FALSE(logic.IsExtending());
  EXPECT_EQ(logic.GetStickTimer(), 0.0f);

  // At either limit the length stays and every frame buzzes.
  struct Limit {
    int section;
    float length;
  };
  for (const Limit& limit : {Limit{RadialDirection::Up, 10.01f}, Limit{RadialDirection::Down, 0.09f}}) {
    // Sets the length directly, past the point where the section may change it further. The
    // comparison below is exact, so the setter must not clamp the value either.
    logic.SetStickLength(limit.length);
    m_rightController->ClearPulses();
    radial.RunButtonCallback(limit.section, RadialButtonEvent::Hover);
    // Only 0.03 s in all, far below the 0.125 s of a normal tick, so three pulses can only come
    // from the buzz at the limit.
    for (int i = 0; i < 3; ++i) logic.Update(0.01f);
    EXPECT_EQ(logic.GetStickLength(), limit.length);
    EXPECT_EQ(m_rightController->GetPulses().size(), 3u);
    // Ends the hold by activating the section rather than leaving it, before the opposite
    // direction is tried.
    radial.RunButtonCallback(limit.section, RadialButtonEvent::Activate);
  }
}

TEST_F(DroneDirectorTest, TheTriggerPlacesTheCameraAndTheReleaseSendsItOnce) {
  DroneDirectorToolLogic& logic = Logic(m_right);
  m_rightController->SetPosition(glm::vec3(0.0f, 0.0f, 1.0f));
  // Taken before the press, so a write by the press or by either update below would show as a
  // difference.
  const std::array<float, 16> before = SentTransform();
  EXPECT_TRUE(logic.OnButtonPress(m_rightController, nullptr, QF::VR::IController::Trigger));
  // The press call and the controller's button state are separate inputs in this simulation, so
  // the test sets both.
  m_rightController->SetButton(QF::VR::IController::Trigger, 3);
  Drone().Update();
  EXPECT_TRUE(Drone().GetIsDroneEnabled());
  // Computed from the pose that the next update uses, which is why the camera's position can be
  // compared exactly.
  const glm::vec3 q = logic.PlacementPoint(m_rightController);
  logic.Update(0.01f);
  EXPECT_EQ(Drone().GetDronePosition(), q);
  // The stick is drawn as one cylinder.
  EXPECT_EQ(m_core->GetGeometryRenderer()->GetCylinderIndices().size(), 2u);
  // Following the stick sends nothing to the others.
  m_rightController->SetPosition(glm::vec3(0.5f, 0.0f, 1.0f));
  logic.Update(0.01f);
  EXPECT_EQ(SentTransform(), before);

  m_rightController->SetButton(QF::VR::IController::Trigger, 0);
  EXPECT_TRUE(logic.OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger));
  EXPECT_FALSE(logic.IsPlacing());
  const glm::mat4 transform = Drone().GetTransform();
  std::array<float, 16> expected;
  // glm keeps a matrix as sixteen consecutive floats, column by column, and the world state field
  // is expected to hold them in the same order.
  std::memcpy(expected.data(), &transform[0][0], sizeof expected);
  EXPECT_EQ(SentTransform(), expected);
  // Releasing the grip is not consumed, unlike releasing the trigger, so other receivers can still
  // use it.
  EXPECT_FALSE(logic.OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Grip));
}

TEST_F(DroneDirectorTest, WithTheGripHeldTheTeleprompterMovesAndTheCameraStays) {
  DroneDirectorToolLogic& logic = Logic(m_right);
  const glm::vec3 drone = Drone().GetDronePosition();
  // The grip is given only as button state, with no press event of its own, so the logic has to
  // read it from the controller. It must be set before the trigger is pressed, when the target is
  // chosen.
  m_rightController->SetButton(QF::VR::IController::Grip, 3);
  m_rightController->SetButton(QF::VR::IController::Trigger, 3);
  logic.OnButtonPress(m_rightController, nullptr, QF::VR::IController::Trigger);
  EXPECT_TRUE(Prompter().IsVisible());
  logic.Update(0.01f);
  m_rightController->SetButton(QF::VR::IController::Trigger, 0);
  logic.OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger);
  // For this pose the teleprompter stands 0.05 along z from the end of the stick, and it keeps
  // that place after the release.
  EXPECT_EQ(Prompter().GetPosition(), logic.StickEnd(m_rightController) + glm::vec3(0, 0, 0.05f));
  EXPECT_EQ(Drone().GetDronePosition(), drone);
  // Placing the teleprompter must not switch the camera on, as a trigger press without the grip
  // does.
  EXPECT_FALSE(Drone().GetIsDroneEnabled());
}

TEST_F(DroneDirectorTest, NothingMovesDuringACaptureOrWhilePointingAtAMenu) {
  DroneDirectorToolLogic& logic = Logic(m_right);
  // Sent once and left active for the whole test. Each update of 1 s would lengthen the stick by
  // 0.5 m, so an unchanged length means that the update was blocked.
  m_right->GetRadialMenu()->RunButtonCallback(RadialDirection::Up, RadialButtonEvent::Hover);
  m_core->GetKeyFrameManager()->SetIsCapturing(true);
  logic.Update(1.0f);
  EXPECT_EQ(logic.GetStickLength(), 1.0f);
  m_core->GetKeyFrameManager()->SetIsCapturing(false);
  m_core->GetMenuStateMachine()->SetAreMenusOpen(true);
  // The menus' display stands 0.4 along the right controller's pointer ray.
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  display->SetControllers(m_rightController, m_leftController);
  OvTest::PlaceDisplayOnRay(*display, OvTest::PointerRay(*m_core, *m_rightController), 0.4f);
  // Makes sure the ray really hits the display; otherwise the check after it would not be testing
  // the pointing case.
  ASSERT_GT(display->GetIntersection(m_rightController, true).distance, 0.0f);
  logic.Update(1.0f);
  EXPECT_EQ(logic.GetStickLength(), 1.0f);
  // Closing the menus is enough to free the tool, although the display still stands on the ray.
  m_core->GetMenuStateMachine()->SetAreMenusOpen(false);
  logic.Update(1.0f);
  // Only this last second counts: 1 + 1 * 0.5 = 1.5. The two blocked seconds are not made up for,
  // and the hold survived them without a new Hover.
  EXPECT_FLOAT_EQ(logic.GetStickLength(), 1.5f);
}

// A label names what the next activation will do, not the present state: in focus mode 1 the
// section offers the user, in mode 0 the data. No menu is loaded, so the sections have to work
// without one.
TEST_F(DroneDirectorTest, RadialSectionsNameWhatTheyDoNext) {
  RadialMenuComponent& radial = *m_right->GetRadialMenu();
  radial.RunButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate);
  EXPECT_EQ(Drone().GetFocusMode(), 1);
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Left), "Focus On User");
  radial.RunButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate);
  EXPECT_EQ(Drone().GetFocusMode(), 0);
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Left), "Focus On Data");
  radial.RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate);
  EXPECT_TRUE(Drone().GetIsDroneEnabled());
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Right), "Turn Studio Camera Off");
  radial.RunButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate);
  EXPECT_FALSE(Drone().GetIsDroneEnabled());
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Right), "Turn Studio Camera On");
}

TEST_F(DroneDirectorTest, FontSizesStopAtTheLargestAndTheSmallest) {
  ASSERT_NE(Menu(m_right).LoadMenu(), nullptr);
  // A script has to exist and be selected, or the font steps would have nothing to reload.
  ASSERT_TRUE(m_core->GetTeleprompterScriptLibrary()->CreateScript("intro", "Good morning"));
  Prompter().SelectScript("intro");
  ConfigManager::SetIntVariable("teleprompterFontSize", 1);
  // A smaller index is a larger font. The first step goes from 1 to 0 and the other two must stay
  // there.
  for (int i = 0; i < 3; ++i) Action(m_right, "font_bigger");
  EXPECT_EQ(ConfigManager::GetIntVariable("teleprompterFontSize"), 0);
  EXPECT_EQ(Text(m_right, "label_font_name"), "Large");
  // Five steps lead from 0 to 5, and the remaining three must not go past the last size.
  for (int i = 0; i < 8; ++i) Action(m_right, "font_smaller");
  EXPECT_EQ(ConfigManager::GetIntVariable("teleprompterFontSize"), 5);
  EXPECT_EQ(Text(m_right, "label_font_name"), "Smallest");
  // Every step reloads the script in the new size.
  const auto* text = dynamic_cast<Label*>(Prompter().GetDocument()->FindElement("TeleprompterText"));
  // Looked up after all the steps, so it is the element of the latest reload and not one that a
  // reload has replaced.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->m_fontStyle, TextEngine::GetInstance().GetFontStyleIndex("Smallest"));
  EXPECT_EQ(Prompter().GetCurrentScriptName(), "intro");

  // The slider's fraction is passed on unchanged as the speed and shown as a percentage: 0.2
  // becomes 20%.
  Action(m_right, "scrollSpeed", "", 0, 0.2f);
  EXPECT_EQ(Text(m_right, "scrollSpeedValue"), "20%");
  EXPECT_FLOAT_EQ(Prompter().GetScrollSpeed(), 0.2f);
  Action(m_right, "mirrorsize", "", 0, 1.5f);
  EXPECT_EQ(Text(m_right, "mirrorSizeValue"), "1.50");
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("mirrorSize"), 1.5f);
}

TEST_F(DroneDirectorTest, TheScriptListShowsTheScriptsOrSaysThereAreNone) {
  ASSERT_NE(Menu(m_right).LoadMenu(), nullptr);
  Menu(m_right).Update(0.0f);
  EXPECT_TRUE(Find(m_right, "default_text")->m_visible);
  // The same window is used again after the refresh below, so a refresh must replace its children
  // and not the window itself.
  auto* list = dynamic_cast<ScrollWindow*>(Find(m_right, "scripts_scrollwindow"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetChildCount(), 0u);

  for (const char* name : {"intro", "middle", "closing"})
    ASSERT_TRUE(m_core->GetTeleprompterScriptLibrary()->CreateScript(name, name));
  // The first flag belongs to the right hand. Setting it makes the next update of that menu
  // rebuild the list.
  Drone().SetAreMenusDirty({true, false});
  Menu(m_right).Update(0.0f);
  EXPECT_FALSE(Find(m_right, "default_text")->m_visible);
  ASSERT_EQ(list->GetChildCount(), 3u);
  // Each of the three rows takes 85, and 30 is taken off once at the end: 225.
  EXPECT_FLOAT_EQ(list->GetInternalLength(), 3 * 85.0f - 30.0f);
  // The script created last is the selected one. The rows follow the order of creation; sorted by
  // name, "closing" would come first.
  EXPECT_EQ(Menu(m_right).GetSelectedScript(), "closing");
  QF::RenderProxy selected;
  // Passed through a proxy because a colour may be stored in another form than it was given, so
  // stored values are compared with stored values.
  selected.SetColor(GUILoader::GetInstance().GetColorVariable("Background"));
  // Fetches the row anew on each call, so it stays usable after the list has been rebuilt.
  const auto colourOf = [&](size_t i) {
    return list->GetChild(i)->FindElement("Button")->GetRenderProxy().GetColor();
  };
  EXPECT_EQ(colourOf(2), selected.GetColor());
  EXPECT_NE(colourOf(0), selected.GetColor());
  // The button carries the script's name as its argument, the same value that the selected_script
  // action takes below.
  EXPECT_EQ(dynamic_cast<::Button*>(list->GetChild(1)->FindElement("Button"))->GetArgument(),
            "middle");

  // Choosing a script selects it at once; the highlight follows with the next update.
  Action(m_right, "selected_script", "intro");
  EXPECT_EQ(Prompter().GetCurrentScriptName(), "intro");
  Menu(m_right).Update(0.0f);
  EXPECT_EQ(colourOf(0), selected.GetColor());
}

TEST_F(DroneDirectorTest, SwappingTheFocusRefreshesTheOtherHandsMenu) {
  ASSERT_NE(Menu(m_right).LoadMenu(), nullptr);
  ASSERT_NE(Menu(m_left).LoadMenu(), nullptr);
  // Clears what loading the menus may have left, so the flags checked below come from the swap
  // alone.
  Drone().SetAreMenusDirty({false, false});
  Action(m_right, "swap_focus_mode");
  EXPECT_EQ(Text(m_right, "label_focus_name"), "Data");
  // The left label is out of date on purpose: the swap refreshes the menu it came from at once and
  // only marks the other hand's.
  EXPECT_EQ(Text(m_left, "label_focus_name"), "User");
  EXPECT_EQ(Drone().GetAreMenusDirty(), std::make_pair(false, true));
  // The right hand's update leaves the left hand's flag alone.
  Menu(m_right).Update(0.0f);
  EXPECT_EQ(Drone().GetAreMenusDirty(), std::make_pair(false, true));
  Menu(m_left).Update(0.0f);
  // The left menu's own update reads the new mode and then clears its flag, the second of the
  // pair.
  EXPECT_EQ(Text(m_left, "label_focus_name"), "Data");
  EXPECT_EQ(Drone().GetAreMenusDirty(), std::make_pair(false, false));
}

}  // namespace
