// VoxelProject: a volume project in the scene, over a project file and its octree.
//
// So far its place in the project hierarchy, the selection flags between the main and the
// attached project (current: the project the user works on; bound: it moves with the main
// project), its mesh set, its project file handle, the surface-mesh build from its masks, and
// the volume's graphics: the octree driver (a member), the render-scheme set, the dense voxel
// renderer and the data slice renderer. `Init` makes the placement (a
// UserCoordinateFrameTransformation) and the GL side (a new render-scheme set from the
// registries, the renderer's targets with foveation off on the monitor, the slice program).
// Opening a project file, playback and the analyses come with the projects' own code; until
// then `CreateHistogram` and `CalculateColoc` do nothing.
// Ownership: the project owns its driver, scheme set and slice renderer and shares its
// renderer (`GetDVR` hands out a weak reference). The driver is destroyed before what it
// points to.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/projectimplinterface.h"
#include "projects/baseproject.h"

class DataSliceRenderer;
class DenseVoxelRenderer;
class RenderSchemes;

class VoxelProject : public BaseProject {
 public:
  VoxelProject();
  ~VoxelProject() override;

  VoxelProject* ToVoxelProject() override { return this; }

  // The GL side of the volume. REQUIRES: a current GL context.
  virtual void Init();

  bool GetIsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool current) { m_isCurrent = current; }
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  std::shared_ptr<MeshSet> GetMeshSetPtr() const { return m_meshSet; }
  OctreeDriver* GetOctree() { return &m_octree; }
  std::weak_ptr<DenseVoxelRenderer> GetDVR() const { return m_dvr; }
  std::shared_ptr<DataSliceRenderer> GetDataSliceRenderer() const { return m_dataSliceRenderer; }
  // Drops the slice planes collected this frame.
  void ResetDataSliceRenderer();

  // The volume analyses (histogram, colocalisation): nothing yet; the channel count.
  void CreateHistogram() {}
  int CalculateColoc() { return 0; }

  // The open project file (a handle sharing it); empty until one is set.
  ProjectIO::Project GetProjectFile() const { return m_projectFile; }
  boost::filesystem::path GetPathToProjectFile();
  // Until projects open their own files, the caller hands the open file over.
  void SetProjectFile(ProjectIO::Project projectFile) { m_projectFile = std::move(projectFile); }
  // The project's renders, built from the loaded schemes when first asked for.
  RenderSchemes* GetRenderSchemes();

  // Builds surface meshes of the painted masks inside the ROI manager's region with the mesh
  // manager's settings; the meshes reach the mesh manager's sink. The mask-cull program gets
  // the current render's native threshold of the mesh manager's channel. Nothing happens
  // unless the project is current and has its file; while an earlier build runs it logs
  // "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]".
  // REQUIRES: the frame thread, with the GL context current.
  void CreateMesh();

  // The mask ids painted in the project's mask file, ascending (1 to 65535). Read from the
  // mask file itself until the octree driver counts them.
  std::vector<uint16_t> GetMaskedTags();

 private:
  std::shared_ptr<MeshSet> m_meshSet;
  ProjectIO::Project m_projectFile;
  std::unique_ptr<RenderSchemes> m_renderSchemes;
  std::shared_ptr<DenseVoxelRenderer> m_dvr;
  std::shared_ptr<DataSliceRenderer> m_dataSliceRenderer;
  // After what it points to: destroyed first.
  OctreeDriver m_octree;
  bool m_isCurrent = false;
  bool m_isBound = false;
};
