// SLIC: the supervoxel segmentation of a volume by simple linear iterative clustering.
//
// The image (any raster type; every channel counts), the foreground (an R8 raster of the
// image's size, non-zero where a voxel takes part), the voxel size, the compactness and the
// number of segments wanted give an R16 label raster of the image's size: 0 outside the
// foreground, 1 to N inside it, each label one 6-connected piece of the foreground.
//
// Intensities are scaled to 0..1 over the foreground; a voxel joins the cluster nearest in
// (intensity, position) with distance² = |Δposition / step|² + |Δintensity / compactness|²,
// positions in voxel-size units. Seeds spread evenly over the foreground (one per cube of a
// segment's share of it) and settle by position first; step is their spacing (the largest,
// over the axes, of the mean offset to the nearest seed). Each cluster reaches two cube edges
// from its centre. Pieces smaller than half a segment's share join a neighbouring label.
//
// A mismatched or empty input gives an empty raster (callers keep what they had).
// Thread safety: a pure function; any thread. The ROI menu runs it on the shared pool.
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

Raster SLIC(const Raster& image, const Raster& foreground, const glm::vec3& voxelSize,
            float compactness, int segments);
