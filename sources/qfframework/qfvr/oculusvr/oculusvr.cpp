/*
 * Connects the framework's VR interface to the Oculus runtime. Init opens the session, and
 * CreateBuffers then makes the eye buffers, the mirror and the eye descriptions that Update needs.
 * In each frame Update samples the head, eye and hand poses and the buttons, GetEyeView and
 * FinishEye bracket the drawing of an eye, and SubmitFrame sends both eyes with the poses they
 * were drawn from and copies the mirror to the window. DispatchEvents compares the two button
 * snapshots that Update leaves behind and reports changes in the set of controllers.
 */
#include "qfframework/qfvr/oculusvr/oculusvr.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <glm/gtc/quaternion.hpp>

#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qfvr/qftexturebuffer.h"

namespace {

namespace Oculus = Platform::Oculus;

// The w component goes first in this glm constructor, unlike the x, y, z, w order in which
// quaternions are often stored.
glm::mat4 Rotation(const Oculus::Quatf& q) {
  return glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
}

glm::vec3 ToWorld(const Oculus::Vector3f& p) {
  return glm::vec3(kYUpToZUp * glm::vec4(p.x, p.y, p.z, 1.0f));
}

// Bit 1 pressed, bit 0 touched.
int32_t State(bool pressed, bool touched) {
  // For example, pressed and touched gives 3, pressed alone 2. DispatchHand tests the same two
  // bits, so both places must change together.
  return (pressed ? 2 : 0) | (touched ? 1 : 0);
}

}  // namespace

// ---- OculusController ---------------------------------------------------------------------------

OculusController::OculusController(Oculus::Session session)
    : m_axes(3, glm::vec2(0.0f)), m_buttonStates(5, 0), m_pending(5, 0), m_session(session) {
  m_deviceIndex = 1;
}

void OculusController::Update(float seconds) {
  const int32_t hand = m_rightHand ? Oculus::kControllerRTouch : Oculus::kControllerLTouch;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  // The stop is sent on every idle frame, so the motor goes off in the first update after the
  // count has run out.
  if (m_pending[0] <= 0) {
    runtime.SetControllerVibration(m_session, hand, 0.0f, 0.0f);
    return;
  }
  runtime.SetControllerVibration(m_session, hand, 0.0f, 255.0f);
  // Per 100,000 (not 1,000,000): n microseconds keep the motor on about 10 n of frame time.
  m_pending[0] -= int32_t(seconds * 100000.0f);
}

// The result refers to a member that the next call overwrites; copy it to keep the values. They
// come from the input last given to SetInputState, not from a fresh query.
const std::vector<glm::vec2>& OculusController::GetAxes() {
  const int h = m_rightHand ? 1 : 0;
  m_axes[0] = glm::vec2(m_input.thumbstick[h].x, m_input.thumbstick[h].y);
  m_axes[1] = glm::vec2(m_input.indexTrigger[h], 0.0f);
  m_axes[2] = glm::vec2(m_input.handTrigger[h], 0.0f);
  return m_axes;
}

// Turns the input last set into five states, in storage reused by each call. The analogue triggers
// count as pressed above a threshold: an index trigger at 0.2 is pressed, a hand trigger at 0.2 is
// not. Alternate and Grip never carry the touch bit, so they raise no touch events.
const std::vector<int32_t>& OculusController::GetButtonStates() {
  const bool right = m_rightHand;
  const int h = right ? 1 : 0;
  const uint32_t buttons = m_input.buttons;
  const uint32_t touches = m_input.touches;
  m_buttonStates[Menu] = State(buttons & (right ? Oculus::kButtonB : Oculus::kButtonY),
                               touches & (right ? Oculus::kTouchB : Oculus::kTouchY));
  m_buttonStates[Alternate] = State(buttons & (right ? Oculus::kButtonA : Oculus::kButtonX), false);
  m_buttonStates[Grip] = State(m_input.handTrigger[h] > 0.3f, false);
  m_buttonStates[Pad] = State(buttons & (right ? Oculus::kButtonRThumb : Oculus::kButtonLThumb),
                              touches & (right ? Oculus::kTouchRThumb : Oculus::kTouchLThumb));
  m_buttonStates[Trigger] =
      State(m_input.indexTrigger[h] > 0.1f,
            touches & (right ? Oculus::kTouchRIndexTrigger : Oculus::kTouchLIndexTrigger));
  return m_buttonStates;
}

