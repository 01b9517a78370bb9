// Frustum: the six clip planes of a view-projection matrix and the eight corners where they
// meet, for culling boxes on the CPU.
//
// Planes, in order: right, left, bottom, top, far, near; each (n, w) with |n| = 1 and the
// inside where n . p + w >= 0. Corners: on the far plane, then on the near plane, each
// (left, bottom), (right, bottom), (right, top), (left, top). A corner whose three planes do
// not meet in one point is (0, 0, 0).
// A default frustum has zero planes and corners; it culls nothing by its planes.
// A plain value; any thread may test boxes against one that no thread changes.
#pragma once

#include <glm/glm.hpp>

struct Frustum {
  Frustum() = default;
  // The frustum of `viewProjection` in the space the matrix maps from.
  explicit Frustum(const glm::mat4& viewProjection);

  // False only when the box is certainly outside: all its corners behind one plane, or all
  // eight frustum corners beyond one of its faces. A comparison with NaN counts as outside.
  bool IntersectsBox(const glm::vec3& lo, const glm::vec3& hi) const;

  glm::vec4 planes[6]{};
  glm::vec3 corners[8]{};
};
