#include "foundation/voxels/histogramthreshold.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

std::vector<double> HistThresholdTwoGroups() {
  std::vector<double> h(256, 0.0);
  for (int i = 10; i <= 20; ++i) h[size_t(i)] = 100.0;
  for (int i = 200; i <= 210; ++i) h[size_t(i)] = 100.0;
  return h;
}

TEST(HistogramThreshold, SplitsAfterTheLastBinOfTheLowerGroup) {
  EXPECT_EQ(ComputeHistogramThreshold(HistThresholdTwoGroups()), 20);
  // Shifting both groups moves the split with them.
  std::vector<double> shifted(256, 0.0);
  for (int i = 40; i <= 50; ++i) shifted[size_t(i)] = 100.0;
  for (int i = 150; i <= 160; ++i) shifted[size_t(i)] = 300.0;
  const int t = ComputeHistogramThreshold(shifted);
  EXPECT_GE(t, 50);
  EXPECT_LT(t, 150);
}

TEST(HistogramThreshold, SmallAndDegenerateHistograms) {
  struct Case {
    std::vector<double> counts;
    int expected;
  };
  const Case cases[] = {
      {{7.0}, 0},                          // one bin: no split to choose
      {{3.0, 9.0}, 0},                     // two bins: the only candidate
      {{0.0, 0.0}, 0},                     // empty two bins
      {std::vector<double>(256, 0.0), 0},  // every score equal: the lowest index
  };
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(ComputeHistogramThreshold(cases[k].counts), cases[k].expected) << "case " << k;
}

TEST(HistogramThreshold, EmptyHistogramThrowsLengthError) {
  try {
    ComputeHistogramThreshold({});
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector<T> too long");
  }
}

}  // namespace
