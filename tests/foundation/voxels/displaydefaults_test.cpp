// Display defaults from a source's values: the scan counts every voxel once, the window's
// lower bound sits above the background (a noise floor's included) and its top at the
// brightest value, and a 16-bit range is stretched onto the bytes whole.
#include "foundation/voxels/displaydefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "support/proceduralsource.h"

namespace {

// A slider value back to the voxel value it stands for, of a type whose top is `largest`.
double DisplayDefaultsValueOf(double slider, double largest) {
  const double floor = std::exp(-4.0);
  return (std::exp(slider) - floor) / (1.0 - floor) * largest;
}

std::vector<double> DisplayDefaultsWindow(const SourceValues& values, double largest) {
  std::istringstream in(WindowFromValues(values));
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(DisplayDefaultsValueOf(v, largest));
  return out;
}

// Background of 50 to 299 in most voxels, signal of 3000 to 7410 in a few: a 12-bit camera's
// stack in 16-bit pages.
SourceValues TwelveBitValues() {
  SourceValues values;
  values.type = ProjectIO::UINT16;
  values.histograms.assign(1, std::vector<uint64_t>(65536, 0));
  for (int v = 50; v < 300; ++v) values.histograms[0][size_t(v)] = 4000;
  for (int v = 3000; v <= 7410; ++v) values.histograms[0][size_t(v)] = 20;
  return values;
}

TEST(DisplayDefaults, TheWindowStartsAboveTheBackgroundAndEndsAtTheBrightestValue) {
  const std::vector<double> window = DisplayDefaultsWindow(TwelveBitValues(), 65535.0);
  ASSERT_EQ(window.size(), 2u);
  EXPECT_GT(window[0], 299.0);
  EXPECT_LT(window[0], 3000.0);
  EXPECT_NEAR(window[1], 7410.0, 1.0);

  // Every voxel of a plane-wise source counted once, frames included.
  auto source = std::make_shared<OvTest::ProceduralSource>(
      glm::ivec3(7, 5, 3), 2, false,
      [](int x, int, int z, int) { return uint8_t(x < 1 ? 240 : 10 + z); });
  const SourceValues bytes = ScanSourceValues(DataProvider(source));
  ASSERT_FALSE(bytes.Empty());
  EXPECT_EQ(bytes.histograms[0][240], 1u * 5 * 3 * 2);
  EXPECT_EQ(bytes.histograms[0][10] + bytes.histograms[0][11] + bytes.histograms[0][12],
            6u * 5 * 3 * 2);
  EXPECT_EQ(bytes.Min(), 10);
  EXPECT_EQ(bytes.Max(), 240);
  const std::vector<double> byteWindow = DisplayDefaultsWindow(bytes, 255.0);
  ASSERT_EQ(byteWindow.size(), 2u);
  EXPECT_GT(byteWindow[0], 12.0);
  EXPECT_NEAR(byteWindow[1], 240.0, 0.5);

  // A dense volume's darker voxels are structure: its window starts at zero.
  SourceValues dense = TwelveBitValues();
  for (int v = 3000; v <= 7410; ++v) dense.histograms[0][size_t(v)] = 4000;
  EXPECT_FALSE(dense.MostlyBackground());
  const std::vector<double> denseWindow = DisplayDefaultsWindow(dense, 65535.0);
  ASSERT_EQ(denseWindow.size(), 2u);
  EXPECT_NEAR(denseWindow[0], 0.0, 0.5);
  EXPECT_NEAR(denseWindow[1], 7410.0, 1.0);
  // ... unless its samples are signed ones stored shifted (a CT of -1000 to +1000 stored from
  // 31768): the type's zero is nothing of theirs, the window starts at the smallest value.
  dense.shifted = true;
  const std::vector<double> shiftedWindow = DisplayDefaultsWindow(dense, 65535.0);
  ASSERT_EQ(shiftedWindow.size(), 2u);
  EXPECT_NEAR(shiftedWindow[0], 50.0, 0.5);

  // Mostly background: under a tenth of the voxels are signal.
  EXPECT_LT(TwelveBitValues().SignalFraction(), 0.1);
  EXPECT_GT(TwelveBitValues().SignalFraction(), 0.05);

  // Nothing to scan, nothing stored.
  EXPECT_TRUE(ScanSourceValues(DataProvider()).Empty());
  EXPECT_EQ(WindowFromValues(SourceValues()), "");
}

// A microscope's stack: `voxels` of a noise floor (Poisson of mean `mean`, or Gaussian of
// `sd` about it when `sd` is above zero) and `bright` voxels of objects `peak` above it, with
// their shot noise; the counts are the distributions' expected ones, rounded.
SourceValues FloorValues(ProjectIO::DataType type, double mean, double sd, double peak,
                         double voxels, double bright) {
  SourceValues values;
  values.type = type;
  const int largest = type == ProjectIO::UINT8 ? 255 : 65535;
  values.histograms.assign(1, std::vector<uint64_t>(size_t(largest) + 1, 0));
  auto add = [&](double centre, double spread, double count) {
    for (int v = std::max(0, int(centre - 8 * spread));
         v <= std::min(largest, int(centre + 8 * spread + 1)); ++v) {
      const double z = (v - centre) / spread;
      values.histograms[0][size_t(v)] +=
          uint64_t(std::lround(count * std::exp(-0.5 * z * z) / (spread * std::sqrt(2 * M_PI))));
    }
  };
  if (sd > 0.0) {
    add(mean, sd, voxels);
  } else {
    // Poisson: p(v) = e^-m m^v / v!, through logarithms.
    for (int v = 0; v <= std::min(largest, int(mean * 6 + 20)); ++v)
      values.histograms[0][size_t(v)] += uint64_t(
          std::lround(voxels * std::exp(-mean + v * std::log(mean) - std::lgamma(v + 1.0))));
  }
  add(mean + peak, std::sqrt(mean + peak), bright);
  return values;
}

// The floor of a noisy stack is its main peak and spread: the window and threshold start
// above it (hardly a voxel of the floor beyond) and below the objects, and a stack that is
// mostly floor counts as mostly background, at every depth of sample. A dense volume whose
// values form one wide peak (its texture) is no background.
TEST(DisplayDefaults, TheBackgroundOfANoiseFloorLiesAboveTheFloor) {
  struct Case {
    const char* name;
    SourceValues values;
    double floorTop;  // the floor's value that only one voxel in ten thousand passes
    double objects;   // the objects' darkest value worth showing
  };
  const double voxels = 256.0 * 256 * 60, bright = 13000.0;
  const Case cases[] = {
      {"8-bit, Poisson 12", FloorValues(ProjectIO::UINT8, 12, 0, 150, voxels, bright), 26, 130},
      {"16-bit, Poisson 12", FloorValues(ProjectIO::UINT16, 12, 0, 40000, voxels, bright), 26,
       30000},
      {"12-bit, Poisson 12", FloorValues(ProjectIO::UINT16, 12, 0, 2400, voxels, bright), 26, 2000},
      {"16-bit, Gaussian 100 +- 12", FloorValues(ProjectIO::UINT16, 100, 12, 40000, voxels, bright),
       145, 30000},
      {"8-bit, Poisson 3", FloorValues(ProjectIO::UINT8, 3, 0, 150, voxels, bright), 11, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double largest = c.values.type == ProjectIO::UINT8 ? 255.0 : 65535.0;
    EXPECT_TRUE(c.values.MostlyBackground()) << c.values.SignalFraction();
    EXPECT_LT(c.values.SignalFraction(), 0.01);
    const int background = c.values.Background(0);
    EXPECT_GE(background, c.floorTop);
    EXPECT_LE(background, c.objects);
    const std::vector<double> window = DisplayDefaultsWindow(c.values, largest);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_NEAR(window[0], background, 0.5);
    EXPECT_NEAR(window[1], c.values.Max(0), 0.5);
  }

  // One wide peak over most of the range: a dense texture, its window from zero.
  SourceValues dense;
  dense.type = ProjectIO::UINT8;
  dense.histograms.assign(1, std::vector<uint64_t>(256, 0));
  for (int v = 40; v < 256; ++v)
    dense.histograms[0][size_t(v)] = uint64_t(1e6 * std::exp(-0.5 * std::pow((v - 150) / 35.0, 2)));
  EXPECT_FALSE(dense.MostlyBackground());
  EXPECT_NEAR(DisplayDefaultsWindow(dense, 255.0)[0], 0.0, 0.5);
  // A volume of one value has no signal above its background.
  SourceValues flat;
  flat.type = ProjectIO::UINT8;
  flat.histograms.assign(1, std::vector<uint64_t>(256, 0));
  flat.histograms[0][7] = 1000;
  EXPECT_EQ(flat.Background(0), 7);
}

// The same values in a camera's steps: every value v becomes step * floor(v / step), as a
// gain of 4 or a 12-bit camera written in 16 bits (steps of 16) leave them.
SourceValues InSteps(const SourceValues& values, int step) {
  SourceValues out = values;
  for (auto& h : out.histograms) {
    std::vector<uint64_t> q(h.size(), 0);
    for (size_t v = 0; v < h.size(); ++v) q[v / size_t(step) * size_t(step)] += h[v];
    h = q;
  }
  return out;
}

// A floor in steps is as wide as the same floor in single values: the background, the
// window and whether the stack is mostly background come out the same within two steps (the
// grouping moves the floor's centre by up to one), and a few hot pixels off the steps change
// nothing.
TEST(DisplayDefaults, QuantisedValuesGiveTheSameBackgroundAsContinuousOnes) {
  const double voxels = 256.0 * 256 * 60, bright = 13000.0;
  struct Case {
    const char* name;
    SourceValues values;
  } cases[] = {
      {"16-bit, Gaussian 100 +- 12",
       FloorValues(ProjectIO::UINT16, 100, 12, 40000, voxels, bright)},
      {"16-bit, Gaussian 1600 +- 160",
       FloorValues(ProjectIO::UINT16, 1600, 160, 20000, voxels, bright)},
      {"12-bit, Poisson 400", FloorValues(ProjectIO::UINT16, 400, 0, 2400, voxels, bright)},
  };
  for (const Case& c : cases) {
    const int continuous = c.values.Background(0);
    ASSERT_TRUE(c.values.MostlyBackground()) << c.name;
    for (const int step : {4, 16}) {
      SCOPED_TRACE(std::string(c.name) + ", steps of " + std::to_string(step));
      SourceValues stepped = InSteps(c.values, step);
      EXPECT_TRUE(stepped.MostlyBackground()) << stepped.SignalFraction();
      EXPECT_NEAR(stepped.Background(0), continuous, 2 * step) << continuous;
      EXPECT_NEAR(stepped.SignalFraction(), c.values.SignalFraction(), 0.002);
      const std::vector<double> window = DisplayDefaultsWindow(stepped, 65535.0);
      ASSERT_EQ(window.size(), 2u);
      EXPECT_NEAR(window[0], continuous, 2 * step);
      EXPECT_NEAR(window[1], c.values.Max(0), step);
      // Hot pixels and a saturated one off the steps.
      stepped.histograms[0][65535] += 3;
      stepped.histograms[0][30001] += 2;
      EXPECT_NEAR(stepped.Background(0), continuous, 2 * step);
    }
  }
  // Two levels far apart (a block of 250 in a volume of 10) are no steps: the background
  // sits just above the lower level, as value by value.
  SourceValues block;
  block.type = ProjectIO::UINT8;
  block.histograms.assign(1, std::vector<uint64_t>(256, 0));
  block.histograms[0][10] = 2000000;
  block.histograms[0][250] = 97000;
  EXPECT_LE(block.Background(0), 14);
  SourceValues levels = block;
  levels.histograms[0][130] = 50000;
  EXPECT_LE(levels.Background(0), 14);
}

TEST(DisplayDefaults, SixteenBitsReachTheBytesByTheirHighByte) {
  const SourceValues values = TwelveBitValues();
  const ByteMapping mapping;
  EXPECT_EQ(mapping.Map(50), 0);
  EXPECT_EQ(mapping.Map(7410), 7410 >> 8);
  EXPECT_EQ(mapping.Map(65535), 255);
  const SourceValues bytes = MapToBytes(values, mapping);
  EXPECT_EQ(bytes.type, ProjectIO::UINT8);
  EXPECT_EQ(bytes.Min(), values.Min() >> 8);
  EXPECT_EQ(bytes.Max(), 7410 >> 8);
  uint64_t total = 0, mapped = 0;
  for (uint64_t n : values.histograms[0]) total += n;
  for (uint64_t n : bytes.histograms[0]) mapped += n;
  EXPECT_EQ(mapped, total);
  // The window of a 12-bit stack's high bytes still reaches its brightest byte.
  EXPECT_FALSE(WindowFromValues(bytes).empty());
  // 8-bit data keeps its values.
  SourceValues eight;
  eight.type = ProjectIO::UINT8;
  eight.histograms.assign(1, std::vector<uint64_t>(256, 1));
  EXPECT_EQ(MapToBytes(eight, mapping).histograms, eight.histograms);
}

}  // namespace
