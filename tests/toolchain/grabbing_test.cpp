// Grabbing with the shipped tools of both hands: one- and two-handed grabs of a cuboid, a
// point object, releasing one hand, coincident hands, pulling the world (grab-move), and
// carrying the menus' display by the Move button.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivecuboidobject.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "toolchain/defaulttoolobjectmover.h"
#include "toolchain/movementcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Trigger = std::integral_constant<QF::VR::IController::Button, QF::VR::IController::Trigger>;

// Fixture that joins a Core, a fake headset with two controllers and a real Toolchain. Hand
// positions are set on the fakes, Press and Release deliver button events, and m_toolchain->Update
// then applies the motion, so a test moves a hand first and updates before it reads any transform.
class GrabbingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    // The config variable and the MovementComponent grab state are reached through static calls,
    // not through the fixture's objects, so they outlive a test. Both are reset here and again in
    // TearDown, so that a test which leaves grab-move on or a grab active cannot change the next
    // one.
    ConfigManager::SetBoolVariable("grabMove", false);
    MovementComponent::ResetGrab();
    m_toolchain = std::make_shared<Toolchain>(&m_core);
    m_toolchain->Init();
    m_core.GetMenuStateMachine()->SetToolchain(m_toolchain);
    m_core.GetVRSelector()->SetVR(m_vr);
    m_core.GetVRSelector()->SetCurrentState(3);
    m_left = m_vr->Left();
    m_right = m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
    m_left->SetPosition({-0.2f, 0.0f, 0.0f});
    m_right->SetPosition({0.2f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // Detaches the toolchain while the Core is still whole; the toolchain was built with a raw
    // pointer to m_core.
    m_core.GetMenuStateMachine()->SetToolchain(nullptr);
    ConfigManager::SetBoolVariable("grabMove", false);
    MovementComponent::ResetGrab();
  }
  // Sets the polled button state before sending the event, so code that reads the controller
  // during OnPress already sees the trigger held. The second argument is the opposite hand.
  void Press(const std::shared_ptr<OvTest::FakeController>& c) {
    c->SetButton(QF::VR::IController::Trigger, 3);
    m_toolchain->OnPress(c, c == m_left ? m_right : m_left, QF::VR::IController::Trigger);
  }
  void Release(const std::shared_ptr<OvTest::FakeController>& c) {
    c->SetButton(QF::VR::IController::Trigger, 0);
    m_toolchain->OnUnpress(c, c == m_left ? m_right : m_left, QF::VR::IController::Trigger);
  }
  // With its position as the minimum corner, the cuboid spans -1 to 1 on every axis, so hands at x
  // = -0.2 and 0.2 both lie inside it.
  std::shared_ptr<InteractiveCuboidObject> AddCuboid() {
    auto cuboid = std::make_shared<InteractiveCuboidObject>();
    cuboid->SetExtents(glm::vec3(2.0f));
    cuboid->SetPosition(glm::vec3(-1.0f));
    m_core.GetObjectScene()->Add(cuboid, "test");
    return cuboid;
  }
  // Borrowed pointer to the mover of the tool in slot 0 of the chosen hand; true selects the right
  // one.
  DefaultToolObjectMover* Mover(bool right) {
    return m_toolchain->GetSlotTool(right, 0)->GetObjectMover();
  }

  // Declared before m_toolchain on purpose: members are destroyed in reverse order, so the
  // fixture's toolchain pointer is dropped before the Core it points into.
  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<Toolchain> m_toolchain;
  std::shared_ptr<OvTest::FakeController> m_left;
  std::shared_ptr<OvTest::FakeController> m_right;
};

// Compares element by element with an absolute tolerance. glm matrices are column-major, so a
// failure prints the column first, then the row.
void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tolerance = 1e-4f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << c << "," << r;
}

}  // namespace

