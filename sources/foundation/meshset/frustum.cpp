#include "foundation/meshset/frustum.h"

#include <cmath>

namespace {

// The point where three planes meet; (0, 0, 0) when they do not meet in one point.
glm::vec3 Intersect(const glm::vec4& a, const glm::vec4& b, const glm::vec4& c) {
  const glm::vec3 na(a), nb(b), nc(c);
  const glm::vec3 bc = glm::cross(nb, nc);
  const float denominator = glm::dot(na, bc);
  if (denominator == 0.0f) return glm::vec3(0.0f);
  return -(a.w * bc + b.w * glm::cross(nc, na) + c.w * glm::cross(na, nb)) / denominator;
}

}  // namespace

Frustum::Frustum(const glm::mat4& v) {
  // Row r of a column-major matrix.
  auto row = [&v](int r) { return glm::vec4(v[0][r], v[1][r], v[2][r], v[3][r]); };
  const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  planes[0] = r3 - r0;
  planes[1] = r3 + r0;
  planes[2] = r3 + r1;
  planes[3] = r3 - r1;
  planes[4] = r3 - r2;
  planes[5] = r3 + r2;
  for (glm::vec4& p : planes) p /= std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  static constexpr int kCornerPlanes[8][3] = {{1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4},
                                              {1, 2, 5}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5}};
  for (int i = 0; i < 8; ++i)
    corners[i] = Intersect(planes[kCornerPlanes[i][0]], planes[kCornerPlanes[i][1]],
                           planes[kCornerPlanes[i][2]]);
}

bool Frustum::IntersectsBox(const glm::vec3& lo, const glm::vec3& hi) const {
  // A plane leaves no corner inside exactly when the corner farthest along its normal is
  // outside, so one corner per plane is evaluated instead of eight.
  for (const glm::vec4& p : planes) {
    const float x = p.x >= 0.0f ? hi.x : lo.x;
    const float y = p.y >= 0.0f ? hi.y : lo.y;
    const float z = p.z >= 0.0f ? hi.z : lo.z;
    if (!(p.x * x + p.y * y + p.z * z + p.w >= 0.0f)) return false;
  }
  for (int axis = 0; axis < 3; ++axis) {
    int above = 0, below = 0;
    for (const glm::vec3& c : corners) {
      above += c[axis] > hi[axis];
      below += c[axis] < lo[axis];
    }
    if (above == 8 || below == 8) return false;
  }
  return true;
}
