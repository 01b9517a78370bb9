// Geometry of the mesh corrector: cutting a surface mesh in two along a plane and joining two
// surface meshes into one. Both read the sources' in-memory arrays and fill fresh target
// meshes that nobody else sees yet.
//
// Split: every source vertex goes to the positive side (s > 0, s = (p - point) . normal) or
// else to the negative side (s = 0 and NaN included); triangles on one side are copied,
// straddling ones are cut with one new vertex per cut edge and side, shared by the triangles
// on that edge. A new vertex copies the attribute word of the corner its t is measured from;
// colour bytes (word 4 of a mesh with colours) blend byte by byte, other words as floats.
// A side keeps 16-bit indices while its final vertex count allows.
//
// Merge: the second source's vertices follow the first's, its indices offset by the first's
// vertex count; four words per vertex (position and attribute word) from each source's own
// CPU stride; 16-bit indices only when both sources have them and the sum allows.
//
// Thread safety: a worker may run either while the sources' arrays stay unchanged and the
// targets are its own; no locks are taken.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

class SurfaceMesh;
class TaskManager;

// A plane in the mesh's own space; the normal need not have unit length.
struct SplitPlane {
  glm::vec3 point{0.0f};
  glm::vec3 normal{0.0f, 0.0f, 1.0f};
};

// One side's growing result of a split.
template <typename Index>
struct SplitSide {
  std::vector<float> vertices;
  std::vector<Index> indices;
  // (smaller source index << 32 | larger source index) -> this side's vertex on that edge.
  std::unordered_map<uint64_t, uint32_t> edgeVertices;
  glm::vec3 min{1e12f};
  glm::vec3 max{-1e24f};
  // Source vertices given to this side.
  uint32_t sourceVertexCount = 0;
};

// Both sides plus the classification of the source vertices.
template <typename Index>
struct SplitWork {
  SplitSide<Index> positive;
  SplitSide<Index> negative;
  // Per source vertex: 1 on the positive side, 0 on the negative side.
  std::vector<uint8_t> isPositive;
  // Per source vertex: its index on its own side.
  std::vector<uint32_t> sideIndex;
  // Word 4 is a packed colour (red, green, blue, material) rather than a float.
  bool colorWord = false;
};

// Rotates `triangle` cyclically (keeping the winding) until the corner alone on its side is
// last; true when that corner is on the positive side. Needs a triangle whose corners are
// not all on one side.
bool RotateLoneVertexLast(const bool positive[3], uint32_t triangle[3]);

// Cuts one straddling triangle (its lone corner last, as RotateLoneVertexLast leaves it):
// two triangles on the side of the first two corners, one on the lone corner's side.
template <typename Index>
void SplitTriangleByPlane(bool lonePositive, const uint32_t triangle[3], const SplitPlane& plane,
                          const float* vertices, int floatsPerVertex, SplitWork<Index>& work);
extern template void SplitTriangleByPlane<uint16_t>(bool, const uint32_t[3], const SplitPlane&,
                                                    const float*, int, SplitWork<uint16_t>&);
extern template void SplitTriangleByPlane<uint32_t>(bool, const uint32_t[3], const SplitPlane&,
                                                    const float*, int, SplitWork<uint32_t>&);

// REQUIRES: the source's CPU arrays are present; the targets are fresh meshes.
void SplitMeshByPlane(const SplitPlane& plane, const SurfaceMesh& source, SurfaceMesh& positive,
                      SurfaceMesh& negative);

// REQUIRES: both sources' CPU arrays are present; `target` is a fresh mesh. The target keeps
// four words per vertex. Its collision mesh, which costs far more than the join, is built on
// a worker of `pool` and swapped in by the pool's Update (SurfaceMesh::BuildCollisionMeshOn):
// the merged mesh can be drawn and saved at once and picks nothing until then.
void MergeMeshes(const std::shared_ptr<SurfaceMesh>& target, const SurfaceMesh& first,
                 const SurfaceMesh& second, TaskManager& pool);
// MergeMeshes without the collision mesh: the joined arrays and box only.
void MergeMeshArrays(SurfaceMesh& target, const SurfaceMesh& first, const SurfaceMesh& second);
