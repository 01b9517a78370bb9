// Test and benchmark helper: a complete standard project file written block by block from a
// function, with a chosen block size, pyramid height, type, channels, frames and voxel size.
//
// Every block of every level is written; voxel v of a block of level l holds
// value(p, frame, channel), p being the finest-level position of the voxel's first finest
// voxel (origin + v * 2^(H - l)). Values are cut to the type's width.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "projectfileio/projectimplinterface.h"

namespace OvTest {

struct BlockProjectSpec {
  ProjectIO::DataType type = ProjectIO::UINT8;
  int channels = 1;
  glm::ivec3 blockSize{64};
  int height = 1;
  int frames = 1;
  glm::vec3 voxelSize{1.0f};
};

using VoxelValue = std::function<uint32_t(const glm::ivec3& position, int frame, int channel)>;

// Writes `folder`/`name` and returns it opened.
ProjectIO::Project MakeBlockProject(const std::string& folder, const std::string& name,
                                    const BlockProjectSpec& spec, const VoxelValue& value);

}  // namespace OvTest
