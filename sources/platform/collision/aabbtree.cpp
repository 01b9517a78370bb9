#include "platform/collision/aabbtree.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/vectorclones.h"

namespace Platform {

namespace {

constexpr int kBins = 16;
constexpr uint32_t kMaxLeaf = 4;
// Deeper than this, nodes split at the median: the depth stays bounded for any input, and
// so does the traversal stack.
constexpr int kSahDepth = 48;
// The binary tree is at most kSahDepth + 33 levels deep; its four-wide form no deeper, and a
// visit adds at most three entries to the stack.
constexpr int kStackSize = 4 * (kSahDepth + 34);
// Barycentric slack: a ray through a shared edge meets both triangles rather than neither;
// the two hits have one distance and count once.
constexpr float kEdgeSlack = 1e-7f;
constexpr float kSameDistance = 1e-6f;

struct Box {
  glm::vec3 min{std::numeric_limits<float>::max()};
  glm::vec3 max{-std::numeric_limits<float>::max()};
  void Grow(const glm::vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  void Grow(const Box& b) {
    min = glm::min(min, b.min);
    max = glm::max(max, b.max);
  }
  float HalfArea() const {
    if (min.x > max.x) return 0.0f;
    const glm::vec3 d = max - min;
    return d.x * d.y + d.y * d.z + d.z * d.x;
  }
};

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The hits of one ray: on the stack, spilling to the heap past kInline.
class HitBuffer {
 public:
  void push_back(float t) {
    if (m_size < kInline) {
      m_local[m_size++] = t;
      return;
    }
    if (m_spill.empty()) m_spill.assign(m_local, m_local + kInline);
    m_spill.push_back(t);
    ++m_size;
  }
  float* data() { return m_size <= kInline ? m_local : m_spill.data(); }
  size_t size() const { return m_size; }

 private:
  static constexpr size_t kInline = 64;
  float m_local[kInline];
  size_t m_size = 0;
  std::vector<float> m_spill;
};

// Stands in for the hit list when only the nearest hit is sought.
struct NoHits {
  void push_back(float) {}
};

// The slab test of four boxes against a ray, or of one box against four rays of one
// direction: `origin` and the boxes' corners are four lanes each. A ray parallel to an axis
// meets a box only while it runs inside the box's slab of that axis, at every distance;
// otherwise it is inside the slab between (lo - o) / d and (hi - o) / d. Returns a lane mask.
struct RaySlabs {
  __m128 origin[3];
  __m128 inverse[3];
  bool parallel[3];
};

RaySlabs MakeRaySlabs(const glm::vec3& d, const __m128 origin[3]) {
  RaySlabs ray;
  for (int k = 0; k < 3; ++k) {
    ray.origin[k] = origin[k];
    // A component so small that its inverse overflows counts as zero.
    const float inverse = 1.0f / d[k];
    ray.parallel[k] = !std::isfinite(inverse);
    ray.inverse[k] = _mm_set1_ps(ray.parallel[k] ? 0.0f : inverse);
  }
  return ray;
}

inline uint32_t MeetBoxes(const RaySlabs& ray, const __m128 lo[3], const __m128 hi[3],
                          __m128 tFar) {
  __m128 tNear = _mm_setzero_ps(), outside = _mm_setzero_ps();
  for (int k = 0; k < 3; ++k) {
    if (ray.parallel[k]) {
      outside = _mm_or_ps(outside, _mm_or_ps(_mm_cmplt_ps(ray.origin[k], lo[k]),
                                             _mm_cmpgt_ps(ray.origin[k], hi[k])));
      continue;
    }
    const __m128 t0 = _mm_mul_ps(_mm_sub_ps(lo[k], ray.origin[k]), ray.inverse[k]);
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(hi[k], ray.origin[k]), ray.inverse[k]);
    tNear = _mm_max_ps(tNear, _mm_min_ps(t0, t1));
    tFar = _mm_min_ps(tFar, _mm_max_ps(t0, t1));
  }
  return uint32_t(_mm_movemask_ps(_mm_andnot_ps(outside, _mm_cmple_ps(tNear, tFar))));
}

// Separating-axis test of a triangle against a box (centre, half extents). Touching counts
// as overlapping.
bool TriangleTouchesBox(const glm::vec3& a0, const glm::vec3& a1, const glm::vec3& a2,
                        const glm::vec3& centre, const glm::vec3& half) {
  const glm::vec3 v[3] = {a0 - centre, a1 - centre, a2 - centre};
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = std::min({v[0][axis], v[1][axis], v[2][axis]});
    const float hi = std::max({v[0][axis], v[1][axis], v[2][axis]});
    if (lo > half[axis] || hi < -half[axis]) return false;
  }
  const glm::vec3 edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  const glm::vec3 normal = glm::cross(edges[0], edges[1]);
  const float distance = glm::dot(normal, v[0]);
  const float reach = glm::dot(half, glm::abs(normal));
  if (distance > reach || distance < -reach) return false;
  for (const glm::vec3& edge : edges) {
    for (int axis = 0; axis < 3; ++axis) {
      glm::vec3 unit(0.0f);
      unit[axis] = 1.0f;
      const glm::vec3 separating = glm::cross(edge, unit);
      const float p0 = glm::dot(separating, v[0]);
      const float p1 = glm::dot(separating, v[1]);
      const float p2 = glm::dot(separating, v[2]);
      const float r = glm::dot(half, glm::abs(separating));
      if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) return false;
    }
  }
  return true;
}

