// Raster sizes at the managed host's boundary: they cross as 32 bits, so one that does not
// fit arrives cut to its low 32 bits, and the cut is logged since the host cannot see it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "support/logcapture.h"

extern "C" {
unsigned int CSharp_Raster_GetDataSize(void* raster);
unsigned int CSharp_Raster_size(void* raster);
unsigned int CSharp_Raster_GetScanLineSize(void* raster);
}

namespace {

TEST(HostRasters, SizesBeyond32BitsKeepTheirLowBitsAndAreLogged) {
  OvTest::HostRecorder recorder;
  // The raster only records its length: nothing here reads the (tiny) buffer.
  std::shared_ptr<uint8_t> buffer(new uint8_t[1], std::default_delete<uint8_t[]>());
  struct Case {
    glm::ivec3 extent;
    uint64_t bytes;
  };
  for (const Case& c :
       {Case{{65536, 65536, 1}, uint64_t(1) << 32}, Case{{65536, 65536, 2}, uint64_t(1) << 33},
        Case{{65540, 65536, 1}, (uint64_t(1) << 32) + 4 * 65536},
        Case{{4096, 4096, 255}, uint64_t(4096) * 4096 * 255}}) {
    SCOPED_TRACE(c.bytes);
    Raster big = Raster::ConstructFromData(Raster::R8, c.extent, buffer);
    ASSERT_EQ(big.GetDataSize(), c.bytes);
    OvTest::LogCapture log;
    EXPECT_EQ(CSharp_Raster_GetDataSize(&big), uint32_t(c.bytes));
    EXPECT_EQ(CSharp_Raster_size(&big), uint32_t(c.bytes + 16));
    EXPECT_EQ(CSharp_Raster_GetScanLineSize(&big), uint32_t(c.extent.x));
    const bool fits = c.bytes <= 0xFFFFFFFFu;
    EXPECT_EQ(log.Contains("E: CSharp_Raster_GetDataSize: " + std::to_string(c.bytes) +
                           " does not fit 32 bits"),
              !fits)
        << log.Text();
    EXPECT_EQ(log.Lines().size(), fits ? 0u : 2u) << log.Text();
  }
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

}  // namespace
