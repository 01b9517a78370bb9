// Mesh post-processing of welded marching-cubes meshes: Laplacian smoothing, area-weighted
// vertex normals, an affine transform into physical units and the split into one mesh per
// surviving connected component.
// Thread safety: none; each call owns the mesh it is given for its duration.
#pragma once

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"

// `iterations` rounds of moving each vertex to the mean of itself and its neighbours (all
// vertices from the previous round's positions). 0 or fewer does nothing.
void SmoothMesh(MarchingCubesMesh& mesh, int iterations);

// Sums each triangle's unnormalised normal (a - c) x (b - c) into its corners, normalises and
// packs x, y, z as signed bytes (times 127, rounded down); the fourth byte is 0.
void ComputeVertexNormals(MarchingCubesMesh& mesh);

// Every position p becomes (M * (p, 1)).xyz and every normal the inverse transpose of M's
// linear part times it, renormalised (zero normals stay zero); with `updateBounds` the
// bounding box grows to hold each transformed vertex.
void TransformMesh(MarchingCubesMesh& mesh, const glm::mat4& matrix, bool updateBounds);

// The scale from level-grid voxels of depth `level` into physical units: 2^(height - level)
// times the voxel size, z unscaled by the level in trees of fan-out 4.
glm::mat4 LevelToPhysical(const glm::vec3& voxelSize, int pyramidHeight, int level, int treeK);

// One new mesh per surviving component, in the order of the component roots, each with its
// own vertices (numbered in first-use order), normals and bounding box. Triangles of dropped
// components are in none.
std::vector<std::shared_ptr<MarchingCubesMesh>> SplitMeshComponents(const MarchingCubesMesh& mesh);
