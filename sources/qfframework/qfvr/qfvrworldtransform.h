// QF::VRWorldTransform: where the tracking space of the headset sits in the world: a turn
// about the world's vertical z axis and an offset. Moving the user (teleporting, flying,
// grab-rotating the world, following a presenter) changes this instead of the runtime's
// tracking. It also keeps the head point (stored every update) and the view of the eye being
// drawn, so that code running while drawing can ask where the viewer is.
//
// Timed moves and turns last 100 ms, share one elapsed counter (starting one restarts the
// other's) and end on the first update after the counter passes 100 ms, clamped to their
// target. A turn takes the shorter way round the circle.
// Invariant: the rotation and its inverse are always rebuilt together from the angle.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace QF {

class VRWorldTransform {
 public:
  // Milliseconds a timed move or turn takes.
  static constexpr int32_t kAnimationMilliseconds = 100;

  VRWorldTransform() = default;

  float GetRotationAngle() const { return m_angle; }
  // Radians about (0, 0, 1).
  void SetRotationAngle(float angle);
  // The turn under which the monitor's eye, which looks along +y at a turn of 0, looks along
  // `direction`: a quarter less than its heading, so that the head pose the session and the
  // narration record see looks that way too. A vertical direction has no heading and keeps
  // the turn there is.
  void TurnToLookAlong(const glm::vec3& direction);
  glm::vec3 GetPosition() const { return m_offset; }
  void SetPosition(const glm::vec3& position) { m_offset = position; }
  void StartMoveTo(const glm::vec3& target);
  void StartRotateTo(float angle);
  // Ends both animations where they are.
  void StopAnimations() { m_moving = m_rotating = false; }
  bool IsMoving() const { return m_moving; }
  bool IsRotating() const { return m_rotating; }
  // Advances the animations by `seconds` (whole milliseconds count).
  void Update(float seconds);

  // The eye being drawn: its orientation and point in tracking space.
  void SetViewMatrix(const glm::mat4& view) { m_view = view; }
  const glm::mat4& GetViewMatrix() const { return m_view; }
  glm::mat4 GetRotatedViewMatrix() const { return m_rotation * m_view; }
  void SetEyePosition(const glm::vec3& eye) { m_eyePoint = eye; }
  glm::vec3 GetEyePosition() const { return m_eyePoint; }
  glm::vec3 GetEyeWorldPosition() const { return TransformPointToWorld(m_eyePoint); }
  // The head's position in tracking space.
  void SetHeadPosition(const glm::vec3& head) { m_headPoint = head; }
  glm::vec3 GetHeadWorldPosition() const { return TransformPointToWorld(m_headPoint); }

  // Tracking space to world and back.
  glm::vec3 TransformPointToWorld(const glm::vec3& p) const {
    return glm::vec3(m_rotation * glm::vec4(p, 0.0f)) + m_offset;
  }
  glm::mat4 TransformMatrixToWorld(const glm::mat4& m) const { return m_rotation * m; }
  // The pose `m` moved to the world point of `p`.
  glm::mat4 TransformPoseToWorld(const glm::mat4& m, const glm::vec3& p) const;
  glm::vec3 TransformPointFromWorld(const glm::vec3& w) const {
    return glm::vec3(m_inverseRotation * glm::vec4(w - m_offset, 0.0f));
  }
  glm::mat4 TransformMatrixFromWorld(const glm::mat4& m) const { return m_inverseRotation * m; }

 private:
  glm::mat4 m_rotation{1.0f};
  glm::mat4 m_inverseRotation{1.0f};
  float m_angle = 0.0f;
  glm::vec3 m_offset{0.0f};
  glm::mat4 m_view{1.0f};
  glm::vec3 m_eyePoint{0.0f};
  glm::vec3 m_headPoint{0.0f};
  bool m_moving = false;
  glm::vec3 m_moveTarget{0.0f};
  glm::vec3 m_moveStart{0.0f};
  bool m_rotating = false;
  float m_rotationTarget = 0.0f;
  float m_rotationStart = 0.0f;
  int32_t m_elapsed = 0;
};

}  // namespace QF
