// IProjectView and IVolumeView: what the data floor asks of a project.
//
// The renderers, readers, measures, meshes and skeletons sit below the projects (dependencies
// point downward), yet draw in a project's frame and read its file and annotation stores.
// They reach a project through these two interfaces: `BaseProject` implements IProjectView
// (its name, its placement in the room, and the stores the lower units fill or read) and
// `VoxelProject` implements IVolumeView (its open file, octree driver, render schemes and
// size). A unit handed a project pointer turns it into its view with `ProjectViewOf` or
// `VolumeViewOf`; both answer null for a null project, and every getter may answer null.
// Thread safety: as the project's own getters (the frame thread, unless a unit says otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace ProjectIO {
class Project;
}
class BaseProject;
class VoxelProject;
class ITransformation;
class ROIManager;
class CountingPointManager;
class MeshManager;
class MeshSet;
class OctreeDriver;
class RenderSchemes;
class GeometryRenderer;
class RayCaster;
class DataSliceRenderer;

class IProjectView {
 public:
  virtual ~IProjectView() = default;
  virtual const std::string& GetProjectName() const = 0;
  // Null until the project is initialised.
  virtual ITransformation* GetTransformation() = 0;
  virtual ROIManager* GetROIManager() = 0;
  virtual CountingPointManager* GetCountingPointManager() = 0;
  virtual MeshManager* GetMeshManager() = 0;
  // The project as a volume project; null for a mesh or sparse project.
  virtual VoxelProject* ToVoxelProject() = 0;
  // The octree driver's draws: the front geometry (its debug boxes) and the ray caster.
  virtual GeometryRenderer* GetGrFront() = 0;
  // What is read over the volume (counted points, labels): drawn after it, emptied each frame.
  virtual GeometryRenderer* GetGrMarkers() = 0;
  virtual RayCaster* GetRayCaster() = 0;
};

class IVolumeView {
 public:
  virtual ~IVolumeView() = default;
  // The open project file (a handle sharing it); empty until one is set.
  virtual ProjectIO::Project GetProjectFile() const = 0;
  virtual OctreeDriver* GetOctree() = 0;
  virtual RenderSchemes* GetRenderSchemes() = 0;
  // Voxels times the voxel size; zero without a file.
  virtual glm::vec3 GetStackSize() = 0;
  // Null for a project without meshes.
  virtual std::shared_ptr<MeshSet> GetMeshSetPtr() const = 0;
  // Requests for the histogram and colocalisation passes, answered in the driver's next draws.
  virtual void CreateHistogram() = 0;
  virtual void CalculateColoc() = 0;

  // The ray caster's request: an intensity-versus-distance pass through its box.
  virtual void CastRays() = 0;

  // The octree driver's patches and analysis passes: the slice planes the patches are drawn
  // with, and what the intensity list and a mask's statistics are handed to.
  virtual std::shared_ptr<DataSliceRenderer> GetDataSliceRenderer() const = 0;
  virtual void CreateMeshByIntensity() = 0;
  virtual void UpdateMaskMVD(uint16_t id, std::vector<glm::vec4>& histogram) = 0;
};

IProjectView* ProjectViewOf(BaseProject* project);
IProjectView* ProjectViewOf(VoxelProject* project);
IVolumeView* VolumeViewOf(VoxelProject* project);
