#include "support/gridproject.h"

#include <cstring>
#include <vector>

#include "projectfileio/projectio.h"

namespace OvTest {

namespace {

int Power8(int e) {
  int r = 1;
  while (e-- > 0) r *= 8;
  return r;
}

}  // namespace

glm::ivec3 LeafCell(int localIndex, int height) {
  glm::ivec3 cell(0);
  for (int t = 0; t < height; ++t) {
    const int digit = (localIndex >> (3 * t)) & 7;
    cell += glm::ivec3(digit & 1, (digit >> 1) & 1, (digit >> 2) & 1) * (1 << t);
  }
  return cell;
}

ProjectIO::Project WriteGridProject(const std::filesystem::path& folder, const std::string& name,
                                    const GridProjectSpec& spec) {
  {
    ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), name);
    project.Init(spec.dataType, spec.channels, spec.blockSize, spec.frames, spec.height);
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(spec.dataType, spec.channels);
    const int bpv = int(Raster::GetBytesPerVoxel(type));
    const int channels = int(spec.channels);
    const int bpc = bpv / channels;
    const int H = spec.height;
    const int firstLeaf = (Power8(H) - 1) / 7;
    for (int f = 0; f < spec.frames; ++f) {
      // Leaves first, kept for their parents; then each level from its children.
      std::vector<Raster> level(size_t(Power8(H)));
      for (int u = 0; u < Power8(H); ++u) {
        const glm::ivec3 origin = LeafCell(u, H) * spec.blockSize;
        Raster block = Raster::ConstructEmpty(type, spec.blockSize);
        for (int z = 0; z < spec.blockSize.z; ++z)
          for (int y = 0; y < spec.blockSize.y; ++y) {
            uint8_t* row = block.GetScanLinePtr(y, z);
            for (int x = 0; x < spec.blockSize.x; ++x)
              for (int c = 0; c < channels; ++c) {
                uint32_t v = spec.value ? spec.value(origin + glm::ivec3(x, y, z), c) : 0;
                v += uint32_t(f);
                std::memcpy(row + size_t(x) * bpv + size_t(c) * bpc, &v, size_t(bpc));
              }
          }
        project.AddBlock(block, f, firstLeaf + u, MemoryReservation(), false);
        level[size_t(u)] = block;
      }
      for (int l = H - 1; l >= 0; --l) {
        const int first = (Power8(l) - 1) / 7;
        std::vector<Raster> parents(size_t(Power8(l)));
        for (int u = 0; u < Power8(l); ++u) {
          Raster big = Raster::ConstructEmpty(type, spec.blockSize * 2);
          for (int i = 0; i < 8; ++i)
            big.Place(level[size_t(8 * u + i)],
                      glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * spec.blockSize);
          parents[size_t(u)] = big.DownSample2X();
          project.AddBlock(parents[size_t(u)], f, first + u, MemoryReservation(), false);
        }
        level.swap(parents);
      }
    }
    project.SetVoxelSize(spec.voxelSize);
    if (!spec.unit.empty()) project.SetVoxelUnit(spec.unit);
    project.SetUnpaddedImageDimensions(spec.unpadded != glm::ivec3(0) ? spec.unpadded
                                                                      : spec.blockSize * (1 << H));
    project.FinilizeConversion();
  }
  // A finished conversion is read through a project opened afresh.
  return ProjectIO::OpenProject((folder / name / (name + ".ovg")).string());
}

}  // namespace OvTest
