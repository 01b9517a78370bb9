// The SWC tool's patch analysis reading its target back: each channel of the tool's colour
// target is analysed on its own (3 blue, 4 alpha, anything else red).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "support/glcontext.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"

namespace {

constexpr int kSide = SWCPatchAnalysis::kSize;

class SWCPatchAnalysisGLTest : public OvTest::GLContextTest {};

TEST_F(SWCPatchAnalysisGLTest, EachChannelIsReadBackAndAnalysedOnItsOwn) {
  // Red: a disc of 200 and radius 40 in the middle; green: black; blue and alpha: discs
  // elsewhere.
  const struct {
    int cx, cy, radius;
  } discs[4] = {{256, 256, 40}, {0, 0, 0}, {100, 400, 30}, {300, 120, 20}};
  std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int k = 0; k < 4; ++k) {
        const auto& d = discs[k];
        if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) < d.radius * d.radius)
          rgba[(size_t(y) * kSide + size_t(x)) * 4 + size_t(k)] = 200;
      }
  QF::FBO target;
  ASSERT_EQ(target.Init(kSide, kSide, false, true, true, false), 0);
  glBindTexture(GL_TEXTURE_2D, target.GetColorTexture()->GetID());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  SWCPatchAnalysis analysis;
  const struct {
    int channel, cx, cy;
    float radius;
  } cases[] = {
      {1, 256, 256, std::sqrt(1560.0f)},
      {2, 256, 256, 5.0f},
      {3, 100, 400, std::sqrt(29.0f * 30.0f)},
      {4, 300, 120, std::sqrt(19.0f * 20.0f)},
      {7, 256, 256, std::sqrt(1560.0f)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(analysis.ReadBack(target, c.channel)) << c.channel;
    const SWCPatchAnalysis::PixelResult r =
        analysis.Analyse(analysis.GetImage(), analysis.GetImageStride());
    EXPECT_EQ(r.cx, c.cx) << c.channel;
    EXPECT_EQ(r.cy, c.cy) << c.channel;
    EXPECT_NEAR(r.radius, c.radius, 0.5f) << c.channel;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // A target of another size is not read: the picture counts as black.
  QF::FBO small;
  ASSERT_EQ(small.Init(64, 64, false, true, true, false), 0);
  EXPECT_FALSE(analysis.ReadBack(small, 1));
  const SWCPatchAnalysis::PixelResult black =
      analysis.Analyse(analysis.GetImage(), analysis.GetImageStride());
  EXPECT_EQ(black.radius, 5.0f);
}

}  // namespace
