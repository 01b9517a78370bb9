// The transfer function's lookup raster: rows bottom-up, interpolation between the sorted
// points that enclose each row however close they lie, clamped bytes, and copies that share
// the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/voxels/renderschemes/transferfunction.h"

namespace {

using Colors = std::vector<TransferFunction::ColorPoint>;
using Opacities = std::vector<TransferFunction::OpacityPoint>;

// The pixel of memory row `row` as RGBA bytes.
std::array<int, 4> Row(const TransferFunction& tf, int row) {
  const Raster raster = tf.GetRaster();
  const uint8_t* p = raster.GetScanLinePtr(row, 0);
  return {p[0], p[1], p[2], p[3]};
}

const glm::vec3 kBlack(0.0f), kWhite(1.0f), kRed(1.0f, 0.0f, 0.0f);

TEST(TransferFunction, RasterRowsFollowThePoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    Colors colors;
    Opacities opacities;
    int row;
    std::array<int, 4> pixel;
  } cases[] = {
      {"no points: white, opaque", {}, {}, 17, {255, 255, 255, 255}},
      {"one opacity point", {}, {{0.5f, 0.2f}}, 100, {255, 255, 255, 51}},
      {"one colour point", {{0.3f, kRed}}, {}, 0, {255, 0, 0, 255}},
      {"grey ramp, top row", {{0.0f, kBlack}, {1.0f, kWhite}}, {}, 0, {254, 254, 254, 255}},
      {"grey ramp, last row", {{0.0f, kBlack}, {1.0f, kWhite}}, {}, 254, {0, 0, 0, 255}},
      // Three points within one row step: the row past them interpolates between the two
      // that enclose it (an unmended walk stepped one point per row and gave 22).
      {"close points",
       {{0.0f, kBlack}, {0.001f, kWhite}, {0.002f, kBlack}, {1.0f, kWhite}},
       {},
       253,
       {0, 0, 0, 255}},
      {"points out of order",
       {{1.0f, kWhite}, {0.0f, kBlack}},
       {{1.0f, 0.0f}, {0.0f, 1.0f}},
       127,
       {127, 127, 127, 127}},
      // Two points at one position: past them the later (right) colour holds.
      {"zero-length last segment",
       {{0.0f, kBlack}, {0.5f, kRed}, {0.5f, kWhite}},
       {},
       0,
       {255, 255, 255, 255}},
      {"below the first point", {{0.5f, kRed}, {1.0f, kWhite}}, {}, 254, {255, 0, 0, 255}},
      {"values beyond 0..1 are clamped",
       {{0.0f, glm::vec3(-1.0f, 2.0f, nan)}, {1.0f, glm::vec3(-1.0f, 2.0f, nan)}},
       {{0.0f, 7.0f}, {1.0f, 7.0f}},
       10,
       {0, 255, 0, 255}},
      {"a point without a position is left out",
       {{nan, kRed}, {0.0f, kBlack}, {1.0f, kWhite}},
       {},
       254,
       {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    TransferFunction tf(c.colors, c.opacities);
    EXPECT_EQ(Row(tf, c.row), c.pixel) << c.what;
  }
  // The whole grey ramp: memory row k holds grey 254 - k.
  TransferFunction ramp({{0.0f, kBlack}, {1.0f, kWhite}}, {});
  for (int k = 0; k < TransferFunction::kRows; ++k)
    ASSERT_EQ(Row(ramp, k)[0], 254 - k) << "row " << k;
}

TEST(TransferFunction, EditsRebuildAndCopiesSharePixels) {
  TransferFunction tf;
  EXPECT_EQ(tf.GetRaster().GetSize(), glm::ivec3(1, 255, 1));
  EXPECT_EQ(Row(tf, 0), (std::array<int, 4>{0, 0, 0, 0}));  // not built yet
  const Raster shared = tf.GetRaster();
  TransferFunction copy = tf;

  tf.AddColorPoint(kRed);  // at position 1
  EXPECT_EQ(tf.GetColorPoints().front().first, 1.0f);
  tf.AddOpacityPoint(0.2f, 0.4f);
  EXPECT_EQ(tf.GetOpacityPoints().front(), (TransferFunction::OpacityPoint{0.4f, 0.2f}));
  EXPECT_EQ(Row(tf, 0), (std::array<int, 4>{255, 0, 0, 51}));
  // Earlier copies of the raster and of the function see the same pixels.
  EXPECT_EQ(shared.GetScanLinePtr(0, 0)[3], 51);
  EXPECT_EQ(Row(copy, 0), (std::array<int, 4>{255, 0, 0, 51}));
  EXPECT_TRUE(copy.GetColorPoints().empty());

  tf.SetColorPointColor(0, kWhite);
  tf.SetOpacityPointOpacity(0, 1.0f);
  tf.SetColorPointPosition(5, 0.0f);  // out of range: no point changes
  tf.RemoveOpacityPoint(-1);
  tf.RemoveColorPoint(1);
  EXPECT_EQ(tf.GetColorPoints().size(), 1u);
  EXPECT_EQ(Row(tf, 0), (std::array<int, 4>{255, 255, 255, 255}));
  tf.SetOpacityPointPosition(0, 0.9f);
  tf.RemoveColorPoint(0);
  tf.SetPoints({}, {{0.0f, 0.0f}, {1.0f, 1.0f}});
  EXPECT_EQ(Row(tf, 254), (std::array<int, 4>{255, 255, 255, 0}));

  // Locked, lists from elsewhere are ignored; the user's own edits still apply.
  tf.SetLocked(true);
  tf.SetPoints({{0.5f, kWhite}}, {});
  EXPECT_TRUE(tf.GetColorPoints().empty());
  EXPECT_EQ(tf.GetOpacityPoints().size(), 2u);
  tf.SetOpacityPointOpacity(0, 0.5f);
  EXPECT_EQ(tf.GetOpacityPoints()[0].second, 0.5f);
  tf.SetLocked(false);
  tf.SetPoints({{0.5f, kWhite}}, {});
  EXPECT_EQ(tf.GetColorPoints().size(), 1u);
}

}  // namespace
