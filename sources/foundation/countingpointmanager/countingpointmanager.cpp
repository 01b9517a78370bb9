#include "foundation/countingpointmanager/countingpointmanager.h"

#include "configsettings/configmanager.h"

void CountingPointManager::InsertTempPoints(const std::vector<glm::vec3>& points,
                                            const std::pair<glm::vec3, glm::vec3>& box) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  for (const glm::vec3& p : points)
    m_tempPoints.push_back(glm::min(glm::max(p, box.first), box.second));
  m_showCount = true;
  m_areMenusDirty = {true, true};
}

void CountingPointManager::SetDrawTempPoints(bool draw) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_drawTempPoints = draw;
}

bool CountingPointManager::GetDrawTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_drawTempPoints;
}

void CountingPointManager::SetDrawLastTempPoints(bool draw) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_drawLastTempPoints =
      draw && !m_lastTempPoints.empty() && ConfigManager::GetBoolVariable("showLastCountResult");
}

bool CountingPointManager::GetDrawLastTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_drawLastTempPoints;
}

int CountingPointManager::GetTempPointCount() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return int(m_tempPoints.size());
}

std::vector<glm::vec3> CountingPointManager::GetTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_tempPoints;
}

bool CountingPointManager::GetShowCount() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_showCount;
}

void CountingPointManager::SetShowCount(bool show, std::pair<bool, bool> menusDirty) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_showCount = show;
  m_areMenusDirty = menusDirty;
}

std::pair<bool, bool> CountingPointManager::GetAreMenusDirty() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_areMenusDirty;
}