// The point of triangle (a, b, c) closest to p.
glm::vec3 ClosestPoint(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                       const glm::vec3& c) {
  const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const glm::vec3 bp = p - b;
  const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const glm::vec3 cp = p - c;
  const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float denominator = va + vb + vc;
  if (denominator == 0.0f) return a;  // a degenerate triangle: its first corner
  const float v = vb / denominator, w = vc / denominator;
  return a + ab * v + ac * w;
}

}  // namespace

struct AABBTree::BuildItem {
  Box box;
  glm::vec3 centroid;
  Triangle triangle;
};

// A range of triangles in the binary tree the build decides on, folded as it goes into
// nodes of four children.
struct AABBTree::Range {
  uint32_t begin = 0, end = 0;
  int depth = 0;
  Box bounds;
  bool leaf = true;
  uint32_t middle = 0;  // where it splits, when it is no leaf
};

void AABBTree::Clear() {
  m_nodes.clear();
  m_nodes.shrink_to_fit();
  m_triangles.clear();
  m_triangles.shrink_to_fit();
}

size_t AABBTree::Build(const float* vertices, size_t floatCount, const int32_t* indices,
                       size_t indexCount) {
  Clear();
  const size_t vertexCount = floatCount / 3;
  const size_t triangleCount = indexCount / 3;
  std::vector<BuildItem> items;
  items.reserve(triangleCount);
  size_t skipped = 0;
  for (size_t t = 0; t < triangleCount; ++t) {
    glm::vec3 corner[3];
    bool usable = true;
    for (int k = 0; k < 3 && usable; ++k) {
      const int32_t index = indices[t * 3 + static_cast<size_t>(k)];
      if (index < 0 || static_cast<size_t>(index) >= vertexCount) {
        usable = false;
        break;
      }
      const float* p = vertices + static_cast<size_t>(index) * 3;
      corner[k] = glm::vec3(p[0], p[1], p[2]);
      usable = Finite(corner[k]);
    }
    if (!usable) {
      ++skipped;
      continue;
    }
    BuildItem item;
    for (const glm::vec3& c : corner) item.box.Grow(c);
    item.centroid = (corner[0] + corner[1] + corner[2]) / 3.0f;
    item.triangle = {corner[0], corner[1] - corner[0], corner[2] - corner[0]};
    items.push_back(item);
  }
  if (items.empty()) return skipped;
  // About one node for every three leaves of one triangle.
  m_nodes.reserve(items.size() / 3 + 1);
  Range root;
  root.end = static_cast<uint32_t>(items.size());
  SplitRange(items, root);
  if (root.leaf) {
    Node& node = m_nodes.emplace_back(Node{});
    for (int axis = 0; axis < 3; ++axis)
      node.min[axis][0] = root.bounds.min[axis], node.max[axis][0] = root.bounds.max[axis];
    node.count[0] = static_cast<uint8_t>(root.end);
    node.lanes = 1;
  } else {
    BuildNode(items, root);
  }
  m_triangles.reserve(items.size());
  for (const BuildItem& item : items) m_triangles.push_back(item.triangle);
  return skipped;
}

