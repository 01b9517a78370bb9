// The Imaris (HDF5) reader over any file: its description, a small block of every level and
// frame 0, a block reaching past the edge, the histograms, spots and filaments. Refusals are
// the exceptions OpenFile documents (caught here); anything else is a fault. Damaged files
// that crash inside the system's HDF5 library are listed in corpus/hdf5.skip.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "foundation/voxels/hdf5reader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path path = OvFuzz::Scratch() / "input.ims";
  OvFuzz::WriteBytes(path, data, size);
  HDF5Reader reader;
  try {
    reader.OpenFile(path.string());
  } catch (const std::runtime_error&) {
    return 0;
  } catch (const std::logic_error&) {
    // std::invalid_argument and std::out_of_range: X, Y or Z is no usable number.
    return 0;
  }
  reader.GetChannelNames();
  reader.GetVoxelDimensions();
  const glm::ivec3 s = glm::max(reader.GetSize(), glm::ivec3(1));
  const glm::ivec3 block = glm::min(s, glm::ivec3(16));
  for (int level = 0; level < std::min(reader.GetResolutionLayersCount(), 8); ++level)
    reader.ReadBlock(glm::ivec3(0), block, 0, level);
  reader.ReadBlock(glm::max(s - glm::ivec3(4), glm::ivec3(0)), glm::ivec3(8),
                   reader.GetFrameCount() - 1);
  reader.GetDataRangeUsage();
  reader.GetCounts();
  reader.GetSWCGraph();
  return 0;
}
