#include "platform/openvr/desktopruntime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace Platform::OpenVR {

namespace {

constexpr int kDesktopMouse = DesktopInput::kMouseCode;
// Metres a second the head flies, radians a pixel a right-drag turns it.
constexpr float kDesktopFlySpeed = 1.0f;
constexpr float kDesktopLookRate = 0.004f;
// The monitor overlay's strip along the window's bottom edge, as a share of the height.
constexpr double kDesktopOverlayStrip = 100.0 / 800.0;
// Each wheel step with the modifier scales the reach (or a hit's distance) by this much, and
// with the fine modifier too by the second.
constexpr float kDesktopReachStep = 1.1f;
constexpr float kDesktopFineReachStep = 1.01f;
// A window no display shows: sizes past this are not taken for the eye's.
constexpr int kDesktopMaxFramebufferSide = 1 << 15;
// Where a hand rests when the mouse is not its own, in the head's frame (x right, y up, z back).
const glm::vec3 kDesktopRestLeft(-0.22f, -0.2f, -0.45f);
const glm::vec3 kDesktopRestRight(0.22f, -0.2f, -0.45f);
// The controller's pointing frame: 30 degrees down about its x axis, and the pointer's origin
// in that frame (the tools aim from there along -z).
const glm::mat3 kDesktopPointerTilt(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.8660254f, -0.5f),
                                    glm::vec3(0.0f, 0.5f, 0.8660254f));
const glm::vec3 kDesktopPointerOffset(0.0f, -0.0380414f, 0.0703765f);

uint64_t DesktopBit(uint32_t button) {
  return uint64_t(1) << button;
}

// A z-up room pose as the runtime's y-up matrix: (x, y, z) -> (x, z, -y) applied on the left,
// which the back end's turn to z-up undoes.
Matrix34 DesktopToRuntime(const glm::mat3& orientation, const glm::vec3& position) {
  const glm::mat3 toRuntime(glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
  const glm::mat3 r = toRuntime * orientation;
  const glm::vec3 p = toRuntime * position;
  Matrix34 m{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) m.m[row][column] = r[column][row];
    m.m[row][3] = p[row];
  }
  return m;
}

uint32_t DesktopCopyString(const std::string& value, char* buffer, uint32_t size) {
  if (value.empty()) return 0;
  const uint32_t needed = uint32_t(value.size() + 1);
  if (buffer && size >= needed) std::memcpy(buffer, value.c_str(), needed);
  return needed;
}

// Windows whose scroll hook is installed, with the hook each one had before, and the wheel
// steps counted since the last poll.
struct DesktopScrollHooks {
  std::mutex lock;
  std::vector<std::pair<GLFWwindow*, GLFWscrollfun>> previous;
  std::vector<std::pair<GLFWwindow*, GLFWmousebuttonfun>> previousButtons;
  std::vector<std::pair<GLFWwindow*, GLFWkeyfun>> previousKeys;
  float wheel = 0.0f;
  float fineWheel = 0.0f;
  // A desktop headset runs: the left button is its trigger.
  bool active = false;
  // The left button's press went to the window's own handler (over the monitor overlay).
  bool passed = false;
};

DesktopScrollHooks& DesktopHooks() {
  static DesktopScrollHooks hooks;
  return hooks;
}

bool DesktopModifierHeld(GLFWwindow* window, DesktopControl modifier) {
  for (const DesktopBinding& binding : kDesktopBindings)
    if (binding.control == modifier && glfwGetKey(window, binding.code) == GLFW_PRESS) return true;
  return false;
}

void DesktopOnScroll(GLFWwindow* window, double x, double y) {
  DesktopScrollHooks& hooks = DesktopHooks();
  GLFWscrollfun next = nullptr;
  {
    std::lock_guard<std::mutex> guard(hooks.lock);
    for (const auto& [w, previous] : hooks.previous)
      if (w == window) next = previous;
    // With the modifier the wheel is the hand's reach alone.
    if (DesktopModifierHeld(window, DesktopControl::ReachModifier)) {
      // A wheel value that is no number would make the reach none for good.
      if (std::isfinite(y))
        (DesktopModifierHeld(window, DesktopControl::FineReach) ? hooks.fineWheel : hooks.wheel) +=
            float(y);
      return;
    }
  }
  if (next) next(window, x, y);
}

