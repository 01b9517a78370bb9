// QF::VR::IDevice: a tracked device (headset, controller, tracking reference) with its pose in
// tracking space (z-up, metres).
//
// The smoothed setters move the stored pose towards each new sample by a = 1 / the setting
// "controllerSmoothing", read on every call (a value <= 0 or not finite counts as 1, which
// stores samples unchanged). The first sample after construction is taken over unchanged: a
// position of exactly zero and an orientation of exactly the identity count as not yet set.
// Ownership: back ends create devices as shared pointers; tools may hold controllers past
// their back end. Thread safety: the frame thread.
#pragma once

#include <string>

#include <glm/glm.hpp>

namespace QF::VR {

class IDevice {
 public:
  IDevice() = default;
  virtual ~IDevice() = default;
  IDevice(const IDevice&) = delete;
  IDevice& operator=(const IDevice&) = delete;

  // 1 head-mounted display, 2 controller, 3 tracking reference; 0 for a bare device.
  virtual int GetType() const { return 0; }
  // Per-frame tick.
  virtual void Update(float /*seconds*/) {}
  virtual void SetPosition(const glm::vec3& position) { SetPositionSmoothed(position); }
  virtual void SetOrientation(const glm::mat4& orientation) { SetOrientationSmoothed(orientation); }

  const glm::mat4& GetOrientation() const { return m_orientation; }
  const glm::vec3& GetPosition() const { return m_position; }
  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  int32_t GetDeviceIndex() const { return m_deviceIndex; }
  void SetDeviceIndex(int32_t index) { m_deviceIndex = index; }
  bool GetIsRightHand() const { return m_rightHand; }
  void SetIsRightHand(bool right) { m_rightHand = right; }

  // The smoothing factor a of the current setting.
  static float SmoothingFactor();

 protected:
  void SetPositionSmoothed(const glm::vec3& position);
  void SetOrientationSmoothed(const glm::mat4& orientation);

  glm::mat4 m_orientation{1.0f};
  glm::vec3 m_position{0.0f};
  std::string m_name;
  int32_t m_deviceIndex = 0;
  bool m_rightHand = false;
};

}  // namespace QF::VR
