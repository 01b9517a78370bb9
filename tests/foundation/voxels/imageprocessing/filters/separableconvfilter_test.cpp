/*
 * Checks the numbers behind the smoothing without any texture: kernel size and scale become an odd
 * width per axis, and a width becomes half a row of integer weights, centre first. The last test
 * applies a filter that has a region but no textures, and expects a logged error and an empty
 * raster.
 */
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"

namespace {

TEST(SeparableConvFilter, OddKernelWidths) {
  struct Case {
    float kernel, scale;
    int width;
  };
  // trunc(max(kernel, scale) / scale), made odd upwards.
  for (const Case& c : std::vector<Case>{{7.3f, 2, 3},
                                         {8, 2, 5},
                                         {1, 2, 1},
                                         {1, 1, 1},
                                         {2, 1, 3},
                                         {5, 1, 5},
                                         {0.2f, 1, 1},
                                         {16, 4, 5},
                                         {9.9f, 1, 9}}) {
    // For example 7.3 / 2 = 3.65 is cut to 3, 8 / 2 = 4 is raised to 5, and 0.2 is first lifted to
    // the scale, which gives 1.
    EXPECT_EQ(SeparableConvFilter::KernelWidth(glm::vec3(c.kernel), glm::vec3(c.scale)),
              glm::ivec3(c.width))
        << c.kernel << " @ " << c.scale;
  }
  // Per axis: a fan-out 4 tile keeps z at scale 1.
  EXPECT_EQ(SeparableConvFilter::KernelWidth({8, 8, 8}, {2, 2, 1}), glm::ivec3(5, 5, 9));
}

// Integer binomial weights: exact rows while they sum to at most 2^15, scaled rows beyond.
TEST(SeparableConvFilter, BinomialWeights) {
  EXPECT_EQ(SeparableConvFilter::BinomialWeights(1), (std::vector<int>{1}));
  EXPECT_EQ(SeparableConvFilter::BinomialWeights(3), (std::vector<int>{2, 1}));
  EXPECT_EQ(SeparableConvFilter::BinomialWeights(5), (std::vector<int>{6, 4, 1}));
  // An even width gets the row of the next odd one, since 4 / 2 and 5 / 2 are both 2.
  EXPECT_EQ(SeparableConvFilter::BinomialWeights(4), (std::vector<int>{6, 4, 1}));
  for (int width : {15, 17, 33, 101, 257, 401}) {
    const auto w = SeparableConvFilter::BinomialWeights(width);
    // At most 128 weights follow the centre, so widths 257 and 401 both give 129 entries.
    EXPECT_EQ(w.size(), size_t(std::min(width / 2, 128) + 1)) << width;
    int total = w[0];
    for (size_t j = 1; j < w.size(); ++j) {
      // The side weights are stored once but apply on both sides: {6, 4, 1} sums to 6 + 8 + 2 =
      // 16.
      total += 2 * w[j];
      EXPECT_LE(w[j], w[j - 1]) << width;
    }
    // 2^(width - 1) while that is at most 2^15; beyond, each floor loses less than 1.
    const int full = 1 << std::min(2 * (int(w.size()) - 1), 15);
    EXPECT_LE(total, full) << width;
    EXPECT_GT(total, full - int(w.size()) * 2) << width;
  }
}

TEST(SeparableConvFilter, ApplyWithoutTexturesGivesAnEmptyRaster) {
  SeparableConvFilter filter(glm::vec3(100), glm::vec3(1), 0.1f);
  filter.SetRegion(glm::ivec3(0), glm::ivec3(8), glm::vec3(1));
  // The capture has to exist before Apply runs, or the error line would be missed.
  OvTest::LogCapture log;
  std::shared_ptr<Raster> result;
  filter.Apply(result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Valid());
  EXPECT_TRUE(log.Contains("E: SeparableConvFilter: no input"));
}

}  // namespace
