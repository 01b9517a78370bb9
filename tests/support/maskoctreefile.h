// Test and benchmark helper: writes a mask octree file (".ovk") the way the mask painter
// lays it out, so readers can be tested without the painting tools.
//
// The file holds the mask headers, one record of raw 16-bit labels per block given, and the
// index (K = 8 numbering, every frame's paths after the previous frame's). A path listed as
// represented by an ancestor gets an index entry with bit 0 set and no record of its own.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"

namespace OvTest {

struct MaskOctreeFile {
  // The mask block size: the project's block size rounded up to multiples of 4.
  glm::ivec3 blockSize{0};
  int height = 0;
  int frames = 1;
  // (frame, path) -> a 16-bit raster of `blockSize` labels.
  std::map<std::pair<int, int>, Raster> blocks;
  // (frame, path) entries marked as represented by an ancestor.
  std::set<std::pair<int, int>> represented;

  // The mask block size of a project block size.
  static glm::ivec3 MaskBlockSize(const glm::ivec3& projectBlockSize) {
    return (projectBlockSize + 3) / 4 * 4;
  }
  // A zero label block of `blockSize`.
  Raster EmptyBlock() const { return Raster::ConstructEmpty(Raster::R16, blockSize); }
  // Every leaf of frame 0 from `label` at finest positions, stepping by the project's block
  // size (a mask block's voxels past it stay 0).
  void SetLeaves(const glm::ivec3& projectBlockSize,
                 const std::function<uint16_t(const glm::ivec3&)>& label);
  // Writes the file; false when it could not be written.
  bool Write(const std::string& path) const;
};

}  // namespace OvTest
