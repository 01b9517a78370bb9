// Test and benchmark helper: a standard project of a chosen block geometry, written block by
// block from a voxel function (the conversion driver picks its own geometry, which tests of
// deep trees cannot choose).
//
// Leaves hold value(position, channel) at the finest level (positions in finest voxels);
// every parent is the 2x down-sampling of its eight children assembled, as the conversion
// builds them. Octree (K = 8) projects only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <glm/vec3.hpp>

#include "projectfileio/projectimplinterface.h"

namespace OvTest {

struct GridProjectSpec {
  ProjectIO::DataType dataType = ProjectIO::UINT8;
  ProjectIO::Channels channels = ProjectIO::SingleChannel;
  glm::ivec3 blockSize{8};
  int height = 1;
  int frames = 1;
  glm::vec3 voxelSize{1.0f};
  std::string unit;        // stored as "voxelUnit" when not empty
  glm::ivec3 unpadded{0};  // the image's own size; (0, 0, 0): the padded size
  // The voxel of frame 0 (later frames add their number); 0 when unset.
  std::function<uint32_t(const glm::ivec3&, int channel)> value;
};

// The position, in blocks, of leaf `localIndex` (its path less the first leaf's) of an
// octree of `height` levels below the root.
glm::ivec3 LeafCell(int localIndex, int height);

// Creates the project `name` in `folder`, writes every block of every frame, finishes it
// and opens it again for reading.
ProjectIO::Project WriteGridProject(const std::filesystem::path& folder, const std::string& name,
                                    const GridProjectSpec& spec);

}  // namespace OvTest
