// The compute climber on Mesa's llvmpipe against the CPU climber on the same fields. The
// compute program has no "u_kernelSize": setting it is skipped and the program runs.
#include "foundation/voxels/imageprocessing/filters/peakclimber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/countingmirrors.h"

namespace {

class PeakClimberTest : public OvTest::ComputeShaderTest {};

std::vector<glm::vec3> Sorted(std::vector<glm::vec3> v) {
  std::sort(v.begin(), v.end(), [](const glm::vec3& a, const glm::vec3& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  });
  return v;
}

// A distance field of separated balls, made by the CPU mirror.
Raster BallsField(const glm::ivec3& n) {
  Raster r = Raster::ConstructEmpty(Raster::R8, n);
  std::mt19937 random(9);
  std::vector<glm::vec3> centres;
  for (int k = 0; k < 10; ++k)
    centres.push_back(
        glm::vec3(4 + random() % (n.x - 8), 4 + random() % (n.y - 8), 4 + random() % (n.z - 8)));
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x)
        for (const glm::vec3& c : centres)
          if (glm::length(glm::vec3(x, y, z) - c) < 3.5f) r.GetScanLinePtr(y, z)[x] = 200;
  return OvTest::MirrorDistanceField(r, 0.5f, glm::vec3(1));
}

TEST_F(PeakClimberTest, GpuAndCpuClimbersAgree) {
  struct Case {
    const char* name;
    Raster field;
    glm::vec3 kernel, scale;
  };
  Raster ramp = Raster::ConstructEmpty(Raster::R8, {256, 1, 1});
  for (int x = 0; x < 256; ++x) ramp.GetScanLinePtr(0, 0)[x] = uint8_t(x);
  const std::vector<Case> cases = {
      {"balls, window 3", BallsField({40, 36, 28}), {3, 3, 3}, {1, 1, 1}},
      // 37 is not a multiple of 4: the last partial stride has its seeds too.
      {"balls, window 4 by scale", BallsField({37, 32, 24}), {8, 8, 4}, {2, 2, 1}},
      {"ramp longer than the step limit", ramp, {1, 1, 1}, {1, 1, 1}},
  };
  const glm::vec3 voxel(0.5f, 0.5f, 2.0f), centre(1, 2, 3);
  for (const Case& c : cases) {
    PeakClimber climber(voxel, c.kernel, false);
    auto texture = std::make_shared<VolumeTexture>();
    texture->SetRaster(c.field);
    climber.SetInputs(texture, std::make_shared<Raster>(c.field), centre, c.scale);
    const auto gpu = climber.ClimbOnGpuUnmerged();
    const auto cpu = climber.ClimbOnCpu(c.field, centre, c.scale);
    EXPECT_FALSE(cpu.empty()) << c.name;
    EXPECT_EQ(Sorted(gpu), Sorted(cpu)) << c.name;
    // The merged points are those of the CPU candidates merged.
    EXPECT_EQ(Sorted(climber.ClimbOnGpu()), Sorted(climber.FilterPoints(cpu))) << c.name;
    EXPECT_FLOAT_EQ(climber.GetProgress(), 1.0f);
  }
}

}  // namespace
