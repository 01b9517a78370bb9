// The OpenVR back end over the simulated runtime: start-up and its failures, hardware types,
// device and role bookkeeping, button events with their debounce, poses, haptics, the mirror
// layout and controllers that outlive the back end.
#include "qfframework/qfvr/vivevr/vivevr.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "qfframework/qfvr/vivevr/vivecontroller.h"
#include "support/logcapture.h"
#include "support/simopenvr.h"

namespace {

namespace OpenVR = Platform::OpenVR;
using Button = QF::VR::IController::Button;

// Records what the back end delivers.
class ViveRecorder : public QF::VR::IControllerEventHandler {
 public:
  // One delivered event: the hand it came from, the opposite hand and the mapped button. The
  // shared pointers keep both controllers alive as long as the record exists.
  struct Call {
    std::string kind;
    QF::VR::IControllerPtr controller;
    QF::VR::IControllerPtr other;
    Button button;
  };
  void OnPress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr o, Button b) override {
    calls.push_back({"press", c, o, b});
  }
  void OnUnpress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr o, Button b) override {
    calls.push_back({"unpress", c, o, b});
  }
  void OnTouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr o, Button b) override {
    calls.push_back({"touch", c, o, b});
  }
  void OnUntouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr o, Button b) override {
    calls.push_back({"untouch", c, o, b});
  }
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>& devices,
                            QF::VR::IControllerPtr l, QF::VR::IControllerPtr r) override {
    deviceCount = devices.size();
    left = l;
    right = r;
    ++changes;
  }
  std::vector<Call> calls;
  QF::VR::IControllerPtr left, right;
  size_t deviceCount = 0;
  int changes = 0;
};

// A simulated runtime with the headset at index 0, the left and right controllers at 1 and 2 and a
// tracking reference at 3. Tests change its fields and queue events, then let the back end pick
// them up through Update and DispatchEvents.
class ViveVRTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No smoothing, so a controller holds exactly the last pose and can be compared with ==.
    ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
    m_runtime->Add(0, OpenVR::HMD);
    m_runtime->Add(1, OpenVR::Controller, "Vive Controller");
    m_runtime->Add(2, OpenVR::Controller, "Vive Controller");
    m_runtime->Add(3, OpenVR::TrackingReference);
    m_runtime->leftRole = 1;
    m_runtime->rightRole = 2;
  }
  // A started back end whose devices are known (the first event refreshes them).
  std::unique_ptr<ViveVR> Started() {
    // Handed out by pointer so that a test can destroy the back end while the runtime and the
    // recorder live on. Once this returns, m_events.left and right are set and one change has been
    // counted.
    auto vr = std::make_unique<ViveVR>();
    EXPECT_TRUE(vr->Init(0, 0));
    vr->Update(0.0f);
    m_runtime->QueueEvent(OpenVR::kEventDeviceUpdated, 0);
    vr->DispatchEvents(m_events);
    return vr;
  }

  // Declared before the recorder so that it is destroyed after it: the controllers the recorder
  // holds are released while the simulated runtime still exists.
  OvTest::ScopedOpenVR m_runtime;
  ViveRecorder m_events;
};

}  // namespace

// Uses no fixture, because the fixture would put the simulated runtime in place of the default
// one.
TEST(ViveVRAbsent, TheDefaultRuntimeIsAbsent) {
  OvTest::LogCapture log;
  ViveVR vr;
  std::string error;
  EXPECT_FALSE(vr.Init(error));
  EXPECT_EQ(error, "VR runtime is not available in this build");
  EXPECT_TRUE(log.Contains("Unable to init VR runtime: VR runtime is not available in this build"));
  EXPECT_TRUE(log.Contains("File:"));
  EXPECT_FALSE(vr.IsHmdAvailable());
  // Without a runtime the tracking space is 1; a started back end reports 0.
  EXPECT_EQ(vr.GetTrackingSpace(), 1);
}

