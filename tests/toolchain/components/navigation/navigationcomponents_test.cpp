// The navigation components on a tool over a full Core and a fake headset: teleport aiming,
// chair snap, the walking area and the delayed move; the stick and touchpad schemes with
// their snap turns, flight and gesture consumption.
#include "toolchain/components/navigation/navigationcomponents.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using QFButton = QF::VR::IController::Button;

// Exercises teleporting and stick or touchpad steering on one right-hand tool with a fake headset
// and controller. The swipe component turns axes and buttons into turns, flight, or the press and
// release of the teleport component, which aims, checks the target and starts a delayed move. Both
// act on the core's world transform, which animates, so tests check that a movement has begun,
// settle it and then compare positions. Some tests drive the teleport component directly; those
// about sticks and pads go through the swipe component.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    // These settings are static and outlive a fixture, so each test starts by setting them again
    // rather than relying on what the last one left.
    for (const char* name : {"demoMode", "useColorBlindMode"})
      ConfigManager::SetBoolVariable(name, false);
    for (const char* name : {"primaryTeleport", "secondaryTeleport", "primaryFreeFly",
                             "secondaryFreeFly", "primarySwipeToRotate", "secondarySwipeToRotate"})
      ConfigManager::SetBoolVariable(name, true);
    VRSelector* selector = m_core.GetVRSelector();
    selector->SetVR(m_vr);
    // State 3 is a VR state: the swipe component chooses its scheme in it, which it does not do in
    // state 0.
    selector->SetCurrentState(3);
    m_tool = std::make_shared<Tool>(&m_core, "navigation");
    m_teleport = m_tool->AddComponent<TeleportComponent>();
    m_swipe = m_tool->AddComponent<SwipeControlComponent>();
    m_tool->SortComponents();
    // Being primary makes the "primary" settings the ones that count for this tool; the last test
    // turns teleporting off through one of them.
    m_tool->SetIsPrimary(true);
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
    // A square of 10 by 10 about the origin; targets beyond 5 on either axis are refused.
    m_core.GetRoom()->SetWalkingArea(glm::vec3(-5, -5, 0), glm::vec3(5, 5, 0));
    m_controller->SetPosition(glm::vec3(0, 0, 1));
    PointAt(glm::vec3(0, 1, 0));
  }
  void TearDown() override { ConfigManager::SetBoolVariable("demoMode", false); }

  // Turns the controller (at its position, world angle 0, offset 0) to point at `target`.
  void PointAt(const glm::vec3& target) { PointAlong(target - m_controller->GetPosition()); }
  void PointAlong(const glm::vec3& direction) {
    // The controller points along its negative z axis, so the pose's third column is the reversed
    // direction. For direction (0, 1, 0) back is (0, -1, 0), side is (1, 0, 0) and the second
    // column comes out as (0, 0, 1), upright.
    const glm::vec3 back = -glm::normalize(direction);
    glm::vec3 side = glm::cross(glm::vec3(0, 0, 1), back);
    // For a vertical direction the cross product is zero, and normalizing it would fill the pose
    // with NaN. PointingUpFadesToTheFlightColour uses exactly (0, 0, 1).
    if (glm::length(side) < 1e-4f) side = glm::vec3(1, 0, 0);
    side = glm::normalize(side);
    glm::mat4 pose(1.0f);
    pose[0] = glm::vec4(side, 0);
    pose[1] = glm::vec4(glm::cross(back, side), 0);
    pose[2] = glm::vec4(back, 0);
    m_controller->SetOrientation(pose);
  }
  // One frame of the two components.
  void Frame(float seconds) {
    // The swipe component goes first, so a press or release it passes on reaches the teleport
    // component's update in the same frame.
    m_swipe->Update(seconds);
    m_teleport->Update(seconds);
  }
  QF::VRWorldTransform* World() { return m_core.GetVRWorldTransform(); }
  void SettleWorld() {
    // Three steps add up to 0.3 s, which the tests rely on to finish a running move or turn.
    for (int i = 0; i < 3; ++i) World()->Update(0.1f);
  }

  // Members are destroyed in reverse order, so the core, declared first, outlives the tool that
  // holds a pointer to it.
  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<OvTest::FakeController> m_controller = std::make_shared<OvTest::FakeController>();
  std::shared_ptr<Tool> m_tool;
  TeleportComponent* m_teleport = nullptr;
  SwipeControlComponent* m_swipe = nullptr;
};

}  // namespace