// While a desktop headset runs, the left button is the hand's trigger only: the window's own
// handler would click the menus a second time along the same ray (its monitor pointer). The
// strip along the bottom edge, where the monitor overlay sits, keeps its clicks.
void DesktopOnMouseButton(GLFWwindow* window, int button, int action, int mods) {
  DesktopScrollHooks& hooks = DesktopHooks();
  GLFWmousebuttonfun next = nullptr;
  {
    std::lock_guard<std::mutex> guard(hooks.lock);
    for (const auto& [w, previous] : hooks.previousButtons)
      if (w == window) next = previous;
    if (hooks.active && button == GLFW_MOUSE_BUTTON_LEFT) {
      if (action == GLFW_PRESS) {
        double x = 0.0, y = 0.0;
        int width = 0, height = 0;
        glfwGetCursorPos(window, &x, &y);
        glfwGetWindowSize(window, &width, &height);
        hooks.passed = y >= double(height) * (1.0 - kDesktopOverlayStrip);
      }
      if (!hooks.passed) return;
    }
  }
  if (next) next(window, button, action, mods);
}

// While a desktop headset runs, Ctrl is the wheel's reach modifier only: the window's own
// handler would open or shut the menus on every press (the monitor's menu key), and with
// the menus open the hand leaves the cursor's depth for the menu pointer. The headset's menu
// button is M.
void DesktopOnKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
  DesktopScrollHooks& hooks = DesktopHooks();
  GLFWkeyfun next = nullptr;
  {
    std::lock_guard<std::mutex> guard(hooks.lock);
    for (const auto& [w, previous] : hooks.previousKeys)
      if (w == window) next = previous;
    if (hooks.active)
      for (const DesktopBinding& binding : kDesktopBindings)
        if (binding.control == DesktopControl::ReachModifier && binding.code == key) return;
  }
  if (next) next(window, key, scancode, action, mods);
}

}  // namespace

const std::vector<DesktopBinding> kDesktopBindings = {
    {DesktopControl::Trigger, kDesktopMouse + GLFW_MOUSE_BUTTON_LEFT, "left mouse button",
     "the pointing hand's trigger"},
    {DesktopControl::Grip, GLFW_KEY_G, "G", "its grip (a short press switches the hand's tool)"},
    {DesktopControl::Menu, GLFW_KEY_M, "M", "its menu button"},
    {DesktopControl::PadUp, GLFW_KEY_I, "I", "thumb up on its touchpad"},
    {DesktopControl::PadDown, GLFW_KEY_K, "K", "thumb down on its touchpad"},
    {DesktopControl::PadLeft, GLFW_KEY_J, "J", "thumb left on its touchpad"},
    {DesktopControl::PadRight, GLFW_KEY_L, "L", "thumb right on its touchpad"},
    {DesktopControl::PadPress, GLFW_KEY_SPACE, "Space",
     "presses its touchpad where the thumb is (the middle without I/J/K/L): opens the radial "
     "menu"},
    {DesktopControl::LeftHand, GLFW_KEY_TAB, "Tab (held)",
     "the left hand takes the mouse and these buttons"},
    {DesktopControl::Lean, GLFW_KEY_Z, "Z (held)",
     "leans in: the panel under the cursor comes near enough to read"},
    {DesktopControl::ReachModifier, GLFW_KEY_LEFT_CONTROL, "Ctrl + wheel",
     "moves the pointing hand (or its tip) nearer or farther along its ray, 10 % a step"},
    {DesktopControl::FineReach, GLFW_KEY_LEFT_SHIFT, "Shift + Ctrl + wheel",
     "the same, 1 % a step"},
    {DesktopControl::Look, kDesktopMouse + GLFW_MOUSE_BUTTON_RIGHT, "right-drag", "looks around"},
    {DesktopControl::Forward, GLFW_KEY_W, "W", "walks forward"},
    {DesktopControl::Forward, GLFW_KEY_UP, "Up", "walks forward"},
    {DesktopControl::Back, GLFW_KEY_S, "S", "walks back"},
    {DesktopControl::Back, GLFW_KEY_DOWN, "Down", "walks back"},
    {DesktopControl::Left, GLFW_KEY_A, "A", "steps left"},
    {DesktopControl::Left, GLFW_KEY_LEFT, "Left", "steps left"},
    {DesktopControl::Right, GLFW_KEY_D, "D", "steps right"},
    {DesktopControl::Right, GLFW_KEY_RIGHT, "Right", "steps right"},
    {DesktopControl::Up, GLFW_KEY_Q, "Q", "rises"},
    {DesktopControl::Down, GLFW_KEY_E, "E", "sinks"},
};

