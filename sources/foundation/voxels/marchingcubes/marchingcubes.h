// Surface meshes from masks by marching cubes over octree blocks.
//
// All coordinates are integer voxels of one octree level (the level grid, Dx x Dy x Dz). A
// block pass marches the cells of a culled block raster (one voxel larger than the block on
// every axis, see meshblockpreparation.h) and stores one `MeshPiece` per mask id in the
// `MeshPieceStore`; when the last block is stored the pieces are welded into a
// `MarchingCubesMesh`. Voxels are inside or outside, nothing is interpolated: every vertex
// sits at the midpoint of a cell edge, voxel centres at +0.5. An edge of the level grid is
// named by a 64-bit key, 3 * (Dx * (Dy * z + y) + x) + axis of its lower endpoint, so blocks
// that meet the same edge make the same vertex and welding needs no geometric search.
//
// Ownership: pieces belong to the store; meshes are shared (`std::shared_ptr`).
// Thread safety: block passes of different blocks may run at once (each works on scratch of
// its own thread and takes the store's lock only to append); welding must not overlap a
// store into the slot it reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"

// The welded mesh.
struct MarchingCubesMesh {
  struct Vertex {
    glm::vec3 position{0.0f};
    // x, y, z of the unit normal times 127 (rounded down); the fourth byte is 0.
    std::array<int8_t, 4> normal{0, 0, 0, 0};
  };

  uint64_t vertexCount = 0;
  std::vector<Vertex> vertices;
  uint64_t triangleCount = 0;
  // Three vertex numbers per triangle.
  std::vector<uint64_t> indices;
  // The connected components that survived (more than 99 vertices and 99 triangles).
  uint64_t componentCount = 0;
  std::vector<uint64_t> componentRoots;
  // Per triangle, the root vertex of its component (only when components were asked for).
  std::vector<uint64_t> triangleComponents;
  // Grown by `TransformMesh` and the split; starts empty (min above max).
  glm::vec3 bbMin{1e12f};
  glm::vec3 bbMax{-1e24f};
  std::vector<uint64_t> componentVertexCounts;
  std::vector<uint64_t> componentTriangleCounts;
};

// One block's share of a mask id's surface: the edge keys of its vertices in ascending
// order, and its triangles as positions in that list (three per triangle, in the order of
// the triangle table). Every key a triangle names is in the list.
struct MeshPiece {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> triangles;
};

// The collector the block passes fill: one slot per mask id k (slot k - 1).
// Thread safety: every member takes the store's lock.
class MeshPieceStore {
 public:
  MeshPieceStore() = default;
  MeshPieceStore(const MeshPieceStore&) = delete;
  MeshPieceStore& operator=(const MeshPieceStore&) = delete;

  // Drops every piece and makes `slots` empty slots.
  void Reset(size_t slots);
  size_t GetSlotCount() const;
  // Appends the piece to slot maskId - 1; false (nothing stored) for an id without slot.
  bool Store(int maskId, MeshPiece piece);
  // The pieces stored for the id, in the order blocks finished; 0 for an id without slot.
  size_t GetPieceCount(int maskId) const;
  // True when some slot holds a piece.
  bool HasPieces() const;
  // Hands the slot's pieces over and leaves it empty.
  std::vector<MeshPiece> TakePieces(int maskId);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::vector<MeshPiece>> m_slots;
};

// Edge keys of this level grid fit in 64 bits (3 * Dx * Dy * Dz does not overflow, every
// axis at least 1).
bool EdgeKeysFit(const glm::ivec3& gridSize);
// The edge key and its midpoint position.
uint64_t EdgeKey(const glm::ivec3& lowerEndpoint, int axis, const glm::ivec3& gridSize);
glm::vec3 EdgeKeyPosition(uint64_t key, const glm::ivec3& gridSize);

// The per-thread state of one block pass: the vertices made so far and, for the two z planes
// the current cells touch, which edge already has its vertex.
class BlockMarcher {
 public:
  // Starts a piece for the cells [cellMin, cellMax) of a block whose first cell is at
  // `blockOrigin` in a level grid of `gridSize`.
  void Begin(const glm::ivec3& cellMin, const glm::ivec3& cellMax, const glm::ivec3& blockOrigin,
             const glm::ivec3& gridSize);
  // Moves on to the cells of raster plane z (called with ascending z).
  void NextPlane(int z);
  // Adds the vertices and triangles of the cell at raster coordinate `cell`.
  // REQUIRES: cell.z is the current plane.
  void PolygoniseCell(int cubeIndex, const glm::ivec3& cell);
  bool Empty() const { return m_triangles.empty(); }
  // The piece with its keys sorted; the marcher is ready for `Begin` again.
  MeshPiece Finish();

 private:
  uint32_t VertexOf(int edge, const glm::ivec3& cell);

  glm::ivec3 m_cellMin{0}, m_width{0}, m_origin{0}, m_grid{1};
  int m_plane = 0;
  // Vertex numbers of the x and y edges of planes z and z + 1 and the z edges of plane z,
  // -1 where none was made; (width.x + 1) * (width.y + 1) entries each.
  std::vector<int32_t> m_lowX, m_lowY, m_highX, m_highY, m_upZ;
  std::vector<uint64_t> m_keys;
  std::vector<uint32_t> m_triangles;
  std::vector<std::pair<uint64_t, uint32_t>> m_order;
  std::vector<uint32_t> m_rank;
};

// The byte form: a corner is inside when its byte at `channelByteOffset` within the voxel is
// not zero. Marches the cells [cellMin, cellMax) and stores one piece for mask id 1 when a
// triangle was made. A grid whose keys do not fit is refused with an error.
// REQUIRES: cellMax < the raster size on every axis (a cell reads voxels up to cellMax).
void MarchByteBlock(const Raster& raster, const glm::ivec3& cellMin, const glm::ivec3& cellMax,
                    const glm::ivec3& blockOrigin, const glm::ivec3& gridSize,
                    MeshPieceStore& store, int channelByteOffset);

// The label form over a 16-bit raster: for each id in list order the cells are marched with
// "inside" meaning value == id, or, in bit mode, (value & bit (id - 1)) == that bit. Each id
// that made triangles stores its own piece. Id 0 and ids above 65,535 are skipped with a
// warning, in bit mode so are ids above 16.
void MarchLabelBlock(const Raster& raster, const glm::ivec3& cellMin, const glm::ivec3& cellMax,
                     const std::vector<int>& maskIds, const glm::ivec3& blockOrigin,
                     const glm::ivec3& gridSize, MeshPieceStore& store, bool bitMode);

// Appends the piece to slot maskId - 1 and counts it.
void StoreMeshPiece(MeshPieceStore& store, MeshPiece piece, int maskId);

// Welds the slot's pieces into one mesh (vertices numbered in ascending key order); with
// `components` also finds its connected components. The slot is emptied. An empty slot gives
// an empty mesh.
std::shared_ptr<MarchingCubesMesh> MergeMeshPieces(MeshPieceStore& store, bool components,
                                                   int maskId, const glm::ivec3& gridSize);
// The same, simplified to a third of the triangles before the components are found.
std::shared_ptr<MarchingCubesMesh> MergeMeshPiecesSimplified(MeshPieceStore& store,
                                                             bool components, int maskId,
                                                             const glm::ivec3& gridSize);

// The union-find step of welding on a mesh's indices: fills the component fields.
void FindMeshComponents(MarchingCubesMesh& mesh);
// Replaces the mesh's vertices and triangles by a simplified version with `targetCount`
// triangles at most (unused vertices dropped).
void SimplifyMesh(MarchingCubesMesh& mesh, int targetCount);