void AABBTree::SplitRange(std::vector<BuildItem>& items, Range& range) {
  const uint32_t begin = range.begin, end = range.end;
  Box bounds, centroids;
  for (uint32_t i = begin; i < end; ++i) {
    bounds.Grow(items[i].box);
    centroids.Grow(items[i].centroid);
  }
  range.bounds = bounds;
  range.leaf = true;
  const uint32_t count = end - begin;
  if (count <= 1) return;

  // Binned surface-area heuristic over the three axes.
  int bestAxis = -1, bestSplit = -1;
  float bestCost = std::numeric_limits<float>::max();
  const glm::vec3 extent = centroids.max - centroids.min;
  if (range.depth < kSahDepth) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!(extent[axis] > 0.0f)) continue;
      Box binBox[kBins];
      uint32_t binCount[kBins] = {};
      const float scale = kBins / extent[axis];
      for (uint32_t i = begin; i < end; ++i) {
        int bin = static_cast<int>((items[i].centroid[axis] - centroids.min[axis]) * scale);
        bin = std::clamp(bin, 0, kBins - 1);
        binCount[bin]++;
        binBox[bin].Grow(items[i].box);
      }
      float leftArea[kBins - 1];
      uint32_t leftCount[kBins - 1];
      Box running;
      uint32_t runningCount = 0;
      for (int i = 0; i < kBins - 1; ++i) {
        running.Grow(binBox[i]);
        runningCount += binCount[i];
        leftArea[i] = running.HalfArea();
        leftCount[i] = runningCount;
      }
      running = Box();
      runningCount = 0;
      for (int i = kBins - 1; i > 0; --i) {
        running.Grow(binBox[i]);
        runningCount += binCount[i];
        const float cost = leftArea[i - 1] * static_cast<float>(leftCount[i - 1]) +
                           running.HalfArea() * static_cast<float>(runningCount);
        if (leftCount[i - 1] > 0 && runningCount > 0 && cost < bestCost) {
          bestCost = cost;
          bestAxis = axis;
          bestSplit = i;
        }
      }
    }
    // A leaf when splitting costs more than testing every triangle (one box test weighs
    // about as much as a triangle test).
    const float leafCost = bounds.HalfArea() * static_cast<float>(count);
    if (count <= kMaxLeaf && (bestAxis < 0 || bestCost + bounds.HalfArea() >= leafCost)) return;
  }

  uint32_t middle;
  if (bestAxis >= 0) {
    const float scale = kBins / extent[bestAxis];
    const float lo = centroids.min[bestAxis];
    auto split =
        std::partition(items.begin() + begin, items.begin() + end, [&](const BuildItem& item) {
          int bin = static_cast<int>((item.centroid[bestAxis] - lo) * scale);
          return std::clamp(bin, 0, kBins - 1) < bestSplit;
        });
    middle = static_cast<uint32_t>(split - items.begin());
  } else {
    // No useful bin split (deep, or centroids that coincide): halve at the median.
    int axis = 0;
    if (extent.y > extent[axis]) axis = 1;
    if (extent.z > extent[axis]) axis = 2;
    middle = begin + count / 2;
    std::nth_element(items.begin() + begin, items.begin() + middle, items.begin() + end,
                     [axis](const BuildItem& a, const BuildItem& b) {
                       return a.centroid[axis] < b.centroid[axis];
                     });
  }
  if (middle == begin || middle == end) middle = begin + count / 2;
  range.leaf = false;
  range.middle = middle;
}

