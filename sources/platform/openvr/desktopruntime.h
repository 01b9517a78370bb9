// The desktop headset: an OpenVR runtime for a person at a monitor. The window is the
// headset's one display and the mouse and keys are its two controllers, so every tool that a
// headset's hands hold can be held here.
//
// - Head: W/S and the up/down arrows fly along the view, A/D and left/right sideways, Q/E up
//   and down, a right-drag looks around; the pose is tracked in a standing room whose floor
//   is y = 0.
// - Right hand: follows the mouse. Its pointer runs from the eye through the cursor at a reach
//   along that ray that Ctrl + wheel changes (the wheel alone keeps its other uses). Where the
//   aim (`DesktopAim`, asked each poll) says so, the wand moves instead so that its tip, the
//   point the tools act at, lies on that ray: at the distance of what the ray hits, or at the
//   reach when it hits nothing; Ctrl + wheel then scales that distance. Either way the wand
//   keeps one orientation, so it only slides between the two places.
// - Lean: while Z is held the eye moves along the cursor's ray by the aim's `lean`, so that
//   the panel under the cursor comes near enough to read and stays under the cursor; the
//   hands stay where they were, so the pointer still meets what it met.
// - Left hand: rests at the lower left of the view; while Tab is held it takes the mouse (and
//   the buttons) in place of the right hand, and the right hand rests at the lower right.
// - Buttons and axes: `kDesktopBindings`, the one table of what each input does.
// - Reported as an HTC headset with its wand controllers, so the tools show the wand models,
//   labels and radial menus. Haptic pulses are accepted and dropped.
//
// Both eyes sit at the head (no eye offset) and render at the window's width and twice its
// height: the back end shows the middle half of eye 0 across the window, which is then the
// window's own view at one render pixel per window pixel.
//
// Input comes from a source function polled once per `WaitGetPoses`; `GlfwDesktopInput`
// reads the window whose context is current on the frame thread. Events are queued when a
// button's state changes between two polls. While the headset runs, the window's own handler
// sees no left-button clicks (it would click the menus a second time with its monitor
// pointer), except in the strip along the bottom edge where the monitor overlay sits.
// Thread safety: the frame thread (the back end's calls); the scroll hook runs on the thread
// that polls the window's events, which is the frame thread too.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/openvr/openvr.h"

namespace Platform::OpenVR {

// What the desktop headset reads from the window on one poll.
struct DesktopInput {
  bool window = false;  // a window was there to read
  glm::vec2 cursor{0.0f};
  glm::ivec2 windowSize{0};
  glm::ivec2 framebufferSize{0};
  // Held inputs: the GLFW key codes and mouse buttons (the mouse ones as kMouseCode + n).
  std::vector<int> held;
  // Wheel steps since the last poll (those with the fine modifier held apart).
  float wheel = 0.0f;
  float fineWheel = 0.0f;

  static constexpr int kMouseCode = 1000;
  bool IsHeld(int code) const;
};

// What an input does.
enum class DesktopControl {
  Trigger,
  Grip,
  Menu,
  PadPress,
  PadUp,
  PadDown,
  PadLeft,
  PadRight,
  LeftHand,
  Lean,
  ReachModifier,
  FineReach,
  Look,
  Forward,
  Back,
  Left,
  Right,
  Up,
  Down,
};

struct DesktopBinding {
  DesktopControl control;
  int code;           // GLFW key code, or DesktopInput::kMouseCode + GLFW mouse button
  const char* input;  // as a person names it
  const char* effect;
};

// The bindings, in the order the README lists them.
extern const std::vector<DesktopBinding> kDesktopBindings;

// Where the pointing hand goes for one poll.
struct DesktopAim {
  // The tip on the cursor's ray; false: the pointer runs along it (for clicking menus).
  bool tip = false;
  // From the eye to what the ray hits, in metres; 0 when it hits nothing (the tip sits at the
  // reach then).
  float distance = 0.0f;
  // How far the eye leans in along the ray while the lean key is held, in metres: to bring
  // the panel under the cursor to reading size (0: nothing there to read).
  float lean = 0.0f;
};

class DesktopRuntime final : public Runtime, public System, public Compositor {
 public:
  using InputSource = std::function<DesktopInput()>;
  using Enabled = std::function<bool()>;
  // Asked once a poll with the eye and the unit ray through the cursor, in the runtime's room
  // frame (z up, metres) as the poses' back end turns them.
  using Aim = std::function<DesktopAim(const glm::vec3& eye, const glm::vec3& ray)>;

  // Device indices: the headset, then the left and right hands.
  static constexpr uint32_t kHead = 0;
  static constexpr uint32_t kLeftHand = 1;
  static constexpr uint32_t kRightHand = 2;
  // Runtime button ids of the wand controllers.
  static constexpr uint32_t kButtonMenu = 1;
  static constexpr uint32_t kButtonGrip = 2;
  static constexpr uint32_t kButtonPad = 32;
  static constexpr uint32_t kButtonTrigger = 33;
  // The eye's vertical half-angle on the window (the monitor view's 39.98 degrees).
  static constexpr float kTangent = 0.83849674f;
  static constexpr float kEyeHeight = 1.5f;
  static constexpr float kDefaultReach = 0.6f;
  static constexpr float kMinReach = 0.1f;
  static constexpr float kMaxReach = 20.0f;
  // The tools' tip: this far ahead of the controller along its -z axis.
  static constexpr float kTipAhead = 0.07f;
  // What Ctrl + wheel may do to a hit's distance.
  static constexpr float kMinDepthScale = 0.25f;
  static constexpr float kMaxDepthScale = 4.0f;

