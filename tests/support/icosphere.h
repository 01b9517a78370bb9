// Test and benchmark helper: a closed unit icosphere (an icosahedron subdivided `levels`
// times, 20 × 4^levels triangles, vertices on the unit sphere), optionally with each vertex
// moved radially by up to ±`perturbation`, reproducibly from `seed`.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace OvTest {

struct IndexedMesh {
  std::vector<float> vertices;   // x, y, z per vertex
  std::vector<int32_t> indices;  // three per triangle
};

inline IndexedMesh Icosphere(int levels, float perturbation = 0.0f, uint32_t seed = 1) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<float> v = {-1, t,  0,  1, t, 0,  -1, -t, 0,  1, -t, 0, 0,  -1, t,  0,  1, t,
                          0,  -1, -t, 0, 1, -t, t,  0,  -1, t, 0,  1, -t, 0,  -1, -t, 0, 1};
  std::vector<int32_t> f = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                            4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                            6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
  auto normalise = [&](int32_t i) {
    float* p = &v[static_cast<size_t>(i) * 3];
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    p[0] /= length, p[1] /= length, p[2] /= length;
  };
  for (int32_t i = 0; i < 12; ++i) normalise(i);
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int32_t, int32_t>, int32_t> middles;
    auto middle = [&](int32_t a, int32_t b) {
      const auto key = std::minmax(a, b);
      auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      const int32_t index = static_cast<int32_t>(v.size() / 3);
      for (int k = 0; k < 3; ++k) v.push_back((v[a * 3 + k] + v[b * 3 + k]) / 2);
      normalise(index);
      middles[key] = index;
      return index;
    };
    std::vector<int32_t> next;
    for (size_t i = 0; i < f.size(); i += 3) {
      const int32_t a = f[i], b = f[i + 1], c = f[i + 2];
      const int32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f.swap(next);
  }
  if (perturbation > 0.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> scale(1.0f - perturbation, 1.0f + perturbation);
    for (size_t i = 0; i < v.size(); i += 3) {
      const float s = scale(random);
      v[i] *= s, v[i + 1] *= s, v[i + 2] *= s;
    }
  }
  return {std::move(v), std::move(f)};
}

}  // namespace OvTest
