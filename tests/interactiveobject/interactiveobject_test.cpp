// Interactive object shapes: reach of points and cuboids, transforms with and without
// scale, the rotation check, and the dual-transformation callbacks.
#include "interactiveobject/interactiveobject.h"

#include <gtest/gtest.h>

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivecuboidobject.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "support/logcapture.h"

namespace {

TEST(InteractiveObject, ShapesAndTheirKinds) {
  EXPECT_TRUE(InteractivePointObject().IsMovable());
  EXPECT_FALSE(InteractivePointObject().IsScalable());
  EXPECT_FALSE(InteractiveFixedPointObject().IsMovable());
  EXPECT_TRUE(InteractiveCuboidObject().IsScalable());
  EXPECT_TRUE(InteractiveCuboidDualTransformation().IsMovable());
  EXPECT_FALSE(InteractivePointDualTransformation(3).IsScalable());
  EXPECT_EQ(InteractivePointDualTransformation(3).GetId(), 3);
}

TEST(InteractiveObject, ReachOfAPoint) {
  struct Case {
    glm::vec3 query;
    float radius;
    bool enabled;
    bool inReach;
  };
  const Case cases[] = {
      {{0.15f, 0, 0}, 0.06f, true, true}, {{0.15f, 0, 0}, 0.05f, true, false},
      {{0, 0, -0.09f}, 0.0f, true, true}, {{0, 0.1f, 0}, 0.0f, true, false},  // strictly less
      {{0, 0, 0}, 1.0f, false, false},
  };
  for (const Case& c : cases) {
    InteractivePointObject point;  // radius 0.1 at the origin
    point.m_enabled = c.enabled;
    EXPECT_EQ(point.IsInReach(c.query, c.radius), c.inReach)
        << c.query.x << "," << c.query.y << "," << c.query.z << " r " << c.radius;
  }
}

TEST(InteractiveObject, ReachOfACuboid) {
  struct Case {
    const char* name;
    glm::mat4 placement;  // given to SetTransform
    glm::vec3 query;
    float radius;
    bool inReach;
  };
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0));
  const glm::mat4 doubled = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  const Case cases[] = {
      {"inside", glm::mat4(1.0f), {0.5f, 0.5f, 0.5f}, 0.0f, true},
      {"within the slack", glm::mat4(1.0f), {1.04f, 0.5f, 0.5f}, 0.0f, true},
      {"beyond the slack", glm::mat4(1.0f), {1.06f, 0.5f, 0.5f}, 0.0f, false},
      {"beyond the slack, larger tip", glm::mat4(1.0f), {1.06f, 0.5f, 0.5f}, 0.02f, true},
      {"below the corner", glm::mat4(1.0f), {-0.06f, 0.5f, 0.5f}, 0.0f, false},
      {"moved", moved, {5.5f, 0.5f, 0.5f}, 0.0f, true},
      {"moved away", moved, {0.5f, 0.5f, 0.5f}, 0.0f, false},
      {"turned", turned, {-0.5f, 0.5f, 0.5f}, 0.0f, true},
      {"turned away", turned, {0.5f, 0.5f, 0.5f}, 0.0f, false},
      {"scaled", doubled, {1.9f, 1.9f, 1.9f}, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InteractiveCuboidObject box;
    box.SetExtents(glm::vec3(1.0f));
    box.SetTransform(c.placement);
    EXPECT_EQ(box.IsInReach(c.query, c.radius), c.inReach);
  }
}

TEST(InteractiveObject, TransformsOfPointsAndCuboids) {
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  const glm::vec3 position(1, -2, 3);
  const glm::mat4 placed = glm::translate(glm::mat4(1.0f), position) * rotation;

  InteractivePointObject point;
  point.SetTransform(placed);
  EXPECT_EQ(point.GetPosition(), position);
  EXPECT_EQ(point.GetRotation()[3], glm::vec4(0, 0, 0, 1));
  const glm::mat4 back = point.GetTransform();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(back[c][r], placed[c][r], 1e-6f);

  InteractiveCuboidObject box;
  box.SetTransform(placed * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  EXPECT_NEAR(box.GetScale(), 2.0f, 1e-5f);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(glm::length(glm::vec3(box.GetRotation()[c])), 1.0f, 1e-5f);
  EXPECT_EQ(box.GetPosition(), position);
  const glm::mat4 scaledBack = box.GetTransform();
  EXPECT_NEAR(glm::length(glm::vec3(scaledBack[0])), 2.0f, 1e-5f);
}

TEST(InteractiveObject, ARotationWithoutUnitCornerIsReportedAndKept) {
  glm::mat4 rotation(1.0f);
  rotation[3][3] = 0.5f;
  {
    OvTest::LogCapture log;
    InteractivePointObject point;
    point.SetRotationMatrix(glm::vec3(1, 2, 3), rotation);
    EXPECT_TRUE(log.Contains("m_rotation[3][3] == 1.0f")) << log.Text();
    EXPECT_TRUE(log.Contains("RotationMatrix[3].w is not equal to 1.0")) << log.Text();
    EXPECT_EQ(point.GetRotation()[3][3], 0.5f);
    EXPECT_EQ(point.GetPosition(), glm::vec3(1, 2, 3));
  }
  {
    OvTest::LogCapture log;
    InteractivePointDualTransformation point(1);
    point.SetSecondTransform(glm::vec3(0), rotation);
    EXPECT_TRUE(log.Contains("rotationMatrix[3][3] is not 1.f")) << log.Text();
    EXPECT_EQ(point.GetSecondRotation()[3][3], 0.5f);
  }
  {
    OvTest::LogCapture log;
    InteractiveCuboidDualTransformation box;
    box.SetSecondTransform(glm::vec3(0), rotation, 3.0f);
    EXPECT_TRUE(log.Contains("rotationMatrix[3][3] is not 1.f")) << log.Text();
    EXPECT_EQ(box.GetSecondScale(), 3.0f);
  }
}

TEST(InteractiveObject, DualTransformationsTellTheirOwner) {
  int pointChanges = 0, boxChanges = 0;
  InteractivePointDualTransformation point(7);
  point.SetTransform(glm::mat4(1.0f));  // no callback yet: skipped
  point.SetChangeCallback([&] { ++pointChanges; });
  point.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
  EXPECT_EQ(pointChanges, 1);
  EXPECT_EQ(point.GetPosition(), glm::vec3(1, 0, 0));

  InteractiveCuboidDualTransformation box;
  box.SetChangeCallback([&] { ++boxChanges; });
  box.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(3.0f)));
  EXPECT_EQ(boxChanges, 1);
  EXPECT_NEAR(box.GetScale(), 3.0f, 1e-5f);
}

TEST(InteractiveObject, CallbacksAreStored) {
  auto object = std::make_shared<InteractivePointObject>();
  int grabs = 0;
  bool hand = false;
  object->SetGrabStartCallback([&] { ++grabs; });
  object->SetGrabEndCallback([&] { ++grabs; });
  object->SetGrabLostCallback([&] { ++grabs; });
  object->SetHoverEnterCallback([&](bool h) { hand = h; });
  object->SetHoverExitCallback([&](bool h) { hand = !h; });
  object->m_grabStartCallback();
  object->m_grabEndCallback();
  object->m_grabLostCallback();
  object->m_hoverEnterCallback(true);
  EXPECT_EQ(grabs, 3);
  EXPECT_TRUE(hand);
  object->m_hoverExitCallback(true);
  EXPECT_FALSE(hand);
}

}  // namespace