TEST_F(ViveVRTest, StartUpFailures) {
  // The headset is there, yet a missing compositor alone makes Init fail.
  m_runtime->compositorPresent = false;
  {
    OvTest::LogCapture log;
    ViveVR vr;
    EXPECT_FALSE(vr.Init(0, 0));
    EXPECT_TRUE(log.Contains("Compositor initialization failed"));
  }
  m_runtime->compositorPresent = true;
  // The failed back end is gone by now, and a new one over the same runtime must start normally.
  ViveVR vr;
  EXPECT_TRUE(vr.Init(0, 0));
  EXPECT_TRUE(vr.IsHmdAvailable());
  EXPECT_NEAR(vr.GetInterpupillaryDistance(), 0.064f, 1e-6f);
}

TEST_F(ViveVRTest, HardwareTypeFromTheMaker) {
  const struct {
    const char* maker;
    // Matters only for the maker "WindowsMR", where the right controller's model decides between
    // type 2 and type 3. A maker that is not recognised gives 4.
    const char* rightModel;
    int type;
  } cases[] = {{"HTC", "", 0},
               {"Oculus", "", 1},
               {"WindowsMR", "Other", 2},
               {"WindowsMR", "WindowsMR: 0x045E/0x066A/0/2", 3},
               {"Foo", "", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maker);
    m_runtime->manufacturer = c.maker;
    m_runtime->devices[2].model = c.rightModel;
    // The maker and model are set first and a new back end is started for each case, so no type
    // carries over.
    auto vr = Started();
    EXPECT_EQ(vr->GetHardwareType(), c.type);
  }
}

TEST_F(ViveVRTest, DevicesRolesAndSwaps) {
  auto vr = Started();
  EXPECT_EQ(m_events.changes, 1);
  // All four connected devices count, the headset and the tracking reference included, not just
  // the controllers.
  EXPECT_EQ(m_events.deviceCount, 4u);
  ASSERT_TRUE(m_events.left && m_events.right);
  EXPECT_EQ(m_events.left->GetDeviceIndex(), 1);
  EXPECT_EQ(m_events.right->GetDeviceIndex(), 2);
  EXPECT_EQ(m_events.left->GetName(), "model_1");
  // Copies of the pointers, so the checks after the swap compare the controller objects themselves
  // and not their indices.
  const QF::VR::IControllerPtr left = m_events.left, right = m_events.right;

  // The runtime swaps the roles: the hands stay.
  m_runtime->leftRole = 2;
  m_runtime->rightRole = 1;
  m_runtime->QueueEvent(OpenVR::kEventDeviceRoleChanged, 1);
  vr->DispatchEvents(m_events);
  EXPECT_EQ(m_events.left, left);
  EXPECT_EQ(m_events.right, right);

  // A controller that goes away is removed.
  m_runtime->devices[3].connected = false;
  vr->Update(0.0f);
  m_runtime->QueueEvent(OpenVR::kEventDeviceDeactivated, 3);
  vr->DispatchEvents(m_events);
  EXPECT_EQ(m_events.deviceCount, 3u);
}

TEST_F(ViveVRTest, ButtonEventsAndDebounce) {
  auto vr = Started();
  m_events.calls.clear();
  // The arguments are event, device and raw button. Raw 33 arrives as Trigger, 32 as Pad and 1 as
  // Menu, while 9 has no button of its own and arrives as Other.
  m_runtime->QueueButton(OpenVR::kEventButtonPress, 2, 33);
  m_runtime->QueueButton(OpenVR::kEventButtonTouch, 1, 32);
  m_runtime->QueueButton(OpenVR::kEventButtonPress, 0, 1);  // from the headset
  m_runtime->QueueButton(OpenVR::kEventButtonUntouch, 1, 9);
  vr->DispatchEvents(m_events);
  ASSERT_EQ(m_events.calls.size(), 4u);
  EXPECT_EQ(m_events.calls[0].kind, "press");
  EXPECT_EQ(m_events.calls[0].controller, m_events.right);
  EXPECT_EQ(m_events.calls[0].other, m_events.left);
  EXPECT_EQ(m_events.calls[0].button, QF::VR::IController::Trigger);
  EXPECT_EQ(m_events.calls[1].button, QF::VR::IController::Pad);
  // The headset is neither hand, so its press is delivered as the left controller's.
  EXPECT_EQ(m_events.calls[2].controller, m_events.left);
  EXPECT_EQ(m_events.calls[2].button, QF::VR::IController::Menu);
  EXPECT_EQ(m_events.calls[3].button, QF::VR::IController::Other);

  // Oculus hardware: two grip releases 0.1 s apart pass once.
  m_runtime->manufacturer = "Oculus";
  auto oculus = Started();
  m_events.calls.clear();
  // Moves the clock on so that the first release is let through; the second follows only 0.1 s
  // later and is dropped.
  oculus->Update(0.25f);
  m_runtime->QueueButton(OpenVR::kEventButtonUnpress, 1, 2);
  oculus->DispatchEvents(m_events);
  oculus->Update(0.1f);
  m_runtime->QueueButton(OpenVR::kEventButtonUnpress, 1, 2);
  oculus->DispatchEvents(m_events);
  EXPECT_EQ(m_events.calls.size(), 1u);
}

