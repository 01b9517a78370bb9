// Spot merging: the last step of automatic counting, which turns the candidate points that
// the peak climbers found (often several per real spot, some exact duplicates) into one
// point per spot.
//
// Identical candidates merge first and count as one point of that multiplicity. Two points
// closer than twice the spot radius h are linked when their spheres of radius h overlap
// enough: the intersection over union of the two volumes, I / (2 * 4/3 pi h^3 - I) with
// I = pi/12 (4h + d)(2h - d)^2, above 0.1 (1 for coincident points). Every group of linked
// points (linked through any chain) gives one point: the mean of its members' positions
// weighted by their multiplicities. The radius queries use a k-d tree, so sparse spots
// merge in near-linear time. Output order: by each group's first candidate in the input.
//
// Progress: the merge runs in five stages (unique points, neighbour search, linking,
// grouping, centres); `GetMergeProgress` reads 0.2 per finished stage plus 0.2 times the
// fraction done of the current one, reaching 1 at the end (also for an empty input).
// Thread safety: `MergeSpots` runs on one thread per detector; the progress members are
// atomics that any thread may read while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

// The members of the calling detector that the merge reads and advances.
struct SpotDetector {
  // The spot radius h, in the unit of the points.
  float m_spotRadius = 1.0f;
  std::atomic<float> m_progressBase{0.0f};
  std::atomic<uint64_t> m_progressDone{0};
  std::atomic<uint64_t> m_progressTotal{0};
};

// One point per group of linked candidates (see above). Resets and advances the progress.
std::vector<glm::vec3> MergeSpots(SpotDetector& detector, const std::vector<glm::vec3>& input);

// 0.2 per finished stage plus 0.2 times the fraction done of the current stage; 0..1.
float GetMergeProgress(const SpotDetector& detector);

// The overlap weight of two spheres of radius h whose centres are d apart (see above).
float SphereOverlap(float h, float d);