TEST_F(NavigationTest, ShortPressesNeverTeleport) {
  m_teleport->Press();
  m_teleport->Update(0.05f);
  m_teleport->Update(0.05f);
  m_teleport->Unpress();  // 100 ms
  EXPECT_FALSE(m_teleport->IsAiming());
  // Another 250 ms, well beyond the wait after which a long press would start its move, so a
  // delayed teleport would be noticed.
  for (int i = 0; i < 5; ++i) m_teleport->Update(0.05f);
  EXPECT_FALSE(World()->IsMoving());
  ExpectNear(World()->GetPosition(), glm::vec3(0.0f));
}

TEST_F(NavigationTest, ALongPressMovesToThePreviousUpdatesTarget) {
  World()->SetHeadPosition(glm::vec3(0.2f, 0.1f, 1.7f));
  m_teleport->Press();
  for (int i = 0; i < 3; ++i) m_teleport->Update(0.05f);  // 150 ms of aiming
  m_teleport->Unpress();
  EXPECT_FALSE(m_teleport->IsAiming());
  // Aiming goes on during the wait after the release, so the target keeps following the controller
  // although IsAiming is already false.
  PointAt(glm::vec3(1, 2, 0));
  m_teleport->Update(0.05f);
  PointAt(glm::vec3(3, 1, 0));
  m_teleport->Update(0.05f);  // 100 ms after the release: not yet
  EXPECT_FALSE(World()->IsMoving());
  ExpectNear(m_teleport->GetTarget(), glm::vec3(3, 1, 0));
  // The update that starts the move uses the target found by the update before it. Pointing
  // elsewhere now must therefore have no effect on where the move ends.
  PointAt(glm::vec3(-2, -2, 0));
  m_teleport->Update(0.01f);  // 110 ms: the move starts, to (3, 1, 0)
  EXPECT_TRUE(World()->IsMoving());
  SettleWorld();
  // In state 3 a floor teleport never changes the height.
  ExpectNear(World()->GetHeadWorldPosition(), glm::vec3(3, 1, 1.7f));
  // The head is to arrive at the target, so the world's origin is moved by the target less the
  // head's offset: 3 - 0.2 = 2.8 and 1 - 0.1 = 0.9.
  ExpectNear(World()->GetPosition(), glm::vec3(2.8f, 0.9f, 0));
}

