/*
 * Turns voxel blocks into closed-form triangle pieces and welds them into one mesh per mask id. A
 * march entry point checks the grid and clips the cells, reduces the raster to one mark per voxel,
 * and walks the cells plane by plane with the calling thread's marcher. The marcher's sequence is
 * `Begin`, then `NextPlane` before the cells of each plane, then `Finish`, which sorts the keys.
 * Those sorted keys are what welding relies on: it merges the pieces like sorted lists, so equal
 * keys from neighbouring blocks meet and become one vertex. Simplification and the component
 * search work on the welded mesh, in that order.
 */
#include "foundation/voxels/marchingcubes/marchingcubes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>
#include <utility>

#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"
#include "printfunc.h"

namespace {

// Mask ids the store can hold: slot k - 1 for id k.
constexpr int kMaxMaskId = 65535;
// Bit mode keeps one label per bit of a 16-bit voxel.
constexpr int kMaxBitModeId = 16;

// Marks every voxel of the raster inside or outside (1 or 0), x fastest, in `inside`. The
// marks are kept in a buffer of the calling thread: a block pass allocates nothing per
// block once its thread has marched a block of that size.
template <typename Test>
const uint8_t* MarkInside(const Raster& raster, Test inside) {
  // The returned pointer stays valid only until this thread's next call with the same test type,
  // which may resize the buffer or overwrite the marks. A caller therefore marches one set of
  // marks to the end before it asks for the next.
  thread_local std::vector<uint8_t> marks;
  const glm::ivec3 s = raster.GetSize();
  marks.resize(size_t(s.x) * size_t(s.y) * size_t(s.z));
  uint8_t* out = marks.data();
  for (int z = 0; z < s.z; ++z)
    for (int y = 0; y < s.y; ++y) {
      const uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < s.x; ++x) *out++ = inside(row, x) ? 1 : 0;
    }
  return marks.data();
}

// Marches the cells [cellMin, cellMax) over inside marks of a raster of size `s`.
void MarchMarks(BlockMarcher& marcher, const uint8_t* marks, const glm::ivec3& s,
                const glm::ivec3& cellMin, const glm::ivec3& cellMax) {
  // Strides are `size_t`, so the offset of a plane is not computed in 32-bit `int`.
  const size_t sx = size_t(s.x), sxy = size_t(s.x) * size_t(s.y);
  for (int z = cellMin.z; z < cellMax.z; ++z) {
    marcher.NextPlane(z);
    for (int y = cellMin.y; y < cellMax.y; ++y) {
      const uint8_t* a = marks + size_t(z) * sxy + size_t(y) * sx;  // (x, y, z)
      const uint8_t* b = a + sx;                                    // (x, y+1, z)
      const uint8_t* c = a + sxy;                                   // (x, y, z+1)
      const uint8_t* d = b + sxy;                                   // (x, y+1, z+1)
      for (int x = cellMin.x; x < cellMax.x; ++x) {
        // The bit order follows `kCornerOffset`: bits 0 to 3 go round the lower plane as (0,0),
        // (0,1), (1,1), (1,0) in x and y, and bits 4 to 7 repeat that one plane up. If only voxel
        // (x+1, y, z) is inside, the index is 8. Changing the order here without changing the
        // tables would select the wrong triangles.
        const int index = a[x] | b[x] << 1 | b[x + 1] << 2 | a[x + 1] << 3 | c[x] << 4 |
                          d[x] << 5 | d[x + 1] << 6 | c[x + 1] << 7;
        // With no corner inside (0) or all eight inside (255) the surface does not pass through
        // the cell.
        if (index != 0 && index != 255) marcher.PolygoniseCell(index, glm::ivec3(x, y, z));
      }
    }
  }
}

// One marcher per thread keeps the capacity of its arrays from block to block, and `Begin` resets
// its contents. Two pieces must not be under construction on one thread at once, since both would
// use this object.
BlockMarcher& ThreadMarcher() {
  thread_local BlockMarcher marcher;
  return marcher;
}

