// MeshSet: the surface meshes of a project, placed by one transform.
//
// So far it keeps the transform and its dirty flag (set by local changes, cleared once the
// change was shared); the meshes, their import and drawing come with the surface meshes.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class MeshSet {
 public:
  MeshSet() = default;
  MeshSet(const MeshSet&) = delete;
  MeshSet& operator=(const MeshSet&) = delete;

  const glm::mat4& GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  bool GetIsTransformationDirty() const { return m_dirty; }
  void SetIsTransformationDirty(bool dirty) { m_dirty = dirty; }

 private:
  glm::mat4 m_transform{1.0f};
  bool m_dirty = false;
};
