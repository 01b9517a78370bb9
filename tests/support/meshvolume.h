// Test helper: the signed volume a closed triangle mesh encloses (positive when its
// triangles wind counter-clockwise seen from outside).
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"

namespace OvTest {

inline double SignedVolume(const MarchingCubesMesh& m) {
  double v = 0;
  for (uint64_t t = 0; t < m.triangleCount; ++t) {
    const glm::dvec3 a = m.vertices[m.indices[3 * t]].position,
                     b = m.vertices[m.indices[3 * t + 1]].position,
                     c = m.vertices[m.indices[3 * t + 2]].position;
    v += glm::dot(a, glm::cross(b, c)) / 6.0;
  }
  return v;
}

}  // namespace OvTest