// The cell range clipped to what the raster can serve (a cell reads one voxel further).
bool ClipCells(const Raster& raster, glm::ivec3& cellMin, glm::ivec3& cellMax) {
  const glm::ivec3 s = raster.GetSize();
  cellMin = glm::max(cellMin, glm::ivec3(0));
  // The last usable cell is size - 2 because its upper corners read voxel size - 1. A raster 33
  // voxels wide therefore serves cells 0 to 32 exclusive, 32 cells.
  cellMax = glm::min(cellMax, s - 1);
  return raster.Valid() && glm::all(glm::lessThan(cellMin, cellMax));
}

}  // namespace

// ---- store ---------------------------------------------------------------------------------

void MeshPieceStore::Reset(size_t slots) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Clearing first matters: `resize` alone would keep the pieces in the slots that survive.
  m_slots.clear();
  m_slots.resize(slots);
}

size_t MeshPieceStore::GetSlotCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_slots.size();
}

bool MeshPieceStore::Store(int maskId, MeshPiece piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The lower bound is tested before the cast, as a negative id would turn into a huge `size_t`.
  if (maskId < 1 || size_t(maskId) > m_slots.size()) return false;
  m_slots[size_t(maskId) - 1].push_back(std::move(piece));
  return true;
}

size_t MeshPieceStore::GetPieceCount(int maskId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (maskId < 1 || size_t(maskId) > m_slots.size()) return 0;
  return m_slots[size_t(maskId) - 1].size();
}

bool MeshPieceStore::HasPieces() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& slot : m_slots)
    if (!slot.empty()) return true;
  return false;
}

std::vector<MeshPiece> MeshPieceStore::TakePieces(int maskId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (maskId < 1 || size_t(maskId) > m_slots.size()) return {};
  // Only the vector changes hands under the lock, so the long welding work that follows does not
  // hold up other threads that store pieces.
  return std::exchange(m_slots[size_t(maskId) - 1], {});
}

// A piece without a slot costs a warning and that part of the surface, not the whole pass. The
// store must have been `Reset` to at least `maskId` slots beforehand.
void StoreMeshPiece(MeshPieceStore& store, MeshPiece piece, int maskId) {
  if (!store.Store(maskId, std::move(piece)))
    PrintFunc(1, "Mesh piece of mask id %d has no slot; dropped.", maskId);
}

// ---- edge keys ---------------------------------------------------------------------------

bool EdgeKeysFit(const glm::ivec3& g) {
  if (g.x < 1 || g.y < 1 || g.z < 1) return false;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Starts at 3 for the three axes an edge can have. The product is the number of possible keys,
  // so the largest key is one less.
  uint64_t v = 3;
  for (int a = 0; a < 3; ++a) {
    // Dividing the limit tests the product before it is formed; after an unsigned overflow the
    // wrapped value could look small enough.
    if (v > kMax / uint64_t(g[a])) return false;
    v *= uint64_t(g[a]);
  }
  return true;
}

// Works as a mixed-radix number with z most significant, then y, x and axis, so ascending keys run
// through the grid plane by plane. In a 10 x 10 x 10 grid the y edge at (1, 2, 3) gets 3 * (10 *
// (10 * 3 + 2) + 1) + 1 = 964. The grid must pass `EdgeKeysFit`, and every coordinate must lie
// inside it, or two edges could share a key.
uint64_t EdgeKey(const glm::ivec3& p, int axis, const glm::ivec3& g) {
  return 3 * (uint64_t(g.x) * (uint64_t(g.y) * uint64_t(p.z) + uint64_t(p.y)) + uint64_t(p.x)) +
         uint64_t(axis);
}

// Undoes `EdgeKey` with the digits taken off in reverse order, so both must change together and
// get the same grid. For key 964 in a 10 x 10 x 10 grid the axis is 1 and the rest is 321, which
// splits into x 1, y 2 and z 3. The result is (1.5, 3.0, 3.5).
glm::vec3 EdgeKeyPosition(uint64_t key, const glm::ivec3& g) {
  const int axis = int(key % 3);
  uint64_t i = key / 3;
  const uint64_t x = i % uint64_t(g.x);
  i /= uint64_t(g.x);
  const uint64_t y = i % uint64_t(g.y);
  const uint64_t z = i / uint64_t(g.y);
  glm::vec3 p(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f);
  // The first half voxel led to the centre of the lower voxel; this one leads halfway to the next
  // centre along the edge.
  p[axis] += 0.5f;
  return p;
}

