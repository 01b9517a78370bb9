// VoxelProject: a volume project in the scene, over a project file and its octree.
//
// So far its place in the project hierarchy, the selection flags between the main and the
// attached project (current: the project the user works on; bound: it moves with the main
// project), its mesh set, its project file handle, its render schemes and the surface-mesh
// build from its masks; the opening of the file, the octree driver and the renderer come with
// the projects' own code.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/meshset/meshset.h"
#include "projectfileio/projectimplinterface.h"
#include "projects/baseproject.h"

class RenderSchemes;

class VoxelProject : public BaseProject {
 public:
  VoxelProject();
  ~VoxelProject() override;

  VoxelProject* ToVoxelProject() override { return this; }

  bool GetIsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool current) { m_isCurrent = current; }
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  std::shared_ptr<MeshSet> GetMeshSetPtr() const { return m_meshSet; }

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
  bool m_isCurrent = false;
  bool m_isBound = false;
};
