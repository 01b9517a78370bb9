// QF::CollisionMesh: geometric queries against a triangle mesh, for picking and inside
// tests: where a ray first meets the mesh, how often it crosses it, whether a box is clear
// of it, whether a sphere touches it. All points are in the mesh's own coordinates.
//
// Rays are half-lines from their origin, meeting triangles from either side; the direction
// need not be normalised (it is normalised here, so distances are Euclidean), and a zero or
// non-finite direction meets nothing. Crossings at the same distance (an edge or a vertex shared by
// several triangles) count once, so an odd count of a ray cast from a point means the point
// lies inside a closed mesh. A query that meets nothing leaves its outputs as they were.
// Building leaves out triangles with an index outside the vertices or a non-finite vertex
// (with one warning) and ignores indices past the last whole triangle.
//
// Ownership: the mesh owns its arrays and its tree. Not copyable.
// Thread safety: queries keep no state in the mesh; several threads may query one mesh at
// once. Build and Release must not run during queries.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/collision/aabbtree.h"

namespace QF {

class CollisionMesh {
 public:
  CollisionMesh() = default;
  CollisionMesh(const CollisionMesh&) = delete;
  CollisionMesh& operator=(const CollisionMesh&) = delete;

  // Takes the arrays by swapping (the caller's vectors come back holding the mesh's
  // previous arrays, normally empty): three floats per vertex, three indices per triangle.
  // A second Build replaces everything.
  void Build(std::vector<float>& vertices, std::vector<int32_t>& indices);
  // Frees the arrays and the tree; queries then meet nothing.
  void Release();

  // True and the distance of the nearest hit when the ray meets the mesh.
  bool RayCastDistance(const glm::vec3& origin, const glm::vec3& direction, float& distance) const;
  // The same, with the number of crossings along the ray.
  bool RayCast(const glm::vec3& origin, const glm::vec3& direction, float& distance,
               int& hitCount) const;
  // RayCast of `count` rays of one direction, one from each origin: results[i] holds what
  // RayCast reports for origins[i] (hit false when it meets nothing). Found several rays at a
  // time, which suits rows of neighbouring points.
  using RayResult = Platform::AABBTree::RayResult;
  void RayCastParallel(const glm::vec3* origins, size_t count, const glm::vec3& direction,
                       RayResult* results) const;
  // The distances of the distinct crossings along the ray, ascending (empty when it meets
  // nothing): a point at distance s along it is inside a closed mesh when an odd number of
  // them are at s or beyond.
  void RayCrossings(const glm::vec3& origin, const glm::vec3& direction,
                    std::vector<float>& distances) const;
  // True when no triangle touches the axis-aligned box the two corners span (in any order).
  bool IsBoxClear(const glm::vec3& cornerA, const glm::vec3& cornerB) const;
  // True when a triangle comes within `radius` of `centre`.
  bool SphereQuery(const glm::vec3& centre, float radius) const;

  const std::vector<float>& GetVertices() const { return m_vertices; }
  const std::vector<int32_t>& GetIndices() const { return m_indices; }

 private:
  Platform::AABBTree m_tree;
  std::vector<float> m_vertices;
  std::vector<int32_t> m_indices;
};

}  // namespace QF