void OculusController::TriggerHapticPulse(float milliseconds, int axis) {
  const bool valid = axis >= 0 && axis < 5;
  OVASSERT(valid, "haptic axis %d outside 0-4", axis);
  // Keeps the index inside the five slots even where the assertion lets execution go on.
  if (!valid) return;
  // A new pulse replaces what is left of the old one instead of adding to it. Example for axis 0:
  // 5 ms is stored as 5000, and at 90 frames per second Update takes off 1111 per frame, so the
  // motor runs for five frames, about 55 ms.
  m_pending[size_t(axis)] = int32_t(milliseconds * 1000.0f);
}

// ---- OculusVR -----------------------------------------------------------------------------------

OculusVR::OculusVR() : m_lastSubmitTime(std::numeric_limits<double>::min()) {
  PrintFunc(0, "Creating OculusVR");
}

OculusVR::~OculusVR() {
  PrintFunc(0, "Exiting OculusVR");
  // The mirror and the eye buffers were created with the session, so they have to go before it is
  // destroyed, and the runtime is shut down last. DestroyMirror also still needs the framebuffer
  // that the next line deletes.
  DestroyMirror();
  if (QF::GL::IsLoaded() && m_mirrorFramebuffer) glDeleteFramebuffers(1, &m_mirrorFramebuffer);
  m_eyeBuffers[0].reset();
  m_eyeBuffers[1].reset();
  m_leftController.reset();
  m_rightController.reset();
  m_devices.clear();
  // The session and the runtime client go with the back end.
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  if (m_session) runtime.Destroy(m_session);
  m_session = nullptr;
  if (m_initialised) runtime.Shutdown();
}

bool OculusVR::Init(int, int) {
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  if (!Oculus::Succeeded(runtime.Initialize())) return false;
  m_initialised = true;
  if (!Oculus::Succeeded(runtime.Create(&m_session)) || !m_session) {
    m_session = nullptr;
    // Balances the successful Initialize here; with m_initialised cleared, the destructor doesn't
    // shut the runtime down a second time.
    runtime.Shutdown();
    m_initialised = false;
    return false;
  }
  m_hmdDesc = runtime.GetHmdDesc(m_session);
  // Both names are printed with %s below, so a terminator is forced in case the text fills its
  // whole array.
  m_hmdDesc.productName[sizeof m_hmdDesc.productName - 1] = '\0';
  m_hmdDesc.manufacturer[sizeof m_hmdDesc.manufacturer - 1] = '\0';
  PrintFunc(0, "VR Product name: %s", m_hmdDesc.productName);
  PrintFunc(0, "VR Manufacturer: %s", m_hmdDesc.manufacturer);
  return true;
}

bool OculusVR::IsHmdAvailable() {
  // The null session lets this be asked before Init has created one.
  return Oculus::CurrentRuntime().GetHmdDesc(nullptr).type != Oculus::kHmdNone;
}

void OculusVR::CreateBuffers() {
  if (!m_session) return;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  m_totalWidth = 0;
  m_maxHeight = 0;
  for (int eye = 0; eye < 2; ++eye) {
    const Oculus::Sizei size =
        runtime.GetFovTextureSize(m_session, eye, m_hmdDesc.defaultEyeFov[eye], 1.0f);
    // Twice the recommended size in each direction means four times the pixels. A recommended 1000
    // x 1100 becomes 2000 x 2200 per eye, with a total width of 4000 and a maximum height of 2200.
    const glm::ivec2 doubled(size.w * 2, size.h * 2);
    m_eyeBuffers[eye] = std::make_unique<QF::VR::TextureBuffer>(m_session, doubled);
    m_totalWidth += doubled.x;
    m_maxHeight = std::max(m_maxHeight, doubled.y);
    m_eyeRenderDesc[eye] = runtime.GetRenderDesc2(m_session, eye, m_hmdDesc.defaultEyeFov[eye]);
  }
  // The framebuffer must exist before CreateMirror, which attaches the mirror texture to it. The
  // test keeps the same one if buffers are created again.
  if (QF::GL::IsLoaded() && !m_mirrorFramebuffer) glGenFramebuffers(1, &m_mirrorFramebuffer);
  CreateMirror();
  if (QF::GL::IsLoaded()) glEnable(GL_FRAMEBUFFER_SRGB);
}

