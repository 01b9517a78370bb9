/*
 * Adds a change notification to the point's `SetTransform` and stores a second placement, which
 * triggers no callback.
 */
#include "interactiveobject/interactivepointdualtransformation.h"

#include "qfframework/qfassert.h"

void InteractivePointDualTransformation::SetTransform(const glm::mat4& transform) {
  InteractivePointObject::SetTransform(transform);
  // Runs after the base has stored the transform, so the callback reads the new placement.
  if (m_changeCallback) m_changeCallback();
}

void InteractivePointDualTransformation::SetSecondTransform(const glm::vec3& position,
                                                            const glm::mat4& rotation) {
  m_secondPosition = position;
  m_secondRotation = rotation;
  OVASSERT(m_secondRotation[3][3] == 1.f, "rotationMatrix[3][3] is not 1.f");
}
