// Controllers: pose smoothing by the "controllerSmoothing" setting, the first sample taken
// over, and the pointer frame.
#include "qfframework/qfvr/qficontroller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"

namespace {

// A back end's controller: the smoothed setters.
class SmoothedController : public QF::VR::IController {
 public:
  // Both overrides hand the sample to the smoothing setters, so the tests reach them through the
  // public interface.
  void SetPosition(const glm::vec3& p) override { SetPositionSmoothed(p); }
  void SetOrientation(const glm::mat4& m) override { SetOrientationSmoothed(m); }
};

void ExpectControllerNear(const glm::vec3& a, const glm::vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

}  // namespace

TEST(QFIControllerTest, PositionSmoothing) {
  OvTest::DefaultSettings settings;
  struct Case {
    // A value above 1 divides the step towards the new sample: with 4, z goes from 1 to 1 + (2 -
    // 1) / 4 = 1.25, with 2 to 1.5. At 1 or below, and for NaN, the sample is stored as it is.
    // Comparisons with NaN are false, so it must fall on the unsmoothed side.
    float smoothing;
    glm::vec3 expected;  // after (0,0,1) then (0,0,2)
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : std::vector<Case>{{4.0f, {0, 0, 1.25f}},
                                         {1.0f, {0, 0, 2}},
                                         {0.0f, {0, 0, 2}},  // the shipped default
                                         {-2.0f, {0, 0, 2}},
                                         {nan, {0, 0, 2}},
                                         {2.0f, {0, 0, 1.5f}}}) {
    SCOPED_TRACE(c.smoothing);
    ConfigManager::SetFloatVariable("controllerSmoothing", c.smoothing);
    // A fresh controller for each case, because only one without a pose takes its first sample
    // whole. Blended from the origin at smoothing 4, z would be 0.25 here.
    SmoothedController controller;
    controller.SetPosition({0, 0, 1});  // the first sample is taken over
    ExpectControllerNear(controller.GetPosition(), {0, 0, 1});
    controller.SetPosition({0, 0, 2});
    ExpectControllerNear(controller.GetPosition(), c.expected);
  }
}

TEST(QFIControllerTest, OrientationSmoothing) {
  OvTest::DefaultSettings settings;
  const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 0, 1));
  glm::mat4 moved = quarter;
  moved[3] = glm::vec4(5, 6, 7, 1);

  // Without smoothing the whole matrix is stored, translation included.
  ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
  SmoothedController plain;
  plain.SetOrientation(moved);
  EXPECT_EQ(plain.GetOrientation(), moved);

  ConfigManager::SetFloatVariable("controllerSmoothing", 2.0f);
  SmoothedController smoothed;
  smoothed.SetOrientation(quarter);  // identity counts as unset: taken over
  ExpectControllerNear(glm::vec3(smoothed.GetOrientation()[0]), glm::vec3(quarter[0]));
  // Slightly off the identity, so the sample itself cannot pass for an unset pose. The middle
  // between half pi and 0.001 is a quarter pi plus 0.0005.
  smoothed.SetOrientation(glm::rotate(glm::mat4(1.0f), 0.001f, glm::vec3(0, 0, 1)));
  // Halfway back from a quarter turn: about 45 degrees, a pure rotation.
  const glm::vec3 x(smoothed.GetOrientation()[0]);
  EXPECT_NEAR(std::atan2(x.y, x.x), glm::quarter_pi<float>() + 0.0005f, 1e-4f);
  EXPECT_EQ(smoothed.GetOrientation()[3], glm::vec4(0, 0, 0, 1));
}

TEST(QFIControllerTest, PointerFrame) {
  QF::VR::IController controller;
  EXPECT_EQ(controller.GetType(), 2);
  EXPECT_TRUE(controller.GetAxes().empty());
  EXPECT_TRUE(controller.GetButtonStates().empty());
  // Before a position is set the last column is zero in w too, unlike that of an identity matrix.
  EXPECT_EQ(controller.GetPointerMatrix()[3], glm::vec4(0.0f));
  controller.SetPosition({1, 2, 3});
  // The origin is the position plus the fixed offset (0, -0.0380414, 0.0703765) turned by -30
  // degrees about x, whose cosine is 0.8660254 and sine 0.5. That comes to about (1, 2.0022,
  // 3.0800).
  ExpectControllerNear(controller.GetPointerOrigin(),
                       {1.0f, 2.0f - 0.0380414f * 0.8660254f + 0.0703765f * 0.5f,
                        3.0f + 0.0380414f * 0.5f + 0.0703765f * 0.8660254f});
}
