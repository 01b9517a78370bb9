// Collision meshes: rays with their crossing counts (a cube split along a face diagonal,
// and inside tests against an icosphere), boxes, spheres, and building from bad arrays.
#include "qfframework/qfscene/qfcollisionmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "support/icosphere.h"
#include "support/logcapture.h"

namespace {

// The unit cube [0, 1]^3; its face x = 1 is split along the diagonal (1,0,0)-(1,1,1).
void BuildCube(QF::CollisionMesh& mesh) {
  std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,   // z = 0: 0 1 2 3
                                 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};  // z = 1: 4 5 6 7
  std::vector<int32_t> indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                  3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
  mesh.Build(vertices, indices);
}

TEST(CollisionMesh, RaysReportTheNearestHitAndCountCrossingsOnce) {
  QF::CollisionMesh cube;
  BuildCube(cube);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec3 origin, direction;
    bool hit;
    float distance;
    int count;
  } cases[] = {
      // From the centre through the split face's diagonal: one crossing, not two.
      {{0.5f, 0.5f, 0.5f}, {2, 0, 0}, true, 0.5f, 1},
      {{-1, 0.3f, 0.4f}, {1, 0, 0}, true, 1.0f, 2},
      {{0.5f, 0.5f, 0.5f}, {0, 0, -10}, true, 0.5f, 1},
      // Through an edge and a corner of the cube: each crossing counts once.
      {{-1, 0, 0.5f}, {1, 0, 0}, true, 1.0f, 2},
      {{-1, -1, -1}, {1, 1, 1}, true, std::sqrt(3.0f), 2},
      // Misses: beside the cube, away from it (rays are half-lines), no direction at all.
      {{-1, 2, 2}, {1, 0, 0}, false, 0, 0},
      {{2, 0.5f, 0.5f}, {1, 0, 0}, false, 0, 0},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, false, 0, 0},
      {{0.5f, 0.5f, 0.5f}, {nan, 0, 1}, false, 0, 0},
      {{nan, 0.5f, 0.5f}, {1, 0, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "origin " << c.origin.x << "," << c.origin.y << "," << c.origin.z
                 << " direction " << c.direction.x << "," << c.direction.y << "," << c.direction.z);
    float distance = -7.0f, nearest = -7.0f;
    int count = -7;
    EXPECT_EQ(cube.RayCast(c.origin, c.direction, distance, count), c.hit);
    EXPECT_EQ(cube.RayCastDistance(c.origin, c.direction, nearest), c.hit);
    if (c.hit) {
      EXPECT_NEAR(distance, c.distance, 1e-5f);
      EXPECT_NEAR(nearest, c.distance, 1e-5f);
      EXPECT_EQ(count, c.count);
    } else {
      EXPECT_EQ(distance, -7.0f);
      EXPECT_EQ(nearest, -7.0f);
      EXPECT_EQ(count, -7);
    }
  }
}

// A row of rays of one direction, cast together, reports for each what RayCast reports: the
// ray through the split face's diagonal and those along edges and through corners included.
TEST(CollisionMesh, RowsOfParallelRaysReportAsSingleRays) {
  QF::CollisionMesh cube;
  BuildCube(cube);
  std::vector<glm::vec3> origins;
  for (float y : {0.0f, 0.3f, 0.5f, 1.0f, 1.5f})
    for (float z : {0.0f, 0.5f, 1.0f}) {
      origins.emplace_back(-1.0f, y, z);
      origins.emplace_back(0.5f, y, z);
      origins.emplace_back(2.0f, y, z);
    }
  for (const glm::vec3& direction : {glm::vec3(1, 0, 0), glm::vec3(-3, 0, 0), glm::vec3(1, 1, 1)}) {
    std::vector<QF::CollisionMesh::RayResult> results(origins.size());
    cube.RayCastParallel(origins.data(), origins.size(), direction, results.data());
    for (size_t i = 0; i < origins.size(); ++i) {
      float distance = -7.0f;
      int count = -7;
      const bool hit = cube.RayCast(origins[i], direction, distance, count);
      EXPECT_EQ(results[i].hit, hit) << i;
      if (hit) {
        EXPECT_EQ(results[i].nearest, distance) << i;
        EXPECT_EQ(results[i].count, count) << i;
      }
    }
  }
  // The centre's ray through the diagonal of the face x = 1 crosses once.
  const glm::vec3 centre(0.5f, 0.5f, 0.5f);
  QF::CollisionMesh::RayResult result;
  cube.RayCastParallel(&centre, 1, {1, 0, 0}, &result);
  EXPECT_TRUE(result.hit);
  EXPECT_EQ(result.count, 1);
  EXPECT_NEAR(result.nearest, 0.5f, 1e-6f);
}

