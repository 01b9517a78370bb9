#include "projects/baseproject.h"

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
      m_meshManager(std::make_unique<MeshManager>()),
      m_rayCaster(std::make_shared<RayCaster>()) {}

BaseProject::~BaseProject() = default;
