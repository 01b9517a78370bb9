/*
 * Reduces candidate points to one weighted mean position per group of overlapping spots.
 * `MergeSpots` folds equal positions through a hash map, collects near pairs with a k-d tree,
 * joins those that `SphereOverlap` rates high enough in a union-find forest, and averages each
 * group. After the first stage, points are known by their index in the list of unique positions,
 * so that order also fixes the order of the result. The counters in the detector advance with the
 * work, and `GetMergeProgress` turns them into a fraction.
 */
#include "foundation/voxels/spotmerging.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include <glm/glm.hpp>

#include "foundation/voxels/imageprocessing/pointkdtree.h"

namespace {

// The limit itself does not link. At h = 1 a distance of 1.25 weighs about 0.102 and links, while
// 1.3 weighs about 0.088 and does not.
constexpr float kLinkWeight = 0.1f;

struct PointKey {
  uint32_t bits[3];
  bool operator==(const PointKey& o) const {
    return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
  }
};

struct PointKeyHash {
  size_t operator()(const PointKey& k) const {
    uint64_t h = k.bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.bits[1] * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.bits[2] * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
};

// Exact float equality: -0 and +0 are one position, so the sign of zero is dropped first.
PointKey KeyOf(const glm::vec3& p) {
  PointKey key;
  for (int i = 0; i < 3; ++i) {
    const float v = p[i] + 0.0f;
    std::memcpy(&key.bits[i], &v, 4);
  }
  return key;
}

// Walks up to the root, the index that is its own parent, and points the nodes it visits at their
// grandparents, which shortens later walks.
uint32_t Find(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Ends a stage: one more 0.2 done, and the next stage starts at 0 of `nextTotal`.
void NextStage(SpotDetector& detector, uint64_t nextTotal) {
  detector.m_progressTotal = nextTotal;
  detector.m_progressDone = 0;
  detector.m_progressBase = detector.m_progressBase + 0.2f;
}

}  // namespace

float SphereOverlap(float h, float d) {
  // Also keeps a zero radius from dividing zero by zero.
  if (d == 0.0f) return 1.0f;
  // Past 2h the squared gap below would grow again and give an overlap to spheres that do not
  // touch.
  if (d >= 2.0f * h) return 0.0f;
  constexpr float kPiOver12 = 0.2617994f;
  constexpr float kFourPiOver3 = 4.1887903f;
  const float gap = 2.0f * h - d;
  const float intersection = kPiOver12 * (4.0f * h + d) * gap * gap;
  return intersection / (kFourPiOver3 * h * h * 2.0f * h - intersection);
}

float GetMergeProgress(const SpotDetector& detector) {
  const uint64_t total = detector.m_progressTotal;
  const uint64_t done = detector.m_progressDone;
  const float fraction = total ? float(done) / float(total) : 0.0f;
  return detector.m_progressBase + 0.2f * std::min(fraction, 1.0f);
}

std::vector<glm::vec3> MergeSpots(SpotDetector& detector, const std::vector<glm::vec3>& input) {
  detector.m_progressBase = 0.0f;
  detector.m_progressDone = 0;
  detector.m_progressTotal = input.size();

  // 1. Unique positions with their multiplicities, in order of first appearance.
  std::unordered_map<PointKey, uint32_t, PointKeyHash> indexOf;
  indexOf.reserve(input.size());
  std::vector<glm::vec3> unique;
  std::vector<uint32_t> multiplicity;
  for (const glm::vec3& p : input) {
    auto [it, added] = indexOf.try_emplace(KeyOf(p), uint32_t(unique.size()));
    if (added) {
      unique.push_back(p);
      multiplicity.push_back(1);
    } else {
      ++multiplicity[it->second];
    }
    ++detector.m_progressDone;
  }
  const uint32_t count = uint32_t(unique.size());
  NextStage(detector, count);

  // 2. Neighbours within 2h, from a k-d tree over the unique positions.
  std::vector<PointKdTree::Point> coordinates(count);
  for (uint32_t i = 0; i < count; ++i)
    coordinates[i] = {double(unique[i].x), double(unique[i].y), double(unique[i].z)};
  const PointKdTree tree(coordinates);
  const float h = detector.m_spotRadius;
  // Partners of point i lie in `neighbours` from `neighbourStart[i]` up to `neighbourStart[i +
  // 1]`. If 0 is near 1 and 2, and 1 is near 2, the arrays become {0, 2, 3, 3} and {1, 2, 2}.
  std::vector<uint32_t> neighbourStart(count + 1, 0);
  std::vector<uint32_t> neighbours;
  std::vector<uint64_t> found;
  for (uint32_t i = 0; i < count; ++i) {
    found.clear();
    tree.AppendNeighbourhoodIndices(coordinates[i], 2.0 * double(h), found);
    // Keeps a pair once, under its lower index, and drops the point itself.
    for (uint64_t j : found)
      if (j > i) neighbours.push_back(uint32_t(j));
    neighbourStart[i + 1] = uint32_t(neighbours.size());
    ++detector.m_progressDone;
  }
  NextStage(detector, count);

  // 3. Link pairs whose spheres overlap enough.
  std::vector<uint32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0u);
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = neighbourStart[i]; k < neighbourStart[i + 1]; ++k) {
      const uint32_t j = neighbours[k];
      if (SphereOverlap(h, glm::length(unique[i] - unique[j])) <= kLinkWeight) continue;
      const uint32_t a = Find(parent, i), b = Find(parent, j);
      // The lower root wins, so a group's root is its earliest unique point; the numbering in
      // stage 4 relies on this.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    ++detector.m_progressDone;
  }
  NextStage(detector, count);

  // 4. Groups, numbered by their first member.
  std::vector<int32_t> groupOf(count, -1);
  std::vector<uint32_t> group(count);
  uint32_t groups = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t root = Find(parent, i);
    if (groupOf[root] < 0) groupOf[root] = int32_t(groups++);
    group[i] = uint32_t(groupOf[root]);
    ++detector.m_progressDone;
  }
  NextStage(detector, count);

  // 5. Multiplicity-weighted centres.
  std::vector<glm::dvec3> sum(groups, glm::dvec3(0.0));
  std::vector<double> weight(groups, 0.0);
  for (uint32_t i = 0; i < count; ++i) {
    sum[group[i]] += glm::dvec3(unique[i]) * double(multiplicity[i]);
    weight[group[i]] += multiplicity[i];
    ++detector.m_progressDone;
  }
  std::vector<glm::vec3> result(groups);
  // A group has at least one member, so its weight is not zero. x = 0 seen three times and x = 1
  // seen once give 0.25.
  for (uint32_t g = 0; g < groups; ++g) result[g] = glm::vec3(sum[g] / weight[g]);
  // With no points the last stage would stay at 0 of 0 and the progress would read 0.8.
  if (count == 0) {
    detector.m_progressTotal = 1;
    detector.m_progressDone = 1;
  }
  return result;
}
