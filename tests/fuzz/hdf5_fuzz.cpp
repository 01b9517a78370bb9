// The Imaris (HDF5) reader over any file: its description (sizes, time points and chunks
// checked against the data sets the file holds), the whole-read check that decodes every
// chunk, a small block of every level and frame 0, a block reaching past the edge, the
// histograms, spots and filaments. Refusals are the exceptions OpenFile documents (caught
// here); anything else is a fault. Damaged files
// on which the system's HDF5 library crashes are refused by OpenFile (its child process
// ended) and kept in the corpus as evidence that the engine survives them; with
// ORVANTA_FUZZ_TRAP_LIBRARY_FAULTS set, such a refusal stops the run, so that libFuzzer
// keeps the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/voxels/readers/hdf5reader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path path = OvFuzz::Scratch() / "input.ims";
  OvFuzz::WriteBytes(path, data, size);
  HDF5Reader reader;
  try {
    reader.OpenFile(path.string());
  } catch (const std::runtime_error& error) {
    static const bool trap = getenv("ORVANTA_FUZZ_TRAP_LIBRARY_FAULTS") != nullptr;
    if (trap && std::string(error.what()).find("HDF5 library failed") != std::string::npos)
      __builtin_trap();
    return 0;
  } catch (const std::logic_error&) {
    // std::invalid_argument and std::out_of_range: X, Y or Z is no usable number.
    return 0;
  }
  reader.FindUnreadableData();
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
