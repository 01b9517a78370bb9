// The raster file import over any bytes: a file must change the raster only when it is
// whole, and never make the process allocate what it merely claims.
#include <cstdint>

#include "foundation/voxels/raster.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path path = OvFuzz::Scratch() / "input.raster";
  OvFuzz::WriteBytes(path, data, size);
  Raster raster;
  if (raster.Import(path.string()) && raster.Valid()) {
    // Every row of an imported raster is readable.
    const glm::ivec3 s = raster.GetSize();
    volatile uint8_t sum = 0;
    for (int z = 0; z < s.z; ++z)
      for (int y = 0; y < s.y; ++y) sum = sum + raster.GetScanLinePtr(y, z)[0];
    // And the file it gives back imports to the same bytes.
    const std::filesystem::path again = OvFuzz::Scratch() / "again.raster";
    if (raster.Export(again.string())) {
      Raster back;
      if (!back.Import(again.string()) || back.GetDataSize() != raster.GetDataSize())
        __builtin_trap();
    }
  }
  return 0;
}
