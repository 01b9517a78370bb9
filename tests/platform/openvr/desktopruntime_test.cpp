// The desktop headset behind the real OpenVR back end: it starts as an HTC headset with two
// hands, its eye is the window's view, the pointing hand's ray runs through the cursor at the
// reach Ctrl + wheel sets, where the aim says so the wand's tip lies on that ray at what it
// hits, the bound inputs become the back end's button calls (Tab hands them
// to the left hand), the head flies with the keys, Z held leans the eye in along the cursor's
// ray, and a disabled runtime reports itself absent.
#include "platform/openvr/desktopruntime.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "qfframework/qfvr/vivevr/vivevr.h"
#include "support/logcapture.h"

namespace {

namespace OpenVR = Platform::OpenVR;
using Button = QF::VR::IController::Button;

class DesktopRecorder : public QF::VR::IControllerEventHandler {
 public:
  struct Call {
    std::string kind;
    QF::VR::IControllerPtr controller;
    Button button;
  };
  void OnPress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    calls.push_back({"press", c, b});
  }
  void OnUnpress(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    calls.push_back({"unpress", c, b});
  }
  void OnTouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    calls.push_back({"touch", c, b});
  }
  void OnUntouch(QF::VR::IControllerPtr c, QF::VR::IControllerPtr, Button b) override {
    calls.push_back({"untouch", c, b});
  }
  void OnControllersChanged(const std::vector<std::shared_ptr<QF::VR::IDevice>>&,
                            QF::VR::IControllerPtr l, QF::VR::IControllerPtr r) override {
    left = l;
    right = r;
  }
  std::vector<Call> calls;
  QF::VR::IControllerPtr left, right;
};

class DesktopRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
    m_input.window = true;
    m_input.windowSize = m_input.framebufferSize = glm::ivec2(800, 500);
    m_input.cursor = glm::vec2(400.0f, 250.0f);
    m_runtime = std::make_shared<OpenVR::DesktopRuntime>(
        [this] { return Take(); }, [this] { return m_enabled; },
        [this](const glm::vec3& eye, const glm::vec3& ray) {
          m_asked.push_back({eye, ray});
          return m_aim;
        });
    OpenVR::SetRuntime(m_runtime);
  }
  void TearDown() override { OpenVR::SetRuntime(nullptr); }

  OpenVR::DesktopInput Take() {
    OpenVR::DesktopInput input = m_input;
    m_input.wheel = m_input.fineWheel = 0.0f;
    return input;
  }
  void Start() {
    m_vr = std::make_unique<ViveVR>();
    ASSERT_TRUE(m_vr->Init(0, 0));
    ASSERT_TRUE(m_vr->IsHmdAvailable());
    m_vr->CreateBuffers();
    Frame();
    ASSERT_TRUE(m_recorder.left && m_recorder.right);
  }
  void Frame() {
    m_vr->Update(0.016f);
    m_vr->DispatchEvents(m_recorder);
  }
  void Hold(int code, bool held) {
    auto& h = m_input.held;
    h.erase(std::remove(h.begin(), h.end(), code), h.end());
    if (held) h.push_back(code);
  }
  // The window point (pixels) where a world point of tracking space shows.
  glm::vec2 OnWindow(const glm::vec3& point) {
    QF::VR::EyeView view;
    m_vr->GetEyeView(0, view);
    const glm::vec3 local = glm::transpose(glm::mat3(view.orientation)) * (point - view.position);
    const float x = (local.x / -local.z) / view.tanRight;
    // The window shows the middle half of the eye's height.
    const float y = 2.0f * (local.y / -local.z) / view.tanTop;
    return glm::vec2((x + 1.0f) * 0.5f * 800.0f, (1.0f - y) * 0.5f * 500.0f);
  }

  // Where the tools act: 7 cm ahead of the controller along its -z axis.
  static glm::vec3 TipOf(const QF::VR::IControllerPtr& hand) {
    const glm::mat4& pose = hand->GetOrientation();
    return hand->GetPosition() + glm::vec3(pose[3]) - 0.07f * glm::vec3(pose[2]);
  }

  OvTest::LogCapture m_log;
  OpenVR::DesktopInput m_input;
  OpenVR::DesktopAim m_aim;
  std::vector<std::pair<glm::vec3, glm::vec3>> m_asked;
  bool m_enabled = true;
  std::shared_ptr<OpenVR::DesktopRuntime> m_runtime;
  std::unique_ptr<ViveVR> m_vr;
  DesktopRecorder m_recorder;
};