TEST_F(GrabbingTest, SecondHandDoesNotJumpAndSpreadingScalesAboutTheMidpoint) {
  auto cuboid = AddCuboid();
  m_toolchain->Update(0.01f);  // both hands hover it
  Press(m_left);
  m_toolchain->Update(0.01f);
  // Taken after the one-handed grab has settled, so any difference after the second press comes
  // from the switch to two hands.
  const glm::mat4 start = cuboid->GetTransform();
  Press(m_right);
  EXPECT_TRUE(Mover(true)->GetGrabState().grabbing);
  m_toolchain->Update(0.01f);
  ExpectNear(cuboid->GetTransform(), start);

  // The midpoint of the tips, in the object's frame at the start.
  const glm::vec3 midpoint = Mover(true)->GetGrabMidpoint();
  // The hands go from 0.4 apart to 0.8 apart around the same middle, so the scale must become 0.8
  // / 0.4 = 2.
  m_left->SetPosition({-0.4f, 0.0f, 0.0f});
  m_right->SetPosition({0.4f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  EXPECT_NEAR(cuboid->GetScale(), 2.0f, 1e-4f);
  // The midpoint is in object space, so the old and new transforms must both carry it to the same
  // world point; w = 1 makes the translation count.
  const glm::vec3 before(start * glm::vec4(midpoint, 1.0f));
  const glm::vec3 after(cuboid->GetTransform() * glm::vec4(midpoint, 1.0f));
  EXPECT_NEAR(glm::distance(before, after), 0.0f, 1e-4f);

  // Releasing one hand: the other carries on one-handed from here.
  const glm::mat4 spread = cuboid->GetTransform();
  Release(m_left);
  m_toolchain->Update(0.01f);
  ExpectNear(cuboid->GetTransform(), spread);
  // The right hand moves from 0.4 to 0.5, so the object must shift by 0.1 from its spread pose,
  // not from where the grab first began.
  m_right->SetPosition({0.5f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  EXPECT_NEAR(cuboid->GetTransform()[3].x - spread[3].x, 0.1f, 1e-4f);
}

TEST_F(GrabbingTest, CoincidentHandsKeepAFiniteScale) {
  auto cuboid = AddCuboid();
  m_left->SetPosition({0.0f, 0.0f, 0.0f});
  m_right->SetPosition({0.0f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  Press(m_left);
  // Both presses come without a move between them, so the two-handed grab starts at distance zero.
  // A plain ratio would then be 0.1 / 0; the scale has to stay 1 instead.
  Press(m_right);
  m_right->SetPosition({0.1f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  const glm::mat4 m = cuboid->GetTransform();
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(glm::any(glm::isnan(m[c])));
  EXPECT_FLOAT_EQ(cuboid->GetScale(), 1.0f);
}

TEST_F(GrabbingTest, PointObjectFollowsEachHand) {
  auto point = std::make_shared<InteractivePointObject>();
  point->SetRadius(0.5f);
  m_core.GetObjectScene()->Add(point, "test");
  bool grabbed = false;
  point->m_grabStartCallback = [&] { grabbed = true; };
  m_toolchain->Update(0.01f);
  Press(m_right);
  EXPECT_TRUE(grabbed);
  EXPECT_TRUE(point->m_grabbed);
  // A move of (0.1, 0.1) from the press position, which the point must copy as an offset rather
  // than snapping to the hand.
  m_right->SetPosition({0.3f, 0.1f, 0.0f});
  m_toolchain->Update(0.01f);
  EXPECT_NEAR(point->GetPosition().x, 0.1f, 1e-5f);
  EXPECT_NEAR(point->GetPosition().y, 0.1f, 1e-5f);
  Release(m_right);
  EXPECT_FALSE(point->m_grabbed);
}

TEST_F(GrabbingTest, WorldFollowsTheHandTurnedByTheWorldAngle) {
  ConfigManager::SetBoolVariable("grabMove", true);
  QF::VRWorldTransform* world = m_core.GetVRWorldTransform();
  const struct {
    float angle;
    // The hand moves by (0.1, 0.2) and the world goes the opposite way, (-0.1, -0.2). At a quarter
    // turn that vector is also rotated, (x, y) to (-y, x), which gives (0.2, -0.1).
    glm::vec3 expected;
  } cases[] = {{0.0f, {-0.1f, -0.2f, 0.0f}}, {1.5707964f, {0.2f, -0.1f, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    world->SetRotationAngle(c.angle);
    // Starting from zero lets the position read below serve directly as the drag's offset.
    world->SetPosition(glm::vec3(0.0f));
    m_right->SetPosition({0.2f, 0.0f, 0.0f});
    m_right->SetButton(QF::VR::IController::Trigger, 3);
    m_toolchain->Update(0.01f);  // enables grab-move
    Press(m_right);
    ASSERT_TRUE(MovementComponent::IsGrabActive());
    m_right->SetPosition({0.3f, 0.2f, 0.0f});
    m_toolchain->Update(0.01f);
    const glm::vec3 offset = world->GetPosition();
    EXPECT_NEAR(offset.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(offset.y, c.expected.y, 1e-5f);
    // The drag ends on the grip's release, although the trigger still reads 3.
    m_right->SetButton(QF::VR::IController::Grip, 0);
    m_toolchain->OnUnpress(m_right, m_left, QF::VR::IController::Grip);
    EXPECT_FALSE(MovementComponent::IsGrabActive());
  }
  world->SetRotationAngle(0.0f);
}

TEST_F(GrabbingTest, SecondTriggerTakesOverWithoutAJumpAndRadialViewBlocks) {
  ConfigManager::SetBoolVariable("grabMove", true);
  QF::VRWorldTransform* world = m_core.GetVRWorldTransform();
  world->SetPosition(glm::vec3(0.0f));
  m_right->SetButton(QF::VR::IController::Trigger, 3);
  m_toolchain->Update(0.01f);
  Press(m_right);
  m_right->SetPosition({0.3f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  const glm::vec3 moved = world->GetPosition();
  // The left trigger is held too; the right one lets go.
  m_left->SetButton(QF::VR::IController::Trigger, 3);
  // The left trigger was set without an OnPress, so the takeover rests on its polled state when
  // the right one is released.
  m_right->SetButton(QF::VR::IController::Trigger, 0);
  m_toolchain->OnUnpress(m_right, m_left, QF::VR::IController::Trigger);
  EXPECT_TRUE(MovementComponent::IsGrabActive());
  EXPECT_FALSE(MovementComponent::GetGrabbingHand());
  m_toolchain->Update(0.01f);
  // The left hand must start from its own position. Measured from the right hand's 0.3, its -0.2
  // would throw the world 0.5 along x.
  EXPECT_NEAR(glm::distance(world->GetPosition(), moved), 0.0f, 1e-6f);
  m_left->SetPosition({-0.2f, 0.1f, 0.0f});
  m_toolchain->Update(0.01f);
  EXPECT_NEAR(world->GetPosition().y - moved.y, -0.1f, 1e-5f);

  // The left hand's radial view shown: it does not drag.
  m_core.GetVirtualDisplay()->SetViewVisible(10, true);
  const glm::vec3 held = world->GetPosition();
  m_left->SetPosition({-0.2f, 0.3f, 0.0f});
  m_toolchain->Update(0.01f);
  // Compared exactly, because a blocked drag must leave the position untouched even though the
  // hand rose by 0.2.
  EXPECT_EQ(world->GetPosition(), held);
  m_core.GetVirtualDisplay()->SetViewVisible(10, false);
}

// The navigation bar's Move button: its press hands the display's handle to the pressing
// hand, which carries it; its release (a trigger's release that the button takes, so the
// hand's grab component never sees it) lets go, and the display stays where it was left.
TEST_F(GrabbingTest, TheMoveButtonsReleaseLetsGoOfTheDisplay) {
  VirtualDisplay& display = *m_core.GetVirtualDisplay();
  const std::shared_ptr<InteractiveObject> handle = display.GetHandleObject();
  ASSERT_NE(handle, nullptr);
  MenuStateMachine& menus = *m_core.GetMenuStateMachine();
  menus.EventReceiver_OnEvent(GUIPressEvent{"move_menu", "", 0});
  ASSERT_TRUE(Mover(true)->GetGrabState().grabbing);
  m_right->SetPosition({0.3f, 0.0f, 0.0f});
  m_toolchain->Update(0.01f);
  // The pose after one carried step; the hand's later move must not alter it.
  const glm::mat4 carried = handle->GetTransform();
  QF::BasicEvents::GUIAction release;
  release.action = "move_menu";
  m_core.GetEventManager()->Emit(release, 2);
  EXPECT_FALSE(Mover(true)->GetGrabState().grabbing);
  EXPECT_FALSE(display.GetIsHandleObjectDragged());
  m_right->SetPosition({0.6f, 0.2f, 0.0f});
  m_toolchain->Update(0.01f);
  ExpectNear(handle->GetTransform(), carried);
}
