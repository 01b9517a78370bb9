/*
 * Keeps the turn and offset that place tracking space in the world, and animates them over time.
 * The start methods only record the end points and reset the shared counter; `Update` does the
 * blending and must run every frame while an animation is active. Angle changes go through
 * `SetRotationAngle`, which keeps both matrices in step.
 */
#include "qfframework/qfvr/qfvrworldtransform.h"

#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace QF {

void VRWorldTransform::SetRotationAngle(float angle) {
  m_angle = angle;
  m_rotation = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
  m_inverseRotation = glm::rotate(glm::mat4(1.0f), -angle, glm::vec3(0.0f, 0.0f, 1.0f));
}

void VRWorldTransform::TurnToLookAlong(const glm::vec3& direction) {
  // Heading +x gives atan2(0, 1) = 0, so the turn is minus a quarter circle, which carries +y onto
  // +x.
  if (direction.x != 0.0f || direction.y != 0.0f)
    SetRotationAngle(std::atan2(direction.y, direction.x) - glm::half_pi<float>());
}

void VRWorldTransform::StartMoveTo(const glm::vec3& target) {
  m_moveStart = m_offset;
  m_moveTarget = target;
  m_moving = true;
  m_elapsed = 0;
}

void VRWorldTransform::StartRotateTo(float angle) {
  m_rotationStart = m_angle;
  m_rotationTarget = angle;
  m_rotating = true;
  m_elapsed = 0;
}

void VRWorldTransform::Update(float seconds) {
  // Truncates per call: 11.9 ms counts as 11, and a step below 1 ms adds nothing.
  m_elapsed += int32_t(seconds * 1000.0f);
  if (m_moving) {
    if (m_elapsed > kAnimationMilliseconds) {
      m_elapsed = kAnimationMilliseconds;
      m_moving = false;
    }
    const float t = float(m_elapsed) / float(kAnimationMilliseconds);
    m_offset = m_moveStart + (m_moveTarget - m_moveStart) * t;
  }
  if (m_rotating) {
    if (m_elapsed > kAnimationMilliseconds) {
      m_elapsed = kAnimationMilliseconds;
      m_rotating = false;
    }
    const float t = float(m_elapsed) / float(kAnimationMilliseconds);
    // Blending the unit vectors takes the shorter way round, whatever the numeric difference.
    const float s = m_rotationStart, e = m_rotationTarget;
    // From 170 to -170 degrees this passes through 180, not 0. The stored angle ends within -pi to
    // pi, even for a target outside that range.
    SetRotationAngle(std::atan2(std::sin(s) + (std::sin(e) - std::sin(s)) * t,
                                std::cos(s) + (std::cos(e) - std::cos(s)) * t));
  }
}

glm::mat4 VRWorldTransform::TransformPoseToWorld(const glm::mat4& m, const glm::vec3& p) const {
  return glm::translate(glm::mat4(1.0f), TransformPointToWorld(p)) * (m_rotation * m);
}

}  // namespace QF
