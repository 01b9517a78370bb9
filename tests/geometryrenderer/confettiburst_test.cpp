// One confetti burst: its offsets, its start at the origin, the flight of a celebration
// burst at the frame rate of a headset, and a burst that starts below the floor.
#include "geometryrenderer/confettiburst.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "geometryrenderer/geometryrenderer.h"

namespace {

TEST(ConfettiBurst, OffsetsStayInRangeAndTheLastRisesStraight) {
  std::mt19937 random(7);
  const ConfettiBurst a(glm::vec3(1, 2, 3), glm::vec3(0, 0, 4), random);
  const ConfettiBurst b(glm::vec3(1, 2, 3), glm::vec3(0, 0, 4), random);
  EXPECT_EQ(a.GetDirection(), glm::vec3(0, 0, 1));
  for (const glm::vec3& o : a.GetOffsets())
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(o[c], -0.25f);
      EXPECT_LE(o[c], 0.25f);
    }
  EXPECT_EQ(a.GetOffsets().back().z, 0.25f);
  EXPECT_NE(a.GetOffsets()[0], b.GetOffsets()[0]) << "two bursts at one place differ";
}

TEST(ConfettiBurst, StartsAtItsOriginAndFallsAfterFiveSeconds) {
  GeometryRenderer renderer;
  std::mt19937 random(1);
  ConfettiBurst burst(glm::vec3(0.5f, -1.0f, 0.0f), glm::vec3(0, 0, 1), random);
  EXPECT_FALSE(burst.Update(&renderer, 0.0f));
  ASSERT_EQ(renderer.GetVertices().size(), size_t(ConfettiBurst::kParticles));
  for (const auto& v : renderer.GetVertices()) {
    EXPECT_EQ(v.position, glm::vec3(0.5f, -1.0f, 0.0f));
    EXPECT_EQ(v.size, 0.005f);
  }
  EXPECT_EQ(renderer.GetPointIndices().size(), size_t(ConfettiBurst::kParticles));

  float peak = 0.0f;
  int frames = 0;
  const float dt = 1.0f / 90.0f;
  while (!burst.Update(nullptr, dt) && frames < 90 * 10) {
    ++frames;
    peak = std::max(peak, burst.GetParticlePosition(ConfettiBurst::kParticles - 1).z);
  }
  EXPECT_NEAR(peak, 6.0f, 0.1f);
  const float seconds = float(frames + 1) * dt;
  EXPECT_GE(seconds, 4.95f);
  EXPECT_LE(seconds, 5.05f);
}

TEST(ConfettiBurst, BelowTheFloorDrawsNothingAndFinishesAtOnce) {
  // The first step of a new burst (at its start) and a first frame step from deep below.
  const struct { float z, dt; } cases[] = {{-0.6f, 0.0f}, {-2.0f, 1.0f / 90.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    GeometryRenderer renderer;
    std::mt19937 random(1);
    ConfettiBurst burst(glm::vec3(0.0f, 0.0f, c.z), glm::vec3(0, 0, 1), random);
    EXPECT_TRUE(burst.Update(&renderer, c.dt));
    EXPECT_TRUE(renderer.GetVertices().empty());
  }
}

}  // namespace
