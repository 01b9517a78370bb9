#include "projects/baseproject.h"

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raycaster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"

namespace {
// Project renderers hold the project's clip planes.
constexpr int kProjectClipPlanes = 10;
}  // namespace

BaseProject::BaseProject()
    : m_grFront(std::make_shared<GeometryRenderer>(kProjectClipPlanes)),
      m_roiManager(std::make_unique<ROIManager>()),
      m_countingPointManager(std::make_unique<CountingPointManager>()),
      m_meshManager(std::make_unique<MeshManager>()),
      m_rayCaster(std::make_shared<RayCaster>()) {}

BaseProject::~BaseProject() = default;

void BaseProject::ResetPositionInRoom() {
  if (!m_transformation) return;
  m_transformation->Reset();
  // The second data set stands beside the first.
  if (m_isAttached)
    m_transformation->SetWorldPosition(m_transformation->GetWorldPosition() +
                                       glm::vec3(1.42f, 0.0f, 0.0f));
  m_transformation->SetParentMatrix(glm::mat4(1.0f));
  m_isTransformationDirty = true;
}
