/*
 * Adds a change notification to the cuboid's `SetTransform` and stores a second placement, which
 * does not affect the first and triggers no callback.
 */
#include "interactiveobject/interactivecuboiddualtransformation.h"

#include "qfframework/qfassert.h"

void InteractiveCuboidDualTransformation::SetTransform(const glm::mat4& transform) {
  InteractiveCuboidObject::SetTransform(transform);
  // Called last, so the callback already reads the new position, rotation and scale.
  if (m_changeCallback) m_changeCallback();
}

void InteractiveCuboidDualTransformation::SetSecondTransform(const glm::vec3& position,
                                                             const glm::mat4& rotation,
                                                             float scale) {
  m_secondPosition = position;
  m_secondRotation = rotation;
  m_secondScale = scale;
  OVASSERT(m_secondRotation[3][3] == 1.f, "rotationMatrix[3][3] is not 1.f");
}
