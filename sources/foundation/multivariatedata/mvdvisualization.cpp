#include "foundation/multivariatedata/mvdvisualization.h"

#include "core.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

namespace MVD {

namespace {
// The group the controllers search for plot points; shared by every plot.
constexpr const char* kPointGroup = "MVD";

glm::ivec4 DefaultAxes(size_t columns) {
  glm::ivec4 axes(-1);
  for (int k = 0; k < 4; ++k)
    if (size_t(k) < columns) axes[k] = k;
  return axes;
}
}  // namespace

Visualization::Visualization(Core* core, const DataSet& dataSet)
    : m_dataSet(dataSet),
      m_cuboid(std::make_shared<InteractiveCuboidDualTransformation>()),
      m_core(core),
      m_axisIndex(DefaultAxes(dataSet.GetColumns().size())) {
  m_cuboid->SetExtents(glm::vec3(1.0f));
}

Visualization::~Visualization() = default;

void Visualization::Update() {
  if (!m_dataSet.IsChanged()) return;
  m_dataSet.SetChanged(false);
  Rebuild();
}

void Visualization::ClearInteraction() {
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
    scene->RemoveAll(kPointGroup);
}

void Visualization::Reset() {
  ClearInteraction();
  m_points.clear();
  for (const auto& column : m_dataSet.GetColumns()) column->Clear();
}

void Visualization::SetDataSet(const DataSet& dataSet) {
  m_dataSet = dataSet;
  m_axisIndex = DefaultAxes(m_dataSet.GetColumns().size());
}

void Visualization::InjectDB(const ProjectIO::DBAccessor& db) {
  std::string bytes;
  if (!db.Get(db.ExperimentKey("mvdAxisIndex"), bytes)) return;
  glm::ivec4 stored(-1);
  QFSerialisation::Read(
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                     {}),
      stored);
  const int columns = int(m_dataSet.GetColumns().size());
  for (int k = 0; k < 4; ++k)
    if (stored[k] == -1 || (stored[k] >= 0 && stored[k] < columns)) m_axisIndex[k] = stored[k];
}

void Visualization::Rebuild() {
  ClearInteraction();
  m_points.clear();
  m_showColorLegend = true;
  const auto& columns = m_dataSet.GetColumns();
  auto column = [&](int slot) -> Column* {
    const int index = m_axisIndex[slot];
    return index >= 0 && size_t(index) < columns.size() ? columns[size_t(index)].get() : nullptr;
  };
  Column* first = nullptr;
  for (int slot = 0; slot < 4 && !first; ++slot) first = column(slot);
  if (!first) return;
  for (const std::string& key : first->GetKeys()) {
    VisualizationPoint point;
    point.m_key = key;
    point.m_isValid = true;
    point.m_color = glm::ivec4(255);
    // Each axis places the row by its column's range; an unmapped axis or a missing value
    // leaves 0.
    for (int slot = 0; slot < 3; ++slot) {
      Column* axis = column(slot);
      if (!axis) continue;
      try {
        const float range = axis->GetMax() - axis->GetMin();
        const float v = float(axis->GetValue(key));
        point.m_position[slot] =
            range > 0.0f ? glm::clamp((v - axis->GetMin()) / range, 0.0f, 1.0f) : 0.0f;
      } catch (const std::exception&) {
      }
    }
    m_points.push_back(std::move(point));
  }
  if (Column* colour = column(3); colour && m_customizeColors)
    m_showColorLegend = !m_customizeColors(colour->GetName(), m_points);
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  objects.reserve(m_points.size());
  for (VisualizationPoint& point : m_points) {
    point.m_object = std::make_shared<InteractivePointObject>();
    point.m_object->SetPosition(point.m_position);
    point.m_object->m_hapticOnHover = m_points.size() < 30;
    // A point in reach wins over the cube around it.
    point.m_object->m_priority = 1;
    objects.push_back(point.m_object);
  }
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
    scene->AddRange(std::move(objects), kPointGroup);
}

}  // namespace MVD
