// The CZI and LIF readers over any file: each opens it, and when it can serve it reads a
// small block of the first and last frame and one reaching past the far corner. Neither
// reader throws by contract; any exception is a fault.
#include <algorithm>
#include <cstdint>

#include "foundation/voxels/readers/czireader.h"
#include "foundation/voxels/readers/lifreader.h"
#include "fuzzsupport.h"

namespace {

void Browse(DescribedReader& reader) {
  reader.GetChannelNames();
  reader.GetVoxelDimensions();
  const glm::ivec3 s = glm::max(reader.GetSize(), glm::ivec3(1));
  // Both deliver whole planes; a plane of a huge picture is not read here.
  const glm::ivec3 plane(std::min(s.x, 256), std::min(s.y, 256), 1);
  reader.ReadBlock(glm::ivec3(0), plane, 0);
  reader.ReadBlock(glm::ivec3(0, 0, s.z - 1), plane, std::max(reader.GetFrameCount() - 1, 0));
  reader.ReadBlock(glm::max(s - glm::ivec3(4), glm::ivec3(0)), glm::ivec3(8, 8, 1), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path path = OvFuzz::Scratch() / "input.img";
  OvFuzz::WriteBytes(path, data, size);
  {
    CZIReader czi;
    if (czi.OpenFile(path.string())) Browse(czi);
  }
  {
    LIFReader lif;
    lif.OpenFile(path.string());
    if (lif.GetSize().x > 0) Browse(lif);
  }
  return 0;
}
