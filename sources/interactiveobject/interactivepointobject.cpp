/*
 * Converts a point's placement to and from a matrix and tests reach as the distance between two
 * spheres.
 */
#include "interactiveobject/interactivepointobject.h"

#include <glm/gtc/matrix_transform.hpp>

glm::mat4 InteractivePointObject::GetTransform() const {
  return glm::translate(glm::mat4(1.0f), m_position) * m_rotation;
}

void InteractivePointObject::SetTransform(const glm::mat4& transform) {
  glm::mat4 rotation = transform;
  // The translation is kept in `m_position` alone; left in the rotation as well, `GetTransform`
  // would apply it twice.
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  SetRotationMatrix(glm::vec3(transform[3]), rotation);
}

bool InteractivePointObject::IsInReach(const glm::vec3& point, float radius) const {
  return m_enabled && glm::distance(point, m_position) < radius + m_radius;
}
