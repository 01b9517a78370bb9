// The image arc over a full Core: paging the window forward and backward, clamping and
// respacing the angles, the swipe (including rounding past the arcsine's range) and the
// inactive arc.
#include "foundation/voxels/imagearc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core.h"
#include "foundation/voxels/imagerender.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"

namespace {

class ImageArcTest : public ::testing::Test {
 protected:
  void Fill(int count) {
    for (int k = 0; k < count; ++k) {
      auto quad = std::make_shared<ImageQuad>();
      quad->SetType(1);
      quad->SetImage(nullptr, glm::vec2(64.0f));
      quad->SetInteractive(true);
      m_core.GetImageRender()->AddQuad(quad);
      m_quads.push_back(quad);
    }
    m_core.GetImageRender()->SetTypeVisible(1, true);
    Arc().SetActive(true);
  }
  ImageArc& Arc() { return *m_core.GetImageArc(); }

  Core m_core{glm::ivec2(72, 72), true};
  std::vector<std::shared_ptr<ImageQuad>> m_quads;
};

TEST_F(ImageArcTest, PagesRespacesAndClampsTheWindow) {
  struct Case {
    int quads, first;
    std::vector<float> angles;
    int firstAfter;
    std::vector<float> anglesAfter;
    int hidden, shown;
  };
  const Case cases[] = {
      {8, 0, {151, 131, 111, 91, 71}, 1, {131, 111, 91, 71, 50}, 0, 5},
      {8, 2, {129, 109, 89, 69, 49}, 1, {150, 129, 109, 89, 69}, 6, 1},
      {8, 0, {129, 109, 89, 69, 29}, 0, {110, 90, 70, 50, 30}, 6, 0},
      {5, 0, {155, 135, 115, 95, 75}, 0, {150, 135, 115, 95, 75}, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    m_quads.clear();
    ImageRender& render = *m_core.GetImageRender();
    for (const auto& r : render.GetQuadsOfType(1)) render.RemoveQuad(r.quad);
    Fill(c.quads);
    Arc().SetSlotCount(5);
    Arc().SetFirstIndex(1, c.first);
    Arc().SetAngles(c.angles);
    Arc().Update();
    EXPECT_EQ(Arc().GetFirstIndex(1), c.firstAfter);
    ASSERT_EQ(Arc().GetAngles().size(), 5u);
    for (size_t j = 0; j < 5; ++j) EXPECT_NEAR(Arc().GetAngles()[j], c.anglesAfter[j], 1e-4);
    if (c.hidden >= 0) {
      EXPECT_FALSE(m_quads[size_t(c.hidden)]->GetVisible());
    }
    EXPECT_TRUE(m_quads[size_t(c.shown)]->GetVisible());
  }
}

TEST_F(ImageArcTest, SlotsStandOnTheArcFacingOutward) {
  Fill(5);
  Arc().Update();
  // Identity frame, flipped preview: base (0, -0.6, 0.1); slot 2 at 90 degrees about z.
  EXPECT_NEAR(glm::distance(m_quads[2]->GetPosition(), glm::vec3(0.0f, 0.0f, 0.1f)), 0.0f, 1e-5);
  EXPECT_NEAR(m_quads[2]->GetRotation()[2].z, -1.0f, 1e-6);
  EXPECT_NEAR(m_quads[0]->GetRotation()[0].x, std::cos(glm::radians(40.0f)), 1e-5);
}

TEST_F(ImageArcTest, SwipeTurnsTheFanAndStaysFinite) {
  Fill(5);
  auto object = m_quads[0]->GetDrawable();
  object->m_grabbed = true;
  const glm::vec3 base(0.0f, -0.6f, 0.1f);
  // One degree per slot step from (1, 0) to (cos 1, sin 1) around the base: 5 in all.
  Arc().SetActiveController(1);
  Arc().SetSwipeStart(base + glm::vec3(1, 0, 0));
  const float r = glm::radians(1.0f);
  Arc().SetControllerPosition1(base + glm::vec3(std::cos(r), std::sin(r), 0));
  Arc().Update();
  EXPECT_NEAR(Arc().GetSwipeAccumulated(), 5.0f, 1e-3);
  EXPECT_FALSE(m_quads[0]->GetIsTap());
  EXPECT_NEAR(Arc().GetAngles()[0], 131.0f, 1e-3);
  // A quarter turn whose unit vectors' cross product rounds to 1.0000001 in floats (about a
  // base at the origin, so that nothing else rounds), then a zero-length swipe vector.
  Arc().ResetAngles();
  Arc().SetCenter(glm::vec3(0.0f, 0.6f, -0.1f));
  Arc().SetSwipeStart(glm::vec3(0.9233144f, 0.4495799f, 0.0f));
  Arc().SetControllerPosition1(glm::vec3(-0.4495799f, 0.9233144f, 0.0f));
  Arc().Update();
  Arc().SetSwipeStart(glm::vec3(0.0f));
  Arc().Update();
  for (float a : Arc().GetAngles()) EXPECT_TRUE(std::isfinite(a)) << a;
  EXPECT_TRUE(std::isfinite(m_quads[0]->GetPosition().x));
}

TEST_F(ImageArcTest, InactiveArcLeavesOnlyTheDroneMirror) {
  Fill(3);
  auto mirror = std::make_shared<ImageQuad>();
  mirror->SetType(2);
  m_core.GetImageRender()->AddQuad(mirror);
  Arc().SetAngles({140, 120, 100, 80, 60});
  Arc().SetActive(false);
  Arc().Update();
  for (const auto& q : m_quads) EXPECT_FALSE(q->GetVisible());
  EXPECT_TRUE(mirror->GetVisible());
  EXPECT_EQ(Arc().GetAngles(), (std::vector<float>{130, 110, 90, 70, 50}));
}

}  // namespace
