/*
 * Builds a project file by asking a callback for the value of every voxel, then reopens it for the
 * caller. Blocks are added frame by frame, from the coarsest level to the finest, and the
 * conversion is finished after the last one.
 */
#include "support/blockproject.h"

#include <cstring>

#include "foundation/voxels/projectdatatypes.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"

namespace OvTest {

ProjectIO::Project MakeBlockProject(const std::string& folder, const std::string& name,
                                    const BlockProjectSpec& spec, const VoxelValue& value) {
  {
    // This writing project lives in an inner scope, so it is destroyed before OpenProject opens
    // the same file.
    ProjectIO::Project project = ProjectIO::CreateProject(folder, name);
    project.Init(spec.type, ProjectIO::Channels(spec.channels), spec.blockSize, spec.frames,
                 spec.height);
    project.SetVoxelSize(spec.voxelSize);
    const Raster::DataType rasterType =
        ProjectIO::DataTypeAndChannelToRasterType(spec.type, ProjectIO::Channels(spec.channels));
    // Bytes of one channel's sample: 4 bytes per voxel with 2 channels give 2. It may not exceed
    // 4, the size of the value copied below.
    const int width = int(Raster::GetBytesPerVoxel(rasterType)) / spec.channels;
    for (int frame = 0; frame < spec.frames; ++frame) {
      // Counts on across levels and restarts per frame: level 0 is path 0, level 1 is 1 to 8,
      // level 2 is 9 to 72.
      int path = 0;
      for (int level = 0, count = 1; level <= spec.height; ++level, count *= 8) {
        const int stride = 1 << (spec.height - level);
        for (int local = 0; local < count; ++local, ++path) {
          const glm::ivec3 origin(GetBlockOffset(project, frame, level, local));
          Raster block = Raster::ConstructEmpty(rasterType, spec.blockSize);
          for (int z = 0; z < spec.blockSize.z; ++z)
            for (int y = 0; y < spec.blockSize.y; ++y) {
              uint8_t* row = block.GetScanLinePtr(y, z);
              for (int x = 0; x < spec.blockSize.x; ++x)
                for (int c = 0; c < spec.channels; ++c) {
                  // With height 1 the root's stride is 2, so its voxel (3, 0, 0) asks for the
                  // value at (6, 0, 0).
                  const uint32_t v = value(origin + glm::ivec3(x, y, z) * stride, frame, c);
                  // Copies the first `width` bytes, which on a little-endian machine are the low
                  // ones: 0x1234 in one byte becomes 0x34.
                  std::memcpy(row + size_t(x * spec.channels + c) * width, &v, size_t(width));
                }
            }
          project.AddBlock(block, frame, path, MemoryReservation(), false);
        }
      }
    }
    project.FinilizeConversion();
  }
  return ProjectIO::OpenProject(folder + "/" + name);
}

}  // namespace OvTest
