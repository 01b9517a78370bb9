#include "platform/collision/aabbtree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Platform {

namespace {

constexpr int kBins = 16;
constexpr uint32_t kMaxLeaf = 4;
// Deeper than this, nodes split at the median: the depth stays bounded for any input, and
// so does the traversal stack.
constexpr int kSahDepth = 48;
constexpr int kStackSize = 256;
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

// The scratch list of hit distances, one per thread.
std::vector<float>& HitScratch() {
  thread_local std::vector<float> hits;
  return hits;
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
  m_nodes.reserve(items.size() * 2 / kMaxLeaf + 1);
  BuildNode(items, 0, static_cast<uint32_t>(items.size()), 0);
  m_triangles.reserve(items.size());
  for (const BuildItem& item : items) m_triangles.push_back(item.triangle);
  return skipped;
}

void AABBTree::BuildNode(std::vector<BuildItem>& items, uint32_t begin, uint32_t end, int depth) {
  const uint32_t index = static_cast<uint32_t>(m_nodes.size());
  m_nodes.emplace_back();
  Box bounds, centroids;
  for (uint32_t i = begin; i < end; ++i) {
    bounds.Grow(items[i].box);
    centroids.Grow(items[i].centroid);
  }
  auto makeLeaf = [&] {
    Node& node = m_nodes[index];
    for (int k = 0; k < 3; ++k) node.min[k] = bounds.min[k], node.max[k] = bounds.max[k];
    node.next = begin;
    node.count = end - begin;
  };
  const uint32_t count = end - begin;
  if (count <= 1) return makeLeaf();

  // Binned surface-area heuristic over the three axes.
  int bestAxis = -1, bestSplit = -1;
  float bestCost = std::numeric_limits<float>::max();
  const glm::vec3 extent = centroids.max - centroids.min;
  if (depth < kSahDepth) {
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
    if (count <= kMaxLeaf && (bestAxis < 0 || bestCost + bounds.HalfArea() >= leafCost))
      return makeLeaf();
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

  BuildNode(items, begin, middle, depth + 1);
  const uint32_t right = static_cast<uint32_t>(m_nodes.size());
  BuildNode(items, middle, end, depth + 1);
  Node& node = m_nodes[index];
  for (int k = 0; k < 3; ++k) node.min[k] = bounds.min[k], node.max[k] = bounds.max[k];
  node.next = right;
  node.count = 0;
}

float AABBTree::Traverse(const glm::vec3& origin, const glm::vec3& d, bool nearestOnly,
                        std::vector<float>* hits) const {
  // A zero component would give 0 × infinity in the slab test; a huge finite inverse keeps
  // every product finite with the right sign.
  glm::vec3 inverse;
  for (int k = 0; k < 3; ++k) inverse[k] = d[k] != 0.0f ? 1.0f / d[k] : std::copysign(1e30f, d[k]);
  float nearest = std::numeric_limits<float>::infinity();
  uint32_t stack[kStackSize];
  int top = 0;
  uint32_t current = 0;
  while (true) {
    const Node& node = m_nodes[current];
    float tNear = 0.0f, tFar = nearestOnly ? nearest : std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
      const float t0 = (node.min[k] - origin[k]) * inverse[k];
      const float t1 = (node.max[k] - origin[k]) * inverse[k];
      tNear = std::max(tNear, std::min(t0, t1));
      tFar = std::min(tFar, std::max(t0, t1));
    }
    if (tNear <= tFar) {
      if (node.count == 0) {
        stack[top++] = node.next;
        current = current + 1;
        continue;
      }
      for (uint32_t i = node.next; i < node.next + node.count; ++i) {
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
        if (hits) hits->push_back(t);
        nearest = std::min(nearest, t);
      }
    }
    if (top == 0) break;
    current = stack[--top];
  }
  return nearest;
}

namespace {

// Sorts the hit distances and drops each that lies at the distance of the one before.
void AabbKeepDistinct(std::vector<float>& hits) {
  std::sort(hits.begin(), hits.end());
  size_t kept = 0;
  for (size_t i = 0; i < hits.size(); ++i)
    if (kept == 0 || hits[i] - hits[kept - 1] >
                         kSameDistance * std::max(std::fabs(hits[i]), std::fabs(hits[kept - 1])))
      hits[kept++] = hits[i];
  hits.resize(kept);
}

}  // namespace

AABBTree::RayResult AABBTree::RayHits(const glm::vec3& origin, const glm::vec3& direction,
                                      bool nearestOnly) const {
  RayResult result;
  if (m_nodes.empty() || !Finite(origin) || !Finite(direction)) return result;
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length)) return result;
  const glm::vec3 d = direction / length;
  std::vector<float>& hits = HitScratch();
  hits.clear();
  const float nearest = Traverse(origin, d, nearestOnly, nearestOnly ? nullptr : &hits);
  if (!(nearest < std::numeric_limits<float>::infinity())) return result;
  result.hit = true;
  result.nearest = nearest;
  if (nearestOnly) {
    result.count = 1;
    return result;
  }
  AabbKeepDistinct(hits);
  result.count = int(hits.size());
  return result;
}

void AABBTree::RayHitDistances(const glm::vec3& origin, const glm::vec3& direction,
                               std::vector<float>& distances) const {
  distances.clear();
  if (m_nodes.empty() || !Finite(origin) || !Finite(direction)) return;
  const float length = glm::length(direction);
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  Traverse(origin, direction / length, false, &distances);
  AabbKeepDistinct(distances);
}

template <typename NodeTest, typename TriangleTest>
bool AABBTree::AnyTriangle(const NodeTest& nodeTest, const TriangleTest& triangleTest) const {
  if (m_nodes.empty()) return false;
  uint32_t stack[kStackSize];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const uint32_t at = stack[--top];
    const Node& node = m_nodes[at];
    if (!nodeTest(node)) continue;
    if (node.count == 0) {
      stack[top++] = node.next;
      stack[top++] = at + 1;
      continue;
    }
    for (uint32_t i = node.next; i < node.next + node.count; ++i) {
      const Triangle& tri = m_triangles[i];
      if (triangleTest(tri.v0, tri.v0 + tri.e1, tri.v0 + tri.e2)) return true;
    }
  }
  return false;
}

bool AABBTree::OverlapsBox(const glm::vec3& boxMin, const glm::vec3& boxMax) const {
  if (!Finite(boxMin) || !Finite(boxMax)) return false;
  const glm::vec3 centre = (boxMin + boxMax) * 0.5f, half = (boxMax - boxMin) * 0.5f;
  return AnyTriangle(
      [&](const Node& node) {
        for (int k = 0; k < 3; ++k)
          if (node.min[k] > boxMax[k] || node.max[k] < boxMin[k]) return false;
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
      [&](const Node& node) {
        float distance2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
          const float outside = std::max({node.min[k] - centre[k], 0.0f, centre[k] - node.max[k]});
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