TEST_F(DesktopRuntimeTest, StartsAsAnHtcHeadsetWhoseEyeIsTheWindow) {
  Start();
  EXPECT_EQ(m_vr->GetHardwareType(), 0);
  EXPECT_TRUE(m_vr->IsHmdMounted());
  EXPECT_EQ(m_vr->GetRenderSize(), glm::ivec2(800, 1000));
  QF::VR::EyeView left, right;
  m_vr->GetEyeView(0, left);
  m_vr->GetEyeView(1, right);
  EXPECT_EQ(left.position, right.position);
  EXPECT_NEAR(left.tanTop / left.tanRight, 2.0f * 500.0f / 800.0f, 1e-5f);
  // Standing at eye height, looking along +y.
  EXPECT_NEAR(m_vr->GetHeadPosition().z, OpenVR::DesktopRuntime::kEyeHeight, 1e-5f);
  EXPECT_NEAR(-left.orientation[2].y, 1.0f, 1e-5f);
  EXPECT_EQ(m_vr->GetTrackingSpace(), 0);
}

TEST_F(DesktopRuntimeTest, ThePointingHandsRayRunsThroughTheCursorAtItsReach) {
  Start();
  const auto& hand = m_recorder.right;
  for (const glm::vec2& cursor : {glm::vec2(400, 250), glm::vec2(40, 30), glm::vec2(700, 460)}) {
    m_input.cursor = cursor;
    Frame();
    const glm::vec3 origin = hand->GetPointerOrigin();
    const glm::vec3 along = -glm::vec3(hand->GetPointerMatrix()[2]);
    EXPECT_NEAR(glm::length(origin - m_vr->GetHeadPosition()), m_runtime->GetReach(), 1e-4f);
    for (float distance : {0.0f, 1.0f, 5.0f}) {
      const glm::vec2 shown = OnWindow(origin + distance * along);
      EXPECT_NEAR(shown.x, cursor.x, 0.05f) << distance;
      EXPECT_NEAR(shown.y, cursor.y, 0.05f) << distance;
    }
  }
  // Ctrl + wheel: two steps out, one in.
  const float reach = m_runtime->GetReach();
  m_input.wheel = 2.0f;
  Frame();
  m_input.wheel = -1.0f;
  Frame();
  EXPECT_NEAR(m_runtime->GetReach(), reach * 1.1f, 1e-4f);
  EXPECT_NEAR(glm::length(hand->GetPointerOrigin() - m_vr->GetHeadPosition()), reach * 1.1f, 1e-4f);
  // The left hand rests below and to the left of the view.
  const glm::vec2 rest = OnWindow(m_recorder.left->GetPosition());
  EXPECT_LT(rest.x, 400.0f);
  EXPECT_GT(rest.y, 250.0f);
}

