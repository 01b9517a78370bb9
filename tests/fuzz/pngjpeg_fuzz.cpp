// The PNG and JPEG series readers over any files (fuzzsupport.h SplitFiles): each opens
// the series and delivers its first and last planes. Neither throws by contract.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "fuzzsupport.h"

namespace {

template <typename Reader>
void Browse(const std::vector<std::string>& paths) {
  Reader reader;
  reader.OpenFiles(paths);
  const glm::ivec3 s = reader.GetSize();
  // A header may legitimately describe a huge picture; only small ones are decoded.
  if (s.x < 1 || s.y < 1 || uint64_t(s.x) * uint64_t(s.y) > (uint64_t(1) << 22)) return;
  for (int z : {0, s.z - 1}) reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  std::vector<std::string> paths;
  for (const std::filesystem::path& path :
       OvFuzz::WriteFiles(OvFuzz::Scratch() / "series", OvFuzz::SplitFiles(data, size, 4)))
    paths.push_back(path.string());
  if (paths.empty()) return 0;
  Browse<PNGReader>(paths);
  Browse<JPEGReader>(paths);
  return 0;
}
