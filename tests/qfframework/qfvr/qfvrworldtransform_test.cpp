/*
 * Drives a world transform through timed moves and turns, then through conversions between
 * tracking space and world space. Update advances the animations by the seconds it is given, and a
 * move or turn takes a tenth of a second. A tracking point is turned by the angle about z first
 * and then offset by the position.
 */
#include "qfframework/qfvr/qfvrworldtransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectWorldNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(VRWorldTransformTest, TimedMovesAndTurns) {
  QF::VRWorldTransform world;
  world.StartMoveTo({10, 0, 0});
  world.Update(0.0009f);  // under a millisecond: nothing
  ExpectWorldNear(world.GetPosition(), {0, 0, 0});
  // Halfway through gives exactly 5, so the skipped 0.0009 s was not saved up; it would add 0.09.
  world.Update(0.05f);
  ExpectWorldNear(world.GetPosition(), {5, 0, 0});
  world.Update(0.06f);
  ExpectWorldNear(world.GetPosition(), {10, 0, 0});
  EXPECT_FALSE(world.IsMoving());

  // From 3 to -3 radians the short way, through pi rather than 0.
  world.SetRotationAngle(3.0f);
  world.StartRotateTo(-3.0f);
  world.Update(0.05f);
  // The short way is only about 0.283 rad and its middle lies at pi. Through 0 the middle would be
  // 0.
  EXPECT_GT(std::fabs(world.GetRotationAngle()), 3.0f);
  world.Update(0.06f);
  EXPECT_NEAR(world.GetRotationAngle(), -3.0f, 1e-5f);
  EXPECT_FALSE(world.IsRotating());

  // Starting a turn restarts a running move's clock; stopping leaves both where they are.
  world.StartMoveTo({0, 0, 0});
  world.Update(0.05f);
  world.StartRotateTo(0.0f);
  world.StopAnimations();
  // Long enough to finish both animations if either were still running.
  world.Update(0.5f);
  ExpectWorldNear(world.GetPosition(), {5, 0, 0});
}

TEST(VRWorldTransformTest, PointsAndPosesRoundTrip) {
  QF::VRWorldTransform world;
  world.SetHeadPosition({1, 0, 0});
  world.SetEyePosition({0, 1, 0});
  for (float angle : {0.0f, 0.7f, -2.5f, 3.14159f}) {
    SCOPED_TRACE(angle);
    world.SetRotationAngle(angle);
    world.SetPosition({1, -2, 3});
    const glm::vec3 p(0.3f, -4.0f, 2.0f);
    // Wider tolerance, as two rotations add up their rounding.
    ExpectWorldNear(world.TransformPointFromWorld(world.TransformPointToWorld(p)), p, 1e-4f);
    // Stored points follow the placement set after them.
    ExpectWorldNear(world.GetHeadWorldPosition(),
                    glm::vec3(std::cos(angle), std::sin(angle), 0.0f) + glm::vec3(1, -2, 3));
    ExpectWorldNear(world.GetEyeWorldPosition(),
                    glm::vec3(-std::sin(angle), std::cos(angle), 0.0f) + glm::vec3(1, -2, 3));
    const glm::mat4 pose = world.TransformPoseToWorld(glm::mat4(1.0f), p);
    ExpectWorldNear(glm::vec3(pose[3]), world.TransformPointToWorld(p));
    const glm::mat4 back = world.TransformMatrixFromWorld(world.TransformMatrixToWorld(glm::mat4(2.0f)));
    EXPECT_NEAR(back[0][0], 2.0f, 1e-5f);
  }
}
