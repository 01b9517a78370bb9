/*
 * Settles the viewing direction first and the distance after it: the box's corners are taken into
 * the world, their extents choose the axis if none was asked for, and each corner may then push
 * the eye further back until it fits.
 */
#include "qfframework/qfvr/qfcameraaim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace QF {

CameraAim AimAtBox(char view, const glm::mat4& toWorld, const glm::vec3& boxMin,
                   const glm::vec3& boxMax, float tanHalfHeight, float aspect, float minDistance) {
  std::array<glm::vec3, 8> corners;
  glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the sides: 5 takes max x, min y and max z.
    const glm::vec3 model(i & 1 ? boxMax.x : boxMin.x, i & 2 ? boxMax.y : boxMin.y,
                          i & 4 ? boxMax.z : boxMin.z);
    corners[size_t(i)] = glm::vec3(toWorld * glm::vec4(model, 1.0f));
    low = glm::min(low, corners[size_t(i)]);
    high = glm::max(high, corners[size_t(i)]);
  }
  const glm::vec3 extent = high - low;
  if (view != 'x' && view != 'y' && view != 'z')
    view = extent.x <= extent.y && extent.x <= extent.z ? 'x' : extent.y <= extent.z ? 'y' : 'z';
  const glm::vec3 back = view == 'x'   ? glm::vec3(-1.0f, 0.0f, 0.0f)
                         : view == 'y' ? glm::vec3(0.0f, -1.0f, 0.0f)
                                       : glm::normalize(glm::vec3(0.0f, -0.001f, 1.0f));
  const glm::vec3 right = glm::normalize(glm::cross(-back, glm::vec3(0.0f, 0.0f, 1.0f)));
  const glm::vec3 up = glm::cross(right, -back);
  // The narrower half-angle decides: tangent 0.5 with aspect 2 gives 0.45.
  const float spare = 0.9f * std::min(tanHalfHeight, tanHalfHeight * aspect);
  const glm::vec3 centre = 0.5f * (low + high);
  float distance = minDistance;
  for (const glm::vec3& corner : corners) {
    const glm::vec3 d = corner - centre;
    const float side = std::max(std::abs(glm::dot(d, right)), std::abs(glm::dot(d, up)));
    // A corner's depth before the eye is the distance less its offset along back; 1 towards the
    // eye and 0.9 aside needs 1 + 0.9 / 0.45 = 3.
    distance = std::max(distance, glm::dot(d, back) + side / spare);
  }
  return CameraAim{centre + back * distance, centre};
}

}  // namespace QF