bool DesktopInput::IsHeld(int code) const {
  return std::find(held.begin(), held.end(), code) != held.end();
}

bool DesktopRuntime::IsDesktopActive() {
  DesktopScrollHooks& hooks = DesktopHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  return hooks.active;
}

void DesktopRuntime::SetDesktopActive(bool active) {
  DesktopScrollHooks& hooks = DesktopHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  hooks.active = active;
  hooks.passed = false;
}

DesktopRuntime::DesktopRuntime(InputSource source, Enabled enabled, Aim aim)
    : m_source(std::move(source)), m_enabled(std::move(enabled)), m_aim(std::move(aim)) {}

uint32_t DesktopRuntime::InitInternal2(int32_t* error, int32_t) {
  if (m_enabled && !m_enabled()) {
    if (error) *error = kInitErrorNotAvailable;
    return 0;
  }
  if (error) *error = kInitErrorNone;
  m_started = true;
  SetDesktopActive(true);
  ++m_initToken;
  m_head = glm::vec3(0.0f, 0.0f, kEyeHeight);
  m_yaw = m_pitch = 0.0f;
  m_reach = kDefaultReach;
  m_depthScale = 1.0f;
  m_rightPointing = true;
  m_looking = false;
  m_lastPoll = -1.0;
  for (Hand& hand : m_hands) hand = Hand{};
  // Worn: the back end reads this bit of the headset's pressed mask.
  m_hands[kHead].state.buttonPressed = DesktopBit(31);
  m_events.clear();
  for (uint32_t device : {kHead, kLeftHand, kRightHand})
    QueueButton(kEventDeviceActivated, device, 0);
  const DesktopInput input = m_source ? m_source() : DesktopInput{};
  if (input.framebufferSize.x > 0 && input.framebufferSize.y > 0 &&
      input.framebufferSize.x <= kDesktopMaxFramebufferSide &&
      input.framebufferSize.y <= kDesktopMaxFramebufferSide)
    m_framebufferSize = input.framebufferSize;
  StepHands(input);
  return m_initToken;
}

void DesktopRuntime::ShutdownInternal() {
  m_started = false;
  SetDesktopActive(false);
  m_events.clear();
}

bool DesktopRuntime::IsInterfaceVersionValid(const char* version) {
  return std::strcmp(version, kSystemVersion) == 0 || std::strcmp(version, kCompositorVersion) == 0;
}

void* DesktopRuntime::GetGenericInterface(const char* version, int32_t* error) {
  if (error) *error = kInitErrorNone;
  if (std::strcmp(version, kSystemVersion) == 0) return static_cast<System*>(this);
  if (std::strcmp(version, kCompositorVersion) == 0) return static_cast<Compositor*>(this);
  if (error) *error = kInitErrorInterfaceNotFound;
  return nullptr;
}

void DesktopRuntime::GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) {
  *width = uint32_t(m_framebufferSize.x);
  *height = uint32_t(2 * m_framebufferSize.y);
}

