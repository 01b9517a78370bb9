/*
 * Stores the callbacks and the placement that the concrete shapes share; a setter replaces the
 * callback installed before, and an empty function uninstalls it.
 */
#include "interactiveobject/interactiveobject.h"

#include <utility>

#include "qfframework/qfassert.h"

void InteractiveObject::SetGrabStartCallback(std::function<void()> callback) {
  m_grabStartCallback = std::move(callback);
}

void InteractiveObject::SetHoverEnterCallback(std::function<void(bool)> callback) {
  m_hoverEnterCallback = std::move(callback);
}

void InteractiveObject::SetHoverExitCallback(std::function<void(bool)> callback) {
  m_hoverExitCallback = std::move(callback);
}

void InteractiveObject::SetGrabEndCallback(std::function<void()> callback) {
  m_grabEndCallback = std::move(callback);
}

void InteractiveObject::SetGrabLostCallback(std::function<void()> callback) {
  m_grabLostCallback = std::move(callback);
}

void InteractiveObject::SetRotationMatrix(const glm::vec3& position, const glm::mat4& rotation) {
  m_position = position;
  m_rotation = rotation;
  // Checked after storing, so the new values are in place when the report is made. The shapes
  // multiply this matrix after a translation, which stays exact only while [3][3] is 1.
  OVASSERT(m_rotation[3][3] == 1.0f, "RotationMatrix[3].w is not equal to 1.0");
}
