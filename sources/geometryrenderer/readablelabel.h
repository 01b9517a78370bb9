// The size a text label's billboard is drawn at, so that its text reads where the person
// stands: a label drawn at a fixed size in the room (a millimetre a texel) is readable at
// arm's length, but on the volume a few metres away its digits are 3 or 4 window pixels high.
#pragma once

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

// The least angle (radians) a label's texel spans as the eye sees it: at the desktop
// headset's 80 degrees over a window 800 pixels high (477 pixels a radian) 1.2 pixels, so a
// label 15 texels high (the "ScaleBar" style's) shows its digits some 10 pixels high however
// far it stands; more in a larger window or a headset.
inline constexpr float kReadableLabelTexelAngle = 1.0f / 400.0f;

// The texel size (the billboard vertex's size, in world units) of a label drawn at `at` and
// seen from `eye`, both in the world: `size`, or larger where `size` would span less than
// kReadableLabelTexelAngle from there.
inline float ReadableLabelTexel(float size, const glm::vec3& eye, const glm::vec3& at) {
  const float least = glm::distance(eye, at) * kReadableLabelTexelAngle;
  return std::isfinite(least) ? std::max(size, least) : size;
}