void DesktopRuntime::GetProjectionRaw(Eye, float* left, float* right, float* top, float* bottom) {
  const float aspect = float(m_framebufferSize.x) / float(std::max(m_framebufferSize.y, 1));
  *left = -aspect * kTangent;
  *right = aspect * kTangent;
  // Twice the window's height: the back end shows the middle half.
  *top = -2.0f * kTangent;
  *bottom = 2.0f * kTangent;
}

Matrix34 DesktopRuntime::GetEyeToHeadTransform(Eye) {
  Matrix34 m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  return m;
}

int32_t DesktopRuntime::GetTrackedDeviceClass(uint32_t index) {
  if (!m_started) return Invalid;
  if (index == kHead) return HMD;
  if (index == kLeftHand || index == kRightHand) return Controller;
  return Invalid;
}

uint32_t DesktopRuntime::GetStringTrackedDeviceProperty(uint32_t index, int32_t property,
                                                        char* buffer, uint32_t size) {
  if (index > kRightHand) return 0;
  static const char* const kModels[3] = {"Desktop window", "Desktop hand", "Desktop hand"};
  static const char* const kRenderModels[3] = {"desktop_window", "desktop_hand_left",
                                               "desktop_hand_right"};
  switch (property) {
    case kPropManufacturerName:
      return DesktopCopyString("HTC", buffer, size);
    case kPropModelNumber:
      return DesktopCopyString(kModels[index], buffer, size);
    case kPropRenderModelName:
      return DesktopCopyString(kRenderModels[index], buffer, size);
    default:
      return 0;
  }
}

int32_t DesktopRuntime::GetInt32TrackedDeviceProperty(uint32_t index, int32_t property) {
  // The headset is in use for as long as the runtime runs.
  return index == kHead && property == kPropHeadsetState && m_started ? 3 : 0;
}

bool DesktopRuntime::GetControllerState(uint32_t index, ControllerState* state, uint32_t size) {
  if (index > kRightHand || size != sizeof(ControllerState) || !state) return false;
  *state = m_hands[index].state;
  return true;
}

bool DesktopRuntime::PollNextEvent(Event* event, uint32_t size) {
  if (m_events.empty() || size != sizeof(Event) || !event) return false;
  *event = m_events.front();
  m_events.pop_front();
  return true;
}

uint32_t DesktopRuntime::GetTrackedDeviceIndexForControllerRole(int32_t role) {
  if (!m_started) return kInvalidDeviceIndex;
  return role == LeftHand ? kLeftHand : role == RightHand ? kRightHand : kInvalidDeviceIndex;
}

int32_t DesktopRuntime::WaitGetPoses(TrackedDevicePose* poses, uint32_t count, TrackedDevicePose*,
                                     uint32_t) {
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // A stall (a long load, a breakpoint) does not fly the head across the room.
  const float seconds = m_lastPoll < 0.0 ? 0.0f : float(std::min(now - m_lastPoll, 0.1));
  m_lastPoll = now;
  if (m_started) Step(m_source ? m_source() : DesktopInput{}, seconds);
  for (uint32_t i = 0; i < count; ++i) {
    TrackedDevicePose pose{};
    if (m_started && i <= kRightHand) {
      pose.deviceToAbsolute = m_poses[i];
      pose.poseIsValid = true;
      pose.deviceIsConnected = true;
      pose.trackingResult = 200;
    }
    poses[i] = pose;
  }
  return 0;
}

void DesktopRuntime::Step(const DesktopInput& input, float seconds) {
  StepHead(input, seconds);
  StepHands(input);
}

