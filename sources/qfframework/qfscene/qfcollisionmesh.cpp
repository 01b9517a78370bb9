/*
 * Answers ray, box and sphere queries against a triangle mesh by passing them to a tree built over
 * its arrays. Build has to come before queries that should find anything, and Release empties tree
 * and arrays again.
 */
#include "qfframework/qfscene/qfcollisionmesh.h"

#include "printfunc.h"

namespace QF {

void CollisionMesh::Build(std::vector<float>& vertices, std::vector<int32_t>& indices) {
  // Takes the arrays over without copying; the caller's vectors receive whatever this mesh held
  // before.
  m_vertices.swap(vertices);
  m_indices.swap(indices);
  const size_t skipped =
      m_tree.Build(m_vertices.data(), m_vertices.size(), m_indices.data(), m_indices.size());
  if (skipped > 0)
    PRINTFUNC_LOCATED(1, "Collision mesh: %zu triangles with a bad index or vertex left out",
                      skipped);
}

void CollisionMesh::Release() {
  // The tree was built from pointers into the arrays, so it is emptied before they are freed.
  m_tree.Clear();
  // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
  std::vector<float>().swap(m_vertices);
  std::vector<int32_t>().swap(m_indices);
}

bool CollisionMesh::RayCastDistance(const glm::vec3& origin, const glm::vec3& direction,
                                    float& distance) const {
  const Platform::AABBTree::RayResult result = m_tree.RayHits(origin, direction, true);
  // On a miss the caller's distance keeps its old value.
  if (!result.hit) return false;
  distance = result.nearest;
  return true;
}

bool CollisionMesh::RayCast(const glm::vec3& origin, const glm::vec3& direction, float& distance,
                            int& hitCount) const {
  const Platform::AABBTree::RayResult result = m_tree.RayHits(origin, direction);
  if (!result.hit) return false;
  distance = result.nearest;
  hitCount = result.count;
  return true;
}

void CollisionMesh::RayCastParallel(const glm::vec3* origins, size_t count,
                                    const glm::vec3& direction, RayResult* results) const {
  m_tree.RayHitsParallel(origins, count, direction, results);
}

void CollisionMesh::RayCrossings(const glm::vec3& origin, const glm::vec3& direction,
                                 std::vector<float>& distances) const {
  m_tree.RayHitDistances(origin, direction, distances);
}

bool CollisionMesh::IsBoxClear(const glm::vec3& cornerA, const glm::vec3& cornerB) const {
  // Any two opposite corners will do: (2, 0, 5) and (1, 3, 4) become minimum (1, 0, 4) and maximum
  // (2, 3, 5).
  return !m_tree.OverlapsBox(glm::min(cornerA, cornerB), glm::max(cornerA, cornerB));
}

bool CollisionMesh::SphereQuery(const glm::vec3& centre, float radius) const {
  return m_tree.OverlapsSphere(centre, radius);
}

}  // namespace QF
