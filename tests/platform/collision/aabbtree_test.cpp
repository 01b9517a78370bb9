// The collision tree on meshes large enough for a deep tree: crossing counts through shared
// edges and vertices, rays with more hits than the hit list holds inline, rows of parallel rays answered
// as each ray alone, and box and sphere contact far down the tree.
#include "platform/collision/aabbtree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Mesh {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
};

// `layers` square grids of side x side unit cells at z = 0, 1, ..., two triangles a cell split
// along the diagonal from (x, y) to (x + 1, y + 1), so that every inner vertex is shared by six
// triangles and every inner edge by two.
Mesh Grids(int side, int layers) {
  Mesh mesh;
  const int n = side + 1;
  for (int z = 0; z < layers; ++z) {
    const int32_t base = int32_t(mesh.vertices.size() / 3);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) mesh.vertices.insert(mesh.vertices.end(), {float(x), float(y), float(z)});
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int32_t v = base + y * n + x;
        mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + n + 1, v, v + n + 1, v + n});
      }
  }
  return mesh;
}

Platform::AABBTree Build(const Mesh& mesh) {
  Platform::AABBTree tree;
  EXPECT_EQ(tree.Build(mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(),
                       mesh.indices.size()),
            0u);
  return tree;
}

TEST(AABBTree, CrossingsThroughSharedEdgesAndVerticesCountOnce) {
  const Platform::AABBTree tree = Build(Grids(64, 2));
  struct Case {
    glm::vec3 origin, direction;
    int count;
    float nearest;
  } cases[] = {
      {{10.3f, 20.6f, -1}, {0, 0, 1}, 2, 1.0f},   // inside a cell
      {{10.5f, 20.5f, -1}, {0, 0, 1}, 2, 1.0f},   // on the diagonal shared by two triangles
      {{10.5f, 20.0f, -1}, {0, 0, 1}, 2, 1.0f},   // on an edge between two cells
      {{10.0f, 20.0f, -1}, {0, 0, 1}, 2, 1.0f},   // on a vertex of six triangles
      {{10.0f, 20.0f, 0.5f}, {0, 0, 1}, 1, 0.5f},  // between the layers: inside
      {{0.0f, 0.0f, -1}, {0, 0, 1}, 2, 1.0f},     // the grids' corner
      {{64.0f, 32.0f, -1}, {0, 0, 1}, 2, 1.0f},   // their outer edge
      {{10.0f, 20.0f, -1}, {1, 1, 1}, 2, std::sqrt(3.0f)},  // oblique, from vertex to vertex
      {{64.01f, 32.0f, -1}, {0, 0, 1}, 0, 0.0f},  // just beside the grids
      {{10.0f, 20.0f, 0.0f}, {1, 0, 0}, 0, 0.0f},  // in the plane of a layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y << "," << c.origin.z);
    const Platform::AABBTree::RayResult all = tree.RayHits(c.origin, c.direction);
    EXPECT_EQ(all.count, c.count);
    EXPECT_EQ(all.hit, c.count > 0);
    const Platform::AABBTree::RayResult nearest = tree.RayHits(c.origin, c.direction, true);
    EXPECT_EQ(nearest.hit, c.count > 0);
    if (c.count > 0) {
      EXPECT_NEAR(all.nearest, c.nearest, 1e-5f);
      EXPECT_NEAR(nearest.nearest, c.nearest, 1e-5f);
    }
  }
}

TEST(AABBTree, RaysThroughManyLayersCountEveryOne) {
  // 150 layers: more hits along one ray than the hit list holds before it spills to the heap.
  const Platform::AABBTree tree = Build(Grids(4, 150));
  const Platform::AABBTree::RayResult result = tree.RayHits({1.3f, 2.6f, -1}, {0, 0, 1});
  EXPECT_EQ(result.count, 150);
  EXPECT_NEAR(result.nearest, 1.0f, 1e-5f);
  std::vector<float> distances;
  tree.RayHitDistances({1.3f, 2.6f, 200}, {0, 0, -1}, distances);
  ASSERT_EQ(distances.size(), 150u);
  for (size_t i = 0; i < distances.size(); ++i) EXPECT_NEAR(distances[i], 51.0f + float(i), 1e-4f);
  Platform::AABBTree::RayResult parallel[3];
  const glm::vec3 origins[3] = {{1.3f, 2.6f, 74.5f}, {2, 2, -1}, {9, 9, -1}};
  tree.RayHitsParallel(origins, 3, {0, 0, 1}, parallel);
  EXPECT_EQ(parallel[0].count, 75);
  EXPECT_EQ(parallel[1].count, 150);
  EXPECT_FALSE(parallel[2].hit);
}

