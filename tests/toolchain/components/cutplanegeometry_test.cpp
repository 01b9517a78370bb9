#include "toolchain/components/cutplanetool/cutplanegeometry.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Two outline points follow each other correctly when they lie on one face of the box.
bool OnOneFace(const glm::vec3& a, const glm::vec3& b, const glm::vec3& min, const glm::vec3& max) {
  for (int i = 0; i < 3; ++i)
    if ((a[i] == min[i] && b[i] == min[i]) || (a[i] == max[i] && b[i] == max[i])) return true;
  return false;
}

TEST(CutPlaneGeometry, SnapsToTheLargestAxis) {
  struct Case {
    glm::vec3 in, out;
  };
  const Case cases[] = {{{0.2f, -0.9f, 0.1f}, {0, -1, 0}},
                        {{0.5f, 0.5f, 0.1f}, {1, 0, 0}},
                        {{0.1f, 0.2f, 0.3f}, {0, 0, 1}},
                        {{0, 0, 0}, {-1, 0, 0}},
                        {{-0.4f, 0.4f, -0.4f}, {-1, 0, 0}}};
  for (const Case& c : cases) EXPECT_EQ(SnapToAxis(c.in), c.out) << c.in.x << c.in.y << c.in.z;
}

TEST(CutPlaneGeometry, OutlinesOfCutsThroughACube) {
  const glm::vec3 min(-1.0f), max(1.0f);
  struct Case {
    const char* name;
    glm::vec4 plane;
    bool snap;
    size_t count;
  };
  const float s = 1.0f / std::sqrt(3.0f);
  const Case cases[] = {
      {"face-parallel", {0, 0, 1, 0}, false, 4},
      {"diagonal", {s, s, s, 0}, false, 6},
      {"tilted", {1, 1, 0, 0}, false, 4},
      {"corner only", {1, 1, 1, -3}, false, 1},
      {"beyond the box", {0, 0, 1, -5}, false, 0},
      {"beyond the box snapped", {0, 0, 1, -5}, true, 4},
      {"empty slot snapped", {0, 0, 0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    const std::vector<glm::vec3> points = CutOutline(c.plane, min, max, c.snap);
    ASSERT_EQ(points.size(), c.count) << c.name;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      EXPECT_NE(points[i], points[i + 1]) << c.name;
      EXPECT_TRUE(OnOneFace(points[i], points[i + 1], min, max)) << c.name << " at " << i;
    }
    if (points.size() > 2) {
      EXPECT_TRUE(OnOneFace(points.back(), points.front(), min, max)) << c.name;
    }
  }
  // The snapped plane beyond the box outlines its nearest face, z = 1.
  for (const glm::vec3& p : CutOutline({0, 0, 1, -5}, min, max, true)) EXPECT_EQ(p.z, 1.0f);
}

TEST(CutPlaneGeometry, EdgeParametersAtTheEnds) {
  // The plane x = -1 meets the x edges at their start (t = 0, dropped) and nowhere else;
  // x = 1 at their far end (t = 1, kept).
  EXPECT_TRUE(IntersectPlaneWithBox({1, 0, 0, 1}, glm::vec3(-1), glm::vec3(1)).empty());
  EXPECT_EQ(IntersectPlaneWithBox({1, 0, 0, -1}, glm::vec3(-1), glm::vec3(1)).size(), 4u);
  EXPECT_TRUE(IntersectPlaneWithBox({NAN, 0, 0, 0}, glm::vec3(-1), glm::vec3(1)).empty());
}

TEST(CutPlaneGeometry, DashesAlternateAndEndOnBadLengths) {
  const std::vector<glm::vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const auto dashes = DashPolygon(square, 0.3f);
  // Per side: [0, 0.3], [0.6, 0.9]: two dashes.
  ASSERT_EQ(dashes.size(), 8u);
  EXPECT_NEAR(dashes[1].first.x, 0.6f, 1e-6f);
  EXPECT_NEAR(dashes[1].second.x, 0.9f, 1e-6f);
  // A last dash is cut at the corner.
  EXPECT_EQ(DashPolygon(square, 0.4f)[1].second, glm::vec3(1, 0, 0));
  for (float bad : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_TRUE(DashPolygon(square, bad).empty());
  EXPECT_TRUE(DashPolygon({{1, 1, 1}}, 0.1f).empty());
}

}  // namespace
