// Platform::AABBTree: a bounding-volume tree over a triangle mesh, answering the engine's
// collision queries (picking rays, inside tests, box and sphere contact).
//
// The tree is built once over a copy of the usable triangles (three floats per vertex,
// three indices per triangle; a triangle with an index out of range or a non-finite vertex
// is left out and counted). Queries:
//   - RayHits: every triangle the half-line origin + t·direction (t >= 0) meets, from either
//     side. Hits at the same distance (relative 1e-6), as where a ray crosses an edge or a
//     vertex shared by several triangles, count once.
//   - OverlapsBox: whether a triangle touches or crosses the axis-aligned box (touching
//     counts), by separating axes.
//   - OverlapsSphere: whether a triangle's closest point to the centre lies within the radius.
// Thread safety: a built tree is read-only; any number of threads may query it at once (each
// thread has its own scratch space). Building is not thread-safe against queries.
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
  // The distances of the distinct hits of the same half-line, ascending (empty when it meets
  // nothing): one cast answers the crossing count of every point along the ray.
  void RayHitDistances(const glm::vec3& origin, const glm::vec3& direction,
                       std::vector<float>& distances) const;
  bool OverlapsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  bool OverlapsSphere(const glm::vec3& centre, float radius) const;

 private:
  // 32 bytes. An inner node's left child follows it; `next` is its right child. A leaf's
  // triangles are `count` from `next`.
  struct Node {
    float min[3];
    uint32_t next;
    float max[3];
    uint32_t count;  // 0 for an inner node
  };
  // A triangle as its first vertex and two edges, in tree order.
  struct Triangle {
    glm::vec3 v0, e1, e2;
  };

  struct BuildItem;
  // Every triangle hit at t >= 0 along the unit direction `d` (into `hits` when given);
  // returns the nearest distance (infinity without a hit).
  float Traverse(const glm::vec3& origin, const glm::vec3& d, bool nearestOnly,
                 std::vector<float>* hits) const;
  void BuildNode(std::vector<BuildItem>& items, uint32_t begin, uint32_t end, int depth);
  // True when a triangle under the nodes that pass `nodeTest` passes `triangleTest`.
  template <typename NodeTest, typename TriangleTest>
  bool AnyTriangle(const NodeTest& nodeTest, const TriangleTest& triangleTest) const;

  std::vector<Node> m_nodes;
  std::vector<Triangle> m_triangles;
};

}  // namespace Platform
