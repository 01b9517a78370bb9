// The teleport ray: its floor point, the cases that keep or clear it, and the dashes it draws.
#include "qfframework/qfvr/teleportarc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometryrenderer/geometryrenderer.h"

namespace {

void ExpectArcNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

const glm::vec3 kNone(-1000.0f);

}  // namespace

TEST(TeleportArcTest, FloorPointAndTheCasesWithoutOne) {
  GeometryRenderer renderer;
  TeleportArc arc;
  TeleportArc::SetPhase(0.0f);
  arc.Init(glm::vec3(0, 0, 1), glm::vec3(0, 1, -1));
  arc.Trace(renderer, 0.0f);
  ExpectArcNear(arc.GetEndPoint(), glm::vec3(0, 1, 0));

  const struct {
    const char* what;
    glm::vec3 start;
    glm::vec3 direction;
    glm::vec3 end;
  } cases[] = {
      {"horizontal keeps the point", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"beyond 50 dashes keeps the point", {0, 0, 1}, {1, 0, -0.01f}, {0, 1, 0}},
      {"upwards has none", {0, 0, 1}, {0, 1, 1}, kNone},
      {"on the floor has none", {0, 0, 0}, {0, 1, -1}, kNone},
      {"below the floor has none", {0, 0, -1}, {0, 1, -1}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    arc.Init(glm::vec3(0, 0, 1), glm::vec3(0, 1, -1));
    arc.Trace(renderer, 0.0f);
    arc.Init(c.start, c.direction);
    arc.Trace(renderer, 0.0f);
    ExpectArcNear(arc.GetEndPoint(), c.end);
  }
}

TEST(TeleportArcTest, DashesStopAtTheFloorAndCrawl) {
  GeometryRenderer renderer;
  TeleportArc arc;
  arc.SetColor(1, 2, 3);
  arc.Init(glm::vec3(0, 0, 1), glm::vec3(0, 0, -1));

  // Phase 0: dashes of 0.18 with gaps of 0.18 from the origin down to the floor: 1 / 0.36
  // gives two whole dashes and a third that ends at z = 1 - 0.9 = 0.1 (the fourth would end
  // below the floor).
  TeleportArc::SetPhase(0.0f);
  arc.Trace(renderer, 0.0f);
  const auto& v = renderer.GetVertices();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].position.z, 1.0f, 1e-5f);
  EXPECT_NEAR(v[1].position.z, 0.82f, 1e-5f);
  EXPECT_NEAR(v[5].position.z, 0.1f, 1e-4f);
  EXPECT_EQ(v[0].colour, glm::u8vec4(1, 2, 3, 255));
  EXPECT_FLOAT_EQ(v[0].size, 0.005f);
  EXPECT_EQ(renderer.GetLineIndices().size(), 6u);

  // Phase 0.045: a 0.09 tail first, then a gap of 0.18.
  renderer.Clear(false);
  TeleportArc::SetPhase(0.045f);
  arc.Trace(renderer, 0.0f);
  ASSERT_GE(v.size(), 4u);
  EXPECT_NEAR(v[0].position.z, 1.0f, 1e-5f);
  EXPECT_NEAR(v[1].position.z, 0.91f, 1e-5f);
  EXPECT_NEAR(v[2].position.z, 0.73f, 1e-5f);

  // The phase advances 0.1 s per second and wraps past 0.06.
  TeleportArc::SetPhase(0.0f);
  arc.Trace(renderer, 0.5f);
  EXPECT_NEAR(TeleportArc::GetPhase(), 0.05f, 1e-6f);
  arc.Trace(renderer, 0.2f);
  EXPECT_EQ(TeleportArc::GetPhase(), 0.0f);
}
