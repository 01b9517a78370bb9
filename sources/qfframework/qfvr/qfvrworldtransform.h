// QF::VRWorldTransform: where the tracking space of the headset sits in the world.
//
// So far only its fixed placement (identity rotation, zero offset) and the head point, which
// the application stores every update and the volume streaming reads to know where the
// viewer is. Moving and rotating the tracking space come with the VR input.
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

 private:
  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_offset{0.0f};
  glm::vec3 m_headPoint{0.0f};
};

}  // namespace QF
