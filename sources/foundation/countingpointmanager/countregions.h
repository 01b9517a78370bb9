// The proofreader's regions: a box cut into equal regions and the points counted in each.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace CountRegions {

// One attempt at k divisions per axis of a box.
struct Division {
  glm::vec3 size{0.0f};
  int32_t count = 0;
  std::vector<glm::vec3> origins;  // stepped x fastest, then y, then z, as regions are numbered
  std::vector<int32_t> counts;     // per region; incomplete when refused
  bool refused = false;            // a region holds more than the bound
};

// Cuts the box [lower, upper] into k regions per axis (k² when one axis is at most a third
// of both others: that axis keeps its whole length) and counts the points in each closed
// region, so that a point on a shared face counts in both. The division is refused, and the
// count stops early, when a region holds more than `bound` points, unless `accept`.
Division Divide(int k, glm::vec3 lower, glm::vec3 upper, const std::vector<glm::vec3>& points,
                int32_t bound, bool accept);

}  // namespace CountRegions
