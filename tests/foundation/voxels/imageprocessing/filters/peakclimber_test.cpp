#include "foundation/voxels/imageprocessing/filters/peakclimber.h"

#include <gtest/gtest.h>

namespace {

Raster Field(const glm::ivec3& size) {
  return Raster::ConstructEmpty(Raster::R8, size);
}

void Set(Raster& r, const glm::ivec3& p, uint8_t v) {
  r.GetScanLinePtr(p.y, p.z)[p.x] = v;
}

TEST(PeakClimber, SpacingAndStride) {
  PeakClimber climber(glm::vec3(1), glm::vec3(4), true);
  struct Case {
    int in, stored;
  };
  for (const Case& c : std::vector<Case>{{5, 5}, {2, 2}, {1, 1}, {0, 1}, {-3, 1}}) {
    climber.SetSpacing(c.in);
    EXPECT_EQ(climber.GetSpacing(), c.stored) << c.in;
  }
  EXPECT_EQ(PeakClimber::Stride({7.3f, 8, 1}, {2, 2, 2}), glm::ivec3(3, 4, 1));
  EXPECT_EQ(PeakClimber::Stride({0.5f, 0.5f, 0.5f}, {1, 1, 1}), glm::ivec3(1));
  // The spot radius is physical: kernel size on x times voxel size on x.
  EXPECT_FLOAT_EQ(PeakClimber(glm::vec3(0.5f, 2, 2), glm::vec3(6, 1, 1), false).m_spotRadius, 3.0f);
}

TEST(PeakClimber, CpuClimb) {
  const glm::vec3 voxel(0.5f, 1.0f, 2.0f), scale(2.0f, 2.0f, 1.0f), centre(10, -4, 3);
  // Kernel 6 at scale 2 gives a window (and seed spacing) of 3 on x and y; z has kernel 3.
  PeakClimber climber(voxel, glm::vec3(6, 6, 3), true);
  const glm::ivec3 n(12, 12, 8);

  Raster zero = Field(n);
  EXPECT_TRUE(climber.ClimbOnCpu(zero, centre, scale).empty());

  // One 200 inside the window of seed (3, 3, 3): that seed moves onto it in one step and
  // stays; the seeds whose windows reach it go there too.
  Raster single = Field(n);
  const glm::ivec3 peak(5, 4, 2);
  Set(single, peak, 200);
  const auto points = climber.ClimbOnCpu(single, centre, scale);
  ASSERT_FALSE(points.empty());
  const glm::vec3 expected =
      ((glm::vec3(peak) + 0.5f) - glm::vec3(n) * 0.5f) * voxel * scale + centre;
  for (const glm::vec3& p : points) EXPECT_EQ(p, expected);
  EXPECT_EQ(PeakClimber::PointOf(peak, n, voxel, scale, centre), expected);

  // A peak below 128 is not foreground of the distance field.
  Set(single, peak, 127);
  EXPECT_TRUE(climber.ClimbOnCpu(single, centre, scale).empty());

  // A field that is not 8-bit is refused.
  EXPECT_TRUE(climber.ClimbOnCpu(Raster::ConstructEmpty(Raster::R16, n), centre, scale).empty());
}

// A ramp climbs one voxel per step for longer than the step limit: the climb from x = 0
// stops at the step numbered 200, on x = 201; later seeds reach the top.
TEST(PeakClimber, ClimbStopsAfterStep200) {
  PeakClimber climber(glm::vec3(1), glm::vec3(1), true);
  Raster ramp = Field({256, 1, 1});
  for (int x = 0; x < 256; ++x) Set(ramp, {x, 0, 0}, uint8_t(x));
  const auto points = climber.ClimbOnCpu(ramp, glm::vec3(0), glm::vec3(1));
  ASSERT_EQ(points.size(), 256u);
  EXPECT_FLOAT_EQ(points[0].x, 201.5f - 128.0f);
  EXPECT_FLOAT_EQ(points[54].x, 255.5f - 128.0f);
  EXPECT_FLOAT_EQ(points[200].x, 255.5f - 128.0f);
}

// Equal maxima: the climber moves to their rounded centroid (half away from zero).
TEST(PeakClimber, CentroidOfEqualMaxima) {
  PeakClimber climber(glm::vec3(1), glm::vec3(2), true);
  Raster r = Field({8, 1, 1});
  Set(r, {1, 0, 0}, 150);
  Set(r, {2, 0, 0}, 150);
  // Seeds 0, 2, 4, 6 (stride 2). Seed 0 sees 1 and 2 (mean 1.5, rounded to 2); seed 2 stays.
  const auto points = climber.ClimbOnCpu(r, glm::vec3(0), glm::vec3(1));
  ASSERT_EQ(points.size(), 3u);  // seeds 0, 2 and 4 (whose window 2..6 holds 2)
  for (const glm::vec3& p : points) EXPECT_FLOAT_EQ(p.x, 2.5f - 4.0f);
}

}  // namespace
