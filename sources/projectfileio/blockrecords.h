// Block and MaskBlock: one block of a volume or of a mask as callers outside the octree hold
// it, its voxels and its position in voxels. Plain values; the raster shares its buffer with
// the raster it was copied from.
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

struct Block {
  Raster raster;
  glm::ivec3 offset{0};
};

struct MaskBlock {
  Raster raster;
  glm::ivec3 offset{0};
};
