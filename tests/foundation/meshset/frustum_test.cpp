#include "foundation/meshset/frustum.h"

#include <gtest/gtest.h>

#include "qfframework/qfvr/qfcamera.h"

namespace {

// The camera at the origin looking along -z, up +y, extents 1, near 1, far 10.
Frustum LookingDownZ() {
  QF::Camera camera;
  camera.SetFrustum(1, 1, 1, 1);
  camera.SetNearFar(1, 10);
  camera.SetViewDirection(glm::vec3(0, 0, -1));
  camera.SetUpVector(glm::vec3(0, 1, 0));
  camera.Update();
  return Frustum(camera.GetProjectionMatrix() * camera.GetViewMatrix());
}

TEST(Frustum, PlanesAreUnitAndCornersSpanNearAndFar) {
  const Frustum f = LookingDownZ();
  for (const glm::vec4& p : f.planes) EXPECT_NEAR(glm::length(glm::vec3(p)), 1.0f, 1e-6f);
  // Far corners first, then near: (left, bottom), (right, bottom), (right, top), (left, top).
  const glm::vec3 expected[8] = {{-10, -10, -10}, {10, -10, -10}, {10, 10, -10}, {-10, 10, -10},
                                 {-1, -1, -1},    {1, -1, -1},    {1, 1, -1},    {-1, 1, -1}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(f.corners[i][axis], expected[i][axis], 1e-4f);
  }
}

TEST(Frustum, BoxTests) {
  const Frustum f = LookingDownZ();
  struct Case {
    const char* name;
    glm::vec3 lo, hi;
    bool meets;
  } cases[] = {
      {"small box in front", {-0.1f, -0.1f, -5}, {0.1f, 0.1f, -4}, true},
      {"behind the camera", {-0.1f, -0.1f, 1}, {0.1f, 0.1f, 2}, false},
      {"around everything", {-100, -100, -100}, {100, 100, 100}, true},
      {"beyond the far plane", {-1, -1, -30}, {1, 1, -11}, false},
      {"between eye and near plane", {-0.1f, -0.1f, -0.9f}, {0.1f, 0.1f, -0.5f}, false},
      {"touching the right plane", {5, -1, -6}, {7, 1, -5}, true},
      {"left of the frustum", {-7, -1, -6}, {-6.5f, 1, -5}, false},
      // No single plane has all its corners outside, but every frustum corner lies left of
      // the box.
      {"outside the far right edge", {11, -1, -20}, {12, 1, -5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.IntersectsBox(c.lo, c.hi), c.meets);
  }
}

TEST(Frustum, NotANumberIsOutside) {
  const Frustum f = LookingDownZ();
  const float nan = std::nanf("");
  EXPECT_FALSE(f.IntersectsBox(glm::vec3(nan), glm::vec3(nan)));
  // A frustum from a singular matrix has planes of no direction.
  EXPECT_FALSE(Frustum(glm::mat4(0.0f)).IntersectsBox(glm::vec3(-1), glm::vec3(1)));
}

}  // namespace