void DesktopRuntime::StepHead(const DesktopInput& input, float seconds) {
  float move[6] = {};  // forward, back, left, right, up, down
  bool look = false;
  for (const DesktopBinding& binding : kDesktopBindings) {
    if (!input.IsHeld(binding.code)) continue;
    const int slot = int(binding.control) - int(DesktopControl::Forward);
    if (slot >= 0 && slot < 6) move[slot] = 1.0f;
    if (binding.control == DesktopControl::Look) look = true;
  }
  if (look && m_looking) {
    const glm::vec2 d = input.cursor - m_lookFrom;
    m_yaw -= d.x * kDesktopLookRate;
    m_pitch = std::clamp(m_pitch - d.y * kDesktopLookRate, -1.5f, 1.5f);
  }
  m_looking = look;
  m_lookFrom = input.cursor;

  const float cy = std::cos(m_yaw), sy = std::sin(m_yaw);
  const float cp = std::cos(m_pitch), sp = std::sin(m_pitch);
  const glm::vec3 forward(-sy * cp, cy * cp, sp);
  const glm::vec3 right(cy, sy, 0.0f);
  const float s = kDesktopFlySpeed * seconds;
  m_head += forward * s * (move[0] - move[1]) + right * s * (move[3] - move[2]) +
            glm::vec3(0.0f, 0.0f, 1.0f) * s * (move[4] - move[5]);
}

void DesktopRuntime::StepHands(const DesktopInput& input) {
  const float cy = std::cos(m_yaw), sy = std::sin(m_yaw);
  const float cp = std::cos(m_pitch), sp = std::sin(m_pitch);
  const glm::vec3 forward(-sy * cp, cy * cp, sp);
  const glm::vec3 right(cy, sy, 0.0f);
  const glm::vec3 up = glm::cross(right, forward);
  const glm::mat3 head(right, up, -forward);
  m_poses[kHead] = DesktopToRuntime(head, m_head);

  bool held[int(DesktopControl::Down) + 1] = {};
  for (const DesktopBinding& binding : kDesktopBindings)
    if (input.IsHeld(binding.code)) held[int(binding.control)] = true;
  const bool rightPointing = !held[int(DesktopControl::LeftHand)];
  if (rightPointing != m_rightPointing) {
    // The hand that lets go of the mouse lets go of its buttons too.
    SetButtons(m_rightPointing ? kRightHand : kLeftHand, 0, 0, glm::vec2(0.0f));
    m_rightPointing = rightPointing;
  }
  // The pointing hand's ray, from the eye through the cursor: the eye shows the middle half
  // of its height, so the window spans +-kTangent vertically.
  glm::vec3 ray = forward;
  if (input.windowSize.x > 0 && input.windowSize.y > 0) {
    const float aspect = float(m_framebufferSize.x) / float(std::max(m_framebufferSize.y, 1));
    const float nx = 2.0f * input.cursor.x / float(input.windowSize.x) - 1.0f;
    const float ny = 1.0f - 2.0f * input.cursor.y / float(input.windowSize.y);
    ray = glm::normalize(head * glm::vec3(nx * aspect * kTangent, ny * kTangent, -1.0f));
  }
  glm::vec3 side = glm::cross(ray, up);
  side = glm::length(side) > 1e-4f ? glm::normalize(side) : right;
  const glm::mat3 pointer(side, glm::cross(-ray, side), -ray);
  const glm::mat3 pointing = pointer * glm::transpose(kDesktopPointerTilt);
  const DesktopAim aim = m_aim ? m_aim(m_head, ray) : DesktopAim{};
  // Leaning moves the eye alone, along the ray: what the cursor shows stays under it.
  if (held[int(DesktopControl::Lean)] && aim.lean > 0.0f && std::isfinite(aim.lean))
    m_poses[kHead] = DesktopToRuntime(head, m_head + ray * aim.lean);
  const bool onHit = aim.tip && aim.distance > 0.0f;
  // The scroll hook counts the wheel only while the modifier is held; it scales what places
  // the hand now.
  if ((input.wheel != 0.0f || input.fineWheel != 0.0f) && std::isfinite(input.wheel) &&
      std::isfinite(input.fineWheel)) {
    const float factor =
        std::pow(kDesktopReachStep, input.wheel) * std::pow(kDesktopFineReachStep, input.fineWheel);
    if (onHit)
      m_depthScale = std::clamp(m_depthScale * factor, kMinDepthScale, kMaxDepthScale);
    else
      m_reach = std::clamp(m_reach * factor, kMinReach, kMaxReach);
  }
  glm::vec3 position;
  if (aim.tip) {
    // The tip on the ray; the controller behind it along its own axis, which the pointer's
    // tilt turns up from the ray, so the wand comes in from below the point it touches.
    const glm::vec3 tip = m_head + ray * (onHit ? aim.distance * m_depthScale : m_reach);
    position = tip + kTipAhead * pointing[2];
  } else {
    position = m_head + ray * m_reach - pointer * kDesktopPointerOffset;
  }
  const glm::mat3 resting = head * glm::transpose(kDesktopPointerTilt);
  const uint32_t pointingHand = m_rightPointing ? kRightHand : kLeftHand;
  const uint32_t restingHand = m_rightPointing ? kLeftHand : kRightHand;
  m_poses[pointingHand] = DesktopToRuntime(pointing, position);
  m_poses[restingHand] = DesktopToRuntime(
      resting, m_head + head * (m_rightPointing ? kDesktopRestLeft : kDesktopRestRight));

  glm::vec2 pad(0.0f);
  if (held[int(DesktopControl::PadUp)]) pad.y += 1.0f;
  if (held[int(DesktopControl::PadDown)]) pad.y -= 1.0f;
  if (held[int(DesktopControl::PadLeft)]) pad.x -= 1.0f;
  if (held[int(DesktopControl::PadRight)]) pad.x += 1.0f;
  if (glm::length(pad) > 1.0f) pad = glm::normalize(pad);
  const bool padTouched = pad != glm::vec2(0.0f) || held[int(DesktopControl::PadPress)];
  uint64_t pressed = 0;
  if (held[int(DesktopControl::Trigger)]) pressed |= DesktopBit(kButtonTrigger);
  if (held[int(DesktopControl::Grip)]) pressed |= DesktopBit(kButtonGrip);
  if (held[int(DesktopControl::Menu)]) pressed |= DesktopBit(kButtonMenu);
  if (held[int(DesktopControl::PadPress)]) pressed |= DesktopBit(kButtonPad);
  const uint64_t touched = pressed | (padTouched ? DesktopBit(kButtonPad) : 0);
  SetButtons(pointingHand, pressed, touched, pad);
}

