/*
 * Turns a plane and a box into the dashed outline of their cut. CutOutline collects the edge
 * crossings, falls back on the four nearest corners when snapping is on and there are none, and
 * sorts the points into a loop around the plane's normal. DashPolygon then expects that loop
 * order, since it joins each point to the next and the last to the first. No state is kept between
 * calls.
 */
#include "toolchain/components/cutplanetool/cutplanegeometry.h"

#include <algorithm>
#include <cmath>

glm::vec3 SnapToAxis(const glm::vec3& v) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(v[i]) > std::fabs(v[k])) k = i;
  glm::vec3 axis(0.0f);
  axis[k] = v[k] > 0.0f ? 1.0f : -1.0f;
  return axis;
}

std::vector<glm::vec3> IntersectPlaneWithBox(const glm::vec4& plane, const glm::vec3& min,
                                             const glm::vec3& max) {
  const glm::vec3 n(plane);
  const glm::vec3 size = max - min;
  std::vector<glm::vec3> points;
  for (int e = 0; e < 3; ++e) {
    // The other two axes, lower one first: edges at (lo, lo), (hi, lo), (lo, hi), (hi, hi).
    const int a = e == 0 ? 1 : 0;
    const int b = e == 2 ? 1 : 2;
    for (int corner = 0; corner < 4; ++corner) {
      glm::vec3 q0 = min;
      q0[a] = (corner & 1) ? max[a] : min[a];
      q0[b] = (corner & 2) ? max[b] : min[b];
      const float along = n[e] * size[e];
      // The plane runs parallel to this edge, or the box is flat along it, so there is no single
      // crossing to divide for.
      if (along == 0.0f) continue;
      const float t = -(glm::dot(n, q0) + plane.w) / along;
      // For the unit box, the plane x = 0.5 gives t = 0.5 on the four x edges. The plane x = 1
      // gives t = 1 and counts, while x = 0 gives t = 0 and no points. A box corner that ends
      // several edges is reported once for each.
      if (!(t > 0.0f && t <= 1.0f)) continue;
      glm::vec3 q = q0;
      q[e] += t * size[e];
      points.push_back(q);
    }
  }
  return points;
}

std::array<glm::vec3, 4> NearestBoxCorners(const glm::vec4& plane, const glm::vec3& min,
                                           const glm::vec3& max) {
  const glm::vec3 n(plane);
  const float length = glm::length(n);
  std::array<std::pair<float, glm::vec3>, 8> corners;
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 q((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    corners[size_t(i)] = {std::fabs(glm::dot(n, q) + plane.w) / length, q};
  }
  // Stability keeps equally distant corners in index order. For the unit box and the plane x = 5
  // these are (1,0,0), (1,1,0), (1,0,1), (1,1,1): a zigzag that CutOutline still has to sort.
  std::stable_sort(corners.begin(), corners.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  return {corners[0].second, corners[1].second, corners[2].second, corners[3].second};
}

namespace {

// Merges exact repeats that are neighbours, so it runs again after the sort, which can bring equal
// points together.
void CutPlaneMergeRepeats(std::vector<glm::vec3>& points) {
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

}  // namespace

std::vector<glm::vec3> CutOutline(const glm::vec4& plane, const glm::vec3& min,
                                  const glm::vec3& max, bool snapToAxis) {
  std::vector<glm::vec3> points = IntersectPlaneWithBox(plane, min, max);
  if (points.empty() && snapToAxis && plane != glm::vec4(0.0f)) {
    const auto corners = NearestBoxCorners(plane, min, max);
    points.assign(corners.begin(), corners.end());
  }
  CutPlaneMergeRepeats(points);
  if (points.empty()) return points;
  const glm::vec3 n(plane);
  const glm::vec3 p0 = points[0];
  // Insertion order after p0: a before b when ((a - p0) x (b - p0)) . n < 0.
  for (size_t i = 2; i < points.size(); ++i) {
    // The first point stays put as the pivot. For n = +x, the zigzag (1,0,0), (1,1,0), (1,0,1),
    // (1,1,1) becomes (1,0,0), (1,0,1), (1,1,1), (1,1,0), a loop around the face.
    const glm::vec3 moving = points[i];
    size_t j = i;
    while (j > 1 && glm::dot(glm::cross(moving - p0, points[j - 1] - p0), n) < 0.0f) {
      points[j] = points[j - 1];
      --j;
    }
    points[j] = moving;
  }
  CutPlaneMergeRepeats(points);
  return points;
}

std::vector<std::pair<glm::vec3, glm::vec3>> DashPolygon(const std::vector<glm::vec3>& points,
                                                         float length) {
  std::vector<std::pair<glm::vec3, glm::vec3>> dashes;
  if (!(length > 0.0f) || !std::isfinite(length)) return dashes;
  const size_t count = points.size();
  for (size_t j = 0; j < count; ++j) {
    const glm::vec3 a = points[j];
    const glm::vec3 b = points[(j + 1) % count];
    const float side = glm::length(b - a);
    if (!(side > 0.0f)) continue;
    const glm::vec3 u = (b - a) / side;
    for (float l = 0.0f; l < side;) {
      // The last dash stops at the corner: a side of 0.7 with length 0.3 gives 0 to 0.3 and 0.6 to
      // 0.7.
      const float e = std::min(l + length, side);
      dashes.emplace_back(a + u * l, a + u * e);
      l = e + length;
    }
  }
  return dashes;
}
