#include "foundation/voxels/imageprocessing/pointkdtree.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

// A bump allocator for the nodes and their control blocks: one tree's nodes are made
// together and freed together, so they need neither a free list nor a trip to the general
// allocator each. Blocks are never reused; the arena goes with the last allocator copy.
class PointKdTree::Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t bytes, size_t alignment) {
    size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
    if (m_blocks.empty() || offset + bytes > kBlockBytes) {
      m_blocks.emplace_back(new unsigned char[std::max(bytes, kBlockBytes)]);
      offset = 0;
    }
    m_used = offset + bytes;
    return m_blocks.back().get() + offset;
  }

 private:
  static constexpr size_t kBlockBytes = 256 * 1024;
  std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
  size_t m_used = 0;
};

namespace {

template <typename T, typename Arena>
struct ArenaAllocator {
  using value_type = T;
  explicit ArenaAllocator(std::shared_ptr<Arena> arena) : arena(std::move(arena)) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U, Arena>& other) : arena(other.arena) {}
  T* allocate(size_t n) { return static_cast<T*>(arena->Allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T*, size_t) {}
  template <typename U>
  bool operator==(const ArenaAllocator<U, Arena>& other) const {
    return arena == other.arena;
  }
  std::shared_ptr<Arena> arena;
};

}  // namespace

std::shared_ptr<PointKdTree::Node> PointKdTree::MakeNode() {
  return std::allocate_shared<Node>(ArenaAllocator<Node, Arena>(m_arena));
}

PointKdTree::PointKdTree(const std::vector<Point>& points) : m_arena(std::make_shared<Arena>()) {
  m_empty = MakeNode();
  if (points.empty()) {
    m_root = MakeNode();
    return;
  }
  std::vector<uint64_t> order(points.size());
  std::iota(order.begin(), order.end(), uint64_t{0});
  m_root = Build(order.begin(), order.end(), 0, points.front().size(), points);
}

// The median element of the range by coordinate `level` becomes the node; the elements before
// it form the left subtree, those after it the right. Partitioning around the median yields
// the same sets as sorting the range would, at linear cost per level.
std::shared_ptr<PointKdTree::Node> PointKdTree::Build(std::vector<uint64_t>::iterator first,
                                                      std::vector<uint64_t>::iterator last,
                                                      size_t level, size_t dim,
                                                      const std::vector<Point>& points) {
  const size_t n = static_cast<size_t>(last - first);
  if (n == 0) return MakeNode();
  const auto middle = first + n / 2;
  if (n > 1 && dim > 0) {
    std::nth_element(first, middle, last, [&](uint64_t a, uint64_t b) {
      return points[a].at(level) < points[b].at(level);
    });
  }
  std::shared_ptr<Node> node = MakeNode();
  node->point = points[*middle];
  node->index = *middle;
  const size_t next = dim > 0 ? (level + 1) % dim : 0;
  node->left = (middle != first && dim > 0) ? Build(first, middle, next, dim, points) : m_empty;
  node->right =
      (middle + 1 != last && dim > 0) ? Build(middle + 1, last, next, dim, points) : m_empty;
  return node;
}

template <typename Visit>
void PointKdTree::Search(const Node* node, size_t level, const Point& query, double radiusSquared,
                         Visit&& visit) const {
  // Iterative over the near side, recursive over the far one: the near chain is the long one.
  while (!node->point.empty()) {
    const Point& p = node->point;
    double d = 0.0;
    double dx = 0.0;
    if (query.size() == p.size()) {
      for (size_t i = 0; i < p.size(); ++i) {
        const double t = p[i] - query[i];
        d += t * t;
      }
      dx = p[level] - query[level];
    } else {
      // Mismatched dimensions: checked access throws std::out_of_range where a coordinate is
      // missing.
      for (size_t i = 0; i < p.size(); ++i) {
        const double t = p[i] - query.at(i);
        d += t * t;
      }
      dx = p.at(level) - query.at(level);
    }
    if (radiusSquared >= d) visit(*node);
    const Node* nearSide = dx > 0 ? node->left.get() : node->right.get();
    const Node* farSide = dx > 0 ? node->right.get() : node->left.get();
    const size_t next = (level + 1) % query.size();
    // The far side can hold points at exactly the radius (duplicates of the split value for
    // radius 0) when the plane lies exactly at the radius, so equality visits it too.
    if (dx * dx <= radiusSquared) {
      Search(nearSide, next, query, radiusSquared, visit);
      node = farSide;
    } else {
      node = nearSide;
    }
    level = next;
  }
}

template <typename Visit>
void PointKdTree::Query(const Point& point, double radius, Visit&& visit) const {
  if (m_root->point.empty()) return;
  if (point.size() < m_root->point.size())
    throw std::out_of_range("PointKdTree: query point has fewer coordinates than the tree");
  // A negative radius asks for nothing; squaring it would ask for the points within |r|.
  if (!(radius >= 0.0)) return;
  Search(m_root.get(), 0, point, radius * radius, visit);
}

void PointKdTree::AppendNeighbourhoodIndices(const Point& point, double radius,
                                             std::vector<uint64_t>& out) const {
  Query(point, radius, [&](const Node& node) { out.push_back(node.index); });
}

std::vector<uint64_t> PointKdTree::GetNeighbourhoodIndices(const Point& point,
                                                           double radius) const {
  std::vector<uint64_t> out;
  AppendNeighbourhoodIndices(point, radius, out);
  return out;
}

std::vector<PointKdTree::Point> PointKdTree::GetNeighbourhoodPoints(const Point& point,
                                                                    double radius) const {
  std::vector<Point> out;
  Query(point, radius, [&](const Node& node) { out.push_back(node.point); });
  return out;
}