void DesktopRuntime::QueueButton(uint32_t type, uint32_t device, uint32_t button) {
  Event event{};
  event.eventType = type;
  event.trackedDeviceIndex = device;
  event.button = button;
  m_events.push_back(event);
}

void DesktopRuntime::SetButtons(uint32_t device, uint64_t pressed, uint64_t touched,
                                glm::vec2 pad) {
  ControllerState& state = m_hands[device].state;
  const bool trigger = (pressed & DesktopBit(kButtonTrigger)) != 0;
  const glm::vec2 before(state.axis[0].x, state.axis[0].y);
  if (pressed == state.buttonPressed && touched == state.buttonTouched && pad == before &&
      state.axis[1].x == (trigger ? 1.0f : 0.0f))
    return;
  // Touches come before presses and releases before untouches, as a thumb makes them.
  for (uint32_t button : {kButtonMenu, kButtonGrip, kButtonPad, kButtonTrigger}) {
    const uint64_t bit = DesktopBit(button);
    if ((touched & bit) && !(state.buttonTouched & bit))
      QueueButton(kEventButtonTouch, device, button);
  }
  state.axis[0] = {pad.x, pad.y};
  state.axis[1] = {trigger ? 1.0f : 0.0f, 0.0f};
  for (uint32_t button : {kButtonMenu, kButtonGrip, kButtonPad, kButtonTrigger}) {
    const uint64_t bit = DesktopBit(button);
    if ((pressed & bit) && !(state.buttonPressed & bit))
      QueueButton(kEventButtonPress, device, button);
    if (!(pressed & bit) && (state.buttonPressed & bit))
      QueueButton(kEventButtonUnpress, device, button);
  }
  for (uint32_t button : {kButtonMenu, kButtonGrip, kButtonPad, kButtonTrigger}) {
    const uint64_t bit = DesktopBit(button);
    if (!(touched & bit) && (state.buttonTouched & bit))
      QueueButton(kEventButtonUntouch, device, button);
  }
  state.buttonPressed = pressed;
  state.buttonTouched = touched;
  ++state.packetNum;
}