TEST_F(ViveVRTest, PosesAreTurnedZUpAndFlagsSampled) {
  auto vr = Started();
  glm::mat4 head(1.0f);
  head[3] = glm::vec4(1, 2, 3, 1);  // y-up: 2 up, 3 towards the viewer
  m_runtime->devices[0].pose = head;
  m_runtime->devices[1].pose = head;
  m_runtime->headsetState = 3;
  vr->Update(0.016f);
  // The runtime's y-up point (x, y, z) becomes (x, -z, y), so (1, 2, 3) turns into (1, -3, 2).
  // Headset and controllers must use the same turn, or the hands would drift away from the head.
  EXPECT_EQ(vr->GetHeadPosition(), glm::vec3(1, -3, 2));
  EXPECT_EQ(m_events.left->GetPosition(), glm::vec3(1, -3, 2));
  EXPECT_TRUE(vr->GetHmdStateFlag());
  EXPECT_FALSE(vr->GetPreviousHmdStateFlag());
  // State 3 sets the flag and 2 clears it. The previous flag holds the value from one Update
  // earlier, so a change shows as a difference between the two.
  m_runtime->headsetState = 2;
  vr->Update(0.016f);
  EXPECT_FALSE(vr->GetHmdStateFlag());
  EXPECT_TRUE(vr->GetPreviousHmdStateFlag());

  QF::VR::EyeView eye;
  vr->CreateBuffers();  // the render size (no GL objects without a context)
  vr->GetEyeView(1, eye);
  EXPECT_EQ(eye.width, 64);
  EXPECT_EQ(eye.height, 48);
  // Eye 1 sits half the eye distance of 0.064 to the right of the head: 1 + 0.032. The top and
  // bottom tangents differ, so swapping them would be noticed.
  EXPECT_NEAR(eye.position.x, 1.032f, 1e-5f);
  EXPECT_FLOAT_EQ(eye.tanTop, 0.9f);
  EXPECT_FLOAT_EQ(eye.tanBottom, 1.1f);
  EXPECT_FLOAT_EQ(eye.tanRight, 1.2f);
  EXPECT_EQ(vr->GetTrackingSpace(), 0);
}

TEST_F(ViveVRTest, HapticsGoOutInPieces) {
  auto vr = Started();
  auto controller = m_events.left;
  // 10 ms are 10000 microseconds and one pulse carries at most 3999, so they go out as 3999, 3999
  // and 2002, one per Update. The fourth Update finds nothing left to send.
  controller->TriggerHapticPulse(10.0f, 1);
  for (int i = 0; i < 4; ++i) vr->Update(0.016f);
  ASSERT_EQ(m_runtime->pulses.size(), 3u);
  EXPECT_EQ(m_runtime->pulses[0].microseconds, 3999);
  EXPECT_EQ(m_runtime->pulses[1].microseconds, 3999);
  EXPECT_EQ(m_runtime->pulses[2].microseconds, 2002);
  EXPECT_EQ(m_runtime->pulses[2].axis, 1u);
  m_runtime->pulses.clear();
  // Exactly one full piece: the second Update must not follow it with an empty pulse.
  controller->TriggerHapticPulse(3.999f, 0);
  vr->Update(0.016f);
  vr->Update(0.016f);
  ASSERT_EQ(m_runtime->pulses.size(), 1u);
  EXPECT_EQ(m_runtime->pulses[0].microseconds, 3999);

  // A bad axis is reported and changes nothing.
  auto vive = std::static_pointer_cast<ViveController>(controller);
  controller->TriggerHapticPulse(2.5f, 1);
  controller->TriggerHapticPulse(1.0f, 5);
  // No Update has run since, so the 2500 microseconds still wait on axis 1. Valid axes are 0 to 4.
  EXPECT_EQ(vive->GetPendingHaptics(), (std::vector<int32_t>{0, 2500, 0, 0, 0}));
}

