#include "qfframework/qfvr/qfidevice.h"

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"

namespace QF::VR {

float IDevice::SmoothingFactor() {
  const float value = ConfigManager::GetFloatVariable("controllerSmoothing");
  // A smoothing of zero, a negative one or a damaged setting would divide by zero or run the
  // pose away from the samples: such values smooth nothing.
  if (!std::isfinite(value) || value <= 0.0f) return 1.0f;
  const float a = 1.0f / value;
  return std::isfinite(a) ? a : 1.0f;
}

void IDevice::SetPositionSmoothed(const glm::vec3& position) {
  const float a = SmoothingFactor();
  if (a == 1.0f) {
    m_position = position;
    return;
  }
  if (m_position == glm::vec3(0.0f)) m_position = position;
  m_position += (position - m_position) * a;
}

void IDevice::SetOrientationSmoothed(const glm::mat4& orientation) {
  const float a = SmoothingFactor();
  if (a == 1.0f) {
    m_orientation = orientation;
    return;
  }
  if (m_orientation == glm::mat4(1.0f)) m_orientation = orientation;
  const glm::quat next = glm::normalize(glm::quat_cast(glm::mat3(orientation)));
  glm::quat previous = glm::quat_cast(glm::mat3(m_orientation));
  const float length = glm::length(previous);
  previous = length > 0.0f ? previous / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  m_orientation = glm::mat4_cast(glm::slerp(previous, next, a));
}

}  // namespace QF::VR
