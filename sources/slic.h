// SLIC: the superpixel segmentation of a volume: the image, the foreground (1 where a voxel
// takes part), the voxel size, the compactness and the number of segments wanted give a
// label raster of the image's size.
// In this system the segmentation is not built: the function returns an empty raster, and
// callers keep what they had.
// Thread safety: a pure function; any thread.
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

Raster SLIC(const Raster& image, const Raster& foreground, const glm::vec3& voxelSize, float compactness,
            int segments);