TEST_F(NavigationTest, ChairSnapWalkingAreaAndColours) {
  RoomManager* room = m_core.GetRoom();
  room->SetTableSeating(1);
  glm::mat4 chair(1.0f);
  chair[3] = glm::vec4(2, 0, 0, 1);
  room->SetChairTransforms({chair});
  const glm::ivec3 green(76, 175, 80), accent(38, 166, 154), refused(100, 10, 10);
  // With the chair at x = 2, the first two aims lie on either side of a snap distance of 0.4. The
  // last two miss the walking area by 0.5, one on each axis.
  const struct {
    const char* what;
    glm::vec3 aim;
    bool snapped;
    bool valid;
    glm::ivec3 colour;
  } cases[] = {
      {"0.39 from the chair snaps", {2.39f, 0, 0}, true, true, green},
      {"0.41 from the chair does not", {2.41f, 0, 0}, false, true, accent},
      {"x below the walking area", {-5.5f, 0, 0}, false, false, refused},
      {"y above the walking area", {0, 5.5f, 0}, false, false, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the aim of the previous case so that neither its snap nor its colour carries over.
    m_teleport->Cancel();
    m_teleport->Press();
    PointAt(c.aim);
    m_teleport->Update(0.016f);
    m_teleport->Update(0.016f);  // the ray takes the colour after drawing
    EXPECT_EQ(m_teleport->IsSnappedToChair(), c.snapped);
    EXPECT_EQ(m_teleport->IsTargetValid(), c.valid);
    EXPECT_EQ(m_teleport->GetRayColor(), c.colour);
    if (c.snapped) ExpectNear(m_teleport->GetTarget(), glm::vec3(2, 0, 0));
  }
  EXPECT_FALSE(room->GetHighlightedChairs().empty());

  // A refused target is not moved to.
  for (int i = 0; i < 4; ++i) m_teleport->Update(0.05f);
  m_teleport->Unpress();
  for (int i = 0; i < 10; ++i) m_teleport->Update(0.05f);
  EXPECT_FALSE(World()->IsMoving());

  // Colour-blind mode draws chairs in the accent colour.
  ConfigManager::SetBoolVariable("useColorBlindMode", true);
  m_teleport->Press();
  // 0.1 from the chair, so the aim snaps as the first case did, yet the ray must not be green.
  PointAt(glm::vec3(2.1f, 0, 0));
  m_teleport->Update(0.016f);
  m_teleport->Update(0.016f);
  EXPECT_EQ(m_teleport->GetRayColor(), accent);
  ConfigManager::SetBoolVariable("useColorBlindMode", false);
}

TEST_F(NavigationTest, PointingUpFadesToTheFlightColour) {
  m_teleport->Press();
  // The second direction leans 0.3 rad, about 17 degrees, from the vertical, so pointing up is a
  // cone and not one exact direction.
  for (const glm::vec3& direction : {glm::vec3(0, 0, 1), glm::vec3(0, std::tan(0.3f), 1)}) {
    PointAlong(direction);
    m_teleport->Update(0.016f);
    m_teleport->Update(0.016f);
    EXPECT_EQ(m_teleport->GetRayColor(), glm::ivec3(0, 50, 0));
    // (-1000, -1000, -1000) stands for no target.
    ExpectNear(m_teleport->GetTarget(), glm::vec3(-1000.0f));
  }
}

TEST_F(NavigationTest, OntoAChairTheHeadEndsAboveIt) {
  RoomManager* room = m_core.GetRoom();
  room->SetTableSeating(3);
  glm::mat4 chair(1.0f);
  chair[3] = glm::vec4(1, 2, 0.1f, 1);
  room->SetChairTransforms({chair});
  World()->SetHeadPosition(glm::vec3(0, 0, 1.7f));
  m_teleport->Press();
  // 0.1 beside the chair's centre, near enough to snap, so the head must end at x = 1 and not at
  // 1.1.
  PointAt(glm::vec3(1.1f, 2, 0));
  for (int i = 0; i < 4; ++i) m_teleport->Update(0.05f);
  m_teleport->Unpress();
  for (int i = 0; i < 3; ++i) m_teleport->Update(0.05f);
  SettleWorld();
  // The height comes from the chair: its origin at 0.1 plus 1.2 gives 1.3. The standing height of
  // 1.7 is not kept, unlike in a floor teleport.
  ExpectNear(World()->GetHeadWorldPosition(), glm::vec3(1, 2, 1.3f));
  EXPECT_TRUE(room->GetChairSelected());
  // back() on an empty list is undefined, so this has to be an ASSERT.
  ASSERT_FALSE(m_controller->GetPulses().empty());
  EXPECT_FLOAT_EQ(m_controller->GetPulses().back().milliseconds, 1.0f);
}

TEST_F(NavigationTest, DemoModeDisablesPress) {
  ConfigManager::SetBoolVariable("demoMode", true);
  m_teleport->Press();
  EXPECT_FALSE(m_teleport->IsAiming());
  ConfigManager::SetBoolVariable("demoMode", false);
  m_teleport->Press();
  EXPECT_TRUE(m_teleport->IsAiming());
  // Demo mode is switched on in mid-aim. The hold is long enough for a teleport, so without the
  // drop the release would start a move.
  ConfigManager::SetBoolVariable("demoMode", true);
  for (int i = 0; i < 4; ++i) m_teleport->Update(0.05f);
  m_teleport->Unpress();  // a running aim is dropped
  for (int i = 0; i < 4; ++i) m_teleport->Update(0.05f);
  EXPECT_FALSE(World()->IsMoving());
}

TEST_F(NavigationTest, TheHeadsetFamilyChoosesTheScheme) {
  // The scheme is picked during an update, which is why a Frame follows each change of hardware.
  // Type 0 selects the touchpad scheme, type 1 the thumbstick.
  m_vr->SetHardwareType(0);
  Frame(0.016f);
  ASSERT_NE(m_swipe->GetActiveScheme(), nullptr);
  EXPECT_FALSE(m_swipe->UsesThumbstick());
  EXPECT_TRUE(m_swipe->IsPositionMode());
  m_vr->SetHardwareType(1);
  Frame(0.016f);
  EXPECT_TRUE(m_swipe->UsesThumbstick());
  EXPECT_EQ(m_swipe->GetControllerFamily(), 1);
  // Outside VR nothing is re-chosen.
  m_core.GetVRSelector()->SetCurrentState(0);
  m_vr->SetHardwareType(0);
  Frame(0.016f);
  EXPECT_TRUE(m_swipe->UsesThumbstick());
}

TEST_F(NavigationTest, StickTurnsOnceAboutTheHead) {
  m_vr->SetHardwareType(1);
  World()->SetHeadPosition(glm::vec3(0.5f, 0.3f, 1.7f));
  World()->SetPosition(glm::vec3(1, 2, 0));
  // Taken before the turn. With the head off the origin, a turn about the world's origin would
  // shift it and fail the comparison below.
  const glm::vec3 head = World()->GetHeadWorldPosition();
  m_controller->SetAxis(glm::vec2(0.9f, 0));
  Frame(0.016f);
  Frame(0.016f);
  // The turn comes when the stick falls back, not when it is pushed. At 0.7 it still counts as
  // held; at 0.5 it has been let go and the turn starts.
  m_controller->SetAxis(glm::vec2(0.7f, 0));
  Frame(0.016f);
  EXPECT_FALSE(World()->IsRotating());
  m_controller->SetAxis(glm::vec2(0.5f, 0));
  Frame(0.016f);
  EXPECT_TRUE(World()->IsRotating());
  SettleWorld();
  // Pushing right turns by -45 degrees; the left push in the next test gives +45.
  EXPECT_NEAR(World()->GetRotationAngle(), -glm::quarter_pi<float>(), 1e-5f);
  ExpectNear(World()->GetHeadWorldPosition(), head, 1e-5f);
  // Carrying on to the centre must not count as a second release, so the angle has to stay the
  // same.
  m_controller->SetAxis(glm::vec2(0.0f));
  for (int i = 0; i < 3; ++i) Frame(0.016f);
  SettleWorld();
  EXPECT_NEAR(World()->GetRotationAngle(), -glm::quarter_pi<float>(), 1e-5f);
}

TEST_F(NavigationTest, AConsumedStickWaitsForTheCentre) {
  m_vr->SetHardwareType(1);
  // The first frame creates the scheme; it is needed before the notification, which tells the
  // scheme that another handler took the gesture.
  Frame(0.016f);
  m_swipe->NotifyHandler();
  m_controller->SetAxis(glm::vec2(-0.9f, 0));
  Frame(0.016f);
  // This passes through the centre between two frames, but the sampled value of 0.3 is still
  // outside the 0.2 zone, so the block stays and the next push is ignored too.
  m_controller->SetAxis(glm::vec2(0.3f, 0));
  Frame(0.016f);
  m_controller->SetAxis(glm::vec2(-0.9f, 0));
  Frame(0.016f);
  m_controller->SetAxis(glm::vec2(0.0f));
  Frame(0.016f);
  EXPECT_FALSE(World()->IsRotating());  // |x| stayed above 0.2 until now
  // The stick was seen at the centre in the frame before, so this push and its release form a
  // fresh gesture and turn the world.
  m_controller->SetAxis(glm::vec2(-0.9f, 0));
  Frame(0.016f);
  m_controller->SetAxis(glm::vec2(0.0f));
  Frame(0.016f);
  EXPECT_TRUE(World()->IsRotating());
  SettleWorld();
  EXPECT_NEAR(World()->GetRotationAngle(), glm::quarter_pi<float>(), 1e-5f);
}

TEST_F(NavigationTest, StickFlightAndTeleport) {
  m_vr->SetHardwareType(1);
  Frame(0.016f);
  // Grip and stick forward while pointing down: aiming; the stick back releases.
  m_controller->SetButton(QFButton::Grip, 2);
  PointAt(glm::vec3(0, 2, 0));
  m_controller->SetAxis(glm::vec2(0, 0.9f));
  Frame(0.05f);
  EXPECT_TRUE(m_teleport->IsAiming());
  // With the frame above, the aim lasts 0.2 s, longer than the 100 ms press that
  // ShortPressesNeverTeleport shows to be too short.
  for (int i = 0; i < 3; ++i) Frame(0.05f);
  m_controller->SetAxis(glm::vec2(0.0f));
  Frame(0.05f);
  EXPECT_FALSE(m_teleport->IsAiming());
  // The move waits for a little over 100 ms after the release, so these 150 ms are enough to start
  // it.
  for (int i = 0; i < 3; ++i) Frame(0.05f);
  EXPECT_TRUE(World()->IsMoving());
  SettleWorld();

  // Pointing up: flight, whose time caps at 2 s.
  PointAlong(glm::vec3(0, 0.1f, 1));
  m_controller->SetAxis(glm::vec2(0, 0.9f));
  const glm::vec3 before = World()->GetPosition();
  // Nine frames of 0.3 s make 2.7 s, so the flight time must have been cut off at 2.
  for (int i = 0; i < 9; ++i) Frame(0.3f);
  const auto* scheme = m_swipe->GetActiveScheme();
  EXPECT_FLOAT_EQ(scheme->GetFlightTime(), 2.0f);
  EXPECT_FALSE(m_teleport->IsAiming());
  EXPECT_GT(World()->GetPosition().z, before.z);  // along the pointing direction
  m_controller->SetAxis(glm::vec2(0.0f));
  Frame(0.016f);
  EXPECT_FLOAT_EQ(scheme->GetFlightTime(), 0.0f);
}

TEST_F(NavigationTest, TouchpadSwipesTurn) {
  m_vr->SetHardwareType(0);
  Frame(0.016f);
  // At 0.05 s a frame, 4 frames last 0.2 s and 8 last 0.4 s, so the time limit for a swipe lies
  // between them. The other two cases keep the good duration and spoil one condition each.
  const struct {
    const char* what;
    int frames;  // frames of 0.05 s touching
    bool pressedMidway;
    bool viewShown;
    bool turns;
  } cases[] = {
      {"0.2 s swipe", 4, false, false, true},
      {"0.4 s swipe", 8, false, false, false},
      {"pressed during the touch", 4, true, false, false},
      {"hand view shown", 4, false, true, false},
  };
  VirtualDisplay* display = m_core.GetVirtualDisplay();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A turn from the previous case would otherwise still be running or leave its angle behind.
    World()->StopAnimations();
    World()->SetRotationAngle(0.0f);
    display->SetViewVisible(11, c.viewShown);
    display->SetControllers(c.viewShown ? m_controller : nullptr, nullptr);
    m_controller->SetAxis(glm::vec2(-0.25f, 0));
    m_swipe->OnButtonTouch(m_controller, nullptr, QFButton::Pad);
    for (int i = 0; i < c.frames; ++i) {
      // Pad state 1 is a touch and 3 a press; the press comes in the second frame and is gone in
      // the next, yet must spoil the whole swipe.
      m_controller->SetButton(QFButton::Pad, c.pressedMidway && i == 1 ? 3 : 1);
      // The finger runs from -0.25 to 0.25 whatever the frame count. Over 4 frames it passes
      // -0.125, 0, 0.125 and 0.25, so the short and the long swipe differ in time and not in
      // distance.
      m_controller->SetAxis(glm::vec2(-0.25f + 0.5f * float(i + 1) / float(c.frames), 0));
      Frame(0.05f);
    }
    m_controller->SetButton(QFButton::Pad, 0);
    m_swipe->OnButtonUntouch(m_controller, nullptr, QFButton::Pad);
    EXPECT_EQ(World()->IsRotating(), c.turns);
    if (c.turns) {
      SettleWorld();
      EXPECT_NEAR(World()->GetRotationAngle(), -glm::quarter_pi<float>(), 1e-5f);
    }
  }
  display->SetViewVisible(11, false);
}

