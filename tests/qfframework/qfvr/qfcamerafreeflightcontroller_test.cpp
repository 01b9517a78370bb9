// The free-flight controller over a real camera and world transform: keys and sticks move the
// world, mouse look turns the camera, and heading changes follow into the world angle.
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

using QF::BasicEvents::Press;
using QF::BasicEvents::Release;

void ExpectFlightNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Angle of the direction in the xy plane, counter-clockwise from +x. The fixture's start view (0,
// 1, 0) gives half pi, and a turn to the right lowers the value. The z part is ignored, so pitch
// does not change a heading.
float HeadingOf(const glm::vec3& d) {
  return std::atan2(d.y, d.x);
}

// The camera starts looking along +y with z up and the world angle is 0, so forward is +y and
// right is +x in the offsets the tests expect.
class FreeFlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_camera.SetUpVector(glm::vec3(0, 0, 1));
    m_camera.SetViewDirection(glm::vec3(0, 1, 0));
    m_flight.SetCamera(&m_camera);
    m_flight.SetSpeed(2.0f);
    // Without this the key events a test sends before its first Update would be dropped, as the
    // test of a default controller shows.
    m_flight.m_disabled = false;
  }
  void Key(int key, int action) {
    QF::BasicEvents::OnKeyEvent event;
    event.key = key;
    event.action = action;
    m_flight.EventReceiver_OnEvent(event);
  }
  void Button(uint8_t button, int action) {
    QF::BasicEvents::OnMouseButtonEvent event;
    event.button = button;
    event.action = action;
    m_flight.EventReceiver_OnEvent(event);
  }
  void Move(float x, float y) {
    QF::BasicEvents::OnMouseMoveEvent event;
    event.x = x;
    event.y = y;
    m_flight.EventReceiver_OnEvent(event);
  }
  // In these tests axis 1 moves forward and axis 2 turns. The values have to outlast the event,
  // because the motion happens in a later Update, so a test lets the stick go by sending zeros.
  void Stick(float a0, float a1, float a2, float a3) {
    QF::BasicEvents::OnJoystickMoveEvent event;
    event.axes[0] = a0;
    event.axes[1] = a1;
    event.axes[2] = a2;
    event.axes[3] = a3;
    m_flight.EventReceiver_OnEvent(event);
  }

  QF::Camera m_camera;
  QF::VRWorldTransform m_world;
  // Declared last because it holds pointers to the world and the camera: members are destroyed in
  // reverse order, so both outlive it.
  QF::CameraFreeFlightController m_flight{&m_world, true};
};

}  // namespace