  // `enabled` (when given) is asked at each start: while it says no, the runtime reports
  // itself absent as the default runtime does.
  explicit DesktopRuntime(InputSource source, Enabled enabled = {}, Aim aim = {});

  // Whether a desktop headset runs (started and not yet shut down).
  static bool IsDesktopActive();
  // The reach of the pointing hand, in metres.
  float GetReach() const { return m_reach; }
  // The factor Ctrl + wheel puts on a hit's distance while the tip aims.
  float GetDepthScale() const { return m_depthScale; }
  // The hand that follows the mouse: true for the right one.
  bool IsRightHandPointing() const { return m_rightPointing; }
  // Poses in the runtime's own frame (y-up, metres), as WaitGetPoses reports them.
  const Matrix34& GetPose(uint32_t index) const { return m_poses[index]; }

  // Runtime
  uint32_t InitInternal2(int32_t* error, int32_t applicationType) override;
  void ShutdownInternal() override;
  bool IsInterfaceVersionValid(const char* version) override;
  void* GetGenericInterface(const char* version, int32_t* error) override;
  uint32_t GetInitToken() override { return m_initToken; }
  // System
  void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override;
  void GetProjectionRaw(Eye eye, float* left, float* right, float* top, float* bottom) override;
  Matrix34 GetEyeToHeadTransform(Eye eye) override;
  int32_t GetTrackedDeviceClass(uint32_t index) override;
  uint32_t GetStringTrackedDeviceProperty(uint32_t index, int32_t property, char* buffer,
                                          uint32_t size) override;
  int32_t GetInt32TrackedDeviceProperty(uint32_t index, int32_t property) override;
  bool GetControllerState(uint32_t index, ControllerState* state, uint32_t size) override;
  void TriggerHapticPulse(uint32_t, uint32_t, uint16_t) override {}
  bool PollNextEvent(Event* event, uint32_t size) override;
  uint32_t GetTrackedDeviceIndexForControllerRole(int32_t role) override;
  // Compositor
  int32_t WaitGetPoses(TrackedDevicePose* poses, uint32_t count, TrackedDevicePose* game,
                       uint32_t gameCount) override;
  int32_t Submit(Eye, const Texture&) override { return 0; }
  int32_t GetTrackingSpace() override { return Standing; }

 private:
  // One hand's buttons and touchpad as the controller state reports them.
  struct Hand {
    ControllerState state{};
  };

  void Step(const DesktopInput& input, float seconds);
  void StepHead(const DesktopInput& input, float seconds);
  void StepHands(const DesktopInput& input);
  void QueueButton(uint32_t type, uint32_t device, uint32_t button);
  // Whether the window's left button belongs to a running headset.
  static void SetDesktopActive(bool active);
  // Sets `hand`'s buttons from the held inputs, queueing an event for each change.
  void SetButtons(uint32_t device, uint64_t pressed, uint64_t touched, glm::vec2 pad);

  InputSource m_source;
  Enabled m_enabled;
  Aim m_aim;
  bool m_started = false;
  uint32_t m_initToken = 0;
  glm::ivec2 m_framebufferSize{1280, 800};
  // The head in the room, z-up: its point, its heading about z (0 looks along +y) and pitch.
  glm::vec3 m_head{0.0f, 0.0f, kEyeHeight};
  float m_yaw = 0.0f;
  float m_pitch = 0.0f;
  bool m_looking = false;
  glm::vec2 m_lookFrom{0.0f};
  float m_reach = kDefaultReach;
  float m_depthScale = 1.0f;
  bool m_rightPointing = true;
  double m_lastPoll = -1.0;
  Hand m_hands[3];
  Matrix34 m_poses[3]{};
  std::deque<Event> m_events;
};

// The input of the window whose context is current on the calling thread (nothing when there
// is none). The wheel is counted by a scroll hook chained in front of the window's own one,
// installed on the first poll of each window.
DesktopInput GlfwDesktopInput();

// `source` with the keys left out while `keysTaken` says yes (someone types) and on the poll
// after: the mouse stays the hand, and no typed letter walks, grips or opens a menu, even one
// typed in the frame that ended the typing. Without `keysTaken`, `source` itself.
DesktopRuntime::InputSource WithoutTakenKeys(DesktopRuntime::InputSource source,
                                             std::function<bool()> keysTaken);

// Makes the desktop headset the OpenVR layer's runtime, reading the window's input, unless a
// runtime is installed already; it starts only while `enabled` says yes, `aim` (when given)
// places the pointing hand, and while `keysTaken` (when given) says yes it reads no keys.
void UseDesktopRuntime(DesktopRuntime::Enabled enabled, DesktopRuntime::Aim aim = {},
                       std::function<bool()> keysTaken = {});

}  // namespace Platform::OpenVR
