#include "projectfileio/blockaccess.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "qfframework/qfcommon.h"

glm::vec3 GetBlockOffset(ProjectIO::Project& project, int /*frame*/, int level, int localNumber) {
  const glm::vec3 b(project.GetBlockSize());
  const int K = project.GetTreeK();
  const float s = std::ldexp(1.0f, project.GetPyramidHeight() - level);
  glm::vec3 offset(0.0f);
  for (int t = level - 1; t >= 0; --t) {
    const int h = ipow(K, t);
    const float step = std::ldexp(1.0f, t) * s;
    if ((localNumber & h) == h) offset.x += b.x * step;
    if ((localNumber & (2 * h)) == 2 * h) offset.y += b.y * step;
    if (K == 8 && (localNumber & (4 * h)) == 4 * h) offset.z += b.z * step;
  }
  return offset;
}

PositionedBlock GetBlockAtPosition(ProjectIO::Project& project, int frame, int level, float x,
                                   float y, float z, bool synchronous) {
  const glm::ivec3 b = project.GetBlockSize();
  const int K = project.GetTreeK();
  const int H = project.GetPyramidHeight();
  const glm::vec3 e(b.x * std::ldexp(1.0f, H - level), b.y * std::ldexp(1.0f, H - level),
                    b.z * std::pow(float(K) / 4.0f, float(H - level)));
  int c[3] = {int(std::floor(x / e.x)), int(std::floor(y / e.y)), int(std::floor(z / e.z))};
  float n[3] = {std::ldexp(1.0f, level), std::ldexp(1.0f, level),
                K == 4 ? 1.0f : std::ldexp(1.0f, level)};
  const int axes = K == 8 ? 3 : 2;
  int u = 0;
  for (int t = level - 1; t >= 0; --t)
    for (int a = axes - 1; a >= 0; --a) {
      n[a] /= 2.0f;
      const int m = int(n[a]);
      if (c[a] >= m) {
        c[a] -= m;
        u += (1 << a) * ipow(K, t);
      }
    }
  const int path = level > 0 ? u + (ipow(K, level) - 1) / (K - 1) : 0;
  PositionedBlock result;
  result.origin = GetBlockOffset(project, frame, level, u);
  if (synchronous) {
    Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
    // The record and the decoded block, whose rows are padded to 4 bytes.
    const uint64_t bytes = Raster::GetPaddedLength(type, b) * 2 + 8;
    result.raster = project.GetBlockSynchronous(frame, path,
                                                project.GetReserver().MakeReservation(bytes), true);
    return result;
  }
  auto wanted = [] { return true; };
  result.raster = project.GetBlock(frame, path, true, wanted);
  // Polling re-requests a block that was evicted meanwhile; a block the project cannot read
  // ends the wait instead of spinning forever.
  while (!result.raster.Valid() && project.DoesBlockExist(frame, path)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result.raster = project.GetBlock(frame, path, true, wanted);
  }
  return result;
}

bool ForEachBlockInRegion(ProjectIO::Project& project, int frame, int level, const glm::vec3& start,
                          const glm::vec3& size, bool synchronous, const RegionCallback& callback) {
  const glm::vec3 b(project.GetBlockSize());
  const int K = project.GetTreeK();
  const int nx = int(std::floor(size.x / b.x)) + 2;
  const int ny = int(std::floor(size.y / b.y)) + 2;
  const int nz = size.z > 1 ? int(std::floor(size.z / b.z)) + 2 : 1;
  const float scale = std::ldexp(1.0f, level);
  const glm::vec3 E(scale * b.x, scale * b.y, K == 4 ? b.z : scale * b.z);
  const glm::ivec3 g(int(start.x + 0.5f), int(start.y + 0.5f), int(start.z + 0.5f));
  for (int i = 0; i < nz; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nx; ++k) {
        const glm::vec3 p(g.x + k * b.x, g.y + j * b.y, g.z + i * b.z);
        if (p.x >= E.x || p.y >= E.y || p.z >= E.z) continue;
        PositionedBlock block =
            GetBlockAtPosition(project, frame, level, p.x, p.y, p.z, synchronous);
        if (!block.raster.Valid()) continue;
        const glm::vec3 o = block.origin;
        const glm::ivec3 s(int(std::max(0.0f, start.x - o.x)), int(std::max(0.0f, start.y - o.y)),
                           int(std::max(0.0f, start.z - o.z)));
        const glm::ivec3 q(std::max(int(std::min(b.x, start.x + size.x - o.x)), 0),
                           std::max(int(std::min(b.y, start.y + size.y - o.y)), 0),
                           std::max(int(std::min(b.z, start.z + size.z - o.z)), 0));
        const glm::ivec3 extent = q - s;
        if (extent.x <= 0 || extent.y <= 0 || extent.z <= 0) continue;
        Raster part = block.raster.Crop(s, extent);
        if (!part.Valid()) continue;
        if (!callback(block, part, glm::vec3(s), glm::vec3(q), p.x, p.y, p.z)) return false;
      }
  return true;
}

Raster GetCustomBlock(ProjectIO::Project& project, int frame, int level, const glm::vec3& start,
                      const glm::vec3& size, bool synchronous) {
  Raster result = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount()),
      glm::ivec3(size));
  ForEachBlockInRegion(project, frame, level, start, size, synchronous,
                       [&](PositionedBlock& block, Raster& part, const glm::vec3&, const glm::vec3&,
                           float, float, float) {
                         const glm::vec3 o = block.origin;
                         result.Place(part, glm::ivec3(int(std::max(o.x - start.x, 0.0f)),
                                                       int(std::max(o.y - start.y, 0.0f)),
                                                       int(std::max(o.z - start.z, 0.0f))));
                         return true;
                       });
  return result;
}

uint8_t GetMaxValue(Raster& raster, const glm::ivec3& from, const glm::ivec3& to) {
  const glm::ivec3 r = raster.GetSize();
  const uint64_t w = (uint64_t(raster.GetBytesPerVoxel()) * r.x + 3) & ~uint64_t(3);
  const uint8_t* data = raster.GetScanLinePtr(0, 0);
  uint8_t best = 0;
  if (!data) return 0;
  for (int z = from.z; z < to.z; ++z)
    for (int y = from.y; y < to.y; ++y)
      for (int x = from.x; x < to.x; ++x) {
        const uint64_t at = (uint64_t(y) + uint64_t(z) * r.y) * w + x;
        if (at < raster.GetDataSize()) best = std::max(best, data[at]);
      }
  return best;
}
