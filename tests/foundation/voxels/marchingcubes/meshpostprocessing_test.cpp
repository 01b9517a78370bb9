// Mesh post-processing: smoothing, normals, scaling into physical units and the split.
#include "foundation/voxels/marchingcubes/meshpostprocessing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <glm/geometric.hpp>

namespace {

// Builds a byte raster holding 1 where inside is true and 0 elsewhere, marches it as one block
// into a single piece and merges that into a welded mesh. The predicates used here leave the
// outermost voxel layer empty, so the surfaces come out closed. The components flag must be true
// if the mesh goes on to SplitMeshComponents.
std::shared_ptr<MarchingCubesMesh> March(glm::ivec3 size, bool (*inside)(int, int, int),
                                         bool components) {
  Raster r = Raster::ConstructEmpty(Raster::R8, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) r.GetScanLinePtr(y, z)[x] = inside(x, y, z) ? 1 : 0;
  MeshPieceStore store;
  store.Reset(1);
  // A cell spans two neighbouring voxels on each axis, so size voxels give size - 1 cells.
  MarchByteBlock(r, glm::ivec3(0), size - 1, glm::ivec3(0), size, store, 0);
  return MergeMeshPieces(store, components, 1, size);
}

TEST(MeshPostProcessing, Smoothing) {
  // A vertex with four neighbours (a square fan around the centre).
  MarchingCubesMesh m;
  const glm::vec3 p[5] = {{0, 0, 3}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (const glm::vec3& q : p) {
    MarchingCubesMesh::Vertex v;
    v.position = q;
    m.vertices.push_back(v);
  }
  // The last triangle (0, 4, 1) closes the fan, so the centre has all four others as neighbours
  // while each rim vertex has three.
  m.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
  m.vertexCount = 5;
  m.triangleCount = 4;
  MarchingCubesMesh unchanged = m;
  // Zero passes must leave the positions bit for bit as they were.
  SmoothMesh(unchanged, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(unchanged.vertices[i].position, p[i]);
  SmoothMesh(m, 1);
  // The new position is the mean of the vertex and its distinct neighbours. The four rim points
  // cancel out, leaving z = 3 / 5. Each spoke belongs to two triangles, so counting neighbours per
  // triangle would give 3 / 9 instead.
  EXPECT_EQ(m.vertices[0].position, glm::vec3(0, 0, 3.0f / 5.0f));
  // Vertex 1 has the neighbours 0, 2 and 4.
  EXPECT_EQ(m.vertices[1].position, (p[1] + p[0] + p[2] + p[4]) / 4.0f);
}

TEST(MeshPostProcessing, NormalsPointOut) {
  auto mesh = March(glm::ivec3(24), [](int x, int y, int z) {
    const glm::vec3 d = glm::vec3(x, y, z) - glm::vec3(11.5f);
    return glm::dot(d, d) < 64.0f;
  }, false);
  ComputeVertexNormals(*mesh);
  const glm::vec3 centre(12.0f);  // voxel centres sit at +0.5
  // Without this an empty mesh would pass, as the loop below would check nothing.
  ASSERT_GT(mesh->vertexCount, 100u);
  for (const auto& v : mesh->vertices) {
    const glm::vec3 n(v.normal[0], v.normal[1], v.normal[2]);
    EXPECT_GT(glm::dot(n, v.position - centre), 0.0f);
    EXPECT_EQ(v.normal[3], 0);
    // One unit on each of three axes is at most sqrt(3), about 1.732, in length.
    EXPECT_LE(glm::length(n), 127.0f + 1.74f);  // rounding down adds at most 1 per axis
  }
}

TEST(MeshPostProcessing, PhysicalUnits) {
  const glm::vec3 voxel(0.5f, 0.25f, 2.0f);
  // Each level below the full height doubles the voxel size: on all axes for treeK 8, on x and y
  // only for treeK 4. Level 0 of height 3 gives a factor of 8, so (0.5, 0.25, 2) becomes (4, 2,
  // 16).
  struct Case {
    int height, level, treeK;
    glm::vec3 scale;
  } cases[] = {
      {3, 3, 8, voxel},
      {3, 2, 8, glm::vec3(1.0f, 0.5f, 4.0f)},
      {3, 2, 4, glm::vec3(1.0f, 0.5f, 2.0f)},
      {3, 0, 8, glm::vec3(4.0f, 2.0f, 16.0f)},
  };
  for (const Case& c : cases) {
    MarchingCubesMesh m;
    MarchingCubesMesh::Vertex v;
    v.position = glm::vec3(1.0f, 2.0f, 3.0f);
    m.vertices = {v};
    m.vertexCount = 1;
    TransformMesh(m, LevelToPhysical(voxel, c.height, c.level, c.treeK), true);
    // Exact comparison works because the scales are powers of two, which multiply these small
    // integers without rounding.
    EXPECT_EQ(m.vertices[0].position, glm::vec3(1, 2, 3) * c.scale) << c.level << " " << c.treeK;
    EXPECT_EQ(m.bbMin, m.vertices[0].position);
    EXPECT_EQ(m.bbMax, m.vertices[0].position);
  }
  MarchingCubesMesh m;
  m.vertices.resize(1);
  m.vertexCount = 1;
  TransformMesh(m, LevelToPhysical(voxel, 1, 1, 8), false);
  EXPECT_EQ(m.bbMin, glm::vec3(1e12f));  // bounds untouched
}

// Scaled into physical units on anisotropic voxels, the normals are those computed on the
// scaled surface (within the packing's rounding), on the welded mesh and on its components.
TEST(MeshPostProcessing, NormalsFollowTheScaleIntoPhysicalUnits) {
  // The half axes of 8, 8 and 4 voxels become 4, 4 and 8 in physical units, so a flat ellipsoid
  // turns into a long one and its normals have to tilt noticeably.
  auto mesh = March(
      glm::ivec3(24, 24, 12),
      [](int x, int y, int z) {
        const glm::vec3 d =
            (glm::vec3(x, y, z) - glm::vec3(11.5f, 11.5f, 5.5f)) / glm::vec3(8, 8, 4);
        return glm::dot(d, d) < 1.0f;
      },
      true);
  const glm::mat4 toPhysical = LevelToPhysical(glm::vec3(0.5f, 0.5f, 2.0f), 1, 1, 8);
  // Normals must exist before the transform, since it is their conversion by TransformMesh that is
  // compared with normals computed afresh from the scaled positions.
  ComputeVertexNormals(*mesh);
  MarchingCubesMesh transformed = *mesh;
  TransformMesh(transformed, toPhysical, false);
  MarchingCubesMesh expected = transformed;
  ComputeVertexNormals(expected);
  auto unpacked = [](const MarchingCubesMesh::Vertex& v) {
    return glm::normalize(glm::vec3(v.normal[0], v.normal[1], v.normal[2]));
  };
  // Smallest cosine between matching normals; 0.999 allows about 2.6 degrees.
  float worst = 1.0f;
  for (size_t i = 0; i < transformed.vertices.size(); ++i)
    worst = std::min(worst,
                     glm::dot(unpacked(transformed.vertices[i]), unpacked(expected.vertices[i])));
  EXPECT_GT(worst, 0.999f);
  // Scaling in voxel space would have left some off by far more.
  float before = 1.0f;
  for (size_t i = 0; i < mesh->vertices.size(); ++i)
    before =
        std::min(before, glm::dot(unpacked(mesh->vertices[i]), unpacked(expected.vertices[i])));
  // Guards the test itself: untransformed normals must miss by over 18 degrees somewhere, or the
  // check above would prove little.
  EXPECT_LT(before, 0.95f);
  // A closed component owns all triangles around its vertices, so normals recomputed on the part
  // alone must agree with those it took over from the whole mesh.
  for (const auto& part : SplitMeshComponents(transformed)) {
    MarchingCubesMesh own = *part;
    ComputeVertexNormals(own);
    for (size_t i = 0; i < part->vertices.size(); ++i)
      EXPECT_GT(glm::dot(unpacked(part->vertices[i]), unpacked(own.vertices[i])), 0.999f) << i;
  }
}

TEST(MeshPostProcessing, SplitGivesOneMeshPerComponent) {
  // Two separate boxes of 6^3 voxels (over 99 vertices each) and one single voxel (dropped).
  auto mesh = March(glm::ivec3(24, 10, 10), [](int x, int y, int z) {
    const bool inY = y >= 2 && y < 8 && z >= 2 && z < 8;
    return (inY && ((x >= 2 && x < 8) || (x >= 12 && x < 18))) || (x == 21 && y == 5 && z == 5);
  }, true);
  // The lone voxel yields only 6 vertices, against 216 for each box (36 on each of 6 faces), and
  // is not counted as a component.
  ASSERT_EQ(mesh->componentCount, 2u);
  const auto parts = SplitMeshComponents(*mesh);
  ASSERT_EQ(parts.size(), 2u);
  uint64_t triangles = 0;
  for (size_t i = 0; i < 2; ++i) {
    const auto& part = *parts[i];
    EXPECT_EQ(part.vertexCount, mesh->componentVertexCounts[i]);
    EXPECT_EQ(part.triangleCount, mesh->componentTriangleCounts[i]);
    triangles += part.triangleCount;
    // The surface runs midway between voxel centres. Voxels 2 to 7 have centres 2.5 to 7.5, so the
    // box reaches from 2 to 8; the second starts at 12.
    const float lo = i == 0 ? 2.0f : 12.0f;
    EXPECT_EQ(part.bbMin, glm::vec3(lo, 2.0f, 2.0f));
    EXPECT_EQ(part.bbMax, glm::vec3(lo + 6.0f, 8.0f, 8.0f));
    // Indices must be renumbered to the part's own vertices; those of the second box would
    // otherwise point past its end.
    for (uint64_t index : part.indices) EXPECT_LT(index, part.vertexCount);
  }
  // A single voxel becomes an octahedron, one triangle in each of the 8 cells around it.
  EXPECT_EQ(triangles + 8, mesh->triangleCount);  // the lone voxel's 8 are in neither
}

}  // namespace
