#include "qfframework/qfvr/qfvrworldtransform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace QF {

void VRWorldTransform::SetRotationAngle(float angle) {
  m_angle = angle;
  m_rotation = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
}

}  // namespace QF