// ---- one block ---------------------------------------------------------------------------

void BlockMarcher::Begin(const glm::ivec3& cellMin, const glm::ivec3& cellMax,
                         const glm::ivec3& blockOrigin, const glm::ivec3& gridSize) {
  m_cellMin = cellMin;
  m_width = cellMax - cellMin;
  m_origin = blockOrigin;
  m_grid = gridSize;
  // One below the first plane, so the first `NextPlane` counts as a step to the following plane.
  // It then swaps in tables that hold only -1.
  m_plane = cellMin.z - 1;
  // One more entry than cells on each axis, because the last cell also touches the edges on its
  // far side.
  const size_t n = size_t(m_width.x + 1) * size_t(m_width.y + 1);
  for (auto* v : {&m_lowX, &m_lowY, &m_highX, &m_highY, &m_upZ}) v->assign(n, -1);
  m_keys.clear();
  m_triangles.clear();
}

void BlockMarcher::NextPlane(int z) {
  // Plane z + 1 of the last cells is plane z of these; a skipped plane shares nothing.
  if (z == m_plane + 1) {
    // The vertices made on the upper side of the last layer are found again as the lower side of
    // this one. Without the swap these edges would get a second vertex with the same key inside
    // one piece.
    std::swap(m_lowX, m_highX);
    std::swap(m_lowY, m_highY);
  } else {
    std::fill(m_lowX.begin(), m_lowX.end(), -1);
    std::fill(m_lowY.begin(), m_lowY.end(), -1);
  }
  // After a swap these tables hold the plane that was left behind, and its numbers must not be
  // taken for edges of plane z + 1.
  std::fill(m_highX.begin(), m_highX.end(), -1);
  std::fill(m_highY.begin(), m_highY.end(), -1);
  std::fill(m_upZ.begin(), m_upZ.end(), -1);
  m_plane = z;
}

// Returns the vertex number of a cell edge, making the vertex on first use so that all cells
// around an edge share it. The table follows from the edge's axis and from whether it lies on the
// lower or upper plane. Edge 5, for example, runs along x from offset (0, 1, 1) and so uses
// `m_highX`.
uint32_t BlockMarcher::VertexOf(int edge, const glm::ivec3& cell) {
  const int* d = MarchingCubesTables::kEdgeLower[edge];
  const int axis = MarchingCubesTables::kEdgeAxis[edge];
  // Table positions count from `cellMin`, not from the raster's corner, so a clipped block needs
  // entries only for its own cells.
  const int lx = cell.x - m_cellMin.x + d[0], ly = cell.y - m_cellMin.y + d[1];
  const size_t at = size_t(ly) * size_t(m_width.x + 1) + size_t(lx);
  int32_t* slot;
  if (axis == 2)
    slot = &m_upZ[at];
  else if (d[2] == 0)
    slot = axis == 0 ? &m_lowX[at] : &m_lowY[at];
  else
    slot = axis == 0 ? &m_highX[at] : &m_highY[at];
  if (*slot < 0) {
    *slot = int32_t(m_keys.size());
    // Raster coordinates become level grid coordinates by adding the block origin. This is what
    // makes a neighbouring block arrive at the same key for a shared edge.
    m_keys.push_back(EdgeKey(m_origin + cell + glm::ivec3(d[0], d[1], d[2]), axis, m_grid));
  }
  return uint32_t(*slot);
}

void BlockMarcher::PolygoniseCell(int cubeIndex, const glm::ivec3& cell) {
  if (MarchingCubesTables::EdgeMask(cubeIndex) == 0) return;
  const int8_t* row = MarchingCubesTables::TriangleRow(cubeIndex);
  // The -1 that closes the row ends the loop. Each run of three entries is one triangle, and
  // keeping their order keeps its winding.
  for (int i = 0; row[i] >= 0; ++i) m_triangles.push_back(VertexOf(row[i], cell));
}