// The binary split opens into up to four children: the widest child that splits opens into
// its two halves until four are gathered or only leaves remain. The leaves are those of the
// binary tree, and every box holds the boxes below it, so a ray reaches the same leaves as it
// would through the binary tree.
uint32_t AABBTree::BuildNode(std::vector<BuildItem>& items, const Range& range) {
  Range children[kWidth];
  int n = 0;
  // The halves of a range lie one level deeper in the binary tree than the range.
  auto addHalves = [&](int at, const Range& parent) {
    for (int half = 0; half < 2; ++half) {
      Range& child = children[at + half];
      child = Range();
      child.begin = half == 0 ? parent.begin : parent.middle;
      child.end = half == 0 ? parent.middle : parent.end;
      child.depth = parent.depth + 1;
      SplitRange(items, child);
    }
  };
  addHalves(0, range);
  n = 2;
  while (n < kWidth) {
    int widest = -1;
    float widestArea = -1.0f;
    for (int k = 0; k < n; ++k)
      if (!children[k].leaf && children[k].bounds.HalfArea() > widestArea) {
        widest = k;
        widestArea = children[k].bounds.HalfArea();
      }
    if (widest < 0) break;
    const Range open = children[widest];
    for (int k = n; k > widest + 1; --k) children[k] = children[k - 1];
    ++n;
    addHalves(widest, open);
  }
  const uint32_t index = static_cast<uint32_t>(m_nodes.size());
  m_nodes.emplace_back(Node{}).lanes = (1u << n) - 1u;
  for (int lane = 0; lane < n; ++lane) {
    const Range& child = children[lane];
    const uint32_t first = child.leaf ? child.begin : BuildNode(items, child);
    Node& node = m_nodes[index];  // BuildNode may have moved the nodes
    for (int axis = 0; axis < 3; ++axis) {
      node.min[axis][lane] = child.bounds.min[axis];
      node.max[axis][lane] = child.bounds.max[axis];
    }
    node.child[lane] = first;
    node.count[lane] = static_cast<uint8_t>(child.leaf ? child.end - child.begin : 0);
  }
  return index;
}

template <bool kNearestOnly, typename Hits>
float AABBTree::Traverse(const glm::vec3& origin, const glm::vec3& d, Hits& hits) const {
  static_assert(kWidth == 4, "a node's boxes are one vector step");
  const __m128 o[3] = {_mm_set1_ps(origin.x), _mm_set1_ps(origin.y), _mm_set1_ps(origin.z)};
  const RaySlabs ray = MakeRaySlabs(d, o);
  const __m128 unbounded = _mm_set1_ps(std::numeric_limits<float>::infinity());
  float nearest = std::numeric_limits<float>::infinity();
  uint32_t stack[kStackSize];
  int top = 0;
  uint32_t current = 0;
  while (true) {
    const Node& node = m_nodes[current];
    const __m128 lo[3] = {_mm_load_ps(node.min[0]), _mm_load_ps(node.min[1]),
                          _mm_load_ps(node.min[2])};
    const __m128 hi[3] = {_mm_load_ps(node.max[0]), _mm_load_ps(node.max[1]),
                          _mm_load_ps(node.max[2])};
    uint32_t met =
        MeetBoxes(ray, lo, hi, kNearestOnly ? _mm_set1_ps(nearest) : unbounded) & node.lanes;
    while (met != 0) {
      const int lane = __builtin_ctz(met);
      met &= met - 1;
      const uint32_t first = node.child[lane];
      const uint32_t count = node.count[lane];
      if (count == 0) {
        stack[top++] = first;
        continue;
      }
      for (uint32_t i = first; i < first + count; ++i) {
        const Triangle& tri = m_triangles[i];
        const glm::vec3 p = glm::cross(d, tri.e2);
        const float det = glm::dot(tri.e1, p);
        if (det == 0.0f) continue;  // parallel to the plane
        const float inverseDet = 1.0f / det;
        const glm::vec3 s = origin - tri.v0;
        const float u = glm::dot(s, p) * inverseDet;
        if (u < -kEdgeSlack || u > 1.0f + kEdgeSlack) continue;
        const glm::vec3 q = glm::cross(s, tri.e1);
        const float v = glm::dot(d, q) * inverseDet;
        if (v < -kEdgeSlack || u + v > 1.0f + kEdgeSlack) continue;
        const float t = glm::dot(tri.e2, q) * inverseDet;
        if (!(t >= 0.0f)) continue;
        hits.push_back(t);
        nearest = std::min(nearest, t);
      }
    }
    if (top == 0) break;
    current = stack[--top];
  }
  return nearest;
}

