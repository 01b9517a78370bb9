// QF::CameraFreeFlightController: flying the monitor view with the keyboard, a game controller
// and right-drag mouse look.
//
// It never moves the camera itself: movement shifts the VR world transform's offset, and the
// camera is then put at the transform's eye point, so that the desktop view and a seated
// headset fly alike. Heading changes of the camera are copied into the transform's rotation
// about z. The world is z-up.
//
// Keys (framework codes): forward W/Up, backward S/Down, left A/Left, right D/Right, up Q or
// code 69, down E or code 70; a press sets the flag, a release clears it, repeats do nothing.
// Game-controller axes count only beyond the dead zone of 0.1 (side = -a0, forward = a1,
// yaw = a2, pitch = -a3). Movement has no inertia: each frame moves elapsed x speed x input.
// The owner writes `m_disabled` (key, button and move events ignored; the constructor's flag
// holds until the first frame) and `m_flightLocked` (keys and sticks do nothing, mouse look
// still turns). Deleted through its virtual destructor, which unsubscribes the four receivers.
// Thread safety: the frame thread (events come synchronously from the window callbacks).
#pragma once

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

#include <glm/glm.hpp>

namespace QF {

class Camera;
class VRWorldTransform;

class CameraFreeFlightController : public EventReceiver<BasicEvents::OnMouseButtonEvent>,
                                   public EventReceiver<BasicEvents::OnMouseMoveEvent>,
                                   public EventReceiver<BasicEvents::OnKeyEvent>,
                                   public EventReceiver<BasicEvents::OnJoystickMoveEvent> {
 public:
  // REQUIRES: `world` outlives the controller. `disabled` is the flag until the owner's first
  // frame writes it.
  CameraFreeFlightController(VRWorldTransform* world, bool disabled)
      : m_disabled(disabled), m_world(world) {}
  ~CameraFreeFlightController() override = default;
  CameraFreeFlightController(const CameraFreeFlightController&) = delete;
  CameraFreeFlightController& operator=(const CameraFreeFlightController&) = delete;

  void SetCamera(Camera* camera) { m_camera = camera; }
  void SetSpeed(float speed) { m_speed = speed; }
  float GetSpeed() const { return m_speed; }
  // One frame of flight: moves the world by the held keys and sticks (unless locked), turns
  // by the stick, then puts the camera at the eye point. `cancelMouseLook` ends a drag.
  void Update(float seconds, bool cancelMouseLook);
  // Turns the camera by `yaw` (about its up vector, positive turns right) and `pitch`
  // (positive turns down) radians; a pitch that would turn the view over the vertical is
  // dropped. Nothing without a camera.
  void Rotate(float yaw, float pitch);
  // Puts the camera at the transform's eye pose (rotation x eye view). Nothing without a
  // camera.
  void UpdateCameraFromWorldTransform();
  // Releases the six movement keys, mouse look and the middle button (the owner's step while
  // the virtual display is in use).
  void ClearMovementKeys();

  bool IsMouseLook() const { return m_mouseLook; }

  void EventReceiver_OnEvent(const BasicEvents::OnMouseButtonEvent& event) override;
  void EventReceiver_OnEvent(const BasicEvents::OnMouseMoveEvent& event) override;
  void EventReceiver_OnEvent(const BasicEvents::OnKeyEvent& event) override;
  void EventReceiver_OnEvent(const BasicEvents::OnJoystickMoveEvent& event) override;

  // Written by the owner each frame: events are ignored while the virtual display is in use.
  bool m_disabled;
  // Keys and sticks do nothing while set (standing tracking space).
  bool m_flightLocked = false;

 private:
  // Adds the camera's heading change since `before` to the world angle.
  void CompensateHeading(const glm::vec3& before);

  VRWorldTransform* m_world;
  Camera* m_camera = nullptr;
  float m_speed = 1.0f;
  bool m_forward = false;
  bool m_backward = false;
  bool m_left = false;
  bool m_right = false;
  bool m_up = false;
  bool m_down = false;
  bool m_mouseLook = false;
  bool m_middleHeld = false;
  float m_sideAxis = 0.0f;
  float m_forwardAxis = 0.0f;
  float m_yawAxis = 0.0f;
  float m_pitchAxis = 0.0f;
  float m_rotationRate = 1.0f;
  float m_mouseSensitivity = 0.002f;
  float m_previousX = 0.0f;
  float m_previousY = 0.0f;
};

}  // namespace QF
