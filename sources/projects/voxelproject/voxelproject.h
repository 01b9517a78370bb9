// VoxelProject: a volume project in the scene, over a project file and its octree.
//
// So far its place in the project hierarchy, the selection flags between the main and the
// attached project (current: the project the user works on; bound: it moves with the main
// project) and its mesh set; the project file, the octree driver, the render schemes and the
// renderer come with the projects' own code.
// Thread safety: none; the frame thread.
#pragma once

#include <memory>

#include "foundation/meshset/meshset.h"
#include "projects/baseproject.h"

class VoxelProject : public BaseProject {
 public:
  VoxelProject() : m_meshSet(std::make_shared<MeshSet>()) {}

  VoxelProject* ToVoxelProject() override { return this; }

  bool GetIsCurrent() const { return m_isCurrent; }
  void SetIsCurrent(bool current) { m_isCurrent = current; }
  bool GetIsBound() const { return m_isBound; }
  void SetIsBound(bool bound) { m_isBound = bound; }

  std::shared_ptr<MeshSet> GetMeshSetPtr() const { return m_meshSet; }

 private:
  std::shared_ptr<MeshSet> m_meshSet;
  bool m_isCurrent = false;
  bool m_isBound = false;
};