namespace {

// Sorts the hit distances and drops each that lies at the distance of the one before;
// returns how many are kept, at the front.
size_t AabbKeepDistinct(float* hits, size_t size) {
  std::sort(hits, hits + size);
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i)
    if (kept == 0 || hits[i] - hits[kept - 1] >
                         kSameDistance * std::max(std::fabs(hits[i]), std::fabs(hits[kept - 1])))
      hits[kept++] = hits[i];
  return kept;
}

}  // namespace

AABBTree::RayResult AABBTree::RayHits(const glm::vec3& origin, const glm::vec3& direction,
                                      bool nearestOnly) const {
  RayResult result;
  if (m_nodes.empty() || !Finite(origin) || !Finite(direction)) return result;
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length)) return result;
  const glm::vec3 d = direction / length;
  if (nearestOnly) {
    NoHits none;
    const float nearest = Traverse<true>(origin, d, none);
    if (!(nearest < std::numeric_limits<float>::infinity())) return result;
    result.hit = true;
    result.nearest = nearest;
    result.count = 1;
    return result;
  }
  HitBuffer hits;
  const float nearest = Traverse<false>(origin, d, hits);
  if (!(nearest < std::numeric_limits<float>::infinity())) return result;
  result.hit = true;
  result.nearest = nearest;
  result.count = int(AabbKeepDistinct(hits.data(), hits.size()));
  return result;
}

void AABBTree::RayHitDistances(const glm::vec3& origin, const glm::vec3& direction,
                               std::vector<float>& distances) const {
  distances.clear();
  if (m_nodes.empty() || !Finite(origin) || !Finite(direction)) return;
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  Traverse<false>(origin, direction / length, distances);
  distances.resize(AabbKeepDistinct(distances.data(), distances.size()));
}

