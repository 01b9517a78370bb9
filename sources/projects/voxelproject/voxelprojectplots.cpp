// The volume project's multivariate plots: one per data source, made with the project, the one
// the shared state names updated each frame, all of them cleared when the project goes.
#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

void VoxelProject::CreateMultivariateMap() {
  for (MVD::DataSource source :
       {MVD::None, MVD::SavedData, MVD::MaskStatistics, MVD::AnnotatedMasks})
    m_multivariateDataMap[source] = std::make_shared<MVD::Visualization>(m_core, MVD::DataSet());
}

MVD::DataSource VoxelProject::GetCurrentMultivariateDataSource() const {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world) return MVD::None;
  return MVD::DataSource(world->GetField<uint8_t>(StateSync::RecordOffset::MVDSource));
}

void VoxelProject::UpdateMultivariateSource() {
  const MVD::DataSource source = GetCurrentMultivariateDataSource();
  if (source == MVD::None) return;
  std::shared_ptr<MVD::Visualization>& plot = m_multivariateDataMap[source];
  if (!plot) plot = std::make_shared<MVD::Visualization>(m_core, MVD::DataSet());
  plot->Update();
}

void VoxelProject::ResetMultivariateMap() {
  ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
  for (auto& [source, plot] : m_multivariateDataMap) {
    if (!plot) continue;
    plot->ClearData();
    if (scene) scene->Remove(plot->GetCuboid(), "Default");
  }
}
