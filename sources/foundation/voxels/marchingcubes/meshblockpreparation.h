// Preparing octree blocks for marching cubes: which blocks of the mesh depth to march, the
// cell range of each (the part of the region of interest inside it), the one-voxel layers
// taken from the +x, +y, +z neighbours, and the GPU mask-cull pass that decides per voxel
// what is inside.
//
// Boxes are in normalised volume coordinates ([0,1]^3 is the whole padded volume). Nodes of
// one level are numbered as in the project's block tree: node n's children are K*n+1 ...
// K*n+K, child bit 0 upper half in x, bit 1 in y, bit 2 in z.
// Thread safety: the planning helpers are pure; `RunMaskCullPass` runs on the thread that
// owns the GL context.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/raster.h"

class VolumeTexture;
namespace QF {
class Shader;
}

// Child `child` of the box: bit 0 the upper half in x, bit 1 in y, bit 2 in z.
Box OctantBox(const Box& box, int child);
// True when the boxes overlap on every axis (touching is not overlapping).
bool BoxesOverlap(const Box& a, const Box& b);

// The region's extent inside a block, in units of the block (0..1 per axis), and per axis
// whether the region's lower or upper face cuts through the block (only with `watertight`).
struct WatertightRange {
  glm::vec3 lo{0.0f};
  glm::vec3 hi{1.0f};
  glm::bvec3 minFlag{false};
  glm::bvec3 maxFlag{false};
};
WatertightRange ComputeWatertightRange(const Box& region, const Box& block, float blockSize,
                                       bool watertight);

// The neighbour of `node` in direction 0..6 (+x, +y, +z, +x+y, +x+z, +y+z, +x+y+z) on the
// same level of a tree of fan-out `treeK` (8, or 4 for flat trees, which have no z
// neighbours); -1 outside the tree. Node 0 has none.
int NeighbourNodeIndex(int node, int direction, int treeK = 8);

// The layer a neighbour contributes to the enlarged raster: its first voxels of `size`, placed
// at `position`.
struct NeighbourLayer {
  glm::ivec3 size{0};
  glm::ivec3 position{0};
};
NeighbourLayer NeighbourSlab(const glm::ivec3& blockSize, int direction);

// One block of the mesh depth to march.
struct MeshBlockPlan {
  int node = 0;           // tree node number
  int localIndex = 0;     // node - first node of the level
  Box box;                // normalised
  glm::ivec3 cellMin{0};  // cells of the block to march, [cellMin, cellMax)
  glm::ivec3 cellMax{0};
  glm::ivec3 rangeMin{-1};  // watertight bounds for the cull pass, -1 where none
  glm::ivec3 rangeMax{-1};
  bool neighbour[7] = {};  // directions whose layer is needed
};
// The blocks of depth `level` that overlap the region, in node order. `blockSize` in voxels.
// An empty or inverted region plans nothing.
std::vector<MeshBlockPlan> PlanMeshBlocks(const Box& region, int level, int treeK,
                                          const glm::ivec3& blockSize, bool watertight);

// The CPU statement of the cull rule the shader applies, for one voxel of the enlarged raster
// (tests hold the GPU pass to it). `value` is the channel value divided by its type's
// maximum, `label` the mask label under the voxel. With `intensityLabels` the label form
// labels a voxel by its own value in 16 bits (value × 65535, rounded) instead.
struct CullRule {
  glm::mat4 roiInverse{1.0f};
  glm::vec3 bbMin{0.0f}, bbMax{1.0f};
  glm::ivec3 rasterSize{1};
  glm::ivec3 rangeMin{-1}, rangeMax{-1};
  glm::vec2 threshold{0.0f, 1.0f};
  bool positiveMask = false;
  bool maskType = false;
  bool splitById = false;
  bool cullOnly = false;
  bool intensityLabels = false;
};
// The normalised volume position of voxel `voxel` of the enlarged raster.
glm::vec3 CullVoxelPosition(const CullRule& rule, const glm::ivec3& voxel);
// Byte form: inside (255) or outside (0). Label form: the label that survives, or 0.
int CullVoxel(const CullRule& rule, const glm::ivec3& voxel, float value, int label);

// The GPU pass over one block raster (byte form, or label form when split by id). The raster
// is overwritten with the result. `mask` is the mask block's labels over the same voxels as
// the raster (null for none); uniforms the program lacks are skipped. False (raster
// unchanged) when the context lacks compute shaders or texture read-back.
struct MaskCullPass {
  const QF::Shader* program = nullptr;  // the cull program
  VolumeTexture* mask = nullptr;
  glm::ivec3 rangeMin{-1}, rangeMax{-1};
  Box region;  // normalised
  Box block;   // normalised, the block's own box
  int channel = 0;
  int bytesPerChannel = 1;
  bool splitById = false;
  bool cullOnly = false;
  bool intensityLabels = false;  // label form: the voxel's own value, not its mask label
  bool maskType = false;
  bool positiveMask = false;
};
bool RunMaskCullPass(Raster& raster, const MaskCullPass& pass);
// True when the current context runs the pass (OpenGL 4.3 compute, 4.5 read-back).
bool MaskCullPassSupported();
