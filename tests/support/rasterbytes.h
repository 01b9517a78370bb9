// Test helpers: a raster's voxels without row padding, and a comparison with expected bytes
// (as numpy writes an array of shape (z, y, x, channels)) that names the first difference.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/voxels/raster.h"

namespace OvTest {

// The voxels row by row (z, then y), each row without its padding.
std::string PackedVoxels(const Raster& raster);

// An RGB8 picture of width x height whose every byte is `value`.
Raster FilledRgb(int width, int height, uint8_t value);

// Success when the raster is valid and its packed voxels equal `expected`.
::testing::AssertionResult SameVoxels(const Raster& raster, const std::string& expected);

}  // namespace OvTest
