#include "qfframework/qfvr/qficontroller.h"

namespace QF::VR {

namespace {
// 30 degrees down about x, stored with a zero fourth column so that the pointer matrix has one.
const glm::mat4 kPointerTilt(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f),
                             glm::vec4(0.0f, 0.8660254f, -0.5f, 0.0f),
                             glm::vec4(0.0f, 0.5f, 0.8660254f, 0.0f), glm::vec4(0.0f));
// The pointer's origin in the tilted frame.
const glm::vec3 kPointerOffset(0.0f, -0.0380414f, 0.0703765f);
}  // namespace

const std::vector<glm::vec2>& IController::GetAxes() {
  static const std::vector<glm::vec2> none;
  return none;
}

glm::vec2 IController::GetTouchpadPosition() {
  const std::vector<glm::vec2>& axes = GetAxes();
  return axes.empty() ? glm::vec2(0.0f) : axes[0];
}

const std::vector<int32_t>& IController::GetButtonStates() {
  static const std::vector<int32_t> none;
  return none;
}

glm::mat4 IController::GetPointerMatrix() {
  return m_orientation * kPointerTilt;
}

glm::vec3 IController::GetPointerOrigin() {
  return m_position + glm::mat3(m_orientation * kPointerTilt) * kPointerOffset;
}

}  // namespace QF::VR
