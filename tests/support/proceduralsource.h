// Test helper: an in-memory 8-bit volume source whose voxels come from a function
// value(x, y, z, frame) inside the image and are zero beyond it. Whole planes only unless
// `arbitrary`, so both conversion paths (box reads and plane-wise strips) can be driven.
// A source of hundreds of millions of voxels gives a function that fills a row piece
// instead: one call per row rather than one per voxel.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>

#include "foundation/voxels/readers/ireader.h"

namespace OvTest {

class ProceduralSource : public IReader {
 public:
  using Value = std::function<uint8_t(int, int, int, int)>;
  // Fills row[0 .. count - 1] with the voxels (x0 .. x0 + count - 1, y, z, frame).
  using Row = std::function<void(uint8_t* row, int x0, int count, int y, int z, int frame)>;
  ProceduralSource(glm::ivec3 size, int frames, bool arbitrary, Value value)
      : ProceduralSource(size, frames, arbitrary,
                         [value = std::move(value)](uint8_t* row, int x0, int count, int y, int z,
                                                    int frame) {
                           for (int x = 0; x < count; ++x) row[x] = value(x0 + x, y, z, frame);
                         }) {}
  ProceduralSource(glm::ivec3 size, int frames, bool arbitrary, Row row)
      : m_size(size), m_frames(frames), m_arbitrary(arbitrary), m_row(std::move(row)) {}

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
        if (xEnd > 0) m_row(r.GetScanLinePtr(y, z), offset.x, xEnd, py, pz, frame);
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
  Row m_row;
};

}  // namespace OvTest
