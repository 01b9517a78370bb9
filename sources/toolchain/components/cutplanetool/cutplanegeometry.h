// The cut-plane tool's geometry: axis snapping, where a plane crosses a box, the outline's
// order and its dashes. Planes are vec4 (n, d) in object space: q lies on the plane when
// n.q + d = 0.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

// The unit vector along the axis of `v`'s largest absolute component (the first wins ties),
// +1 when that component is positive, else -1 (a zero vector gives -x).
glm::vec3 SnapToAxis(const glm::vec3& v);

// The points where `plane` crosses the twelve edges of the box (x edges, then y, then z;
// see the source). Edge ends at parameter 0 and non-numbers are dropped; the far end counts.
std::vector<glm::vec3> IntersectPlaneWithBox(const glm::vec4& plane, const glm::vec3& min,
                                             const glm::vec3& max);

// The four box corners nearest to `plane` (by |n.q + d| / |n|), nearest first.
std::array<glm::vec3, 4> NearestBoxCorners(const glm::vec4& plane, const glm::vec3& min,
                                           const glm::vec3& max);

// The outline of a cut: the crossing points, or with `snapToAxis` and a plane beyond the
// box the nearest face; consecutive repeats merged; ordered around the plane's normal from
// the first point.
std::vector<glm::vec3> CutOutline(const glm::vec4& plane, const glm::vec3& min,
                                  const glm::vec3& max, bool snapToAxis);

// The dashes of a closed polygon: segments `length` long with gaps of the same length,
// restarting at every corner. A length that is not positive and finite gives none.
std::vector<std::pair<glm::vec3, glm::vec3>> DashPolygon(const std::vector<glm::vec3>& points,
                                                         float length);