TEST_F(DesktopRuntimeTest, ImpossibleInputsLeaveTheEyeAndTheReachAsTheyWere) {
  // A framebuffer taller than any display: the eye keeps its own size.
  m_input.framebufferSize = glm::ivec2(800, std::numeric_limits<int>::max());
  Start();
  EXPECT_EQ(m_vr->GetRenderSize(), glm::ivec2(1280, 1600));
  const float reach = m_runtime->GetReach();
  for (const float wheel : {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
    m_input.wheel = wheel;
    Frame();
    m_input.fineWheel = wheel;
    Frame();
    EXPECT_EQ(m_runtime->GetReach(), reach) << wheel;
  }
  // The wheel still works afterwards.
  m_input.wheel = 1.0f;
  Frame();
  EXPECT_NEAR(m_runtime->GetReach(), reach * 1.1f, 1e-4f);
  EXPECT_TRUE(std::isfinite(m_recorder.right->GetPointerOrigin().x));
}

TEST_F(DesktopRuntimeTest, WhereTheAimSaysTheTipLiesOnTheCursorsRayAtWhatItHits) {
  Start();
  const auto& hand = m_recorder.right;
  // Asked from the eye along the ray through the cursor.
  m_input.cursor = glm::vec2(120.0f, 380.0f);
  m_asked.clear();
  Frame();
  ASSERT_FALSE(m_asked.empty());
  const auto [eye, ray] = m_asked.back();
  EXPECT_NEAR(glm::length(eye - m_vr->GetHeadPosition()), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(ray), 1.0f, 1e-5f);
  EXPECT_NEAR(glm::distance(OnWindow(eye + 2.0f * ray), m_input.cursor), 0.0f, 0.05f);

  const float reach = m_runtime->GetReach();
  struct Case {
    float hit;  // what the aim answers (0: nothing hit)
    glm::vec2 cursor;
    float distance;  // where the tip goes
  };
  m_aim.tip = true;
  for (const Case& c : {Case{1.3f, {400, 250}, 1.3f}, Case{2.5f, {40, 30}, 2.5f},
                        Case{0.0f, {700, 460}, reach}, Case{0.8f, {650, 100}, 0.8f}}) {
    m_aim.distance = c.hit;
    m_input.cursor = c.cursor;
    Frame();
    const glm::vec3 tip = TipOf(hand);
    EXPECT_NEAR(glm::distance(OnWindow(tip), c.cursor), 0.0f, 0.05f) << c.hit;
    EXPECT_NEAR(glm::distance(tip, m_vr->GetHeadPosition()), c.distance, 1e-4f) << c.hit;
    // The wand comes in from below the point it touches, so it does not hide it.
    EXPECT_GT(OnWindow(hand->GetPosition()).y, c.cursor.y + 5.0f) << c.hit;
  }

  // On a hit Ctrl + wheel scales its distance, by 10 % a step and with Shift by 1 %; the reach
  // stays.
  m_aim.distance = 1.0f;
  m_input.wheel = 2.0f;
  Frame();
  m_input.fineWheel = -3.0f;
  Frame();
  const float scale = 1.21f / std::pow(1.01f, 3.0f);
  EXPECT_NEAR(m_runtime->GetDepthScale(), scale, 1e-4f);
  EXPECT_NEAR(glm::distance(TipOf(hand), m_vr->GetHeadPosition()), scale, 1e-4f);
  EXPECT_EQ(m_runtime->GetReach(), reach);
  // On nothing it is the reach that changes.
  m_aim.distance = 0.0f;
  m_input.fineWheel = 5.0f;
  Frame();
  EXPECT_NEAR(m_runtime->GetReach(), reach * std::pow(1.01f, 5.0f), 1e-4f);
  EXPECT_NEAR(glm::distance(TipOf(hand), m_vr->GetHeadPosition()), m_runtime->GetReach(), 1e-4f);

  // Back to the pointer: it runs along the cursor's ray again, at the reach.
  m_aim.tip = false;
  Frame();
  EXPECT_NEAR(glm::distance(hand->GetPointerOrigin(), m_vr->GetHeadPosition()),
              m_runtime->GetReach(), 1e-4f);
  EXPECT_NEAR(glm::distance(OnWindow(hand->GetPointerOrigin() -
                                     3.0f * glm::vec3(hand->GetPointerMatrix()[2])),
                            m_input.cursor),
              0.0f, 0.05f);
}

// Z held: the eye moves along the cursor's ray by the aim's lean, so that the point the cursor
// shows stays under it; the hand and its pointer stay where they were; let go, the eye is back.
TEST_F(DesktopRuntimeTest, HeldZLeansTheEyeAlongTheCursorsRayAndLeavesTheHand) {
  Start();
  const auto& hand = m_recorder.right;
  m_input.cursor = glm::vec2(620.0f, 140.0f);
  m_aim.lean = 0.8f;
  Frame();
  const glm::vec3 eye = m_vr->GetHeadPosition();
  const glm::vec3 pointer = hand->GetPointerOrigin();
  const glm::vec3 ray = m_asked.back().second;
  const glm::vec3 panel = eye + 1.25f * ray;
  EXPECT_NEAR(glm::distance(OnWindow(panel), m_input.cursor), 0.0f, 0.05f);
  struct Case {
    float lean;    // what the aim answers
    float leaned;  // how far the eye moves
  };
  for (const Case& c : {Case{0.8f, 0.8f}, Case{0.0f, 0.0f}, Case{-1.0f, 0.0f},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    m_aim.lean = c.lean;
    Hold(GLFW_KEY_Z, true);
    Frame();
    Frame();
    EXPECT_NEAR(glm::distance(m_vr->GetHeadPosition(), eye + c.leaned * ray), 0.0f, 1e-4f) << c.lean;
    EXPECT_NEAR(glm::distance(OnWindow(panel), m_input.cursor), 0.0f, 0.05f) << c.lean;
    EXPECT_NEAR(glm::distance(hand->GetPointerOrigin(), pointer), 0.0f, 1e-4f) << c.lean;
    // The runtime asks from where the eye stands unleaned.
    EXPECT_NEAR(glm::distance(m_asked.back().first, eye), 0.0f, 1e-5f) << c.lean;
    Hold(GLFW_KEY_Z, false);
    m_aim.lean = 0.8f;
    Frame();
    Frame();
    EXPECT_NEAR(glm::distance(m_vr->GetHeadPosition(), eye), 0.0f, 1e-4f) << c.lean;
  }
}

TEST_F(DesktopRuntimeTest, BoundInputsBecomeTheHandsButtons) {
  Start();
  m_recorder.calls.clear();
  const int mouse = OpenVR::DesktopInput::kMouseCode;
  struct Case {
    int code;
    Button button;
    bool touchFirst;
  };
  for (const Case& c : {Case{mouse + GLFW_MOUSE_BUTTON_LEFT, Button::Trigger, true},
                        Case{GLFW_KEY_G, Button::Grip, true}, Case{GLFW_KEY_M, Button::Menu, true},
                        Case{GLFW_KEY_SPACE, Button::Pad, true}}) {
    m_recorder.calls.clear();
    Hold(c.code, true);
    Frame();
    ASSERT_EQ(m_recorder.calls.size(), 2u) << c.code;
    EXPECT_EQ(m_recorder.calls[0].kind, "touch");
    EXPECT_EQ(m_recorder.calls[1].kind, "press");
    EXPECT_EQ(m_recorder.calls[1].button, c.button);
    EXPECT_EQ(m_recorder.calls[1].controller, m_recorder.right);
    EXPECT_EQ(m_recorder.right->GetButtonStates()[size_t(c.button)], 3);
    Hold(c.code, false);
    Frame();
    ASSERT_EQ(m_recorder.calls.size(), 4u);
    EXPECT_EQ(m_recorder.calls[2].kind, "unpress");
    EXPECT_EQ(m_recorder.calls[3].kind, "untouch");
    EXPECT_EQ(m_recorder.right->GetButtonStates()[size_t(c.button)], 0);
  }
  // A thumb direction touches the pad there; Space then presses it at that point.
  m_recorder.calls.clear();
  Hold(GLFW_KEY_I, true);
  Frame();
  ASSERT_EQ(m_recorder.calls.size(), 1u);
  EXPECT_EQ(m_recorder.calls[0].kind, "touch");
  EXPECT_EQ(m_recorder.right->GetTouchpadPosition(), glm::vec2(0.0f, 1.0f));
  Hold(GLFW_KEY_L, true);
  Frame();
  EXPECT_NEAR(m_recorder.right->GetTouchpadPosition().x, 0.7071f, 1e-3f);
  Hold(GLFW_KEY_I, false);
  Hold(GLFW_KEY_L, false);
  Frame();

  // While Tab is held the left hand has the mouse and the buttons.
  m_recorder.calls.clear();
  Hold(GLFW_KEY_TAB, true);
  Frame();
  m_input.cursor = glm::vec2(100.0f, 100.0f);
  Hold(mouse + GLFW_MOUSE_BUTTON_LEFT, true);
  Frame();
  ASSERT_FALSE(m_recorder.calls.empty());
  EXPECT_EQ(m_recorder.calls.back().controller, m_recorder.left);
  EXPECT_EQ(m_recorder.calls.back().button, Button::Trigger);
  const glm::vec2 shown = OnWindow(m_recorder.left->GetPointerOrigin());
  EXPECT_NEAR(shown.x, 100.0f, 0.05f);
  EXPECT_NEAR(shown.y, 100.0f, 0.05f);
  // Letting go of Tab releases the left hand's trigger.
  Hold(GLFW_KEY_TAB, false);
  Frame();
  EXPECT_EQ(m_recorder.left->GetButtonStates()[size_t(Button::Trigger)], 0);
  EXPECT_EQ(m_recorder.right->GetButtonStates()[size_t(Button::Trigger)], 3);
  // Haptics are taken and dropped.
  m_recorder.right->TriggerHapticPulse(1.0f, 0);
  Frame();
}

TEST_F(DesktopRuntimeTest, TheHeadFliesWithTheKeysAndTurnsWithARightDrag) {
  Start();
  const glm::vec3 start = m_vr->GetHeadPosition();
  Hold(GLFW_KEY_W, true);
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Frame();
  }
  Hold(GLFW_KEY_W, false);
  const glm::vec3 moved = m_vr->GetHeadPosition() - start;
  EXPECT_GT(moved.y, 0.02f);
  EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-5f);

  // Dragging right by 100 pixels turns the view to the right (towards +x).
  Hold(OpenVR::DesktopInput::kMouseCode + GLFW_MOUSE_BUTTON_RIGHT, true);
  Frame();
  m_input.cursor.x += 100.0f;
  Frame();
  QF::VR::EyeView view;
  m_vr->GetEyeView(0, view);
  EXPECT_GT(-view.orientation[2].x, 0.3f);
  EXPECT_NEAR(view.orientation[0].z, 0.0f, 1e-5f);  // no roll
}