OV_VECTOR_CLONES void AABBTree::TraverseFour(const glm::vec3* origins, uint32_t active,
                                             const glm::vec3& d, RayResult* results) const {
  // The same arithmetic as Traverse, lane by lane, so that each ray meets exactly the
  // triangles, at exactly the distances, that it meets alone.
  alignas(16) float lanes[3][4] = {};
  for (int ray = 0; ray < 4; ++ray)
    if (active & (1u << ray))
      for (int k = 0; k < 3; ++k) lanes[k][ray] = origins[ray][k];
  const __m128 o[3] = {_mm_load_ps(lanes[0]), _mm_load_ps(lanes[1]), _mm_load_ps(lanes[2])};
  const RaySlabs ray = MakeRaySlabs(d, o);
  const __m128 zero = _mm_setzero_ps();
  const __m128 unbounded = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 below = _mm_set1_ps(-kEdgeSlack), above = _mm_set1_ps(1.0f + kEdgeSlack);
  HitBuffer hits[4];
  float nearest[4];
  for (float& n : nearest) n = std::numeric_limits<float>::infinity();
  // Each entry is a node and the rays that met its box.
  uint32_t stack[kStackSize];
  uint8_t stackRays[kStackSize];
  int top = 0;
  uint32_t current = 0, rays = active;
  while (true) {
    const Node& node = m_nodes[current];
    for (uint32_t children = node.lanes; children != 0; children &= children - 1) {
      const int lane = __builtin_ctz(children);
      const __m128 lo[3] = {_mm_set1_ps(node.min[0][lane]), _mm_set1_ps(node.min[1][lane]),
                            _mm_set1_ps(node.min[2][lane])};
      const __m128 hi[3] = {_mm_set1_ps(node.max[0][lane]), _mm_set1_ps(node.max[1][lane]),
                            _mm_set1_ps(node.max[2][lane])};
      const uint32_t met = MeetBoxes(ray, lo, hi, unbounded) & rays;
      if (met == 0) continue;
      const uint32_t first = node.child[lane];
      const uint32_t count = node.count[lane];
      if (count == 0) {
        stack[top] = first;
        stackRays[top++] = uint8_t(met);
        continue;
      }
      for (uint32_t i = first; i < first + count; ++i) {
        const Triangle& tri = m_triangles[i];
        const glm::vec3 p = glm::cross(d, tri.e2);
        const float det = glm::dot(tri.e1, p);
        if (det == 0.0f) continue;  // parallel to the plane
        const __m128 inverseDet = _mm_set1_ps(1.0f / det);
        const __m128 s[3] = {_mm_sub_ps(o[0], _mm_set1_ps(tri.v0.x)),
                             _mm_sub_ps(o[1], _mm_set1_ps(tri.v0.y)),
                             _mm_sub_ps(o[2], _mm_set1_ps(tri.v0.z))};
        // dot(a, b) is (a.x b.x + a.y b.y) + a.z b.z, as glm sums it.
        auto dot = [](__m128 x, __m128 y, __m128 z, __m128 bx, __m128 by, __m128 bz) {
          return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, bx), _mm_mul_ps(y, by)), _mm_mul_ps(z, bz));
        };
        const __m128 u = _mm_mul_ps(dot(s[0], s[1], s[2], _mm_set1_ps(p.x), _mm_set1_ps(p.y),
                                        _mm_set1_ps(p.z)),
                                    inverseDet);
        __m128 missed = _mm_or_ps(_mm_cmplt_ps(u, below), _mm_cmpgt_ps(u, above));
        if ((_mm_movemask_ps(missed) & met) == met) continue;
        // q = cross(s, e1), component by component as glm forms it.
        const __m128 e1x = _mm_set1_ps(tri.e1.x), e1y = _mm_set1_ps(tri.e1.y),
                     e1z = _mm_set1_ps(tri.e1.z);
        const __m128 q[3] = {_mm_sub_ps(_mm_mul_ps(s[1], e1z), _mm_mul_ps(e1y, s[2])),
                             _mm_sub_ps(_mm_mul_ps(s[2], e1x), _mm_mul_ps(e1z, s[0])),
                             _mm_sub_ps(_mm_mul_ps(s[0], e1y), _mm_mul_ps(e1x, s[1]))};
        const __m128 v = _mm_mul_ps(
            dot(_mm_set1_ps(d.x), _mm_set1_ps(d.y), _mm_set1_ps(d.z), q[0], q[1], q[2]),
            inverseDet);
        missed = _mm_or_ps(missed, _mm_or_ps(_mm_cmplt_ps(v, below),
                                             _mm_cmpgt_ps(_mm_add_ps(u, v), above)));
        const __m128 t = _mm_mul_ps(dot(_mm_set1_ps(tri.e2.x), _mm_set1_ps(tri.e2.y),
                                        _mm_set1_ps(tri.e2.z), q[0], q[1], q[2]),
                                    inverseDet);
        const uint32_t accepted =
            uint32_t(_mm_movemask_ps(_mm_andnot_ps(missed, _mm_cmpge_ps(t, zero)))) & met;
        if (accepted == 0) continue;
        alignas(16) float distances[4];
        _mm_store_ps(distances, t);
        for (uint32_t bits = accepted; bits != 0; bits &= bits - 1) {
          const int ray = __builtin_ctz(bits);
          hits[ray].push_back(distances[ray]);
          nearest[ray] = std::min(nearest[ray], distances[ray]);
        }
      }
    }
    if (top == 0) break;
    --top;
    current = stack[top];
    rays = stackRays[top];
  }
  for (int ray = 0; ray < 4; ++ray) {
    if (!(active & (1u << ray)) || !(nearest[ray] < std::numeric_limits<float>::infinity()))
      continue;
    results[ray].hit = true;
    results[ray].nearest = nearest[ray];
    results[ray].count = int(AabbKeepDistinct(hits[ray].data(), hits[ray].size()));
  }
}

