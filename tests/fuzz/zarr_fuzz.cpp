// The OME-Zarr reader over any group: the input is the group's files (fuzzsupport.h
// SplitFiles: ".zattrs", "0/.zarray" and chunk files by their keys). The group is opened,
// its stored chunks are all decoded once (the whole-read check, which also refuses an array
// that stores none), then a small block of the first and last frame and one reaching past the
// far corner are read. OpenFile never throws by contract; any exception is a fault.
#include <algorithm>
#include <cstdint>

#include "foundation/voxels/readers/zarrreader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path folder = OvFuzz::Scratch() / "group";
  OvFuzz::WriteFiles(folder, OvFuzz::SplitFiles(data, size));
  ZarrReader reader;
  if (!reader.OpenFile((folder / ".zattrs").string())) return 0;
  reader.FindUnreadableChunk();
  reader.GetChannelNames();
  reader.GetVoxelDimensions();
  const glm::ivec3 s = glm::max(reader.GetSize(), glm::ivec3(1));
  reader.ReadBlock(glm::ivec3(0), glm::min(s, glm::ivec3(16)), 0);
  reader.ReadBlock(glm::max(s - glm::ivec3(4), glm::ivec3(0)), glm::ivec3(8),
                   std::max(reader.GetFrameCount() - 1, 0));
  return 0;
}
