// Test helper: an in-memory 8-bit volume source whose voxels come from a function
// value(x, y, z, frame) inside the image and are zero beyond it. Whole planes only unless
// `arbitrary`, so both conversion paths (box reads and plane-wise strips) can be driven.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/voxels/ireader.h"

namespace OvTest {

class ProceduralSource : public IReader {
 public:
  using Value = std::function<uint8_t(int, int, int, int)>;
  ProceduralSource(glm::ivec3 size, int frames, bool arbitrary, Value value)
      : m_size(size), m_frames(frames), m_arbitrary(arbitrary), m_value(std::move(value)) {}

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override {
    Raster r = Raster::ConstructEmpty(Raster::R8, size);
    // Only the part of each row inside the image is computed (test code is built with -Og,
    // where per-voxel vector arithmetic made the large conversion tests several times slower).
    const int xEnd = std::min(size.x, m_size.x - offset.x);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        const int py = offset.y + y;
        const int pz = offset.z + z;
        if (py >= m_size.y || pz >= m_size.z) continue;
        uint8_t* row = r.GetScanLinePtr(y, z);
        for (int x = 0; x < xEnd; ++x) row[x] = m_value(offset.x + x, py, pz, frame);
      }
    return r;
  }
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frames; }
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
  bool HasSupportOfArbitraryReads() const override { return m_arbitrary; }

 private:
  glm::ivec3 m_size;
  int m_frames;
  bool m_arbitrary;
  Value m_value;
};

}  // namespace OvTest