void AABBTree::RayHitsParallel(const glm::vec3* origins, size_t count,
                               const glm::vec3& direction, RayResult* results) const {
  for (size_t i = 0; i < count; ++i) results[i] = RayResult();
  if (m_nodes.empty() || !Finite(direction)) return;
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const glm::vec3 d = direction / length;
  for (size_t at = 0; at < count; at += 4) {
    uint32_t active = 0;
    for (size_t ray = 0; ray < 4 && at + ray < count; ++ray)
      if (Finite(origins[at + ray])) active |= 1u << ray;
    if (active != 0) TraverseFour(origins + at, active, d, results + at);
  }
}

template <typename BoxTest, typename TriangleTest>
bool AABBTree::AnyTriangle(const BoxTest& boxTest, const TriangleTest& triangleTest) const {
  if (m_nodes.empty()) return false;
  uint32_t stack[kStackSize];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = m_nodes[stack[--top]];
    for (int lane = 0; lane < kWidth; ++lane) {
      if (!(node.lanes & (1u << lane))) continue;
      const glm::vec3 boxMin(node.min[0][lane], node.min[1][lane], node.min[2][lane]);
      const glm::vec3 boxMax(node.max[0][lane], node.max[1][lane], node.max[2][lane]);
      if (!boxTest(boxMin, boxMax)) continue;
      const uint32_t first = node.child[lane];
      if (node.count[lane] == 0) {
        stack[top++] = first;
        continue;
      }
      for (uint32_t i = first; i < first + node.count[lane]; ++i) {
        const Triangle& tri = m_triangles[i];
        if (triangleTest(tri.v0, tri.v0 + tri.e1, tri.v0 + tri.e2)) return true;
      }
    }
  }
  return false;
}

bool AABBTree::OverlapsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  if (!Finite(boxMin) || !Finite(boxMax)) return false;
  const glm::vec3 centre = (boxMin + boxMax) * 0.5f, half = (boxMax - boxMin) * 0.5f;
  return AnyTriangle(
      [&](const glm::vec3& nodeMin, const glm::vec3& nodeMax) {
        for (int k = 0; k < 3; ++k)
          if (nodeMin[k] > boxMax[k] || nodeMax[k] < boxMin[k]) return false;
        return true;
      },
      [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        return TriangleTouchesBox(a, b, c, centre, half);
      });
}

bool AABBTree::OverlapsSphere(const glm::vec3& centre, float radius) const {
  if (!Finite(centre) || !(radius >= 0.0f) || !std::isfinite(radius)) return false;
  const float radius2 = radius * radius;
  return AnyTriangle(
      [&](const glm::vec3& nodeMin, const glm::vec3& nodeMax) {
        float distance2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
          const float outside = std::max({nodeMin[k] - centre[k], 0.0f, centre[k] - nodeMax[k]});
          distance2 += outside * outside;
        }
        return distance2 <= radius2;
      },
      [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        const glm::vec3 offset = ClosestPoint(centre, a, b, c) - centre;
        return glm::dot(offset, offset) <= radius2;
      });
}

}  // namespace Platform
