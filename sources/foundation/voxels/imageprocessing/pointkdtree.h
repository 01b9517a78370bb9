// PointKdTree: a static k-d tree over points of any dimension, with a radius query.
//
// Built once from a list of points (all of one dimension); answers which stored points lie
// within a distance of a query point, as the points or as their positions in the list the
// tree was built from. A subtree is split at the median of coordinate (depth mod dimension);
// a query visits a node, then the side of the split the query lies on, then the other side
// when the split plane is no farther than the radius, so results come node first, near side,
// far side. A point exactly at the radius is included, wherever it lies.
//
// A query point with fewer coordinates than the stored points throws std::out_of_range
// (an empty tree answers every query with an empty list).
// Ownership: nodes are shared-owned and never change after construction; they come from one
// arena that lives as long as any node does. Copies of the tree share its nodes.
// Thread safety: const after construction; queries may run from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PointKdTree {
 public:
  using Point = std::vector<double>;

  // A node whose point has no coordinates is empty and stands for a missing subtree.
  struct Node {
    Point point;
    uint64_t index = 0;
    std::shared_ptr<Node> left;
    std::shared_ptr<Node> right;
  };

  explicit PointKdTree(const std::vector<Point>& points);

  // Every stored point within `radius` of `point`, in visiting order; none for a negative
  // (or NaN) radius.
  std::vector<Point> GetNeighbourhoodPoints(const Point& point, double radius) const;
  // The list positions of the same points, in the same order.
  std::vector<uint64_t> GetNeighbourhoodIndices(const Point& point, double radius) const;
  // The same, appended to `out` (which is not cleared), for callers that reuse one list.
  void AppendNeighbourhoodIndices(const Point& point, double radius,
                                  std::vector<uint64_t>& out) const;

  const std::shared_ptr<Node>& GetRoot() const { return m_root; }

 private:
  class Arena;
  std::shared_ptr<Node> Build(std::vector<uint64_t>::iterator first,
                              std::vector<uint64_t>::iterator last, size_t level, size_t dim,
                              const std::vector<Point>& points);
  // Runs `Search` from the root for a query of `point` within `radius`, after the checks
  // every query shares: nothing for an empty tree, std::out_of_range for too few coordinates.
  template <typename Visit>
  void Query(const Point& point, double radius, Visit&& visit) const;
  template <typename Visit>
  void Search(const Node* node, size_t level, const Point& query, double radiusSquared,
              Visit&& visit) const;
  std::shared_ptr<Node> MakeNode();

  std::shared_ptr<Arena> m_arena;
  std::shared_ptr<Node> m_empty;
  std::shared_ptr<Node> m_root;
};
