/*
 * Smooths one tile of a texture in three compute passes and copies the outcome into a raster that
 * Apply creates anew. Apply relies on the region, kernel size and textures set before it, and
 * turns kernel size and scale into odd widths, then each width into integer weights. Only the
 * first pass reads the input; later passes swap the output and temporary textures as source and
 * target.
 */
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"

#include "platform/gl/glloader.h"

#include <cmath>

#include "foundation/memorymanagement/bufferpool.h"
#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "qfframework/qfshader/qfuniform.h"
#include "printfunc.h"

namespace {

// The shader's weight table holds the centre and 128 weights on each side.
constexpr int kMaxReach = 128;

// The table carries one axis at a time, so each pass uploads its own weights before its dispatch.
void SetWeights(const QF::Shader* program, int width) {
  const std::vector<int> weights = SeparableConvFilter::BinomialWeights(width);
  QF::SetUniform(*program, "u_weights[0]", weights.data(), int(weights.size()));
}

}  // namespace

SeparableConvFilter::SeparableConvFilter(const glm::vec3& volumeSize, const glm::vec3& voxelSize,
                                         float threshold)
    : m_voxelSize(voxelSize), m_threshold(threshold), m_volumeSize(volumeSize) {}

void SeparableConvFilter::SetRegion(const glm::ivec3& minimum, const glm::ivec3& resultSize,
                                    const glm::vec3& scale) {
  // The minimum counts voxels of the input texture. The scale must be above zero on each axis,
  // because KernelWidth divides by it.
  m_min = minimum;
  m_resultSize = resultSize;
  m_scale = scale;
}

// Apply then takes its error path until both textures are set again.
void SeparableConvFilter::Clear() {
  m_input = nullptr;
  m_output.reset();
}

glm::ivec3 SeparableConvFilter::KernelWidth(const glm::vec3& kernelSize, const glm::vec3& scale) {
  glm::ivec3 width;
  for (int i = 0; i < 3; ++i) {
    // The max keeps k at 1 or more, so a kernel smaller than a tile voxel gives width 1, the
    // centre alone. At scale 2, kernel 10 gives k = 5 and width 5; kernel 8 gives k = 4 and also
    // width 5.
    const int k = int(std::max(kernelSize[i], scale[i]) / scale[i]);
    width[i] = 2 * std::min(k / 2, kMaxReach) + 1;
  }
  return width;
}

std::vector<int> SeparableConvFilter::BinomialWeights(int width) {
  const int reach = std::min(std::max(width, 1) / 2, kMaxReach);
  const int n = 2 * reach;
  // Row n of Pascal's triangle in doubles (exact up to n = 56, close beyond), scaled so that
  // the weights sum to at most 2^15: sums of 16-bit samples then stay below 2^31.
  std::vector<double> row(size_t(n) + 1, 0.0);
  row[0] = 1.0;
  // Running k downwards adds the previous row's value at k - 1; upwards would add one already
  // updated.
  for (int i = 1; i <= n; ++i)
    for (int k = i; k > 0; --k) row[size_t(k)] += row[size_t(k - 1)];
  // Width 5 has n = 4 and factor 1, giving weights 6, 4, 1. Width 17 has n = 16 and factor 0.5:
  // the centre 12870 becomes 6435 and the outermost 1 floors to 0.
  const double factor = std::min(1.0, std::ldexp(1.0, 15 - n));
  std::vector<int> weights(size_t(reach) + 1);
  for (int j = 0; j <= reach; ++j)
    weights[size_t(j)] = std::max(int(std::floor(row[size_t(reach + j)] * factor)), j == 0 ? 1 : 0);
  return weights;
}

int SeparableConvFilter::InputScale(Raster::DataType type) {
  // 255 * 257 = 65535, the largest 16-bit value.
  return type == Raster::R8 || type == Raster::RG8 || type == Raster::RGB8 || type == Raster::RGBA8
             ? 1
             : 257;
}

void SeparableConvFilter::Apply(std::shared_ptr<Raster>& result) {
  if (!m_input || !m_output || glm::any(glm::lessThanEqual(m_resultSize, glm::ivec3(0)))) {
    PRINTFUNC_LOCATED(2, "SeparableConvFilter: no input, no output or an empty region.");
    result = std::make_shared<Raster>();
    return;
  }
  if (m_reserver) {
    // Every byte is read back below; only the row padding keeps what the buffer held.
    MemoryReservation reservation;
    BufferPool::Buffer buffer = m_reserver->GetPool().AcquireReserved(
        Raster::GetPaddedLength(Raster::R8, m_resultSize), reservation);
    result = std::make_shared<Raster>(Raster::ConstructFromData(Raster::R8, m_resultSize, buffer));
    result->AssignMemoryReservation(reservation);
  } else {
    result = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, m_resultSize));
  }
  ComputePass::EnsureTexture(*m_output, Raster::R8, m_resultSize);
  ComputePass::EnsureTexture(m_temporary, Raster::R8, m_resultSize);
  const glm::ivec3 groups = ComputePass::GroupsFor(m_resultSize);

  const glm::ivec3 width = KernelWidth(m_kernelSize, m_scale);
  QF::Shader* program = ComputePass::Use("SeparableConv.cs");
  QF::SetUniform(*program, "u_kernelSize", width);
  QF::SetUniform(*program, "u_resultSize", m_resultSize);
  QF::SetUniform(*program, "u_voxels", 6);

  // Pass 0 (x): the input block's channel from the tile's first voxel, thresholded.
  QF::SetUniform(*program, "u_inputSize", m_input->GetSize());
  QF::SetUniform(*program, "u_min", m_min);
  QF::SetUniform(*program, "u_channel", m_channel);
  QF::SetUniform(*program, "u_pass", 0);
  QF::SetUniform(*program, "u_threshold", m_threshold);
  QF::SetUniform(*program, "u_inputScale", InputScale(m_input->GetDataType()));
  SetWeights(program, width.x);
  m_output->BindImage(1, GL_WRITE_ONLY, GL_R8);
  m_input->Bind(6);
  ComputePass::Dispatch(groups);
  m_input->Unbind();

  // Passes 1 (y) and 2 (z) over the 8-bit result of the pass before.
  QF::SetUniform(*program, "u_inputSize", m_resultSize);
  // The intermediate already starts at the tile's first voxel, so the offset returns to zero. A
  // zero threshold keeps smoothed low values from being cut.
  QF::SetUniform(*program, "u_min", glm::ivec3(0));
  QF::SetUniform(*program, "u_channel", 0);
  QF::SetUniform(*program, "u_pass", 1);
  QF::SetUniform(*program, "u_threshold", 0.0f);
  QF::SetUniform(*program, "u_inputScale", 1);
  SetWeights(program, width.y);
  m_temporary.BindImage(1, GL_WRITE_ONLY, GL_R8);
  m_output->Bind(6);
  ComputePass::Dispatch(groups);
  m_output->Unbind();

  // Input size, offset, channel, threshold and input scale carry over from pass 1, whose result
  // has the same layout.
  QF::SetUniform(*program, "u_pass", 2);
  SetWeights(program, width.z);
  m_output->BindImage(1, GL_WRITE_ONLY, GL_R8);
  m_temporary.Bind(6);
  ComputePass::Dispatch(groups);
  m_temporary.Unbind();

  m_output->ReadBack(*result, GL_RED, GL_UNSIGNED_BYTE);
}
