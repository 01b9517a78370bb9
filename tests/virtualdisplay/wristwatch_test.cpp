// The wristwatch over a full Core and the shipped watch model: which digit faces change as the
// local time moves on, and where the watch sits on the wrist per controller model and hand.
#include "virtualdisplay/wristwatch.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "support/tempdir.h"
#include "virtualdisplay/displayclock.h"

namespace {

class WristwatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    // The lambda reads m_now at each call, so assigning it moves the clock. It captures this, so
    // TearDown has to unhook it before the fixture is destroyed.
    DisplayClock::SetSource([this] { return m_now; }, nullptr);
  }
  void TearDown() override {
    DisplayClock::SetSource(nullptr, nullptr);
    ConfigManager::SetBoolVariable("isPrimaryWristHand", m_primaryWristHand);
  }
  Wristwatch& Watch() { return *m_core->GetWristwatch(); }
  // Digit k's face is the first texture of its node's first proxy material; null means some link
  // of that chain is missing.
  const QF::Texture* Face(int k) {
    QF::Mesh* node = Watch().GetModel()->FindByName("segDisplay_" + std::to_string(k));
    if (!node || node->GetProxies().empty() || !node->GetProxies()[0].GetMaterial()) return nullptr;
    const auto& textures = node->GetProxies()[0].GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures[0].get();
  }
  // The faces that changed when the time became `hour`:`minute`, as a string of indices.
  std::string Step(int hour, int minute) {
    // Taken before Update, because a swapped digit shows only as a different texture pointer.
    const QF::Texture* before[4] = {Face(0), Face(1), Face(2), Face(3)};
    m_now = {hour, minute};
    Watch().Update(0.016f);
    std::string changed;
    for (int k = 0; k < 4; ++k)
      if (Face(k) != before[k]) changed += char('0' + k);
    return changed;
  }

  std::unique_ptr<Core> m_core;
  DisplayClock::TimeOfDay m_now;
  // Read while the fixture is constructed, before a test body overwrites the setting, so that
  // TearDown can put the earlier value back.
  bool m_primaryWristHand = ConfigManager::GetBoolVariable("isPrimaryWristHand");
};

TEST_F(WristwatchTest, OnlyChangedDigitsAreSwapped) {
  // Face() goes through the model without checking it, so a null model has to end the test here.
  ASSERT_NE(Watch().GetModel(), nullptr);
  for (int k = 0; k < 4; ++k) ASSERT_NE(Face(k), nullptr) << k;
  EXPECT_EQ(Step(9, 5), "13");
  EXPECT_EQ(Face(1), Watch().GetDigitTexture(9).get());
  EXPECT_EQ(Face(3), Watch().GetDigitTexture(5).get());
  // From 09:05 to 09:59 the digits go from 0,9,0,5 to 0,9,5,9, so faces 2 and 3 change.
  EXPECT_EQ(Step(9, 59), "23");
  EXPECT_EQ(Step(10, 0), "0123");
  EXPECT_EQ(Face(0), Watch().GetDigitTexture(1).get());
  EXPECT_EQ(Face(2), Watch().GetDigitTexture(0).get());
  EXPECT_EQ(Step(10, 1), "3");
  EXPECT_EQ(Step(10, 1), "");
}

TEST_F(WristwatchTest, SitsAtTheControllerModelsOffsetOnTheWrist) {
  glm::mat4 wrist = glm::mat4(1.0f);
  // A quarter turn about z plus a move to (1, 2, 3) tells an offset in the wrist's axes from one
  // in world axes: (-0.03, 0.15, -0.03) must land at (0.85, 1.97, 2.97), not (0.97, 2.15, 2.97).
  wrist[0] = glm::vec4(0, 1, 0, 0);
  wrist[1] = glm::vec4(-1, 0, 0, 0);
  wrist[3] = glm::vec4(1, 2, 3, 1);
  const struct {
    int model;
    bool primary;
    glm::vec3 offset;
  } cases[] = {{2, false, {-0.03f, 0.15f, -0.03f}},
               {2, true, {-0.03f, -0.15f, 0.0f}},
               {0, false, {-0.03f, 0.02f, -0.01f}},
               {3, true, {-0.03f, -0.05f, 0.0f}},
               {7, true, {0.0f, 0.0f, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ConfigManager::SetBoolVariable("isPrimaryWristHand", c.primary);
    Watch().SetControllerModel(c.model);
    Watch().SetTransform(wrist);
    const glm::mat4 placed = Watch().GetTransform();
    const glm::vec3 expected = glm::vec3(wrist * glm::vec4(c.offset, 1.0f));
    EXPECT_NEAR(glm::distance(glm::vec3(placed[3]), expected), 0.0f, 1e-6f);
    // The offset may move the watch but not turn it, so these axes must match exactly.
    EXPECT_EQ(placed[0], wrist[0]);
    EXPECT_EQ(placed[1], wrist[1]);
  }
}

}  // namespace
