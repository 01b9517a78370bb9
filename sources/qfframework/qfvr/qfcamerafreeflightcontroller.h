// QF::CameraFreeFlightController: flying the view with the keyboard and mouse on the monitor.
//
// So far it keeps its camera, speed and the flags its owner writes (disabled while the
// virtual display is in use, flight-locked while held); moving the world by the movement keys
// comes with the input devices. Deleted through its virtual destructor.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

namespace QF {

class Camera;
class VRWorldTransform;

class CameraFreeFlightController : public EventReceiver<BasicEvents::OnMouseButtonEvent>,
                                   public EventReceiver<BasicEvents::OnMouseMoveEvent>,
                                   public EventReceiver<BasicEvents::OnKeyEvent>,
                                   public EventReceiver<BasicEvents::OnJoystickMoveEvent> {
 public:
  CameraFreeFlightController(VRWorldTransform* world, bool) : m_world(world) {}
  ~CameraFreeFlightController() override = default;
  CameraFreeFlightController(const CameraFreeFlightController&) = delete;
  CameraFreeFlightController& operator=(const CameraFreeFlightController&) = delete;

  void SetCamera(Camera* camera) { m_camera = camera; }
  void SetSpeed(float speed) { m_speed = speed; }
  float GetSpeed() const { return m_speed; }
  // Moves the world by the held movement keys.
  void Update(float, bool /*reset*/) {}
  // Releases the six movement keys.
  void ClearMovementKeys() {}
  // Re-reads the camera's placement from the world transform.
  void ReadPlacement() {}

  void EventReceiver_OnEvent(const BasicEvents::OnMouseButtonEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnMouseMoveEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnKeyEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnJoystickMoveEvent&) override {}

  // Written by the owner each frame: no movement while the virtual display is in use.
  bool m_disabled = false;
  // No movement while set (VR tracking space 0).
  bool m_flightLocked = false;

 private:
  VRWorldTransform* m_world;
  Camera* m_camera = nullptr;
  float m_speed = 1.0f;
};

}  // namespace QF