TEST_F(NavigationTest, TouchpadPressWithGripAimsAndReleaseTeleports) {
  m_vr->SetHardwareType(0);
  Frame(0.016f);
  PointAt(glm::vec3(0, 2, 0));
  m_controller->SetButton(QFButton::Grip, 2);
  m_controller->SetButton(QFButton::Pad, 3);
  EXPECT_TRUE(m_swipe->OnButtonPress(m_controller, nullptr, QFButton::Pad));
  EXPECT_TRUE(m_teleport->IsAiming());
  // The press has to last longer than 100 ms before its release counts as a teleport; this makes
  // 200.
  for (int i = 0; i < 4; ++i) Frame(0.05f);
  // From pressed to merely touched: the finger stays on the pad, and the release of the press
  // alone must end the aim.
  m_controller->SetButton(QFButton::Pad, 1);
  EXPECT_TRUE(m_swipe->OnButtonUnpress(m_controller, nullptr, QFButton::Pad));
  for (int i = 0; i < 3; ++i) Frame(0.05f);
  EXPECT_TRUE(World()->IsMoving());

  // Without the teleport setting the press is not taken.
  ConfigManager::SetBoolVariable("primaryTeleport", false);
  EXPECT_FALSE(m_swipe->OnButtonPress(m_controller, nullptr, QFButton::Pad));
  // Put back because the setting is static and would stay off for code that runs later.
  ConfigManager::SetBoolVariable("primaryTeleport", true);
}
