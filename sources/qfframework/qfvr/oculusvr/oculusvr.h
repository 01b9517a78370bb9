// OculusVR: the VR back end over the Oculus PC runtime, through the platform layer
// platform/oculus. OculusController: a Touch controller read from the runtime's input state.
//
// Each eye renders into a texture swap chain at twice the recommended size in each direction
// (QF::VR::TextureBuffer); a frame is one field-of-view layer, submitted no sooner than one
// display refresh after the last (the back end sleeps until 1 ms before, then polls the
// runtime's clock), and the runtime's mirror texture is copied into the window. Runtime poses
// are y-up; they are turned z-up by C: (x, y, z) -> (x, -z, y). A hand's controller appears
// in the first update in which the hand is tracked and goes when it is not; the change is
// announced at the next DispatchEvents, and button events come from comparing each hand's
// button states with the previous update's.
// Lifetime: made by the VR selector, then Init, IsHmdAvailable and CreateBuffers. Destroying
// it frees the mirror and the eye buffers, releases the controllers, destroys the session and
// shuts the runtime client down, once each.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/oculus/oculus.h"
#include "qfframework/qfvr/qfivr.h"

namespace QF::VR {
class TextureBuffer;
}

class OculusController : public QF::VR::IController {
 public:
  explicit OculusController(Platform::Oculus::Session session);

  // The vibration tick: only axis 0 counts; amplitude 255 while time is pending, else 0.
  void Update(float seconds) override;
  void SetPosition(const glm::vec3& position) override { SetPositionSmoothed(position); }
  void SetOrientation(const glm::mat4& orientation) override {
    SetOrientationSmoothed(orientation);
  }
  // Thumbstick; (index trigger, 0); (hand trigger, 0) of the controller's hand.
  const std::vector<glm::vec2>& GetAxes() override;
  const std::vector<int32_t>& GetButtonStates() override;
  void TriggerHapticPulse(float milliseconds, int axis) override;

  void SetInputState(const Platform::Oculus::InputState& state) { m_input = state; }
  const std::vector<int32_t>& GetPendingVibration() const { return m_pending; }

 private:
  std::vector<glm::vec2> m_axes;
  std::vector<int32_t> m_buttonStates;
  Platform::Oculus::InputState m_input{};
  std::vector<int32_t> m_pending;
  Platform::Oculus::Session m_session;
};

class OculusVR : public QF::VR::IVR {
 public:
  // Logs "Creating OculusVR".
  OculusVR();
  // Logs "Exiting OculusVR".
  ~OculusVR() override;

  // Initialises the runtime client and creates the session; false (client shut down) when
  // there is no session.
  bool Init(int width, int height) override;
  bool IsHmdAvailable() override;
  void CreateBuffers() override;
  void GetEyeView(int eye, QF::VR::EyeView& out) override;
  void FinishEye(int eye) override;
  unsigned GetEyeDepthTexture(int eye) override;
  void SetWindowSize(const QF::ScreenBufferSizes&) override {}
  void SubmitFrame(const QF::ScreenBufferSizes& sizes) override;
  int GetEyeCount() override { return 2; }
  glm::vec3 GetHeadPosition() override;
  void Update(float seconds) override;
  void DispatchEvents(QF::VR::IControllerEventHandler& handler) override;
  std::vector<std::shared_ptr<QF::VR::IDevice>>& GetDevices() override { return m_devices; }
  int GetTrackingSpace() override { return 1; }
  // Re-creates the mirror on the next frame.
  void SetSplitEyeDisplay(bool split) override;
  bool GetSplitEyeDisplay() override { return m_splitEyeDisplay; }
  int GetHardwareType() override { return 1; }
  bool IsHmdMounted() override;

  QF::VR::TextureBuffer* GetEyeBuffer(int eye) const {
    return m_eyeBuffers[eye == 1 ? 1 : 0].get();
  }
  glm::ivec2 GetMirrorSize() const { return glm::ivec2(m_mirrorWidth, m_mirrorHeight); }
  double GetLastSubmitTime() const { return m_lastSubmitTime; }

 private:
  void CreateMirror();
  void DestroyMirror();
  void UpdateDevices(uint32_t leftStatus, uint32_t rightStatus);
  void UpdateHand(const QF::VR::IControllerPtr& controller, const Platform::Oculus::Posef& pose,
                  int32_t type, std::vector<int32_t>& current, std::vector<int32_t>& previous,
                  float seconds);
  void DispatchHand(QF::VR::IControllerEventHandler& handler,
                    const QF::VR::IControllerPtr& controller, const QF::VR::IControllerPtr& other,
                    const std::vector<int32_t>& current, const std::vector<int32_t>& previous);
  void WaitForRefresh();

  std::unique_ptr<QF::VR::TextureBuffer> m_eyeBuffers[2];
  Platform::Oculus::MirrorTexture m_mirror = nullptr;
  unsigned m_mirrorFramebuffer = 0;
  Platform::Oculus::EyeRenderDesc m_eyeRenderDesc[2]{};
  Platform::Oculus::Posef m_hmdToEyePose[2]{};
  Platform::Oculus::Posef m_eyeRenderPose[2]{};
  int32_t m_totalWidth = 0;
  int32_t m_maxHeight = 0;
  Platform::Oculus::Session m_session = nullptr;
  Platform::Oculus::HmdDesc m_hmdDesc{};
  int32_t m_mirrorWidth = 0;
  int32_t m_mirrorHeight = 0;
  double m_sensorSampleTime = 0.0;
  bool m_splitEyeDisplay = false;
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_devices;
  bool m_devicesChanged = false;
  QF::VR::IControllerPtr m_leftController;
  QF::VR::IControllerPtr m_rightController;
  double m_lastSubmitTime;
  std::vector<int32_t> m_currentButtonsLeft;
  std::vector<int32_t> m_currentButtonsRight;
  std::vector<int32_t> m_previousButtonsLeft;
  std::vector<int32_t> m_previousButtonsRight;
  bool m_initialised = false;
};