DesktopInput GlfwDesktopInput() {
  DesktopInput input;
  GLFWwindow* window = glfwGetCurrentContext();
  if (!window) return input;
  input.window = true;
  double x = 0.0, y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  input.cursor = glm::vec2(float(x), float(y));
  glfwGetWindowSize(window, &input.windowSize.x, &input.windowSize.y);
  glfwGetFramebufferSize(window, &input.framebufferSize.x, &input.framebufferSize.y);
  for (const DesktopBinding& binding : kDesktopBindings) {
    const bool held = binding.code >= kDesktopMouse
                          ? glfwGetMouseButton(window, binding.code - kDesktopMouse) == GLFW_PRESS
                          : glfwGetKey(window, binding.code) == GLFW_PRESS;
    if (held) input.held.push_back(binding.code);
  }
  DesktopScrollHooks& hooks = DesktopHooks();
  std::lock_guard<std::mutex> guard(hooks.lock);
  // Hooked when the window's scroll callback is ours. The window's address alone does not
  // tell: a window made after an earlier one was destroyed (the next engine of a process)
  // often has the destroyed one's address, and would be taken for hooked, its clicks going
  // to the window's own handler and its taps lost between two polls.
  const GLFWscrollfun scroll = glfwSetScrollCallback(window, DesktopOnScroll);
  if (scroll != DesktopOnScroll) {
    // What a destroyed window at this address had is dropped.
    const auto drop = [window](auto& list) {
      list.erase(std::remove_if(list.begin(), list.end(),
                                [window](const auto& entry) { return entry.first == window; }),
                 list.end());
    };
    drop(hooks.previous);
    drop(hooks.previousButtons);
    drop(hooks.previousKeys);
    hooks.previous.emplace_back(window, scroll);
    hooks.previousButtons.emplace_back(window,
                                       glfwSetMouseButtonCallback(window, DesktopOnMouseButton));
    hooks.previousKeys.emplace_back(window, glfwSetKeyCallback(window, DesktopOnKey));
    // A tap shorter than a frame still reads as held on the next poll.
    glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);
    glfwSetInputMode(window, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
  }
  input.wheel = hooks.wheel;
  input.fineWheel = hooks.fineWheel;
  hooks.wheel = hooks.fineWheel = 0.0f;
  return input;
}

DesktopRuntime::InputSource WithoutTakenKeys(DesktopRuntime::InputSource source,
                                             std::function<bool()> keysTaken) {
  if (!keysTaken) return source;
  return [source = std::move(source), keysTaken = std::move(keysTaken),
          takenBefore = false]() mutable {
    // Read even while taken: a key pressed and let go between two polls reads as held once
    // (sticky keys), and the text's keys must not come out as buttons when typing ends.
    DesktopInput input = source();
    const bool taken = keysTaken();
    if (taken || takenBefore)
      input.held.erase(std::remove_if(input.held.begin(), input.held.end(),
                                      [](int code) { return code < DesktopInput::kMouseCode; }),
                       input.held.end());
    takenBefore = taken;
    return input;
  };
}

void UseDesktopRuntime(DesktopRuntime::Enabled enabled, DesktopRuntime::Aim aim,
                       std::function<bool()> keysTaken) {
  SetRuntimeIfAbsent(std::make_shared<DesktopRuntime>(
      WithoutTakenKeys(GlfwDesktopInput, std::move(keysTaken)), std::move(enabled),
      std::move(aim)));
}

}  // namespace Platform::OpenVR
