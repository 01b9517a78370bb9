/*
 * Builds the box's matrix from position, rotation and scale, splits a matrix back into them, and
 * tests reach in the box's own frame.
 */
#include "interactiveobject/interactivecuboidobject.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

glm::mat4 InteractiveCuboidObject::GetTransform() const {
  return glm::translate(glm::mat4(1.0f), m_position) * m_rotation *
         glm::scale(glm::mat4(1.0f), glm::vec3(m_scale));
}

void InteractiveCuboidObject::SetTransform(const glm::mat4& transform) {
  // Column lengths 2, 2 and 2 give scale 2; uneven lengths 1, 2 and 3 also give 2, so a
  // non-uniform scale partly stays in the rotation columns.
  const float s = (glm::length(glm::vec3(transform[0])) + glm::length(glm::vec3(transform[1])) +
                   glm::length(glm::vec3(transform[2]))) *
                  0.33333334f;
  m_scale = s;
  m_position = glm::vec3(transform[3]);
  for (int c = 0; c < 3; ++c) m_rotation[c] = transform[c] / s;
  m_rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

bool InteractiveCuboidObject::IsInReach(const glm::vec3& point, float radius) const {
  const glm::vec3 half = m_extents * 0.5f;
  // Shifting by half the extents puts the origin at the box's centre, so one `abs` covers both
  // sides of each axis.
  const glm::mat4 toBox =
      glm::inverse(GetTransform() * glm::translate(glm::mat4(1.0f), half));
  const glm::vec3 local(toBox * glm::vec4(point, 1.0f));
  const glm::vec3 q = glm::abs(local) - half;
  // With half extents of 1, a point at (3, 0, 0) gives q = (2, -1, -1) and distance 2; the centre
  // gives -1, negative meaning inside.
  const float s = glm::length(glm::max(q, glm::vec3(0.0f))) +
                  std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
  return s - 0.05f <= radius;
}
