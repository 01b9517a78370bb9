/*
 * Runs three GPU stages over one tile: seeding, flooding and conversion to distances. Each stage
 * reads what the previous one stored, so their order and the barrier in each dispatch matter. The
 * input texture is read by the first stage and overwritten by the last, and the caller's raster is
 * then refilled from it, so the smoothed tile is gone afterwards.
 */
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"

#include "platform/gl/glloader.h"

#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "qfframework/qfshader/qfuniform.h"
#include "printfunc.h"

DistanceFieldFilter::DistanceFieldFilter(const glm::vec3& voxelSize, float threshold)
    : m_voxelSize(voxelSize), m_threshold(threshold) {}

// The seed textures stay allocated for the next tile.
void DistanceFieldFilter::Clear() {
  m_texture.reset();
  m_raster.reset();
}

std::vector<glm::ivec3> DistanceFieldFilter::PropagationStrides(const glm::ivec3& size) {
  std::vector<glm::ivec3> strides;
  // Rounding up keeps every axis at 1 or more, so the loop ends at (1, 1, 1): size (5, 3, 1) gives
  // (3, 2, 1), (2, 1, 1), (1, 1, 1). A single voxel needs no pass.
  glm::ivec3 s = glm::max(size, glm::ivec3(1));
  while (s.x + s.y + s.z > 3) {
    s = (s + 1) / 2;
    strides.push_back(s);
  }
  return strides;
}

void DistanceFieldFilter::Apply(std::shared_ptr<Raster>& result) {
  const glm::ivec3 n = m_raster ? m_raster->GetSize() : glm::ivec3(0);
  if (!m_texture || !m_raster || m_raster->GetDataType() != Raster::R8 || !m_raster->Valid() ||
      m_texture->GetSize() != n) {
    PRINTFUNC_LOCATED(2, "DistanceFieldFilter: no texture, or no 8-bit raster of its size.");
    result = std::make_shared<Raster>();
    return;
  }
  const glm::ivec3 groups = ComputePass::GroupsFor(n);
  ComputePass::EnsureTexture(m_seeds[0], Raster::RGBA8, n);
  ComputePass::EnsureTexture(m_seeds[1], Raster::RGBA8, n);

  // Seeds: every background voxel is its own nearest background voxel.
  QF::Shader* process = ComputePass::Use("ProcessDF.cs");
  QF::SetUniform(*process, "u_resultSize", n);
  QF::SetUniform(*process, "u_threshold", m_threshold);
  QF::SetUniform(*process, "u_voxelSize", m_voxelSize);
  QF::SetUniform(*process, "u_preProcess", 1);
  m_texture->BindImage(1, GL_READ_ONLY, GL_R8);
  m_seeds[0].BindImage(2, GL_WRITE_ONLY, GL_RGBA8);
  ComputePass::Dispatch(groups);

  // Jump flooding, halving the stride each pass.
  int source = 0;
  QF::Shader* flood = ComputePass::Use("DistanceField.cs");
  QF::SetUniform(*flood, "u_resultSize", n);
  QF::SetUniform(*flood, "u_voxelSize", m_voxelSize);
  QF::SetUniform(*flood, "u_voxels", 6);
  for (const glm::ivec3& stride : PropagationStrides(n)) {
    QF::SetUniform(*flood, "u_neighborStride", stride);
    m_seeds[source].Bind(6);
    m_seeds[1 - source].BindImage(1, GL_WRITE_ONLY, GL_RGBA8);
    ComputePass::Dispatch(groups);
    m_seeds[source].Unbind();
    // The texture just written becomes the next input, so after the loop `source` names the latest
    // seeds, or the initial ones if no pass ran.
    source = 1 - source;
  }

  // The field from the nearest seeds, into the smoothing texture.
  process = ComputePass::Use("ProcessDF.cs");
  // Only the mode changes; size, threshold and voxel size are relied on to persist from the
  // seeding pass.
  QF::SetUniform(*process, "u_preProcess", 0);
  m_texture->BindImage(1, GL_WRITE_ONLY, GL_R8);
  m_seeds[source].BindImage(2, GL_READ_ONLY, GL_RGBA8);
  ComputePass::Dispatch(groups);

  m_texture->ReadBack(*m_raster, GL_RED, GL_UNSIGNED_BYTE);
  // Shares the caller's raster instead of copying it.
  result = m_raster;
}
