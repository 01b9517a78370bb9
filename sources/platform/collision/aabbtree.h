// Platform::AABBTree: a bounding-volume tree over a triangle mesh, answering the engine's
// collision queries (picking rays, inside tests, box and sphere contact).
//
// The tree is built once over a copy of the usable triangles (three floats per vertex,
// three indices per triangle; a triangle with an index out of range or a non-finite vertex
// is left out and counted). Queries:
//   - RayHits: every triangle the half-line origin + t·direction (t >= 0) meets, from either
//     side. Hits at the same distance (relative 1e-6), as where a ray crosses an edge or a
//     vertex shared by several triangles, count once. A ray parallel to an axis that runs in
//     the plane of a box face (along a mesh's outer edge) meets what lies in that plane.
//     RayHitsParallel answers a row of rays of one direction the same way, four at a time.
//   - OverlapsBox: whether a triangle touches or crosses the axis-aligned box (touching
//     counts), by separating axes.
//   - OverlapsSphere: whether a triangle's closest point to the centre lies within the radius.
// The build makes a binary tree by binned surface-area heuristic and folds it into nodes of
// four children, whose boxes one vector step tests against a ray.
// Thread safety: a built tree is read-only; any number of threads may query it at once
// (queries keep their scratch space on the stack). Building is not thread-safe against
// queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace Platform {

class AABBTree {
 public:
  struct RayResult {
    bool hit = false;
    float nearest = 0.0f;  // distance of the nearest hit, in units of the normalised direction
    int count = 0;         // hits at distinct distances
  };

  // Replaces the tree. Returns the number of triangles left out. Indices past the last whole
  // triangle are ignored.
  size_t Build(const float* vertices, size_t floatCount, const int32_t* indices, size_t indexCount);
  void Clear();
  bool IsEmpty() const { return m_nodes.empty(); }
  size_t GetTriangleCount() const { return m_triangles.size(); }

  // The direction is normalised here; a zero or non-finite direction (or origin) meets
  // nothing. With `nearestOnly` only the nearest hit is sought and `count` is 0 or 1.
  RayResult RayHits(const glm::vec3& origin, const glm::vec3& direction,
                    bool nearestOnly = false) const;
  // RayHits (every hit) of `count` half-lines of one direction, one per origin, into
  // `results`: the same answers, found four rays at a time. Parallel rays that start close
  // together (a row of voxels) mostly pass the same boxes, so each box is fetched once for
  // the four.
  void RayHitsParallel(const glm::vec3* origins, size_t count, const glm::vec3& direction,
                       RayResult* results) const;
  // The distances of the distinct hits of the same half-line, ascending (empty when it meets
  // nothing): one cast answers the crossing count of every point along the ray.
  void RayHitDistances(const glm::vec3& origin, const glm::vec3& direction,
                       std::vector<float>& distances) const;
  bool OverlapsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  bool OverlapsSphere(const glm::vec3& centre, float radius) const;

 private:
  // A node of the built tree: up to kWidth children, their boxes stored axis by axis so that
  // one ray meets four of them in one vector step. A child is an inner node (`count` 0,
  // `child` its node index) or a leaf (`child` its first triangle, `count` its 1 to 4
  // triangles); unused lanes are left out of `lanes`.
  static constexpr int kWidth = 4;
  struct alignas(64) Node {
    float min[3][kWidth];
    float max[3][kWidth];
    uint32_t child[kWidth];
    uint8_t count[kWidth];
    uint32_t lanes;  // bit k: lane k holds a child
  };
  // A triangle as its first vertex and two edges, in tree order.
  struct Triangle {
    glm::vec3 v0, e1, e2;
  };

  struct BuildItem;
  struct Range;
  // Every triangle hit at t >= 0 along the unit direction `d` (into `hits`); returns the
  // nearest distance (infinity without a hit).
  template <bool kNearestOnly, typename Hits>
  float Traverse(const glm::vec3& origin, const glm::vec3& d, Hits& hits) const;
  // RayHits of up to four rays (`active` marks them) of the unit direction `d`.
  void TraverseFour(const glm::vec3* origins, uint32_t active, const glm::vec3& d,
                    RayResult* results) const;
  // Decides how the range's triangles split in two (reordering them), or that they stay a
  // leaf.
  static void SplitRange(std::vector<BuildItem>& items, Range& range);
  // Makes the node of a range that splits; returns its index.
  uint32_t BuildNode(std::vector<BuildItem>& items, const Range& range);
  // True when a triangle under the child boxes that pass `boxTest` passes `triangleTest`.
  template <typename BoxTest, typename TriangleTest>
  bool AnyTriangle(const BoxTest& boxTest, const TriangleTest& triangleTest) const;

  std::vector<Node> m_nodes;
  std::vector<Triangle> m_triangles;
};

}  // namespace Platform
