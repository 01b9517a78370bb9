// The CPU part of the SWC tool's patch analysis: centres and radii of made-up pictures, and
// the step from pixels back into the project.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "toolchain/components/swctool/swcpatchanalysis.h"

namespace {

constexpr int kSide = SWCPatchAnalysis::kSize;

std::vector<uint8_t> Disc(int cx, int cy, int radius, uint8_t value) {
  std::vector<uint8_t> image(size_t(kSide) * kSide, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
        image[size_t(y) * kSide + size_t(x)] = value;
  return image;
}

TEST(SWCPatchAnalysisTest, CentresAndRadiiOfMadeUpPictures) {
  SWCPatchAnalysis analysis;
  // A uniform disc gives its radius: sqrt(39 * 40) for radius 40.
  {
    const std::vector<uint8_t> image = Disc(256, 256, 40, 200);
    const SWCPatchAnalysis::PixelResult r = analysis.Analyse(image.data(), kSide);
    EXPECT_EQ(r.cx, 256);
    EXPECT_EQ(r.cy, 256);
    EXPECT_NEAR(r.radius, std::sqrt(1560.0f), 0.5f);
  }
  // Black: the centre and 5 pixels.
  {
    const std::vector<uint8_t> image(size_t(kSide) * kSide, 0);
    const SWCPatchAnalysis::PixelResult r = analysis.Analyse(image.data(), kSide);
    EXPECT_EQ(r.cx, 256);
    EXPECT_EQ(r.cy, 256);
    EXPECT_EQ(r.radius, 5.0f);
  }
  // An off-centre disc, in a picture with padded rows.
  {
    const std::vector<uint8_t> disc = Disc(150, 300, 20, 120);
    std::vector<uint8_t> padded(size_t(kSide + 16) * kSide, 7);
    for (int y = 0; y < kSide; ++y)
      std::copy_n(&disc[size_t(y) * kSide], kSide, &padded[size_t(y) * (kSide + 16)]);
    const SWCPatchAnalysis::PixelResult r = analysis.Analyse(padded.data(), kSide + 16);
    EXPECT_EQ(r.cx, 150);
    EXPECT_EQ(r.cy, 300);
    EXPECT_NEAR(r.radius, std::sqrt(19.0f * 20.0f), 0.5f);
  }
  // A spot in the corner: the centre there; its rings are cut short by the border, so none
  // has a level and the radius is not finite.
  {
    const std::vector<uint8_t> image = Disc(0, 0, 3, 255);
    const SWCPatchAnalysis::PixelResult r = analysis.Analyse(image.data(), kSide);
    EXPECT_LE(r.cx, 1);
    EXPECT_LE(r.cy, 1);
    EXPECT_FALSE(std::isfinite(r.radius));
  }
  // Saturated everywhere: the level search stops at 254, so no ring has a level.
  {
    const std::vector<uint8_t> image(size_t(kSide) * kSide, 255);
    EXPECT_FALSE(std::isfinite(analysis.Analyse(image.data(), kSide).radius));
  }
  // The weights need more than 32 bits: one saturated pixel outweighs a whole dim picture
  // (255^4 against 512 * 512 * 10^4).
  {
    std::vector<uint8_t> image(size_t(kSide) * kSide, 10);
    image[size_t(500) * kSide + 500] = 255;
    const SWCPatchAnalysis::PixelResult r = analysis.Analyse(image.data(), kSide);
    EXPECT_GT(r.cx, 256);
    EXPECT_GT(r.cy, 256);
  }
}

TEST(SWCPatchAnalysisTest, PixelsMapOntoThePatchAheadOfTheTip) {
  SWCPatchAnalysis::Inputs in;
  in.tip = glm::vec3(1.0f, 2.0f, 3.0f);
  in.patchSize = 0.4f;  // a square of side 0.2
  // A controller turned about z: X = (0, 1, 0), Z = (0, 0, 1).
  in.pose = glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0),
                      glm::vec4(in.tip, 1.0f));
  const struct {
    int cx, cy;
    glm::vec3 expected;
  } cases[] = {
      {0, 0, in.tip + glm::vec3(0, -0.1f, 0)},            // A, the near-left corner
      {256, 256, in.tip + glm::vec3(0, 0, -0.1f)},        // the patch centre
      {512, 512, in.tip + glm::vec3(0, 0.1f, -0.2f)},     // the far-right corner
  };
  for (const auto& c : cases) {
    const glm::vec3 p = SWCPatchAnalysis::PositionFromPixels(in, c.cx, c.cy);
    EXPECT_LT(glm::distance(p, c.expected), 1e-6f) << c.cx << "," << c.cy;
  }
  // The radius: h |(M G)(e, e, e)| / sqrt(3), a pixel radius of 512 under a model scale of 2
  // spanning the side of the square twice.
  in.model = glm::mat4(2.0f);
  in.model[3][3] = 1.0f;
  EXPECT_NEAR(SWCPatchAnalysis::RadiusFromPixels(in, 512.0f), 0.4f, 1e-6f);
  EXPECT_NEAR(SWCPatchAnalysis::RadiusFromPixels(in, 128.0f), 0.1f, 1e-6f);
}

}  // namespace
