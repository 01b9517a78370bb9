#include "foundation/roimanager/roimanager.h"

void ROIManager::SetRoiBB(const glm::vec3& min, const glm::vec3& max, bool) {
  m_min = min;
  m_max = max;
}

void ROIManager::ResetROI() {
  m_min = glm::vec3(0.0f);
  m_max = glm::vec3(0.0f);
}
