// The SWC tool's patch analysis reading its target back: each channel of the tool's colour
// target is analysed on its own (3 blue, 4 alpha, anything else red).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/dataslicerenderer.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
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

TEST_F(SWCPatchAnalysisGLTest, ARunShowsThePatchAndSnapsToWhatItReadsBack) {
  // A project without a renderer draws no slab: the target keeps what it holds, a disc of
  // radius 20 at column 384, row 128.
  VoxelProject project;
  std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if ((x - 384) * (x - 384) + (y - 128) * (y - 128) < 400)
        rgba[(size_t(y) * kSide + size_t(x)) * 4] = 200;
  QF::FBO target;
  ASSERT_EQ(target.Init(kSide, kSide, false, true, true, false), 0);
  glBindTexture(GL_TEXTURE_2D, target.GetColorTexture()->GetID());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  SWCPatchAnalysis::Inputs in;
  in.tip = glm::vec3(1.0f, 2.0f, 3.0f);
  in.pose = glm::translate(glm::mat4(1.0f), in.tip);
  in.model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -1)), glm::vec3(2.0f));
  in.channel = 1;
  in.patchSize = 0.4f;
  SWCPatchAnalysis analysis;
  const SWCPatchAnalysis::Outputs out = analysis.Run(project, target, in);
  // A quarter of the side right of the centre line, a quarter of it ahead of the tip.
  EXPECT_LT(glm::distance(out.position, in.tip + glm::vec3(0.05f, 0.0f, -0.05f)), 1e-5f);
  EXPECT_NEAR(out.radius, SWCPatchAnalysis::RadiusFromPixels(in, std::sqrt(380.0f)), 0.001f);
  // The patch shows in place: corners A, B and D in the world, committed with the target.
  const DataSliceRenderer& slices = *project.GetDataSliceRenderer();
  ASSERT_EQ(slices.GetVertices().size(), 3u);
  const auto world = [&in](const glm::vec3& p) { return glm::vec3(in.model * glm::vec4(p, 1.0f)); };
  const glm::vec3 corners[3] = {world(in.tip + glm::vec3(-0.1f, 0, 0)),
                                world(in.tip + glm::vec3(0.1f, 0, 0)),
                                world(in.tip + glm::vec3(-0.1f, 0, -0.2f))};
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(glm::distance(slices.GetVertices()[size_t(i)].position, corners[i]), 1e-5f) << i;
    EXPECT_EQ(slices.GetVertices()[size_t(i)].color[3], 255);
  }
  EXPECT_EQ(slices.GetCommitted(), 3);
  ASSERT_FALSE(slices.GetSlices().empty());
  EXPECT_EQ(slices.GetSlices().front().texture, target.GetColorTexture());

  // A patch of no size analyses nothing: the tip, no radius, no plane.
  in.patchSize = 0.0f;
  const SWCPatchAnalysis::Outputs none = analysis.Run(project, target, in);
  EXPECT_EQ(none.position, in.tip);
  EXPECT_FALSE(std::isfinite(none.radius));
  EXPECT_EQ(slices.GetVertices().size(), 3u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
