// The transfer function's lookup raster: rows bottom-up, interpolation between the sorted
// points that enclose each row however close they lie, clamped bytes, and copies that share
// the pixels; a colour map taken into points draws as the map drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

namespace {

// A colour map as the palettes hold it: `rows` rows, the first the top intensity, `width`
// columns of which only the middle one is the map (the others black), colour `at(level)` in
// 8-bit levels with level 0 the last row.
Raster Palette(Raster::DataType type, int width, int rows,
               const std::function<glm::ivec4(float)>& at) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(width, rows, 1));
  const int channels = type == Raster::RGBA8 ? 4 : 3;
  for (int row = 0; row < rows; ++row) {
    uint8_t* line = raster.GetScanLinePtr(row, 0);
    std::fill(line, line + width * channels, uint8_t(0));
    const glm::ivec4 c = at(float(rows - 1 - row) / float(std::max(1, rows - 1)));
    for (int k = 0; k < channels; ++k) line[(width / 2) * channels + k] = uint8_t(c[k]);
  }
  return raster;
}

// What the volume shader reads of a palette at `level`: the row int((1 - level) * height) of
// its middle column.
glm::ivec4 Sampled(const Raster& raster, float level) {
  const glm::ivec3 size = raster.GetSize();
  const int channels = raster.GetDataType() == Raster::RGBA8 ? 4 : 3;
  const int row = std::clamp(int((1.0f - level) * float(size.y)), 0, size.y - 1);
  const uint8_t* p = raster.GetScanLinePtr(row, 0) + (size.x / 2) * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

}  // namespace

TEST(TransferFunction, APaletteTakenDrawsAsThePaletteDrew) {
  const auto grey = [](float v) { return glm::ivec4(glm::ivec3(int(255.0f * v)), 255); };
  // A map that bends: dark blue, through green, to a red that fades out at the top.
  const auto bent = [](float v) {
    return glm::ivec4(int(255.0f * v * v), int(255.0f * std::sin(3.14159f * v)),
                      int(255.0f * (1.0f - v) * (1.0f - v)), int(255.0f * (1.0f - 0.8f * v * v)));
  };
  const auto steps = [](float v) {
    return v < 0.5f ? glm::ivec4(10, 20, 30, 0) : glm::ivec4(250, 240, 0, 200);
  };
  const struct {
    const char* what;
    Raster palette;
    size_t mostColorPoints, mostOpacityPoints;
  } cases[] = {
      {"a grey ramp of 256 RGB rows", Palette(Raster::RGB8, 1, 256, grey), 2, 2},
      {"a bent RGBA map, three columns", Palette(Raster::RGBA8, 3, 255, bent), 40, 40},
      {"a step at the middle", Palette(Raster::RGBA8, 1, 64, steps), 4, 4},
      {"a single row", Palette(Raster::RGB8, 4, 1, steps), 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TransferFunction tf;
    ASSERT_TRUE(tf.TakePalette(c.palette));
    EXPECT_LE(tf.GetColorPoints().size(), c.mostColorPoints);
    EXPECT_LE(tf.GetOpacityPoints().size(), c.mostOpacityPoints);
    // The middle level of each of the function's rows gives the palette's colour there within
    // two levels (a palette that changes within a row's span has only one of its colours).
    const Raster raster = tf.GetRaster();
    int worst = 0;
    for (int i = 0; i < TransferFunction::kRows; ++i) {
      const float level = (float(i) + 0.5f) / float(TransferFunction::kRows);
      const glm::ivec4 expected = Sampled(c.palette, level);
      const glm::ivec4 drawn = Sampled(raster, level);
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(drawn[k] - expected[k]));
    }
    EXPECT_LE(worst, TransferFunction::kPaletteTolerance);
    for (const auto& point : tf.GetColorPoints()) {
      EXPECT_GE(point.first, 0.0f);
      EXPECT_LE(point.first, 1.0f);
      EXPECT_LE(point.second.r, 1.0f);
    }
  }

  // What is no 8-bit colour map, and a locked function, change nothing.
  TransferFunction tf({{0.2f, kRed}}, {});
  EXPECT_FALSE(tf.TakePalette(Raster::ConstructEmpty(Raster::RGBA16, glm::ivec3(1, 255, 1))));
  EXPECT_FALSE(tf.TakePalette(Raster()));
  tf.SetLocked(true);
  EXPECT_FALSE(tf.TakePalette(Palette(Raster::RGB8, 1, 256, grey)));
  EXPECT_EQ(tf.GetColorPoints(), (Colors{{0.2f, kRed}}));
}