MeshPiece BlockMarcher::Finish() {
  // Keys sorted, the triangles renumbered to the sorted positions.
  const size_t n = m_keys.size();
  m_order.resize(n);
  // Pairing each key with its old number lets the sort carry the number along. Keys 30, 12, 21
  // come out as 12, 21, 30 with ranks 2, 0, 1, so a triangle (0, 1, 2) becomes (2, 0, 1).
  for (size_t i = 0; i < n; ++i) m_order[i] = {m_keys[i], uint32_t(i)};
  std::sort(m_order.begin(), m_order.end());
  m_rank.resize(n);
  MeshPiece piece;
  piece.keys.resize(n);
  for (size_t i = 0; i < n; ++i) {
    piece.keys[i] = m_order[i].first;
    m_rank[m_order[i].second] = uint32_t(i);
  }
  piece.triangles.resize(m_triangles.size());
  for (size_t i = 0; i < m_triangles.size(); ++i) piece.triangles[i] = m_rank[m_triangles[i]];
  m_keys.clear();
  m_triangles.clear();
  return piece;
}

void MarchByteBlock(const Raster& raster, const glm::ivec3& cellMinIn, const glm::ivec3& cellMaxIn,
                    const glm::ivec3& blockOrigin, const glm::ivec3& gridSize,
                    MeshPieceStore& store, int channelByteOffset) {
  if (!EdgeKeysFit(gridSize)) {
    PRINTFUNC_LOCATED(2, "Mesh grid %d x %d x %d is too large for edge keys.", gridSize.x,
                      gridSize.y, gridSize.z);
    return;
  }
  glm::ivec3 cellMin = cellMinIn, cellMax = cellMaxIn;
  const int bpv = int(raster.GetBytesPerVoxel());
  // The offset must lie within a voxel; otherwise the test below would read a neighbouring voxel's
  // byte, or beyond the row.
  if (!ClipCells(raster, cellMin, cellMax) || channelByteOffset < 0 || channelByteOffset >= bpv)
    return;
  const uint8_t* marks = MarkInside(raster, [bpv, channelByteOffset](const uint8_t* row, int x) {
    return row[size_t(x) * size_t(bpv) + size_t(channelByteOffset)] != 0;
  });
  BlockMarcher& marcher = ThreadMarcher();
  marcher.Begin(cellMin, cellMax, blockOrigin, gridSize);
  MarchMarks(marcher, marks, raster.GetSize(), cellMin, cellMax);
  // A block without surface stores nothing, so the number of pieces can be lower than the number
  // of blocks marched.
  if (!marcher.Empty()) StoreMeshPiece(store, marcher.Finish(), 1);
}

void MarchLabelBlock(const Raster& raster, const glm::ivec3& cellMinIn, const glm::ivec3& cellMaxIn,
                     const std::vector<int>& maskIds, const glm::ivec3& blockOrigin,
                     const glm::ivec3& gridSize, MeshPieceStore& store, bool bitMode) {
  if (!EdgeKeysFit(gridSize)) {
    PRINTFUNC_LOCATED(2, "Mesh grid %d x %d x %d is too large for edge keys.", gridSize.x,
                      gridSize.y, gridSize.z);
    return;
  }
  glm::ivec3 cellMin = cellMinIn, cellMax = cellMaxIn;
  if (raster.GetBytesPerVoxel() != 2 || !ClipCells(raster, cellMin, cellMax)) return;
  BlockMarcher& marcher = ThreadMarcher();
  // Each id costs a full pass over the raster for its marks and another over the cells.
  for (int id : maskIds) {
    if (id < 1 || id > kMaxMaskId) {
      PrintFunc(1, "Mask id %d is outside 1 to %d; skipped.", id, kMaxMaskId);
      continue;
    }
    if (bitMode && id > kMaxBitModeId) {
      PrintFunc(1, "Bit mode holds ids 1 to 16; id %d skipped.", id);
      continue;
    }
    // Id 1 gives bit value 1, id 5 gives 16 and id 16 gives 32768. The mask by 31 keeps the shift
    // defined for the large ids of label mode, where the result is not used.
    const uint16_t bit = uint16_t(1u << ((id - 1) & 31));
    const uint8_t* marks = MarkInside(raster, [id, bit, bitMode](const uint8_t* row, int x) {
      uint16_t v;
      // Copying the bytes avoids reading a 16-bit value through a byte pointer that may not be
      // aligned for it.
      std::memcpy(&v, row + 2 * size_t(x), 2);
      // In bit mode a voxel can belong to several surfaces: value 5 is inside for ids 1 and 3. In
      // label mode the same value is inside for id 5 alone.
      return bitMode ? (v & bit) == bit : v == id;
    });
    marcher.Begin(cellMin, cellMax, blockOrigin, gridSize);
    MarchMarks(marcher, marks, raster.GetSize(), cellMin, cellMax);
    if (!marcher.Empty()) StoreMeshPiece(store, marcher.Finish(), id);
  }
}

