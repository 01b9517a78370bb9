#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace QF {

namespace {

// The heading of a view direction about z; false when it points straight up or down.
bool Heading(const glm::vec3& direction, float& heading) {
  if (direction.x == 0.0f && direction.y == 0.0f) return false;
  heading = std::atan2(direction.y, direction.x);
  return true;
}

glm::vec3 RotateAbout(const glm::vec3& v, float radians, const glm::vec3& axis) {
  if (glm::length(axis) == 0.0f) return v;
  return glm::vec3(glm::rotate(glm::mat4(1.0f), radians, axis) * glm::vec4(v, 0.0f));
}

// The stick's dead zone: an axis counts only beyond 0.1.
float DeadZone(float axis) {
  return std::fabs(axis) > 0.1f ? axis : 0.0f;
}

}  // namespace

void CameraFreeFlightController::CompensateHeading(const glm::vec3& before) {
  float h0 = 0.0f;
  float h1 = 0.0f;
  if (Heading(before, h0) && Heading(m_camera->GetViewDirection(), h1))
    m_world->SetRotationAngle(m_world->GetRotationAngle() + (h1 - h0));
}

void CameraFreeFlightController::Rotate(float yaw, float pitch) {
  if (!m_camera) return;
  const glm::vec3 d = m_camera->GetViewDirection();
  const glm::vec3 u = m_camera->GetUpVector();
  const glm::vec3 d1 = RotateAbout(d, -yaw, u);
  const glm::vec3 l = glm::cross(u, d1);
  const glm::vec3 d2 = RotateAbout(d1, pitch, l);
  // Past the vertical the pitched view would flip over: keep the yaw only.
  m_camera->SetViewDirection(glm::dot(glm::cross(u, d2), l) > 0.0f ? d2 : d1);
  CompensateHeading(d);
}

void CameraFreeFlightController::Update(float seconds, bool cancelMouseLook) {
  if (cancelMouseLook) m_mouseLook = false;
  if (!m_camera) return;
  if (!m_flightLocked) {
    const glm::vec3 d = m_camera->GetViewDirection();
    const glm::vec3 u = m_camera->GetUpVector();
    glm::vec3 l = glm::cross(u, d);
    if (glm::length(l) > 0.0f) l = glm::normalize(l);
    const float s = seconds * m_speed;
    const float forward = float(m_forward) - float(m_backward) + m_forwardAxis;
    const float side = float(m_left) - float(m_right) + m_sideAxis;
    const float vertical = float(m_up) - float(m_down);
    m_world->SetPosition(m_world->GetPosition() + u * s * vertical + l * s * side +
                         d * s * forward);
    const float yaw = m_rotationRate * m_yawAxis * seconds;
    const float pitch = m_rotationRate * m_pitchAxis * seconds;
    // Rotate carries its own heading change into the world angle.
    if (yaw != 0.0f || pitch != 0.0f) Rotate(yaw, pitch);
  }
  // Placing the camera turns it only in look-at mode (a middle-button drag of the desktop
  // mouse controller); that turn is carried into the world angle here.
  const glm::vec3 before = m_camera->GetViewDirection();
  m_camera->SetPosition(m_world->GetEyeWorldPosition());
  CompensateHeading(before);
}

void CameraFreeFlightController::UpdateCameraFromWorldTransform() {
  if (!m_camera) return;
  const glm::mat4 pose = m_world->GetRotatedViewMatrix();
  m_camera->SetPosition(m_world->GetEyeWorldPosition());
  m_camera->SetUpVector(glm::vec3(pose[1]));
  m_camera->SetViewDirection(-glm::vec3(pose[2]));
  m_camera->UpdateView();
}

void CameraFreeFlightController::ClearMovementKeys() {
  m_forward = m_backward = m_left = m_right = m_up = m_down = false;
  m_mouseLook = false;
  m_middleHeld = false;
}

void CameraFreeFlightController::EventReceiver_OnEvent(
    const BasicEvents::OnMouseButtonEvent& event) {
  if (m_disabled) {
    m_mouseLook = false;
    return;
  }
  const bool press = event.action == BasicEvents::Press;
  const bool release = event.action == BasicEvents::Release;
  if (event.button == 1) {
    // The middle button belongs to the desktop mouse controller: no look while it is held.
    if (press) m_mouseLook = !m_middleHeld;
    if (release) m_mouseLook = false;
  } else if (event.button == 2) {
    if (press) {
      m_mouseLook = false;
      m_middleHeld = true;
    }
    if (release) m_middleHeld = false;
  }
}

void CameraFreeFlightController::EventReceiver_OnEvent(const BasicEvents::OnMouseMoveEvent& event) {
  if (m_mouseLook && m_camera && !m_disabled)
    Rotate((event.x - m_previousX) * m_mouseSensitivity,
           (event.y - m_previousY) * m_mouseSensitivity);
  m_previousX = event.x;
  m_previousY = event.y;
}

void CameraFreeFlightController::EventReceiver_OnEvent(const BasicEvents::OnKeyEvent& event) {
  if (m_disabled) return;
  bool held;
  if (event.action == BasicEvents::Press)
    held = true;
  else if (event.action == BasicEvents::Release)
    held = false;
  else
    return;
  switch (event.key) {
    case BasicEvents::Key_W:
    case BasicEvents::Key_Up:
      m_forward = held;
      break;
    case BasicEvents::Key_S:
    case BasicEvents::Key_Down:
      m_backward = held;
      break;
    case BasicEvents::Key_A:
    case BasicEvents::Key_Left:
      m_left = held;
      break;
    case BasicEvents::Key_D:
    case BasicEvents::Key_Right:
      m_right = held;
      break;
    // 69 and 70 come only from senders that make those codes themselves.
    case BasicEvents::Key_Q:
    case 69:
      m_up = held;
      break;
    case BasicEvents::Key_E:
    case 70:
      m_down = held;
      break;
    default:
      break;
  }
}

void CameraFreeFlightController::EventReceiver_OnEvent(
    const BasicEvents::OnJoystickMoveEvent& event) {
  m_sideAxis = -DeadZone(event.axes[0]);
  m_forwardAxis = DeadZone(event.axes[1]);
  m_yawAxis = DeadZone(event.axes[2]);
  m_pitchAxis = -DeadZone(event.axes[3]);
}

}  // namespace QF
