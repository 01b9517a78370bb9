// QF::VRWorldTransform: where the tracking space of the headset sits in the world.
//
// So far its placement (a world position and a turn about the z axis), the head point,
// which the application stores every update and the volume streaming reads to know where the
// viewer is, and the eye drawn last (its point in tracking space and its view matrix). Timed
// world moves and the view matrices come with the VR input; until then `Update` and
// `CancelMove` have nothing to advance or stop.
// Thread safety: none; the frame thread.
#pragma once

#include <glm/glm.hpp>

namespace QF {

class VRWorldTransform {
 public:
  VRWorldTransform() = default;

  // The head's position in tracking space.
  void SetHeadPosition(const glm::vec3& head) { m_headPoint = head; }
  // rotation * head point + offset.
  glm::vec3 GetHeadWorldPosition() const {
    return glm::vec3(m_rotation * glm::vec4(m_headPoint, 1.0f)) + m_offset;
  }

  // The world offset of the tracking space.
  void SetPosition(const glm::vec3& position) { m_offset = position; }
  glm::vec3 GetPosition() const { return m_offset; }
  // The turn of the tracking space about the world's z axis, in radians.
  void SetRotationAngle(float angle);
  float GetRotationAngle() const { return m_angle; }

  // The eye drawn last: its point in tracking space and its view matrix.
  void SetEyePosition(const glm::vec3& eye) { m_eyePoint = eye; }
  glm::vec3 GetEyePosition() const { return m_eyePoint; }
  // rotation * eye point + offset: the viewer point of the eye being drawn.
  glm::vec3 GetEyeWorldPosition() const {
    return glm::vec3(m_rotation * glm::vec4(m_eyePoint, 1.0f)) + m_offset;
  }
  void SetEyeViewMatrix(const glm::mat4& view) { m_eyeView = view; }
  const glm::mat4& GetEyeViewMatrix() const { return m_eyeView; }

  // Advances a timed world move.
  void Update(float /*milliseconds*/) {}
  // Stops a timed world move.
  void CancelMove() {}

 private:
  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_offset{0.0f};
  glm::vec3 m_headPoint{0.0f};
  glm::vec3 m_eyePoint{0.0f};
  glm::mat4 m_eyeView{1.0f};
  float m_angle = 0.0f;
};

}  // namespace QF