TEST_F(DesktopRuntimeTest, WhileDisabledItIsAbsent) {
  m_enabled = false;
  ViveVR vr;
  std::string error;
  EXPECT_FALSE(vr.Init(error));
  EXPECT_EQ(error, "VR runtime is not available in this build");
  m_enabled = true;
  ViveVR again;
  EXPECT_TRUE(again.Init(error));
}

}  // namespace

// While someone types, the keys are the text's: the poll leaves them out (the mouse stays the
// hand), and on the poll after the typing ended too, where a letter typed in that last frame
// would still read as held.
TEST(DesktopTypingTest, TakenKeysAreLeftOutUntilThePollAfterTheTypingEnds) {
  const int trigger = OpenVR::DesktopInput::kMouseCode + GLFW_MOUSE_BUTTON_LEFT;
  bool taken = false;
  const OpenVR::DesktopRuntime::InputSource source = OpenVR::WithoutTakenKeys(
      [&] {
        OpenVR::DesktopInput input;
        input.window = true;
        input.held = {GLFW_KEY_G, trigger, GLFW_KEY_W};
        return input;
      },
      [&] { return taken; });
  const std::vector<int> all{GLFW_KEY_G, trigger, GLFW_KEY_W}, mouse{trigger};
  struct Poll {
    bool taken;
    const std::vector<int>& held;
  };
  const Poll polls[] = {{false, all}, {true, mouse}, {true, mouse}, {false, mouse}, {false, all}};
  for (size_t i = 0; i < std::size(polls); ++i) {
    taken = polls[i].taken;
    EXPECT_EQ(source().held, polls[i].held) << "poll " << i;
  }
  // Without the question the source is read as it is.
  const OpenVR::DesktopRuntime::InputSource plain = OpenVR::WithoutTakenKeys(
      [] {
        OpenVR::DesktopInput input;
        input.held = {GLFW_KEY_G};
        return input;
      },
      {});
  EXPECT_EQ(plain().held, std::vector<int>{GLFW_KEY_G});
}
