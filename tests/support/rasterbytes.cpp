/*
 * Flattens rasters into tightly packed bytes and compares them with expected ones. SameVoxels
 * relies on PackedVoxels, so row padding never takes part in a comparison.
 */
#include "support/rasterbytes.h"

#include <cstring>

namespace OvTest {

std::string PackedVoxels(const Raster& raster) {
  std::string out;
  if (!raster.Valid()) return out;
  const glm::ivec3 size = raster.GetSize();
  // The length of the visible voxels only; each row is fetched by its own pointer, so the raster's
  // stride doesn't matter.
  const size_t row = size_t(raster.GetBytesPerVoxel()) * size_t(size.x);
  out.reserve(row * size_t(size.y) * size_t(size.z));
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      out.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), row);
  return out;
}

::testing::AssertionResult SameVoxels(const Raster& raster, const std::string& expected) {
  if (!raster.Valid()) return ::testing::AssertionFailure() << "the raster is empty";
  const std::string packed = PackedVoxels(raster);
  // Equal sizes are settled first, because the loop below indexes both strings with one counter.
  if (packed.size() != expected.size())
    return ::testing::AssertionFailure()
           << "raster holds " << packed.size() << " bytes, expected " << expected.size();
  for (size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] != expected[i]) {
      // Rows are counted through all planes: for a 4 x 2 x 1 RGB8 raster a row is 24 / 2 / 1 = 12
      // bytes, so byte 17 is row 1, byte 5.
      const size_t row = packed.size() / size_t(raster.GetSize().y) / size_t(raster.GetSize().z);
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << " (row " << i / row << ", byte " << i % row
             << "): " << int(uint8_t(packed[i])) << " instead of " << int(uint8_t(expected[i]));
    }
  }
  return ::testing::AssertionSuccess();
}

Raster FilledRgb(int width, int height, uint8_t value) {
  Raster r = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(width, height, 1));
  for (int y = 0; y < height; ++y) std::memset(r.GetScanLinePtr(y, 0), value, size_t(width) * 3);
  return r;
}

}  // namespace OvTest
