// The finest level of a project as the Python tests compare it: writes the voxels of every
// time point, packed (time point, z, y, x, channel) in the project's sample type, to OUT and
// prints one line "TYPE T Z Y X C" (TYPE: uint8, uint16, uint32, float16 or float32). Exit 1
// when the project does not open.
#include <cstdio>
#include <vector>

#include "foundation/voxels/projectdatatypes.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROJECT.ovg OUT\n", argv[0]);
    return 2;
  }
  ProjectIO::Project project = ProjectIO::OpenProject(argv[1]);
  if (project.IsEmpty()) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  static const char* const kTypes[] = {"uint8", "uint16", "uint32", "float16", "float32"};
  const int type = int(project.GetDataType());
  const int channels = int(project.GetChannelCount());
  const glm::ivec3 size = project.GetUnpaddedImageDimensions();
  const int frames = project.GetFrameCount();
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || type < 0 || type > 4) return 1;
  bool written = true;
  for (int t = 0; t < frames && written; ++t) {
    Raster r =
        GetCustomBlock(project, t, project.GetPyramidHeight(), glm::vec3(0), glm::vec3(size), true);
    const size_t row = size_t(size.x) * r.GetBytesPerVoxel();
    for (int z = 0; z < size.z && written; ++z)
      for (int y = 0; y < size.y && written; ++y)
        written = std::fwrite(r.GetScanLinePtr(y, z), 1, row, out) == row;
  }
  written = std::fclose(out) == 0 && written;
  project.Close();
  if (!written) return 1;
  std::printf("%s %d %d %d %d %d\n", kTypes[type], frames, size.z, size.y, size.x, channels);
  return 0;
}
