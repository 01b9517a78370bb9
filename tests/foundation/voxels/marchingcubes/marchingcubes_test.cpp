// Marching cubes over culled block rasters: the case tables, every case's surface closed and
// consistently oriented, welding across blocks, the label forms, components, and the
// vertices against a peer (python3-skimage) with watertightness checked by python3-open3d.
#include "foundation/voxels/marchingcubes/marchingcubes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "support/logcapture.h"
#include "support/meshvolume.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A single-channel 8-bit raster of `size` with the voxels where inside(x, y, z) set to 1.
template <typename F>
Raster Volume(glm::ivec3 size, F inside) {
  // One byte per voxel, with x running along the scan line, so any predicate over integer
  // coordinates becomes a 0/1 raster. Every voxel is written, including the zeros.
  Raster r = Raster::ConstructEmpty(Raster::R8, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) r.GetScanLinePtr(y, z)[x] = inside(x, y, z) ? 1 : 0;
  return r;
}

// Marches a whole raster as one block (cells up to size - 1) and welds it.
std::shared_ptr<MarchingCubesMesh> MarchWhole(const Raster& r, bool components = false) {
  // A cell spans a voxel and its next neighbour on each axis, so a raster of n voxels holds n - 1
  // cells: a 4^3 volume is marched as 3^3 cells. Nothing is added around the raster, so inside
  // voxels on its outer layer would leave the surface open; callers that want a closed mesh keep
  // that layer zero.
  MeshPieceStore store;
  store.Reset(1);
  MarchByteBlock(r, glm::ivec3(0), r.GetSize() - 1, glm::ivec3(0), r.GetSize(), store, 0);
  return MergeMeshPieces(store, components, 1, r.GetSize());
}

// Every undirected edge is used by exactly two triangles, in opposite directions.
::testing::AssertionResult ClosedAndOriented(const MarchingCubesMesh& m) {
  // Each triangle adds its three edges as ordered index pairs. Two neighbours that turn the same
  // way run along their shared edge in opposite directions, so a flipped triangle shows up as a
  // pair counted twice. Indices are compared, not positions, so an unwelded seam counts as open.
  std::map<std::pair<uint64_t, uint64_t>, int> directed;
  for (uint64_t t = 0; t < m.triangleCount; ++t)
    for (int j = 0; j < 3; ++j) ++directed[{m.indices[3 * t + j], m.indices[3 * t + (j + 1) % 3]}];
  for (const auto& [edge, count] : directed) {
    // A count of one for this direction, plus the reverse pair below, which is held to the same
    // count in its own turn, gives exactly two triangles per edge. An empty mesh passes, so
    // callers check the triangle count separately where that matters.
    if (count != 1) return ::testing::AssertionFailure() << "directed edge used " << count << " times";
    if (!directed.count({edge.second, edge.first}))
      return ::testing::AssertionFailure() << "open edge " << edge.first << "-" << edge.second;
  }
  return ::testing::AssertionSuccess();
}