TEST_F(ViveVRTest, ControllersOutliveTheBackEnd) {
  // Set before the start so that the controller has sampled this state before its back end goes
  // away.
  m_runtime->devices[1].state.buttonPressed = 1ull << 33;
  m_runtime->devices[1].state.axis[0] = {0.5f, -0.5f};
  auto vr = Started();
  QF::VR::IControllerPtr held = m_events.left;
  EXPECT_EQ(held->GetButtonStates()[QF::VR::IController::Trigger], 2);
  EXPECT_EQ(held->GetAxes().size(), 5u);
  vr.reset();
  // Counted after the reset, so any later read of the runtime would come from the held controller.
  // It has to answer from its last sample.
  const int reads = m_runtime->controllerStateReads;
  EXPECT_EQ(held->GetButtonStates()[QF::VR::IController::Trigger], 2);
  EXPECT_EQ(held->GetAxes().size(), 5u);
  EXPECT_EQ(held->GetAxes()[0], glm::vec2(0.5f, -0.5f));
  // With the back end gone the pulse must be dropped: the Update after it may neither reach the
  // runtime nor fail.
  held->TriggerHapticPulse(5.0f, 0);
  held->Update(0.016f);
  EXPECT_EQ(m_runtime->controllerStateReads, reads);
  EXPECT_TRUE(m_runtime->pulses.empty());
  EXPECT_EQ(m_runtime->shutdowns, 1);
}

TEST_F(ViveVRTest, WindowsMotionControllerButtons) {
  m_runtime->manufacturer = "WindowsMR";
  m_runtime->devices[1].model = "WindowsMR: 0x045E/0x066A/0/1";
  // The right model is needed although only the left buttons are checked, because it is what
  // selects hardware type 3.
  m_runtime->devices[2].model = "WindowsMR: 0x045E/0x066A/0/2";
  auto& state = m_runtime->devices[1].state;
  state.buttonPressed = (1ull << 7) | (1ull << 34) | (1ull << 32);
  state.buttonTouched = 1ull << 32;
  state.axis[1] = {0.1f, 0.0f};
  state.axis[2] = {0.3f, 0.4f};
  auto vr = Started();
  const std::vector<int32_t> buttons = m_events.left->GetButtonStates();
  EXPECT_EQ(buttons[QF::VR::IController::Menu], 2);
  EXPECT_EQ(buttons[QF::VR::IController::Alternate], 1);  // pressed masked by bit 7
  // Bit 32 is both pressed and touched; pressed wins and gives 2.
  EXPECT_EQ(buttons[QF::VR::IController::Pad], 2);
  const std::vector<glm::vec2> axes = m_events.left->GetAxes();
  // This hardware reports three axes instead of five, and in another order: the runtime's axis 2
  // comes first, then axis 1.
  ASSERT_EQ(axes.size(), 3u);
  EXPECT_EQ(axes[0], glm::vec2(0.3f, 0.4f));
  EXPECT_EQ(axes[1], glm::vec2(0.1f, 0.0f));
  EXPECT_EQ(vr->GetHardwareType(), 3);
}

TEST(ViveVRMirror, EyeZeroFillsTheWidth) {
  const auto single = ViveVR::MirrorBlits({640, 480}, {1000, 800}, false);
  ASSERT_EQ(single.size(), 1u);
  // Destinations are left, bottom, right, top. The picture spans 1600 rows centred on the 800-row
  // window, so its top and bottom quarters are cut off.
  EXPECT_EQ(single[0].destination, glm::ivec4(0, -400, 1000, 1200));
  const auto split = ViveVR::MirrorBlits({640, 480}, {1001, 800}, true);
  ASSERT_EQ(split.size(), 2u);
  // With an odd width the left half is rounded down to 500 and the right one runs to 1001, so no
  // column stays uncovered.
  EXPECT_EQ(split[0].destination, glm::ivec4(0, 0, 500, 800));
  EXPECT_EQ(split[1].eye, 1);
  EXPECT_EQ(split[1].destination, glm::ivec4(500, 0, 1001, 800));
}
