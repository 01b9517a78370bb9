// The Oculus back end over the simulated runtime: start-up and teardown, eye buffers,
// controllers following the hands' tracking, their buttons and vibration, and frame pacing.
#include "qfframework/qfvr/oculusvr/oculusvr.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "qfframework/qfvr/qftexturebuffer.h"
#include "support/logcapture.h"
#include "support/simoculus.h"

namespace {

namespace Oculus = Platform::Oculus;
using Button = QF::VR::IController::Button;

class Recorder : public QF::VR::IControllerEventHandler {
 public:
  void OnPress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    events.push_back({"press", c, b});
  }
  void OnUnpress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    events.push_back({"unpress", c, b});
  }
  void OnTouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    events.push_back({"touch", c, b});
  }
  void OnUntouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    events.push_back({"untouch", c, b});
  }
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>& devices,
                            QF::VR::IControllerPtr l, QF::VR::IControllerPtr r) override {
    ++changes;
    count = devices.size();
    left = l;
    right = r;
  }
  struct Event {
    std::string kind;
    QF::VR::IControllerPtr controller;
    Button button;
  };
  std::vector<Event> events;
  int changes = 0;
  size_t count = 0;
  QF::VR::IControllerPtr left, right;
};

class OculusVRTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f); }
  OvTest::ScopedOculus m_runtime;
  Recorder m_events;
};

}  // namespace

TEST(OculusVRAbsent, NoRuntimeNoSession) {
  OculusVR vr;
  EXPECT_FALSE(vr.Init(0, 0));
  EXPECT_FALSE(vr.IsHmdAvailable());
}

TEST_F(OculusVRTest, SessionLifeAndTeardownOnce) {
  {
    OvTest::LogCapture log;
    OculusVR vr;
    ASSERT_TRUE(vr.Init(0, 0));
    EXPECT_TRUE(vr.IsHmdAvailable());
    EXPECT_TRUE(log.Contains("VR Product name: Simulated Rift"));
    vr.CreateBuffers();
    ASSERT_NE(vr.GetEyeBuffer(0), nullptr);
    EXPECT_EQ(vr.GetEyeBuffer(1)->GetSize(), glm::ivec2(2688, 3200));
    EXPECT_EQ(m_runtime->liveChains, 2);
  }
  EXPECT_EQ(m_runtime->destroys, 1);
  EXPECT_EQ(m_runtime->shutdowns, 1);
  EXPECT_EQ(m_runtime->liveChains, 0);

  // A failed create shuts the client down at once, and only then.
  m_runtime->createFails = true;
  {
    OculusVR vr;
    EXPECT_FALSE(vr.Init(0, 0));
  }
  EXPECT_EQ(m_runtime->destroys, 1);
  EXPECT_EQ(m_runtime->shutdowns, 2);
}

TEST_F(OculusVRTest, ControllersFollowTheHandsTracking) {
  OculusVR vr;
  ASSERT_TRUE(vr.Init(0, 0));
  vr.CreateBuffers();
  m_runtime->handStatus[0] = m_runtime->handStatus[1] = Oculus::kStatusOrientationTracked;
  m_runtime->handPose[0].position = {1.0f, 2.0f, 3.0f};
  vr.Update(0.016f);
  vr.DispatchEvents(m_events);
  EXPECT_EQ(m_events.changes, 1);
  ASSERT_TRUE(m_events.left && m_events.right);
  EXPECT_EQ(m_events.left->GetName(), "left_controller");
  EXPECT_EQ(m_events.left->GetPosition(), glm::vec3(1, -3, 2));

  // Buttons: events come from the change between two updates.
  m_runtime->input[1].buttons = Oculus::kButtonA;
  m_runtime->input[1].indexTrigger[1] = 0.5f;
  vr.Update(0.016f);
  vr.DispatchEvents(m_events);
  ASSERT_EQ(m_events.events.size(), 2u);
  EXPECT_EQ(m_events.events[0].controller, m_events.right);
  EXPECT_EQ(m_events.events[0].button, QF::VR::IController::Alternate);
  EXPECT_EQ(m_events.events[1].button, QF::VR::IController::Trigger);
  EXPECT_EQ(m_events.right->GetAxes()[1], glm::vec2(0.5f, 0.0f));

  // The left hand loses tracking: its controller goes, and the change is announced.
  const QF::VR::IControllerPtr oldLeft = m_events.left;
  m_runtime->handStatus[0] = 0;
  vr.Update(0.016f);
  vr.DispatchEvents(m_events);
  EXPECT_EQ(m_events.changes, 2);
  EXPECT_EQ(m_events.left, nullptr);
  EXPECT_EQ(m_events.count, 1u);
  m_runtime->handStatus[0] = Oculus::kStatusOrientationTracked;
  vr.Update(0.016f);
  vr.DispatchEvents(m_events);
  ASSERT_NE(m_events.left, nullptr);
  EXPECT_NE(m_events.left, oldLeft);
}

TEST_F(OculusVRTest, VibrationRunsTenTimesLonger) {
  OculusVR vr;
  ASSERT_TRUE(vr.Init(0, 0));
  m_runtime->handStatus[1] = Oculus::kStatusOrientationTracked;
  vr.Update(1.0f / 64.0f);
  vr.DispatchEvents(m_events);
  ASSERT_TRUE(m_events.right);
  m_runtime->vibrations.clear();
  m_events.right->TriggerHapticPulse(10.0f, 0);
  for (int i = 0; i < 9; ++i) vr.Update(1.0f / 64.0f);
  ASSERT_EQ(m_runtime->vibrations.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(m_runtime->vibrations[size_t(i)].amplitude, i < 7 ? 255.0f : 0.0f) << i;
    EXPECT_EQ(m_runtime->vibrations[size_t(i)].controller, Oculus::kControllerRTouch);
  }
}

TEST_F(OculusVRTest, SubmitsArePacedToTheRefreshRate) {
  OculusVR vr;
  ASSERT_TRUE(vr.Init(0, 0));
  vr.CreateBuffers();
  QF::ScreenBufferSizes sizes{};
  for (int i = 0; i < 5; ++i) vr.SubmitFrame(sizes);
  ASSERT_EQ(m_runtime->submitTimes.size(), 5u);
  for (size_t i = 1; i < 5; ++i)
    EXPECT_GE(m_runtime->submitTimes[i] - m_runtime->submitTimes[i - 1], 1.0 / 90.0 - 1e-9) << i;
  // Split-eye display re-creates the mirror with both eyes on the next frame.
  const int made = m_runtime->mirrorsCreated;
  EXPECT_EQ(m_runtime->lastMirror.mirrorOptions, Oculus::kMirrorLeftEyeOnly);
  vr.SetSplitEyeDisplay(true);
  vr.SubmitFrame(sizes);
  EXPECT_EQ(m_runtime->mirrorsCreated, made + 1);
  EXPECT_EQ(m_runtime->lastMirror.mirrorOptions, Oculus::kMirrorDefault);
}