TEST(MarchingCubesTables, RowsAndEdges) {
  int triangles = 0;
  for (int i = 0; i < 256; ++i) {
    // A row lists edge numbers in threes and ends at the first negative entry. Collecting the
    // edges as bits lets the row be compared with the separate edge mask, since the two tables
    // must agree on which edges a case cuts.
    const int8_t* row = MarchingCubesTables::TriangleRow(i);
    uint16_t used = 0;
    int n = 0;
    while (n < 16 && row[n] >= 0) used |= uint16_t(1u << row[n++]);
    EXPECT_EQ(n % 3, 0) << i;
    // At most five triangles fit, which leaves room for the terminator in the 16 entries. Loops
    // that run until a negative entry, like the one further down, depend on it.
    EXPECT_LE(n, 15) << i;
    triangles += n / 3;
    EXPECT_EQ(used, MarchingCubesTables::EdgeMask(i)) << "case " << i;
  }
  EXPECT_EQ(triangles, 820);
  // Bit c of the case number stands for corner c. Case 1 has corner 0 alone inside and cuts edges
  // 0, 8 and 3; case 254 is its complement and lists the same edges in reverse turn, {0, 3, 8}.
  // Cases 0 and 255 have no corner pair that differs, so their rows are empty.
  const std::map<int, std::vector<int>> telling = {
      {1, {0, 8, 3}},           {3, {1, 8, 3, 9, 8, 1}}, {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
      {128, {7, 6, 11}},        {254, {0, 3, 8}},        {0, {}},
      {255, {}},
  };
  for (const auto& [index, want] : telling) {
    std::vector<int> got;
    for (const int8_t* row = MarchingCubesTables::TriangleRow(index); *row >= 0; ++row)
      got.push_back(*row);
    EXPECT_EQ(got, want) << index;
  }
}

// Each of the 254 non-trivial cases, alone in an empty volume, gives a closed surface whose
// triangles all turn the same way, and whose normals point out of the inside voxels.
TEST(MarchingCubes, EveryCaseIsClosedAndOutward) {
  for (int index = 1; index < 255; ++index) {
    const Raster r = Volume({4, 4, 4}, [index](int x, int y, int z) {
      // The case sits in the central cell, whose corners are voxels 1 and 2 on each axis. The zero
      // layer around it lets the neighbouring cells close the surface.
      if (x < 1 || x > 2 || y < 1 || y > 2 || z < 1 || z > 2) return false;
      for (int c = 0; c < 8; ++c) {
        // Finds which corner this voxel is and returns that bit of the case number. For index 5,
        // bits 0 and 2 are set, so the voxels at corners 0 and 2 become 1 and the other six stay
        // 0.
        const int* o = MarchingCubesTables::kCornerOffset[c];
        if (x == 1 + o[0] && y == 1 + o[1] && z == 1 + o[2]) return ((index >> c) & 1) != 0;
      }
      return false;
    });
    const auto mesh = MarchWhole(r);
    // An empty mesh would pass the closedness check below, so the triangle count is asserted
    // first.
    ASSERT_GT(mesh->triangleCount, 0u) << index;
    EXPECT_TRUE(ClosedAndOriented(*mesh)) << "case " << index;
    // ClosedAndOriented would still hold if every triangle were flipped together. The sign of the
    // enclosed volume tells the two orientations apart.
    EXPECT_GT(OvTest::SignedVolume(*mesh), 0.0) << "case " << index;
  }
}

TEST(MarchingCubes, OneVoxelIsAnOctahedron) {
  const auto mesh = MarchWhole(Volume({5, 5, 5}, [](int x, int y, int z) {
    return x == 2 && y == 2 && z == 2;
  }));
  // The voxel is a corner of eight cells, and each cuts off one triangle. The six edges leaving
  // the voxel carry one vertex each, shared by four triangles after welding.
  EXPECT_EQ(mesh->triangleCount, 8u);
  ASSERT_EQ(mesh->vertexCount, 6u);
  std::set<std::tuple<float, float, float>> got, want;
  for (const auto& v : mesh->vertices) got.insert({v.position.x, v.position.y, v.position.z});
  for (int a = 0; a < 3; ++a)
    for (float s : {-0.5f, 0.5f}) {
      // Voxel 2 has its centre at 2.5, and a vertex lies halfway to the neighbouring centre, so x
      // gives 2.0 and 3.0. Halves are exact in float, which is why the sets can be compared
      // without a tolerance.
      glm::vec3 p(2.5f);
      p[a] += s;
      want.insert({p.x, p.y, p.z});
    }
  EXPECT_EQ(got, want);
}

// Blocks of 4^3 cells marched apart (each raster one voxel larger, its last layers taken
// from the neighbours or zero) weld into exactly the mesh of the whole volume.
TEST(MarchingCubes, BlocksWeldWithoutSeams) {
  // Three by two by two blocks of 4^3 cells cover this grid. The ball has a radius of about 3.16
  // and reaches voxel layer z = 7, the last one, so the surface there closes only through the zero
  // layer beyond the grid.
  const glm::ivec3 size(12, 8, 8);
  auto inside = [](int x, int y, int z) {
    const glm::vec3 d = glm::vec3(x, y, z) - glm::vec3(5.5f, 3.7f, 4.2f);
    return glm::dot(d, d) < 10.0f;
  };
  const Raster whole = Volume(size, inside);
  MeshPieceStore store;
  store.Reset(1);
  const glm::ivec3 n(4);
  for (int bz = 0; bz < 2; ++bz)
    for (int by = 0; by < 2; ++by)
      for (int bx = 0; bx < 3; ++bx) {
        const glm::ivec3 o = glm::ivec3(bx, by, bz) * n;
        // Four cells need five voxels per axis. Index 4 repeats the next block's first layer, so
        // both blocks see the same values at the shared face; past the grid's end the predicate
        // gives zero.
        const Raster block = Volume(n + 1, [&](int x, int y, int z) {
          const glm::ivec3 p = o + glm::ivec3(x, y, z);
          return glm::all(glm::lessThan(p, size)) && inside(p.x, p.y, p.z);
        });
        // The block's origin and the full grid size go in with it, so a cut edge on a face gets
        // the same key from each block that touches it. Merging relies on equal keys to weld those
        // vertices.
        MarchByteBlock(block, glm::ivec3(0), n, o, size, store, 0);
      }
  // More than one piece must have arrived, or the comparison below would not exercise welding
  // between blocks.
  EXPECT_GT(store.GetPieceCount(1), 1u);
  const auto blocks = MergeMeshPieces(store, false, 1, size);
  // The whole volume as one block has a zero layer beyond it too.
  const Raster padded = Volume(size + 1, [&](int x, int y, int z) {
    return glm::all(glm::lessThan(glm::ivec3(x, y, z), size)) && inside(x, y, z);
  });
  MeshPieceStore one;
  one.Reset(1);
  MarchByteBlock(padded, glm::ivec3(0), size, glm::ivec3(0), size + 1, one, 0);
  const auto reference = MergeMeshPieces(one, false, 1, size + 1);
  ASSERT_EQ(blocks->vertexCount, reference->vertexCount);
  ASSERT_EQ(blocks->triangleCount, reference->triangleCount);
  // Vertices are compared index by index, so the merge has to give the same order however the
  // volume was divided. The triangle comparison below also depends on it, because it compares raw
  // indices.
  for (uint64_t i = 0; i < blocks->vertexCount; ++i)
    ASSERT_EQ(blocks->vertices[i].position, reference->vertices[i].position) << i;
  // Triangles arrive in block order, which differs between the two meshes, so they are compared as
  // multisets. The three indices keep their order, so a changed winding would still fail.
  std::multiset<std::tuple<uint64_t, uint64_t, uint64_t>> a, b;
  for (uint64_t t = 0; t < blocks->triangleCount; ++t) {
    a.insert({blocks->indices[3 * t], blocks->indices[3 * t + 1], blocks->indices[3 * t + 2]});
    b.insert({reference->indices[3 * t], reference->indices[3 * t + 1],
              reference->indices[3 * t + 2]});
  }
  EXPECT_EQ(a, b);
  EXPECT_TRUE(ClosedAndOriented(*blocks));
  EXPECT_EQ(store.GetPieceCount(1), 0u);  // welding empties the slot
}

TEST(MarchingCubes, LabelFormsPickTheirIds) {
  // One voxel holding 0b101 in a 16-bit block.
  Raster r = Raster::ConstructEmpty(Raster::R16, {3, 3, 3});
  const uint16_t v = 0b101;
  // Byte offset 2 is x = 1 in a 16-bit row, which puts the value at the centre of the 3^3 raster
  // with zeros all around it.
  std::memcpy(r.GetScanLinePtr(1, 1) + 2, &v, 2);
  // In bit mode id k is present when bit k - 1 is set, so 0b101 holds ids 1 and 3 but not 2.
  // Otherwise the whole value is the id: 5 matches, while 1 and 3 do not, although their bits are
  // set.
  struct Case {
    bool bitMode;
    int id;
    bool meshed;
  } cases[] = {{true, 1, true},  {true, 2, false}, {true, 3, true}, {false, 5, true},
               {false, 1, false}, {false, 3, false}};
  for (const Case& c : cases) {
    MeshPieceStore store;
    store.Reset(65535);
    MarchLabelBlock(r, glm::ivec3(0), glm::ivec3(2), {c.id}, glm::ivec3(0), glm::ivec3(3), store,
                    c.bitMode);
    EXPECT_EQ(store.GetPieceCount(c.id), c.meshed ? 1u : 0u)
        << "bit mode " << c.bitMode << " id " << c.id;
  }

  OvTest::LogCapture log;
  MeshPieceStore store;
  store.Reset(65535);
  // The three unusable ids are each reported and skipped without ending the call: id 1, last in
  // the list, must still get its piece.
  MarchLabelBlock(r, glm::ivec3(0), glm::ivec3(2), {0, 70000, 17, 1}, glm::ivec3(0), glm::ivec3(3),
                  store, true);
  EXPECT_TRUE(log.Contains("W: Mask id 0 is outside 1 to 65535; skipped.")) << log.Text();
  EXPECT_TRUE(log.Contains("W: Mask id 70000 is outside 1 to 65535; skipped.")) << log.Text();
  EXPECT_TRUE(log.Contains("W: Bit mode holds ids 1 to 16; id 17 skipped.")) << log.Text();
  EXPECT_EQ(store.GetPieceCount(1), 1u);
}

TEST(MarchingCubes, EdgeKeysRefuseGridsTooLarge) {
  EXPECT_TRUE(EdgeKeysFit({64, 64, 64}));
  // A side of 2^20 gives 2^60 voxels, which leaves room in 64 bits for the edge's axis as well.
  // The next grid has 2^70 voxels and cannot be numbered, and a grid with an empty side is refused
  // too.
  EXPECT_TRUE(EdgeKeysFit({1 << 20, 1 << 20, 1 << 20}));
  EXPECT_FALSE(EdgeKeysFit({1 << 30, 1 << 30, 1 << 10}));
  EXPECT_FALSE(EdgeKeysFit({0, 4, 4}));
  // Keys of a large grid stay exact in 64 bits.
  const glm::ivec3 g(1 << 20, 1 << 20, 1 << 20);
  // The edge starts at this voxel and runs along z. Adding the centre shift of 0.5 gives x = 2^20
  // - 0.5 and y = 5.5; z gets another 0.5 for the midpoint, so 2^20 - 2 becomes 2^20 - 1. All
  // three are exact in float.
  const uint64_t key = EdgeKey({(1 << 20) - 1, 5, (1 << 20) - 2}, 2, g);
  EXPECT_EQ(EdgeKeyPosition(key, g), glm::vec3((1 << 20) - 0.5f, 5.5f, (1 << 20) - 1.0f));

  OvTest::LogCapture log;
  MeshPieceStore store;
  store.Reset(1);
  // The raster itself is tiny; the grid size passed beside it is what triggers the refusal.
  MarchByteBlock(Volume({3, 3, 3}, [](int, int, int) { return true; }), glm::ivec3(0),
                 glm::ivec3(2), glm::ivec3(0), {1 << 30, 1 << 30, 1 << 10}, store, 0);
  EXPECT_FALSE(store.HasPieces());
  EXPECT_TRUE(log.Contains("too large for edge keys")) << log.Text();
}

// Components survive with more than 99 vertices and 99 triangles, in ascending root order.
TEST(MarchingCubes, ComponentsBelowOneHundredAreDropped) {
  MarchingCubesMesh m;
  // Vertex and triangle counts of four separate parts, starting at vertices 0, 99, 199 and 349.
  // The first falls short on vertices and the third on triangles; the second sits exactly at 100
  // of each and must stay.
  std::vector<std::pair<int, int>> parts = {{99, 120}, {100, 100}, {150, 99}, {120, 130}};
  uint64_t base = 0;
  for (const auto& [vertices, triangles] : parts) {
    // A fan over the part's vertices, repeated until it has enough triangles.
    for (int t = 0; t < triangles; ++t) {
      // The modulus keeps base + i + 1 within the part: with 100 vertices, i runs from 1 to 98 and
      // the last index is base + 99. Repeated triangles still count. The 150-vertex part has too
      // few triangles to reach all its vertices, so the rest stay unconnected.
      const uint64_t i = 1 + uint64_t(t) % uint64_t(vertices - 2);
      for (uint64_t c : {base, base + i, base + i + 1}) m.indices.push_back(c);
    }
    base += uint64_t(vertices);
  }
  m.vertexCount = base;
  m.vertices.resize(base);
  m.triangleCount = m.indices.size() / 3;
  FindMeshComponents(m);
  EXPECT_EQ(m.componentCount, 2u);
  // A component's root is its lowest vertex index, here the bases of the second and fourth parts.
  EXPECT_EQ(m.componentRoots, (std::vector<uint64_t>{99, 349}));
  EXPECT_EQ(m.componentVertexCounts, (std::vector<uint64_t>{100, 120}));
  EXPECT_EQ(m.componentTriangleCounts, (std::vector<uint64_t>{100, 130}));
  ASSERT_EQ(m.triangleComponents.size(), m.triangleCount);
  // Triangles of dropped components keep their root as label, so triangle 0 still reads 0.
  // Triangle 120 is the first of the second part, whose root is 99.
  EXPECT_EQ(m.triangleComponents[0], 0u);
  EXPECT_EQ(m.triangleComponents[120], 99u);
}

class MarchingCubesPeerTest : public OvTest::TempHomeTest {};

// Twenty seeded blobs: our vertices equal skimage's edge vertices (+0.5, voxel centres) as a
// set, and open3d finds every welded mesh watertight and edge-manifold.
TEST_F(MarchingCubesPeerTest, VerticesAgainstSkimageAndWatertight) {
  const std::string dir = Home().string();
  std::string out;
  // The arrays are indexed z, y, x, so the raw file has x running fastest, and the peer's vertices
  // are reversed to x, y, z before the half-voxel shift. Clearing the outer layers keeps each
  // blob's surface closed within the volume. At level 0.5 on 0/1 data the crossings are midpoints,
  // so one decimal stores them exactly.
  ASSERT_EQ(OvTest::RunPythonIn(dir, R"(
import sys, numpy as np
from skimage import measure
d = sys.argv[1]
rng = np.random.default_rng(11)
for i in range(20):
    v = np.zeros((64, 64, 64), np.uint8)
    zz, yy, xx = np.mgrid[0:64, 0:64, 0:64]
    for _ in range(int(rng.integers(1, 5))):
        c = rng.uniform(12, 52, 3); r = rng.uniform(4, 11)
        v |= ((zz - c[0])**2 + (yy - c[1])**2 + (xx - c[2])**2 < r * r).astype(np.uint8)
    v[0, :, :] = 0; v[-1] = 0; v[:, 0] = 0; v[:, -1] = 0; v[:, :, 0] = 0; v[:, :, -1] = 0
    v.tofile(f'{d}/blob{i}.raw')
    verts, faces, _, _ = measure.marching_cubes(v.astype(np.float32), 0.5)
    np.savetxt(f'{d}/peer{i}.txt', verts[:, ::-1] + 0.5, fmt='%.1f')
)", &out),
            0)
      << out;
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> v(64 * 64 * 64);
    std::ifstream(dir + "/blob" + std::to_string(i) + ".raw", std::ios::binary)
        .read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size()));
    // The far blocks ask for coordinate 64, one past the data, and get zero. Coordinates are not
    // negative here, so the upper bounds are enough.
    auto at = [&](int x, int y, int z) {
      return x < 64 && y < 64 && z < 64 && v[(size_t(z) * 64 + size_t(y)) * 64 + size_t(x)] != 0;
    };
    MeshPieceStore store;
    store.Reset(1);
    const glm::ivec3 grid(64);
    for (int b = 0; b < 8; ++b) {
      // The bits of b choose the half on x, y and z: b = 5 gives the origin (32, 0, 32).
      const glm::ivec3 o = 32 * glm::ivec3(b & 1, (b >> 1) & 1, (b >> 2) & 1);
      const Raster block = Volume(glm::ivec3(33), [&](int x, int y, int z) {
        return at(o.x + x, o.y + y, o.z + z);
      });
      MarchByteBlock(block, glm::ivec3(0), glm::ivec3(32), o, grid, store, 0);
    }
    const auto mesh = MergeMeshPieces(store, false, 1, grid);
    EXPECT_TRUE(ClosedAndOriented(*mesh)) << i;
    // Both streams close at the end of each iteration, so the files are complete before the second
    // script reads them. Coordinates are halves below 64, which the default stream precision
    // writes exactly.
    std::ofstream ours(dir + "/ours" + std::to_string(i) + ".txt");
    for (const auto& vertex : mesh->vertices)
      ours << vertex.position.x << ' ' << vertex.position.y << ' ' << vertex.position.z << '\n';
    std::ofstream tris(dir + "/tris" + std::to_string(i) + ".txt");
    for (uint64_t t = 0; t < mesh->triangleCount; ++t)
      tris << mesh->indices[3 * t] << ' ' << mesh->indices[3 * t + 1] << ' '
           << mesh->indices[3 * t + 2] << '\n';
  }
  // Vertices are compared as sets because the two programs number them differently. The length
  // check comes first, since a set would hide duplicates left by a failed weld. Faces are not
  // compared with the peer, which may split ambiguous cells in another way; the open3d checks
  // cover connectivity instead.
  ASSERT_EQ(OvTest::RunPythonIn(dir, R"(
import sys, numpy as np, open3d as o3d
d = sys.argv[1]
for i in range(20):
    ours = np.loadtxt(f'{d}/ours{i}.txt').reshape(-1, 3)
    peer = np.loadtxt(f'{d}/peer{i}.txt').reshape(-1, 3)
    # Lewiner's method adds a vertex at the centre of some ambiguous cells (every coordinate
    # whole after the shift); every other vertex is an edge midpoint: two coordinates x.5.
    halves = (peer % 1 != 0).sum(axis=1)
    assert set(halves.tolist()) <= {0, 2}, f'{i}: vertices off the edges'
    peer = peer[halves == 2]
    a = set(map(tuple, ours)); b = set(map(tuple, peer))
    assert len(a) == len(ours), f'{i}: repeated vertices'
    assert a == b, f'{i}: {sorted(a - b)[:4]} only ours, {sorted(b - a)[:4]} only skimage'
    m = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(ours),
        o3d.utility.Vector3iVector(np.loadtxt(f'{d}/tris{i}.txt', dtype=np.int64).reshape(-1, 3)))
    assert m.is_edge_manifold(), f'{i}: not edge-manifold'
    assert m.is_watertight(), f'{i}: not watertight'
print('ok')
)", &out),
            0)
      << out;
}

}  // namespace
