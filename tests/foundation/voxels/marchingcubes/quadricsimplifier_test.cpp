// The quadric simplifier: its thresholds, compaction, open borders, and a sphere reduced to a
// third keeping its volume.
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "support/meshvolume.h"

namespace {

std::shared_ptr<MarchingCubesMesh> Sphere(int n, float radius) {
  Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(n + 1));
  const glm::vec3 c(float(n) / 2.0f);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const glm::vec3 d = glm::vec3(x, y, z) + 0.5f - c;
        r.GetScanLinePtr(y, z)[x] = glm::dot(d, d) < radius * radius ? 1 : 0;
      }
  MeshPieceStore store;
  store.Reset(1);
  MarchByteBlock(r, glm::ivec3(0), glm::ivec3(n), glm::ivec3(0), glm::ivec3(n + 1), store, 0);
  return MergeMeshPieces(store, false, 1, glm::ivec3(n + 1));
}

TEST(QuadricSimplifier, Thresholds) {
  EXPECT_NEAR(QuadricSimplifier::Threshold(0, 7.0), 2.187e-6, 1e-18);
  EXPECT_NEAR(QuadricSimplifier::Threshold(5, 7.0), 2.097152e-3, 1e-15);
}

// A target at or above the count collapses nothing and only drops unused vertices.
TEST(QuadricSimplifier, TargetAboveCountOnlyCompacts) {
  QuadricSimplifier s;
  for (glm::vec3 p : {glm::vec3(0, 0, 0), glm::vec3(9, 9, 9), glm::vec3(1, 0, 0),
                      glm::vec3(0, 1, 0), glm::vec3(1, 1, 0)}) {
    QuadricSimplifier::Vertex v;
    v.position = p;
    s.m_vertices.push_back(v);
  }
  for (auto c : {std::array<uint32_t, 3>{0, 2, 3}, std::array<uint32_t, 3>{2, 4, 3}}) {
    QuadricSimplifier::Triangle t;
    std::copy(c.begin(), c.end(), t.corners);
    s.m_triangles.push_back(t);
  }
  s.Reduce(2, 7.0, false);
  ASSERT_EQ(s.m_triangles.size(), 2u);
  ASSERT_EQ(s.m_vertices.size(), 4u);  // vertex 1 was used by no triangle
  EXPECT_EQ(s.m_vertices[1].position, glm::vec3(1, 0, 0));
  EXPECT_EQ(s.m_triangles[1].corners[0], 1u);
  EXPECT_EQ(s.m_triangles[1].corners[1], 3u);
  EXPECT_EQ(s.m_triangles[1].corners[2], 2u);
}

// An open pyramid: the base ring is the border, the apex is not. The apex never joins a border
// vertex, so it stays where it is; border vertices join each other at an end or the midpoint,
// never at the solved optimum (which the side planes put at the apex), so they stay in z = 0.
TEST(QuadricSimplifier, OpenBordersCollapseAlongThemselves) {
  QuadricSimplifier s;
  const glm::vec3 p[5] = {{0, 0, 1}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
  for (const glm::vec3& q : p) {
    QuadricSimplifier::Vertex v;
    v.position = q;
    s.m_vertices.push_back(v);
  }
  for (uint32_t i = 1; i <= 4; ++i) {
    QuadricSimplifier::Triangle t;
    t.corners[0] = 0, t.corners[1] = i, t.corners[2] = i % 4 + 1;
    s.m_triangles.push_back(t);
  }
  s.Reduce(2, 7.0, false);
  ASSERT_LT(s.m_triangles.size(), 4u);
  ASSERT_GE(s.m_vertices.size(), 3u);
  EXPECT_EQ(s.m_vertices[0].position, p[0]);
  for (size_t v = 1; v < s.m_vertices.size(); ++v) EXPECT_EQ(s.m_vertices[v].position.z, 0.0f);
}

// A marching-cubes sphere of 96^3 reduced to a third: at most the target is left, close to
// it, and the enclosed volume moves by less than 1 %.
TEST(QuadricSimplifier, SphereToAThirdKeepsItsVolume) {
  auto mesh = Sphere(96, 40.0f);
  const double volume = OvTest::SignedVolume(*mesh);
  const uint64_t before = mesh->triangleCount;
  SimplifyMesh(*mesh, int(before / 3));
  EXPECT_LE(mesh->triangleCount, before / 3);
  EXPECT_GE(mesh->triangleCount + 4, before / 3);
  EXPECT_NEAR(OvTest::SignedVolume(*mesh), volume, 0.01 * volume);
  std::vector<bool> used(mesh->vertexCount, false);
  for (uint64_t i : mesh->indices) used[i] = true;
  for (bool u : used) EXPECT_TRUE(u);
}

}  // namespace