// ---- welding -----------------------------------------------------------------------------

void FindMeshComponents(MarchingCubesMesh& mesh) {
  // Vertices joined by a triangle end up in one set, named by its root vertex. Needs welded
  // indices, since unwelded block borders would split a surface into separate components.
  const uint64_t n = mesh.vertexCount;
  std::vector<uint64_t> parent(n), size(n, 1);
  for (uint64_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](uint64_t v) {
    while (parent[v] != v) {
      // Path halving: each visited vertex is linked to its grandparent, which shortens later
      // searches.
      parent[v] = parent[parent[v]];
      v = parent[v];
    }
    return v;
  };
  auto join = [&](uint64_t a, uint64_t b) {
    const uint64_t ra = find(a), rb = find(b);
    if (ra == rb) return;
    parent[rb] = ra;
    // Sizes are kept up to date only at roots; the entry of a vertex that was attached to another
    // is stale.
    size[ra] += size[rb];
  };
  const uint64_t* t = mesh.indices.data();
  for (uint64_t i = 0; i < mesh.triangleCount; ++i, t += 3) {
    join(t[0], t[1]);
    join(t[1], t[2]);
    join(t[2], t[0]);
  }
  // Components in ascending root order, so the output does not depend on hashing.
  std::vector<uint64_t> triangles(n, 0);
  mesh.triangleComponents.resize(mesh.triangleCount);
  t = mesh.indices.data();
  for (uint64_t i = 0; i < mesh.triangleCount; ++i, t += 3) {
    const uint64_t root = find(t[0]);
    ++triangles[root];
    // Recorded for every triangle, also those of components dropped below. A reader must expect
    // roots here that `componentRoots` does not list.
    mesh.triangleComponents[i] = root;
  }
  mesh.componentCount = 0;
  mesh.componentRoots.clear();
  mesh.componentVertexCounts.clear();
  mesh.componentTriangleCounts.clear();
  for (uint64_t v = 0; v < n; ++v) {
    // Keeps roots with at least 100 vertices and 100 triangles. Dropped components lose only their
    // entry in these lists; their geometry stays in the mesh.
    if (parent[v] != v || size[v] <= 99 || triangles[v] <= 99) continue;
    mesh.componentRoots.push_back(v);
    mesh.componentVertexCounts.push_back(size[v]);
    mesh.componentTriangleCounts.push_back(triangles[v]);
    ++mesh.componentCount;
  }
}

