#include "qfframework/qfvr/qfcamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

TEST(Camera, NewCameraLooksAlongYWithIdentityMatrices) {
  QF::Camera camera;
  ExpectNear(camera.GetViewDirection(), glm::vec3(0, 1, 0));
  ExpectNear(camera.GetTarget(), glm::vec3(0, 1, 0));
  EXPECT_EQ(camera.GetUpVector(), glm::vec3(0.0f));
  EXPECT_EQ(camera.GetViewMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(camera.GetProjectionMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(camera.GetInverseViewMatrix(), glm::mat4(1.0f));
}

TEST(Camera, FrustumExtentsAndProjection) {
  QF::Camera cube;
  cube.SetPerspective(90.0f, 1.0f);
  cube.SetNearFar(1.0f, 10.0f);
  cube.Update();
  // All four extents 1: a symmetric 90-degree frustum.
  EXPECT_NEAR(cube.GetProjectionMatrix()[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(cube.GetProjectionMatrix()[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(cube.GetProjectionMatrix()[2][0], 0.0f, 1e-6f);
  EXPECT_NEAR(cube.GetAspect(), 1.0f, 1e-6f);

  QF::Camera offAxis;
  offAxis.SetFrustum(1.0f, 3.0f, 1.0f, 1.0f);
  offAxis.SetNearFar(1.0f, 10.0f);
  offAxis.Update();
  EXPECT_FLOAT_EQ(offAxis.GetAspect(), 2.0f);
  EXPECT_FLOAT_EQ(offAxis.GetProjectionMatrix()[2][0], 0.5f);
  EXPECT_FLOAT_EQ(offAxis.GetProjectionMatrix()[2][3], -1.0f);
  EXPECT_FLOAT_EQ(offAxis.GetProjectionMatrix()[3][3], 0.0f);
}

TEST(Camera, DirectionTargetAndLookAtMode) {
  QF::Camera camera;
  camera.SetPosition(glm::vec3(1, 1, 1));
  camera.SetViewDirection(glm::vec3(0, 0, -2));
  ExpectNear(camera.GetTarget(), glm::vec3(1, 1, -1));
  ExpectNear(camera.GetViewDirection(), glm::vec3(0, 0, -1));

  // Without look-at mode moving keeps the orientation; with it the camera turns to the target.
  camera.SetPosition(glm::vec3(1, 5, -1));
  ExpectNear(camera.GetViewDirection(), glm::vec3(0, 0, -1));
  camera.SetLookAtMode(true);
  camera.SetPosition(glm::vec3(1, 5, -1));
  ExpectNear(camera.GetViewDirection(), glm::vec3(0, -1, 0));
}

TEST(Camera, ViewMatrixMapsTheWorldIntoTheCamera) {
  QF::Camera camera;
  camera.SetPosition(glm::vec3(0, 0, 5));
  camera.SetViewDirection(glm::vec3(0, 0, -1));
  camera.SetUpVector(glm::vec3(0, 1, 0));
  camera.UpdateView();
  ExpectNear(glm::vec3(camera.GetViewMatrix() * glm::vec4(0, 0, 0, 1)), glm::vec3(0, 0, -5));
  // The pose is the inverse of the view.
  const glm::mat4 product = camera.GetInverseViewMatrix() * camera.GetViewMatrix();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
}

TEST(Camera, DegenerateInputKeepsTheMatricesFinite) {
  // Start from a valid camera looking along -z.
  QF::Camera camera;
  camera.SetPosition(glm::vec3(0, 0, 2));
  camera.SetViewDirection(glm::vec3(0, 0, -1));
  camera.SetUpVector(glm::vec3(0, 1, 0));
  camera.Update();
  const glm::mat4 view = camera.GetViewMatrix();
  const glm::mat4 projection = camera.GetProjectionMatrix();

  struct Case {
    const char* name;
    void (*apply)(QF::Camera&);
  } cases[] = {
      {"zero direction", [](QF::Camera& c) { c.SetViewDirection(glm::vec3(0.0f)); }},
      {"target at the position", [](QF::Camera& c) { c.LookAt(c.GetPosition()); }},
      {"up along the view", [](QF::Camera& c) { c.SetUpVector(glm::vec3(0, 0, 3)); }},
      {"no up", [](QF::Camera& c) { c.SetUpVector(glm::vec3(0.0f)); }},
      {"no frustum", [](QF::Camera& c) { c.SetFrustum(0, 0, 0, 0); }},
      {"no depth", [](QF::Camera& c) { c.SetNearFar(1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QF::Camera copy = camera;
    c.apply(copy);
    copy.Update();
    EXPECT_TRUE(Finite(copy.GetViewMatrix()));
    EXPECT_TRUE(Finite(copy.GetProjectionMatrix()));
    EXPECT_TRUE(Finite(copy.GetInverseViewMatrix()));
    ExpectNear(copy.GetViewDirection(), glm::vec3(0, 0, -1));
    EXPECT_EQ(copy.GetViewMatrix(), view);
    EXPECT_EQ(copy.GetProjectionMatrix(), projection);
  }
  // A new camera, whose up hint is zero, stays at the identity.
  QF::Camera fresh;
  fresh.Update();
  EXPECT_TRUE(Finite(fresh.GetViewMatrix()));
  EXPECT_TRUE(Finite(fresh.GetProjectionMatrix()));
}

}  // namespace