void OculusVR::CreateMirror() {
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  Oculus::MirrorTextureDesc desc{};
  desc.format = Oculus::kFormatSRGBA8;
  desc.width = m_mirrorWidth;
  desc.height = m_mirrorHeight;
  desc.mirrorOptions = m_splitEyeDisplay ? Oculus::kMirrorDefault : Oculus::kMirrorLeftEyeOnly;
  // On failure m_mirror stays null: frames still reach the headset, and only the copy to the
  // window is left out. The next attempt comes when the window size changes or SetSplitEyeDisplay
  // is called, not on every frame.
  if (!Oculus::Succeeded(runtime.CreateMirrorTextureWithOptionsGL(m_session, desc, &m_mirror)) ||
      !m_mirror) {
    m_mirror = nullptr;
    Oculus::ErrorInfo info{};
    runtime.GetLastErrorInfo(&info);
    info.errorString[sizeof info.errorString - 1] = '\0';
    PrintFunc(2, "ERROR: Failed to create mirror texture: %s", info.errorString);
    return;
  }
  unsigned texture = 0;
  runtime.GetMirrorTextureBufferGL(m_session, m_mirror, &texture);
  if (!QF::GL::IsLoaded() || !m_mirrorFramebuffer) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Detaches the texture from the framebuffer before the runtime destroys it, then clears the
// handle, so a repeated call does nothing.
void OculusVR::DestroyMirror() {
  if (!m_mirror) return;
  if (QF::GL::IsLoaded() && m_mirrorFramebuffer) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  Oculus::CurrentRuntime().DestroyMirrorTexture(m_session, m_mirror);
  m_mirror = nullptr;
}

void OculusVR::SetSplitEyeDisplay(bool split) {
  m_splitEyeDisplay = split;
  // No window is -1 wide, so the next SubmitFrame sees a size change and rebuilds the mirror with
  // the new eye option. No GL or runtime call is made here.
  m_mirrorWidth = -1;
}

// More than a getter: it also prepares the eye's buffer for drawing, so call it just before
// rendering that eye and FinishEye afterwards. An eye other than 1 counts as 0. Without a buffer
// the size is 0 x 0, but pose and field of view are still filled in.
void OculusVR::GetEyeView(int eye, QF::VR::EyeView& out) {
  eye = eye == 1 ? 1 : 0;
  QF::VR::TextureBuffer* buffer = m_eyeBuffers[eye].get();
  if (buffer) buffer->SetAndClearRenderSurface();
  const glm::ivec2 size = buffer ? buffer->GetSize() : glm::ivec2(0);
  out.width = size.x;
  out.height = size.y;
  out.orientation = kYUpToZUp * Rotation(m_eyeRenderPose[eye].orientation);
  out.position = ToWorld(m_eyeRenderPose[eye].position);
  const Oculus::FovPort& fov = m_hmdDesc.defaultEyeFov[eye];
  out.tanLeft = fov.leftTan;
  out.tanRight = fov.rightTan;
  out.tanTop = fov.upTan;
  out.tanBottom = fov.downTan;
}

void OculusVR::FinishEye(int eye) {
  if (QF::VR::TextureBuffer* buffer = m_eyeBuffers[eye == 1 ? 1 : 0].get()) buffer->Commit();
}

unsigned OculusVR::GetEyeDepthTexture(int eye) {
  QF::VR::TextureBuffer* buffer = m_eyeBuffers[eye == 1 ? 1 : 0].get();
  return buffer ? buffer->GetDepthTexture() : 0u;
}

glm::vec3 OculusVR::GetHeadPosition() {
  // The midpoint between the eyes, as of the last Update.
  return 0.5f * (ToWorld(m_eyeRenderPose[0].position) + ToWorld(m_eyeRenderPose[1].position));
}

bool OculusVR::IsHmdMounted() {
  Oculus::SessionStatus status{};
  return m_session &&
         Oculus::Succeeded(Oculus::CurrentRuntime().GetSessionStatus(m_session, &status)) &&
         status.hmdMounted;
}

void OculusVR::Update(float seconds) {
  if (!m_session) return;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  m_hmdToEyePose[0] = m_eyeRenderDesc[0].hmdToEyePose;
  m_hmdToEyePose[1] = m_eyeRenderDesc[1].hmdToEyePose;
  // The poses are predicted for the moment the frame will be shown, not for now. The sample time
  // is taken right beside the tracking query, because SubmitFrame passes it to the runtime as the
  // time of these poses.
  const double displayTime = runtime.GetPredictedDisplayTime(m_session, 0);
  m_sensorSampleTime = runtime.GetTimeInSeconds();
  const Oculus::TrackingState tracking = runtime.GetTrackingState(m_session, displayTime, true);
  Oculus::CalcEyePoses(tracking.headPose.thePose, m_hmdToEyePose, m_eyeRenderPose);
  // Runs before the hands are updated, so a hand that has just become tracked gets its pose and
  // buttons in this same frame, and a lost one is skipped.
  UpdateDevices(tracking.handStatusFlags[0], tracking.handStatusFlags[1]);
  if (m_leftController)
    UpdateHand(m_leftController, tracking.handPoses[0].thePose, Oculus::kControllerLTouch,
               m_currentButtonsLeft, m_previousButtonsLeft, seconds);
  if (m_rightController)
    UpdateHand(m_rightController, tracking.handPoses[1].thePose, Oculus::kControllerRTouch,
               m_currentButtonsRight, m_previousButtonsRight, seconds);
}

void OculusVR::UpdateDevices(uint32_t leftStatus, uint32_t rightStatus) {
  // The flag lives only until the next Update, so DispatchEvents has to run between two updates or
  // a change goes unreported.
  m_devicesChanged = false;
  const bool leftTracked = (leftStatus & Oculus::kStatusOrientationTracked) != 0;
  const bool rightTracked = (rightStatus & Oculus::kStatusOrientationTracked) != 0;
  if ((!leftTracked && !rightTracked && m_devices.empty()) ||
      (leftTracked && rightTracked && m_devices.size() == 2))
    return;
  bool rightPresent = false;
  bool leftPresent = false;
  // Drops controllers whose hand is no longer tracked and notes which hands had one. A dropped
  // hand is noted too, which does no harm: it is untracked, so it can't be added below. If the
  // left is lost as the right appears, one pass removes one and adds the other.
  for (auto it = m_devices.begin(); it != m_devices.end();) {
    const bool right = (*it)->GetIsRightHand();
    if (right ? !rightTracked : !leftTracked) {
      (right ? m_rightController : m_leftController).reset();
      it = m_devices.erase(it);
      m_devicesChanged = true;
    } else {
      ++it;
    }
    (right ? rightPresent : leftPresent) = true;
  }
  const auto add = [&](bool right) {
    auto controller = std::make_shared<OculusController>(m_session);
    controller->SetName(right ? "right_controller" : "left_controller");
    controller->SetIsRightHand(right);
    (right ? m_rightController : m_leftController) = controller;
    m_devices.push_back(controller);
    m_devicesChanged = true;
  };
  // When both hands appear in the same frame the right one is added first, so positions in
  // m_devices don't tell the hands apart; use GetIsRightHand.
  if (rightTracked && !rightPresent) add(true);
  if (leftTracked && !leftPresent) add(false);
  OVASSERT(m_devices.size() < 3, "%s",
           "Something went very wrong, more than 2 devices present for Oculus");
}

void OculusVR::UpdateHand(const QF::VR::IControllerPtr& controller, const Oculus::Posef& pose,
                          int32_t type, std::vector<int32_t>& current,
                          std::vector<int32_t>& previous, float seconds) {
  controller->SetPosition(ToWorld(pose.position));
  controller->SetOrientation(kYUpToZUp * Rotation(pose.orientation));
  Oculus::InputState input{};
  Oculus::CurrentRuntime().GetInputState(m_session, type, &input);
  // The cast relies on UpdateDevices creating every controller as an OculusController. The input
  // must be set before GetButtonStates, which works from it.
  static_cast<OculusController&>(*controller).SetInputState(input);
  // Saves the old states before they are replaced. The snapshots outlast a lost controller, so a
  // button let go while its hand was untracked is reported as released once tracking returns.
  previous = current;
  current = controller->GetButtonStates();
  controller->Update(seconds);
}

void OculusVR::DispatchHand(QF::VR::IControllerEventHandler& handler,
                            const QF::VR::IControllerPtr& controller,
                            const QF::VR::IControllerPtr& other,
                            const std::vector<int32_t>& current,
                            const std::vector<int32_t>& previous) {
  if (current.size() != 5 || previous.size() != 5) return;
  for (int i = 0; i < 5; ++i) {
    const auto button = QF::VR::IController::Button(i);
    // XOR leaves just the bits that differ. From 1 to 3 only the press bit changes, giving
    // OnPress; from 3 to 0 both change, giving OnUntouch and then OnUnpress.
    const int32_t changed = current[size_t(i)] ^ previous[size_t(i)];
    if (changed & 1) {
      if (current[size_t(i)] & 1) {
        PrintFunc(0, "VREvent: ButtonTouch");
        handler.OnTouch(controller, other, button);
      } else {
        PrintFunc(0, "VREvent: ButtonUntouch");
        handler.OnUntouch(controller, other, button);
      }
    }
    if (changed & 2) {
      if (current[size_t(i)] & 2) {
        PrintFunc(0, "VREvent: ButtonPress");
        handler.OnPress(controller, other, button);
      } else {
        PrintFunc(0, "VREvent: ButtonUnpress");
        handler.OnUnpress(controller, other, button);
      }
    }
  }
}

// Call once per Update: the snapshots stay as they are, so a second call would repeat the button
// events. The controller change is reported after them, and only once, as its flag is cleared
// first.
void OculusVR::DispatchEvents(QF::VR::IControllerEventHandler& handler) {
  if (m_leftController || m_rightController) {
    if (m_leftController)
      DispatchHand(handler, m_leftController, m_rightController, m_currentButtonsLeft,
                   m_previousButtonsLeft);
    if (m_rightController)
      DispatchHand(handler, m_rightController, m_leftController, m_currentButtonsRight,
                   m_previousButtonsRight);
  }
  if (m_devicesChanged) {
    m_devicesChanged = false;
    handler.OnControllersChanged(m_devices, m_leftController, m_rightController);
  }
}

void OculusVR::WaitForRefresh() {
  const double rate = m_hmdDesc.displayRefreshRate;
  // Written as a negated comparison so that NaN is refused along with zero and negative rates; no
  // wait is made then.
  if (!(rate > 0.0) || !std::isfinite(rate)) return;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  const double interval = 1.0 / rate;
  // At 90 Hz the interval is 11.1 ms: after a submit at 10.000 s the next is due at 10.0111 s, so
  // a call at 10.004 s sleeps about 6.1 ms and polls the rest. Before the first submit the last
  // time is practically zero, so the due time has normally long passed.
  const double due = m_lastSubmitTime + interval;
  // Sleep until 1 ms before the frame is due, then poll the runtime's clock; never longer
  // than two intervals of real time, whatever that clock says.
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(2.0 * interval);
  const double early = due - runtime.GetTimeInSeconds() - 0.001;
  if (early > 0.0 && early < interval)
    std::this_thread::sleep_for(std::chrono::duration<double>(early));
  double now = runtime.GetTimeInSeconds();
  while (now < due && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
    now = runtime.GetTimeInSeconds();
  }
}

void OculusVR::SubmitFrame(const QF::ScreenBufferSizes& sizes) {
  if (!m_session) return;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  const int32_t width = sizes.m_windowWidth;
  const int32_t height = sizes.m_windowHeight;
  // The mirror is kept at the window's size, so the copy at the end is pixel for pixel. The new
  // size is stored before CreateMirror, which reads it.
  if (width != m_mirrorWidth || height != m_mirrorHeight) {
    DestroyMirror();
    m_mirrorWidth = width;
    m_mirrorHeight = height;
    CreateMirror();
  }

  Oculus::LayerEyeFov layer{};
  layer.type = Oculus::kLayerEyeFov;
  layer.flags = Oculus::kLayerHighQuality | Oculus::kLayerTextureOriginAtBottomLeft;
  // Each eye goes out with the pose it was drawn from, so Update must not run between rendering
  // and this call. A missing buffer gives a null swap chain and an empty viewport.
  for (int eye = 0; eye < 2; ++eye) {
    QF::VR::TextureBuffer* buffer = m_eyeBuffers[eye].get();
    layer.colorTexture[eye] = buffer ? buffer->GetSwapChain() : nullptr;
    const glm::ivec2 size = buffer ? buffer->GetSize() : glm::ivec2(0);
    layer.viewport[eye] = {0, 0, size.x, size.y};
    layer.fov[eye] = m_hmdDesc.defaultEyeFov[eye];
    layer.renderPose[eye] = m_eyeRenderPose[eye];
  }
  layer.sensorSampleTime = m_sensorSampleTime;
  Oculus::ViewScaleDesc viewScale{};
  viewScale.hmdToEyePose[0] = m_hmdToEyePose[0];
  viewScale.hmdToEyePose[1] = m_hmdToEyePose[1];
  viewScale.headSpaceToWorldScaleInMeters = 500.0f;

  WaitForRefresh();
  const Oculus::LayerEyeFov* layers[1] = {&layer};
  runtime.SubmitFrame2(m_session, 0, &viewScale, layers, 1);
  // The next frame is due an interval after this one reached the runtime: timed from the end
  // of the wait instead, a submit that took longer than the one after it left less than an
  // interval between the two.
  m_lastSubmitTime = runtime.GetTimeInSeconds();

  // The headset already has its frame here; without a mirror only the window's copy is skipped.
  if (!QF::GL::IsLoaded() || !m_mirror || !m_mirrorFramebuffer) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_mirrorFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The mirror is upside down to GL: flipped while copied.
  glBlitFramebuffer(0, m_mirrorHeight, m_mirrorWidth, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
