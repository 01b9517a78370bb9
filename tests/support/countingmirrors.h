// Test helpers: a GL fixture for the counting filters, and CPU mirrors of the counting filters'
// compute shaders ("SeparableConv.cs", "ProcessDF.cs" with "DistanceField.cs"), computed with the
// same single-precision steps, so that a GPU result can be checked voxel by voxel. The climber's
// mirror is the engine's own CPU climber.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"

namespace OvTest {

// A GL test with the shipped settings and shaders: programs come from "shaders/".
class ComputeShaderTest : public GLContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<DefaultSettings> m_settings;
};

// The three smoothing passes over channel `channel` of an 8- or 16-bit `input`, from
// `minimum` on, `size` voxels, with the odd `width` per axis and the normalised `threshold`.
Raster MirrorSmoothing(const Raster& input, int channel, const glm::ivec3& minimum,
                       const glm::ivec3& size, const glm::ivec3& width, float threshold);

// The distance field of an R8 raster: seeds, jump flooding over the filter's strides and the
// post-pass mapping.
Raster MirrorDistanceField(const Raster& smoothed, float threshold, const glm::vec3& voxelSize);

}  // namespace OvTest
