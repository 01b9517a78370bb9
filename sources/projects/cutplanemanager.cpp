/*
 * Keeps the plane colours as an ordered list that starts from the defaults and is reordered or
 * replaced whole.
 */
#include "projects/cutplanemanager.h"

#include "projectfileio/dbaccessor.h"

namespace {
const glm::vec4 kDefaultColors[CutPlaneManager::kPlaneCount] = {
    {255, 51, 51, 255}, {0, 102, 0, 255},   {255, 153, 51, 255}, {255, 0, 255, 255},
    {255, 255, 51, 255}, {0, 255, 0, 255},  {0, 0, 255, 255},    {255, 153, 204, 255},
    {0, 255, 255, 255}, {127, 0, 255, 255}};
}  // namespace

CutPlaneManager::CutPlaneManager(Core* core)
    : m_core(core), m_colors(std::begin(kDefaultColors), std::end(kDefaultColors)) {}

glm::vec4 CutPlaneManager::GetColor(int index) const {
  if (index < 0 || size_t(index) >= m_colors.size()) return glm::vec4(0.0f);
  return m_colors[size_t(index)];
}

void CutPlaneManager::RecycleColor(int index) {
  // InjectDB accepts a list of another length, so both limits are needed.
  if (index < 0 || index >= kPlaneCount || size_t(index) >= m_colors.size()) return;
  const glm::vec4 color = m_colors[size_t(index)];
  // With ten colours and index 8, colour 9 slides down to 8 and the removed one becomes 9, so the
  // length stays the same.
  m_colors.erase(m_colors.begin() + index);
  m_colors.push_back(color);
}

void CutPlaneManager::InjectDB(const ProjectIO::DBAccessor& db) {
  std::vector<glm::vec4> stored = db.ReadVec4List(db.ExperimentKey("cutPlanesColorList"), {});
  if (!stored.empty()) m_colors = std::move(stored);
}
