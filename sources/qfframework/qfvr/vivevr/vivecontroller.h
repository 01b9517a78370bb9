// ViveController: a controller read through the OpenVR runtime: HTC-style controllers and
// any model without a class of its own. WindowsMRController: the Windows Mixed Reality
// motion controller, whose buttons and axes sit on other runtime slots.
//
// Axes and buttons are read from the runtime's controller state on every call, into vectors
// the controller owns (callers get references). Haptics: `TriggerHapticPulse` queues
// milliseconds x 1000 microseconds on an axis (0-4; another axis is a programming error that
// changes nothing); each `Update` hands each axis at most 3999 microseconds. Once the back end
// is gone (`SetDisconnected`) the readers return their last values without runtime calls.
// Ownership: shared pointers held by the back end and by tools. Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/openvr/openvr.h"
#include "qfframework/qfvr/qficontroller.h"

class ViveController : public QF::VR::IController {
 public:
  explicit ViveController(Platform::OpenVR::System* system);

  void Update(float seconds) override;
  void SetPosition(const glm::vec3& position) override { SetPositionSmoothed(position); }
  void SetOrientation(const glm::mat4& orientation) override {
    SetOrientationSmoothed(orientation);
  }
  const std::vector<glm::vec2>& GetAxes() override;
  const std::vector<int32_t>& GetButtonStates() override;
  void TriggerHapticPulse(float milliseconds, int axis) override;

  // The runtime is gone: no more runtime calls.
  void SetDisconnected() { m_disconnected = true; }
  bool IsDisconnected() const { return m_disconnected; }
  const std::vector<int32_t>& GetPendingHaptics() const { return m_pendingHaptics; }

 protected:
  // Reads the state; false (state untouched) when disconnected or the runtime refuses.
  bool ReadState(Platform::OpenVR::ControllerState& state);

  std::vector<int32_t> m_buttonStates;
  Platform::OpenVR::System* m_system;
  bool m_disconnected = false;
  std::vector<glm::vec2> m_axes;
  std::vector<int32_t> m_pendingHaptics;
};

class WindowsMRController : public ViveController {
 public:
  using ViveController::ViveController;
  const std::vector<glm::vec2>& GetAxes() override;
  const std::vector<int32_t>& GetButtonStates() override;
};
