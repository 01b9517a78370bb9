// The smoothing passes on Mesa's llvmpipe against their CPU mirror.
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/countingmirrors.h"

namespace {

class SeparableConvFilterTest : public OvTest::ComputeShaderTest {};

// Fills all bytes through the pointer of the first scan line, so the raster's data has to be
// contiguous. The fixed seed gives the same field on each run. In a 16-bit voxel both bytes are
// drawn separately, so the dim noise there reaches 59 * 256 + 59 = 15163.
Raster Noise(Raster::DataType type, const glm::ivec3& size, uint32_t seed) {
  Raster r = Raster::ConstructEmpty(type, size);
  std::mt19937 random(seed);
  uint8_t* bytes = r.GetScanLinePtr(0, 0);
  // Blobs of bright voxels over dim noise, so that the threshold cuts something.
  for (uint64_t i = 0; i < r.GetDataSize(); ++i) bytes[i] = uint8_t(random() % 60);
  for (int k = 0; k < 30; ++k) {
    const glm::ivec3 c(random() % size.x, random() % size.y, random() % size.z);
    // On y and z the blob is cut at both borders: c.y = 0 covers rows 0 to 2. On x the run is
    // shortened only at the far end, which keeps the memset inside its row: c.x = size.x - 1
    // starts at size.x - 3 and writes 3 voxels.
    for (int z = std::max(0, c.z - 2); z < std::min(size.z, c.z + 3); ++z)
      for (int y = std::max(0, c.y - 2); y < std::min(size.y, c.y + 3); ++y)
        std::memset(r.GetScanLinePtr(y, z) + std::max(0, c.x - 2) * r.GetBytesPerVoxel(), 230,
                    std::min(size.x - std::max(0, c.x - 2), 5) * r.GetBytesPerVoxel());
  }
  return r;
}

TEST_F(SeparableConvFilterTest, MatchesItsMirror) {
  struct Case {
    const char* name;
    Raster::DataType type;
    int channel;
    // minimum and size place the filtered tile in a block of blockSize voxels. The tile may reach
    // past the block: in the 16-bit case x runs from 20 to 36 in a block of 32.
    glm::ivec3 blockSize, minimum, size;
    glm::vec3 kernel, scale;
    float threshold;
  };
  const std::vector<Case> cases = {
      {"8-bit, whole block",
       Raster::R8,
       0,
       {24, 20, 16},
       {0, 0, 0},
       {24, 20, 16},
       {5, 3, 7},
       {1, 1, 1},
       0.1f},
      {"8-bit channel 1 of 2, inner tile",
       Raster::RG8,
       1,
       {40, 36, 20},
       {3, 2, 1},
       {24, 20, 12},
       {8, 8, 8},
       {2, 2, 2},
       0.3f},
      {"16-bit, tile past the block's end",
       Raster::R16,
       0,
       {32, 32, 16},
       {20, 4, 8},
       {16, 28, 12},
       {9, 9, 3},
       {1, 1, 1},
       0.0f},
      {"8-bit RGBA channel 3, scale 4 on x and y",
       Raster::RGBA8,
       3,
       {16, 16, 16},
       {0, 0, 0},
       {16, 16, 16},
       {16, 16, 1},
       {4, 4, 1},
       0.05f},
  };
  for (const Case& c : cases) {
    const Raster input = Noise(c.type, c.blockSize, 11);
    // The filter gets a plain pointer to this texture, so the texture is declared first and
    // outlives it.
    VolumeTexture block;
    block.SetRaster(input);
    SeparableConvFilter filter(glm::vec3(100), glm::vec3(1), c.threshold);
    filter.SetKernelSize(c.kernel);
    filter.SetChannel(c.channel);
    filter.SetRegion(c.minimum, c.size, c.scale);
    filter.SetInputTexture(&block);
    auto output = std::make_shared<VolumeTexture>();
    filter.SetOutputTexture(output);
    std::shared_ptr<Raster> result;
    filter.Apply(result);
    ASSERT_TRUE(result && result->Valid()) << c.name;
    ASSERT_EQ(result->GetSize(), c.size) << c.name;
    // The result has one 8-bit channel whatever the input type, 16-bit and RGBA included.
    EXPECT_EQ(result->GetDataType(), Raster::R8);
    EXPECT_EQ(output->GetSize(), c.size);

    // The mirror works with odd widths in voxels: kernel 8 at scale 2 becomes 5, and so does
    // kernel 16 at scale 4.
    const Raster mirror =
        OvTest::MirrorSmoothing(input, c.channel, c.minimum, c.size,
                                SeparableConvFilter::KernelWidth(c.kernel, c.scale), c.threshold);
    // One grey level of difference is tolerated for rounding. The count of non-zero voxels keeps
    // two all-black results from passing as a match.
    int worst = 0, nonZero = 0;
    for (int z = 0; z < c.size.z; ++z)
      for (int y = 0; y < c.size.y; ++y)
        for (int x = 0; x < c.size.x; ++x) {
          const int gpu = result->GetScanLinePtr(y, z)[x];
          worst = std::max(worst, std::abs(gpu - int(mirror.GetScanLinePtr(y, z)[x])));
          nonZero += gpu != 0;
        }
    EXPECT_LE(worst, 1) << c.name;
    EXPECT_GT(nonZero, 0) << c.name;
    filter.Clear();
  }
}

}  // namespace
