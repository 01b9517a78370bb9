/*
 * Turns a closed mesh into a filled region of the 16-bit mask and makes the mesh's box the region
 * of interest. MeshToMask claims the single task slot and hands the voxel fill to the pool; the
 * task then supplies a completion that updates the ROI, the octree and the renderer and frees the
 * slot. The running count behind that slot is read and changed under one mutex.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "taskmanager/taskmanager.h"

namespace {

// `corner` in the unit box that `box` spans.
glm::vec3 RoiNormalizedIn(const Box& box, const glm::vec3& corner) {
  // Works per axis, so the box needs a non-zero extent on all three. On an axis from 10 to 30, a
  // corner at 15 gives 5 / 20 = 0.25.
  return (corner - box.min) / (box.max - box.min);
}

}  // namespace

ROIManager::ROIManager() = default;

ROIManager::ROIManager(Core* core, bool attached) : m_core(core), m_attached(attached) {}

bool ROIManager::GetHasRunningTasks() const {
  std::lock_guard<std::mutex> lock(m_taskMutex);
  return m_runningTasks != 0;
}

ROIManager::aabbf ROIManager::GetNormalizedRoiForMarchingCubes() const {
  if (!m_showRoi) return Box{glm::vec3(0.0f), glm::vec3(1.0f)};
  const Box project = ProjectBox();
  // The two stored corners may be in either order on an axis, so they are sorted per component
  // before scaling.
  return Box{RoiNormalizedIn(project, glm::min(m_min, m_max)),
             RoiNormalizedIn(project, glm::max(m_min, m_max))};
}

void ROIManager::FillMaskFromMesh(Raster& mask, const glm::mat4& voxelToMesh,
                                  const QF::CollisionMesh& mesh) const {
  const glm::ivec3 size = mask.GetSize();
  const glm::vec3 stepX(voxelToMesh[0]), stepY(voxelToMesh[1]), stepZ(voxelToMesh[2]);
  const glm::vec3 origin(voxelToMesh[3]);
  const uint16_t id = m_maskID;
  const float step = glm::length(stepX);
  // A voxel is inside the closed surface when its ray along x crosses it an odd number of
  // times. The rays of a row lie on one line: one cast from the row's first voxel gives
  // every crossing, and each voxel counts those at or beyond its own start.
  std::vector<float> crossings;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      if (m_isClosing.load(std::memory_order_relaxed)) return;
      uint16_t* row = reinterpret_cast<uint16_t*>(mask.GetScanLinePtr(y, z));
      const glm::vec3 start = origin + float(y) * stepY + float(z) * stepZ;
      mesh.RayCrossings(start, stepX, crossings);
      if (crossings.empty()) continue;
      size_t ahead = 0;  // the first crossing at or beyond voxel x
      for (int x = 0; x < size.x; ++x) {
        // `ahead` only moves forward, so the crossings must be ascending distances in mesh units.
        // With a step of 1 and crossings at 2.5 and 6.5, voxels 0 to 2 have two ahead, 3 to 6 have
        // one and are set, and from 7 on there are none.
        const float at = float(x) * step;
        while (ahead < crossings.size() && crossings[ahead] < at) ++ahead;
        if ((crossings.size() - ahead) % 2 == 1) row[x] = id;
      }
    }
}

void ROIManager::MeshToMask(const aabbf& meshBox, const aabbf& projectBox,
                            const glm::mat4& voxelToMesh, dvrPtr renderer,
                            const QF::CollisionMesh* mesh) {
  if (!renderer || !mesh) return;
  {
    // Testing and claiming the slot under one lock keeps two callers from both starting a fill;
    // the later one returns with nothing changed.
    std::lock_guard<std::mutex> lock(m_taskMutex);
    if (m_runningTasks != 0) return;
    ++m_runningTasks;
  }
  renderer->ResetMaskBuffer(false);
  std::shared_ptr<Raster> mask = renderer->GetMaskRaster();
  // The task shares ownership of the raster, but `mesh` and `this` are plain pointers that must
  // outlive it.
  Pool()->AddTask(new TaskManager::Task(
      [this, renderer, mask, meshBox, projectBox, mesh, voxelToMesh](
          std::function<void()>& completion) {
        FillMaskFromMesh(*mask, voxelToMesh, *mesh);
        completion = [this, renderer, meshBox, projectBox] {
          SetRoiBB(meshBox.min, meshBox.max, true);
          m_needRunCountShader = true;
          if (VoxelProject* project = OwnProject()) project->GetOctree()->SetRoi(meshBox.min,
                                                                                 meshBox.max);
          renderer->SetROIBox(RoiNormalizedIn(projectBox, meshBox.min),
                              RoiNormalizedIn(projectBox, meshBox.max), false);
          renderer->ResetMaskBuffer(true);
          SaveRoiMeta(false);
          m_areMenusDirty = {true, true};
          {
            // Released after the ROI, octree and renderer updates, so GetHasRunningTasks stays
            // true until those are in place.
            std::lock_guard<std::mutex> lock(m_taskMutex);
            --m_runningTasks;
          }
          m_locked = true;
        };
      }));
}

void ROIManager::RunFinishedTasks() {
  if (m_taskManager) m_taskManager->Update();
}
