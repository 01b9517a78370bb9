// DenseVoxelRenderer: the per-project graphics object beside the octree driver.
//
// So far the two pieces of its state that the driver reads and sets: whether the mask of the
// regions of interest lives in the mask octree (the driver then streams a mask block with
// every block and budgets for it), and the size of the dense mask grid, one padded block.
// Targets, programs and mask editing come with the renderer's own code.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <glm/vec3.hpp>

class DenseVoxelRenderer {
 public:
  bool UsesMaskOctree() const { return m_usesMaskOctree; }
  void SetUsesMaskOctree(bool uses) { m_usesMaskOctree = uses; }
  // Stores `size` with each component rounded up to a multiple of 4.
  void SetVolumeSize(const glm::ivec3& size) { m_volumeSize = (size + 3) & ~3; }
  glm::ivec3 GetVolumeSize() const { return m_volumeSize; }

 private:
  bool m_usesMaskOctree = false;
  glm::ivec3 m_volumeSize{0};
};
