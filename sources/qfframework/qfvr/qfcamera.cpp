/*
 * Turns a stored frustum, position, back axis and up hint into the matrices for rendering. New
 * look directions pass through one helper that keeps the back axis at unit length, which the view
 * step relies on to get perpendicular unit axes. Projection, orientation and position are each
 * checked before use, so bad input leaves the earlier matrices standing.
 */
#include "qfframework/qfvr/qfcamera.h"

#include <cmath>

namespace QF {

namespace {

bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace

void Camera::SetPerspective(float fovYDegrees, float aspect) {
  // Half the angle, in radians.
  m_top = m_bottom = std::tan(fovYDegrees * 0.008726646f);
  // At 90 degrees and aspect 2, top and bottom are 1, left and right 2.
  m_left = m_right = aspect * m_top;
  m_aspect = aspect;
}

void Camera::SetFrustum(float left, float right, float top, float bottom) {
  m_left = left;
  m_right = right;
  m_top = top;
  m_bottom = bottom;
  m_aspect = (left + right) / (top + bottom);
}

void Camera::SetNearFar(float nearDistance, float farDistance) {
  m_near = nearDistance;
  m_far = farDistance;
}

// The length test is negated so that NaN fails it too. A direction of (0, 2, 0) gives the back
// axis (0, -1, 0).
void Camera::SetBackAxisTowards(const glm::vec3& direction) {
  const float length = glm::length(direction);
  // No direction to turn to: the camera keeps facing where it faced.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  m_backAxis = -direction / length;
}

void Camera::SetPosition(const glm::vec3& position) {
  m_position = position;
  if (m_lookAtMode) SetBackAxisTowards(m_target - m_position);
}

void Camera::SetViewDirection(const glm::vec3& direction) {
  SetBackAxisTowards(direction);
  // The target keeps the direction's full length, so a later move in look-at mode turns towards
  // that very point.
  m_target = m_position + direction;
}

void Camera::LookAt(const glm::vec3& target) {
  m_target = target;
  SetBackAxisTowards(m_target - m_position);
}

void Camera::Update() {
  glm::mat4 p(1.0f);
  // With extents at distance 1 the near distance drops out of x and y: left 1 and right 3 give
  // scale 0.5 and shift 0.5.
  p[0][0] = 2.0f / (m_left + m_right);
  p[2][0] = (m_right - m_left) / (m_left + m_right);
  p[1][1] = 2.0f / (m_top + m_bottom);
  p[2][1] = (m_top - m_bottom) / (m_top + m_bottom);
  p[2][2] = (m_near + m_far) / (m_near - m_far);
  p[3][2] = -2.0f * m_far * m_near / (m_far - m_near);
  p[2][3] = -1.0f;
  p[3][3] = 0.0f;
  if (IsFinite(p)) m_projection = p;
  UpdateView();
}

void Camera::UpdateView() {
  const glm::vec3 cross = glm::cross(m_up, m_backAxis);
  const float length = glm::length(cross);
  // An up hint along the view (or none) gives no right axis: the orientation stays.
  if (length > 0.0f && std::isfinite(length)) {
    // With up (0, 0, 1) and back (0, -1, 0), right is (1, 0, 0).
    const glm::vec3 right = cross / length;
    const glm::vec3 trueUp = glm::cross(m_backAxis, right);
    glm::mat4 rotation(1.0f);
    // Rows right, true up, back: element [column][row].
    for (int c = 0; c < 3; ++c) {
      rotation[c][0] = right[c];
      rotation[c][1] = trueUp[c];
      rotation[c][2] = m_backAxis[c];
    }
    m_rotation = rotation;
  }
  if (!std::isfinite(m_position.x) || !std::isfinite(m_position.y) || !std::isfinite(m_position.z))
    return;
  m_translation = glm::mat4(1.0f);
  m_translation[3] = glm::vec4(-m_position, 1.0f);
  m_view = m_rotation * m_translation;
  // The rotation's axes are perpendicular unit vectors, so its transpose is its inverse.
  glm::mat4 pose = glm::transpose(m_rotation);
  pose[3] = glm::vec4(m_position, 1.0f);
  m_worldPose = pose;
}

}  // namespace QF