namespace {

std::shared_ptr<MarchingCubesMesh> Weld(std::vector<MeshPiece> pieces, const glm::ivec3& grid) {
  auto mesh = std::make_shared<MarchingCubesMesh>();
  // A k-way merge of the pieces' sorted keys numbers the vertices in ascending key order; a
  // key that several pieces hold (a block border) becomes one vertex.
  std::vector<std::vector<uint32_t>> number(pieces.size());
  using Head = std::pair<uint64_t, size_t>;  // (key, piece)
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  std::vector<size_t> next(pieces.size(), 0);
  size_t keyTotal = 0, triangleTotal = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    number[p].resize(pieces[p].keys.size());
    keyTotal += pieces[p].keys.size();
    triangleTotal += pieces[p].triangles.size();
    if (!pieces[p].keys.empty()) heads.push({pieces[p].keys[0], p});
  }
  std::vector<uint64_t> keys;
  keys.reserve(keyTotal);
  while (!heads.empty()) {
    // Copied, not referenced, because `pop` destroys the top element.
    const auto [key, p] = heads.top();
    heads.pop();
    // The heap yields keys in ascending order, so equal keys come out one after another and
    // comparing with the last suffices. Pieces with keys {4, 9} and {9, 12} give 4, 9, 12,
    // numbered {0, 1} and {1, 2}.
    if (keys.empty() || keys.back() != key) keys.push_back(key);
    number[p][next[p]] = uint32_t(keys.size() - 1);
    if (++next[p] < pieces[p].keys.size()) heads.push({pieces[p].keys[next[p]], p});
  }
  mesh->vertexCount = keys.size();
  mesh->vertices.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    mesh->vertices[i].position = EdgeKeyPosition(keys[i], grid);
  mesh->indices.reserve(triangleTotal);
  for (size_t p = 0; p < pieces.size(); ++p) {
    for (uint32_t local : pieces[p].triangles) mesh->indices.push_back(number[p][local]);
    // Releases each piece once its triangles are translated, which limits how much is held in both
    // forms.
    pieces[p] = MeshPiece();
  }
  mesh->triangleCount = mesh->indices.size() / 3;
  return mesh;
}

}  // namespace

std::shared_ptr<MarchingCubesMesh> MergeMeshPieces(MeshPieceStore& store, bool components,
                                                   int maskId, const glm::ivec3& gridSize) {
  auto mesh = Weld(store.TakePieces(maskId), gridSize);
  if (components) FindMeshComponents(*mesh);
  return mesh;
}

std::shared_ptr<MarchingCubesMesh> MergeMeshPiecesSimplified(MeshPieceStore& store,
                                                             bool components, int maskId,
                                                             const glm::ivec3& gridSize) {
  auto mesh = Weld(store.TakePieces(maskId), gridSize);
  // Must come before the component search: simplification renumbers vertices and triangles, which
  // would leave the roots and counts pointing at the old ones. A mesh of 900 triangles aims for
  // 300.
  SimplifyMesh(*mesh, int(mesh->triangleCount / 3));
  if (components) FindMeshComponents(*mesh);
  return mesh;
}

// Copies positions and corners into the simplifier, reduces there and copies the result back.
// Component fields and bounds are left as they were, so they must be computed afterwards.
void SimplifyMesh(MarchingCubesMesh& mesh, int targetCount) {
  QuadricSimplifier simplifier;
  simplifier.m_vertices.resize(mesh.vertexCount);
  for (uint64_t i = 0; i < mesh.vertexCount; ++i)
    simplifier.m_vertices[i].position = mesh.vertices[i].position;
  simplifier.m_triangles.resize(mesh.triangleCount);
  for (uint64_t i = 0; i < mesh.triangleCount; ++i)
    for (int c = 0; c < 3; ++c) simplifier.m_triangles[i].corners[c] = uint32_t(mesh.indices[3 * i + c]);
  simplifier.Reduce(targetCount, 7.0, false);

  mesh.vertexCount = simplifier.m_vertices.size();
  // Fresh vertices also reset the normals to zero, as the old ones belonged to other vertices.
  mesh.vertices.assign(mesh.vertexCount, MarchingCubesMesh::Vertex());
  for (uint64_t i = 0; i < mesh.vertexCount; ++i)
    mesh.vertices[i].position = simplifier.m_vertices[i].position;
  mesh.triangleCount = simplifier.m_triangles.size();
  mesh.indices.resize(3 * mesh.triangleCount);
  for (uint64_t i = 0; i < mesh.triangleCount; ++i)
    for (int c = 0; c < 3; ++c) mesh.indices[3 * i + c] = simplifier.m_triangles[i].corners[c];
}