TEST(CollisionMesh, BoxesAreClearOnlyWhenNoTriangleTouchesThem) {
  QF::CollisionMesh cube;
  BuildCube(cube);
  struct Case {
    glm::vec3 a, b;
    bool clear;
  } cases[] = {
      {{0.8f, 0.4f, 0.4f}, {1.2f, 0.6f, 0.6f}, false},     // crosses the split face
      {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, false},  // around a corner
      {{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, true},      // inside, touching nothing
      {{1.5f, 0.2f, 0.2f}, {2.0f, 0.8f, 0.8f}, true},      // outside
      {{1.0f, 0.2f, 0.2f}, {2.0f, 0.8f, 0.8f}, false},     // touching the face counts
      {{-1, -1, -1}, {2, 2, 2}, false},                    // around the whole cube
  };
  for (const Case& c : cases) {
    // Every order of the corners describes the same box.
    for (int swap = 0; swap < 8; ++swap) {
      glm::vec3 a = c.a, b = c.b;
      for (int axis = 0; axis < 3; ++axis)
        if (swap & (1 << axis)) std::swap(a[axis], b[axis]);
      EXPECT_EQ(cube.IsBoxClear(a, b), c.clear) << c.a.x << " " << c.b.x << " order " << swap;
    }
  }
}

TEST(CollisionMesh, SpheresTouchWithinTheirRadius) {
  QF::CollisionMesh cube;
  BuildCube(cube);
  struct Case {
    glm::vec3 centre;
    float radius;
    bool touches;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, 0.4f, false},
      {{0.5f, 0.5f, 0.5f}, 0.5f, true},
      {{2, 2, 2}, 1.7f, false},
      {{2, 2, 2}, 1.75f, true},
      {{0.5f, 0.5f, 0.5f}, -1.0f, false},
      {{0.5f, 0.5f, 0.5f}, std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cube.SphereQuery(c.centre, c.radius), c.touches) << c.radius;
}

TEST(CollisionMesh, BuildingLeavesOutBadTrianglesAndReplacesEverything) {
  QF::CollisionMesh mesh;
  std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, std::nanf(""), 0, 0};
  // A good triangle, one past the vertices, one negative, one with the bad vertex, and two
  // indices that make no triangle.
  std::vector<int32_t> indices = {0, 1, 2, 0, 1, 9, -1, 1, 2, 0, 3, 2, 0, 1};
  OvTest::LogCapture log;
  mesh.Build(vertices, indices);
  EXPECT_TRUE(vertices.empty());
  EXPECT_TRUE(indices.empty());
  int warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.rfind("W: ", 0) == 0;
  EXPECT_EQ(warnings, 1) << log.Text();
  EXPECT_EQ(mesh.GetIndices().size(), 14u);
  float distance = 0;
  int count = 0;
  EXPECT_TRUE(mesh.RayCast({0.2f, 0.2f, -1}, {0, 0, 1}, distance, count));
  EXPECT_EQ(count, 1);

  // A second build replaces the mesh; the first arrays come back to the caller.
  std::vector<float> moved = {5, 5, 5, 6, 5, 5, 5, 6, 5};
  std::vector<int32_t> movedIndices = {0, 1, 2};
  mesh.Build(moved, movedIndices);
  EXPECT_EQ(moved.size(), 12u);
  EXPECT_FALSE(mesh.RayCast({0.2f, 0.2f, -1}, {0, 0, 1}, distance, count));
  EXPECT_TRUE(mesh.RayCast({5.2f, 5.2f, -1}, {0, 0, 1}, distance, count));
  EXPECT_NEAR(distance, 6.0f, 1e-5f);

  mesh.Release();
  EXPECT_FALSE(mesh.RayCast({5.2f, 5.2f, -1}, {0, 0, 1}, distance, count));
  EXPECT_TRUE(mesh.IsBoxClear({4, 4, 4}, {7, 7, 7}));
  EXPECT_FALSE(mesh.SphereQuery({5, 5, 5}, 1));
}

// Odd crossing counts tell inside from outside for points off the surface, from several
// threads at once on one mesh.
TEST(CollisionMesh, OddCountsMeanInsideAClosedSphere) {
  OvTest::IndexedMesh sphere = OvTest::Icosphere(5);
  ASSERT_EQ(sphere.indices.size(), 20480u * 3);
  QF::CollisionMesh mesh;
  mesh.Build(sphere.vertices, sphere.indices);
  constexpr int kThreads = 4, kPointsPerThread = 25000;
  int wrong[kThreads] = {};
  std::vector<std::thread> threads;
  for (int worker = 0; worker < kThreads; ++worker) {
    threads.emplace_back([&mesh, &wrong, worker] {
      std::mt19937 random(1234 + worker);
      std::uniform_real_distribution<float> coordinate(-1.5f, 1.5f);
      std::normal_distribution<float> gaussian;
      for (int i = 0; i < kPointsPerThread;) {
        const glm::vec3 p(coordinate(random), coordinate(random), coordinate(random));
        if (std::fabs(glm::length(p) - 1.0f) <= 0.01f) continue;
        ++i;
        const glm::vec3 direction(gaussian(random), gaussian(random), gaussian(random));
        float distance = 0;
        int count = 0;
        if (!mesh.RayCast(p, direction, distance, count)) count = 0;
        if ((count % 2 == 1) != (glm::length(p) < 1.0f)) ++wrong[worker];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int worker = 0; worker < kThreads; ++worker) EXPECT_EQ(wrong[worker], 0) << worker;
}

}  // namespace