// Every ray of a row, on and off the grid's vertices and edges, in and beside it, answered
// together exactly as alone (hit, nearest distance bit for bit, crossing count).
TEST(AABBTree, ParallelRaysAnswerAsEachRayAlone) {
  const Platform::AABBTree tree = Build(Grids(96, 3));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const glm::vec3 directions[] = {{0, 0, 1}, {0, 0, -1}, {1, 1, 1}, {0.3f, -0.2f, 1}, {1, 0, 0}};
  int hits = 0;
  for (const glm::vec3& direction : directions)
    for (float y : {-0.5f, 0.0f, 17.0f, 17.5f, 40.25f, 96.0f}) {
      for (float z : {-2.0f, 0.5f, 4.0f}) {
        // 2 * 101 + 1 rays: groups of four and a remainder.
        std::vector<glm::vec3> origins;
        for (int x = -2; x < 99; ++x) {
          origins.emplace_back(float(x), y, z);
          origins.emplace_back(float(x) + 0.5f, y, z);
        }
        origins.emplace_back(nan, y, z);
        std::vector<Platform::AABBTree::RayResult> together(origins.size());
        tree.RayHitsParallel(origins.data(), origins.size(), direction, together.data());
        for (size_t i = 0; i < origins.size(); ++i) {
          const Platform::AABBTree::RayResult alone = tree.RayHits(origins[i], direction);
          ASSERT_EQ(together[i].hit, alone.hit) << i << " y " << y << " z " << z;
          ASSERT_EQ(together[i].count, alone.count) << i << " y " << y << " z " << z;
          if (alone.hit) {
            ASSERT_EQ(together[i].nearest, alone.nearest) << i;
          }
          hits += alone.hit;
        }
      }
    }
  EXPECT_GT(hits, 1000);

  // No direction, or an empty tree: nothing is met.
  const glm::vec3 origin(5, 5, -1);
  Platform::AABBTree::RayResult result;
  result.hit = true;
  tree.RayHitsParallel(&origin, 1, {0, 0, 0}, &result);
  EXPECT_FALSE(result.hit);
  Platform::AABBTree empty;
  result.hit = true;
  empty.RayHitsParallel(&origin, 1, {0, 0, 1}, &result);
  EXPECT_FALSE(result.hit);
}

TEST(AABBTree, ATreeOfOneTriangleAnswersEveryQuery) {
  Mesh one;
  one.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  one.indices = {0, 1, 2};
  const Platform::AABBTree tree = Build(one);
  EXPECT_EQ(tree.RayHits({0.2f, 0.2f, -1}, {0, 0, 1}).count, 1);
  EXPECT_FALSE(tree.RayHits({0.8f, 0.8f, -1}, {0, 0, 1}).hit);
  const glm::vec3 origins[2] = {{0.2f, 0.2f, -1}, {0.8f, 0.8f, -1}};
  Platform::AABBTree::RayResult results[2];
  tree.RayHitsParallel(origins, 2, {0, 0, 1}, results);
  EXPECT_TRUE(results[0].hit);
  EXPECT_FALSE(results[1].hit);
  EXPECT_TRUE(tree.OverlapsBox({0.1f, 0.1f, -0.1f}, {0.2f, 0.2f, 0.1f}));
  EXPECT_FALSE(tree.OverlapsBox({0.6f, 0.6f, -0.1f}, {0.7f, 0.7f, 0.1f}));
  EXPECT_TRUE(tree.OverlapsSphere({0.2f, 0.2f, 0.5f}, 0.5f));
  EXPECT_FALSE(tree.OverlapsSphere({0.2f, 0.2f, 0.5f}, 0.4f));
}

TEST(AABBTree, BoxesAndSpheresFindSingleTrianglesDeepInTheTree) {
  const Platform::AABBTree tree = Build(Grids(128, 2));
  struct BoxCase {
    glm::vec3 min, max;
    bool touches;
  } boxes[] = {
      {{37.3f, 61.8f, -0.1f}, {37.4f, 61.9f, 0.1f}, true},   // around one triangle's inside
      {{37.3f, 61.8f, 0.0f}, {37.4f, 61.9f, 0.5f}, true},    // resting on the layer
      {{37.3f, 61.8f, 0.1f}, {37.4f, 61.9f, 0.9f}, false},   // between the layers
      {{128.1f, 10.0f, -1.0f}, {130.0f, 11.0f, 2.0f}, false},  // beside the grids
      {{128.0f, 10.0f, -1.0f}, {130.0f, 11.0f, 2.0f}, true},   // touching their edge
  };
  for (const BoxCase& c : boxes) EXPECT_EQ(tree.OverlapsBox(c.min, c.max), c.touches) << c.min.x;
  EXPECT_FALSE(tree.OverlapsSphere({50.5f, 80.25f, 0.3f}, 0.29f));
  EXPECT_TRUE(tree.OverlapsSphere({50.5f, 80.25f, 0.3f}, 0.31f));
  EXPECT_TRUE(tree.OverlapsSphere({50.5f, 80.25f, 0.7f}, 0.31f));
  EXPECT_FALSE(tree.OverlapsSphere({130.0f, 80.25f, 0.5f}, 1.9f));
}

}  // namespace
