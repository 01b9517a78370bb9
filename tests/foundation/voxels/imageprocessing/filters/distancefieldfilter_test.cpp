/*
 * Checks how the stride list shrinks for a given box and what applying the filter yields when no
 * input was set.
 */
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"

#include <gtest/gtest.h>

namespace {

TEST(DistanceFieldFilter, PropagationStrides) {
  using Strides = std::vector<glm::ivec3>;
  // Every step halves each axis, rounding up: x goes 100, 50, 25, 13, 7, 4, 2, 1, and the list
  // ends when all axes have reached 1.
  EXPECT_EQ(
      DistanceFieldFilter::PropagationStrides({100, 60, 20}),
      (Strides{{50, 30, 10}, {25, 15, 5}, {13, 8, 3}, {7, 4, 2}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}}));
  EXPECT_TRUE(DistanceFieldFilter::PropagationStrides({1, 1, 1}).empty());
  EXPECT_EQ(DistanceFieldFilter::PropagationStrides({2, 1, 1}), (Strides{{1, 1, 1}}));
  EXPECT_EQ(DistanceFieldFilter::PropagationStrides({256, 256, 256}).size(), 8u);
}

TEST(DistanceFieldFilter, ApplyWithoutInputsGivesAnEmptyRaster) {
  DistanceFieldFilter filter(glm::vec3(1), 0.5f);
  std::shared_ptr<Raster> result;
  filter.Apply(result);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->Valid());
}

}  // namespace