TEST_F(FreeFlightTest, KeysAndStickMoveTheWorldAlongTheView) {
  const struct {
    const char* what;
    std::vector<int> keys;
    float stickForward;
    // Key and stick add up before the speed is applied: W counts 1, the stick 0.5, and (1 + 0.5) *
    // 2 gives 3. A stick value outside the dead zone is not rescaled: -0.11 * 2 is -0.22.
    glm::vec3 perSecond;  // offset change per second at speed 2
  } cases[] = {
      {"W and stick 0.5", {QF::BasicEvents::Key_W}, 0.5f, {0, 3, 0}},
      {"W and S cancel", {QF::BasicEvents::Key_W, QF::BasicEvents::Key_S}, 0.0f, {0, 0, 0}},
      {"Up arrow", {QF::BasicEvents::Key_Up}, 0.0f, {0, 2, 0}},
      {"A moves left", {QF::BasicEvents::Key_A}, 0.0f, {-2, 0, 0}},
      {"Right arrow", {QF::BasicEvents::Key_Right}, 0.0f, {2, 0, 0}},
      {"Q rises", {QF::BasicEvents::Key_Q}, 0.0f, {0, 0, 2}},
      {"code 70 sinks", {70}, 0.0f, {0, 0, -2}},
      {"stick at 0.1 is dead", {}, 0.1f, {0, 0, 0}},
      {"stick at -0.11 counts whole", {}, -0.11f, {0, -0.22f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one world and controller, so the offset is reset here and the keys and stick
    // are released at the end. A key left down would add to the next case.
    m_world.SetPosition(glm::vec3(0.0f));
    for (int key : c.keys) Key(key, Press);
    Stick(0, c.stickForward, 0, 0);
    m_flight.Update(0.5f, false);
    ExpectFlightNear(m_world.GetPosition(), c.perSecond * 0.5f);
    EXPECT_FLOAT_EQ(m_world.GetRotationAngle(), 0.0f);  // a pure move keeps the angle
    for (int key : c.keys) Key(key, Release);
    Stick(0, 0, 0, 0);
  }
}

TEST_F(FreeFlightTest, RepeatsDisabledAndLockedFlightIgnoreKeys) {
  // A repeat with no press before it must not count as a held key.
  Key(QF::BasicEvents::Key_W, QF::BasicEvents::Repeat);
  m_flight.Update(1.0f, false);
  ExpectFlightNear(m_world.GetPosition(), glm::vec3(0.0f));

  m_flight.m_disabled = true;
  Key(QF::BasicEvents::Key_W, Press);
  // The flag is cleared before Update, so a zero offset here means the press itself was lost and
  // is not made up for later.
  m_flight.m_disabled = false;
  m_flight.Update(1.0f, false);
  ExpectFlightNear(m_world.GetPosition(), glm::vec3(0.0f));

  // Locked: keys and sticks do nothing, the camera still follows the eye point.
  Key(QF::BasicEvents::Key_W, Press);
  Stick(0, 1, 1, 0);
  // The lock is set after the input arrived, so the key and stick already count as held and Update
  // has to keep them from acting. The forward axis would show in the position, the turn axis in
  // the view direction.
  m_flight.m_flightLocked = true;
  m_world.SetEyePosition(glm::vec3(1, 2, 3));
  m_flight.Update(1.0f, false);
  ExpectFlightNear(m_world.GetPosition(), glm::vec3(0.0f));
  ExpectFlightNear(m_camera.GetPosition(), glm::vec3(1, 2, 3));
  ExpectFlightNear(m_camera.GetViewDirection(), glm::vec3(0, 1, 0));
}

TEST_F(FreeFlightTest, ADefaultControllerIgnoresEventsUntilTheFirstFrame) {
  // Keeps m_disabled as constructed, unlike the fixture's controller.
  QF::CameraFreeFlightController early(&m_world, true);
  early.SetCamera(&m_camera);
  QF::BasicEvents::OnKeyEvent w;
  w.key = QF::BasicEvents::Key_W;
  w.action = Press;
  early.EventReceiver_OnEvent(w);
  early.Update(1.0f, false);
  ExpectFlightNear(m_world.GetPosition(), glm::vec3(0.0f));
}

TEST_F(FreeFlightTest, MouseLookTurnsAndTheWorldAngleFollows) {
  // Gives the drag a known start: from 100 to 350 is 250 units, and at 0.002 rad each that makes
  // 0.5 rad.
  Move(100, 100);
  Button(1, Press);
  Move(100 + 250, 100);  // 0.5 rad to the right
  const float heading = HeadingOf(m_camera.GetViewDirection());
  EXPECT_NEAR(heading, glm::half_pi<float>() - 0.5f, 1e-5f);
  // The world angle takes the change in heading, not the heading itself: half pi - 0.5 less the
  // starting half pi is -0.5.
  EXPECT_NEAR(m_world.GetRotationAngle(), -0.5f, 1e-5f);

  // Mouse down turns the view down.
  Move(350, 200);
  EXPECT_LT(m_camera.GetViewDirection().z, 0.0f);
  Button(1, Release);
  const glm::vec3 before = m_camera.GetViewDirection();
  Move(500, 500);
  ExpectFlightNear(m_camera.GetViewDirection(), before);

  // With the middle button held the right drag does not turn.
  Button(2, Press);
  // The right button goes down while the middle one is held, so the drag must not even begin,
  // which IsMouseLook confirms.
  Button(1, Press);
  Move(700, 500);
  ExpectFlightNear(m_camera.GetViewDirection(), before);
  EXPECT_FALSE(m_flight.IsMouseLook());
  Button(2, Release);
  Button(1, Release);

  // Locked flight still turns by mouse; the cancel flag ends the drag.
  m_flight.m_flightLocked = true;
  Button(1, Press);
  Move(800, 500);
  EXPECT_GT(glm::length(m_camera.GetViewDirection() - before), 0.01f);
  // No button release is sent and no time passes, so the true argument alone ends the drag.
  m_flight.Update(0.0f, true);
  EXPECT_FALSE(m_flight.IsMouseLook());
}

TEST_F(FreeFlightTest, PitchPastTheVerticalKeepsOnlyTheYaw) {
  // Negative pitch looks up: sin(1.4) is about 0.985, just above the 0.98 asked for.
  m_flight.Rotate(0.0f, -1.4f);  // nearly straight up
  const glm::vec3 up = m_camera.GetViewDirection();
  EXPECT_GT(up.z, 0.98f);
  // 1.4 + 0.5 is 1.9 rad, past the vertical at about 1.571. The whole pitch step is refused rather
  // than clamped, so z stays the same while the yaw of 0.3 still applies.
  m_flight.Rotate(0.3f, -0.5f);  // would flip over: the pitch is dropped
  const glm::vec3 d = m_camera.GetViewDirection();
  EXPECT_NEAR(d.z, up.z, 1e-5f);
  // The tolerance is wider because the horizontal part of so steep a view is only about 0.17 long,
  // which magnifies rounding in the heading.
  EXPECT_NEAR(HeadingOf(d), glm::half_pi<float>() - 0.3f, 1e-4f);
}

// Half stick for one second turns 0.5 rad, and the flight speed of 2 does not scale it. If both
// the turn and the heading change that follows it were added to the world angle, it would read -1.
TEST_F(FreeFlightTest, StickTurnCountsOnceInTheWorldAngle) {
  Stick(0, 0, 0.5f, 0);
  m_flight.Update(1.0f, false);
  const float heading = HeadingOf(m_camera.GetViewDirection());
  EXPECT_NEAR(heading, glm::half_pi<float>() - 0.5f, 1e-5f);
  EXPECT_NEAR(m_world.GetRotationAngle(), -0.5f, 1e-5f);
}

TEST_F(FreeFlightTest, CameraTakesTheRotatedEyePose) {
  // The eye point is turned first and offset afterwards: (1, 0, 0) becomes (0, 1, 0), then (1, 1,
  // 0). The other order would give (0, 2, 0).
  m_world.SetRotationAngle(glm::half_pi<float>());
  m_world.SetPosition(glm::vec3(1, 0, 0));
  m_world.SetEyePosition(glm::vec3(1, 0, 0));
  // The eye looks along tracking +y with z up; the world turns it a quarter to the left.
  glm::mat4 view(1.0f);
  // The columns are read as the eye's own axes: the second is its up vector, +z, and the third
  // points backwards, so the view runs along +y.
  view[1] = glm::vec4(0, 0, 1, 0);
  view[2] = glm::vec4(0, -1, 0, 0);
  m_world.SetViewMatrix(view);
  m_flight.UpdateCameraFromWorldTransform();
  ExpectFlightNear(m_camera.GetPosition(), glm::vec3(1, 1, 0));
  ExpectFlightNear(m_camera.GetUpVector(), glm::vec3(0, 0, 1));
  ExpectFlightNear(m_camera.GetViewDirection(), glm::vec3(-1, 0, 0));
}
