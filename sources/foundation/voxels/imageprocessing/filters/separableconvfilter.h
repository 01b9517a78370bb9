// SeparableConvFilter: the smoothing pass of automatic counting, on the GPU.
//
// Reads one tile of a block texture (channel `channel`, from `minimum` on, `resultSize`
// voxels), zeroes normalised values below the threshold, and smooths with a separable
// binomial kernel whose odd width per axis follows the kernel size (full-resolution voxels)
// over the tile's scale (full-resolution voxels per tile voxel):
// k = trunc(max(kernel, scale) / scale), then 2 * floor(k / 2) + 1 (at most 257). The weights
// are the binomial coefficients of that width as integers summing to at most 2^15, so every
// sum is an exact integer and rounds the same on any GPU. Three compute passes of
// "SeparableConv.cs" (x, y, z) ping-pong between the output texture and a texture the filter
// keeps; the result is the output texture, read back into an 8-bit raster of the tile size.
//
// Ownership: the input texture is the caller's (not owned) and must live through `Apply`;
// the output texture is shared with the caller, who passes it on to the distance field.
// Thread safety: `Apply` runs on the thread that owns the GL context (4.5 with compute).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"
#include "foundation/voxels/volumetexture.h"

class SeparableConvFilter : public IFilter {
 public:
  // The volume size is kept, not used; the threshold is a normalised value (0..1).
  SeparableConvFilter(const glm::vec3& volumeSize, const glm::vec3& voxelSize, float threshold);
  SeparableConvFilter(const SeparableConvFilter&) = delete;
  SeparableConvFilter& operator=(const SeparableConvFilter&) = delete;

  void SetKernelSize(const glm::vec3& kernelSize) { m_kernelSize = kernelSize; }
  void SetChannel(int channel) { m_channel = channel; }
  void SetInputTexture(VolumeTexture* input) { m_input = input; }
  void SetOutputTexture(std::shared_ptr<VolumeTexture> output) { m_output = std::move(output); }
  void SetRegion(const glm::ivec3& minimum, const glm::ivec3& resultSize, const glm::vec3& scale);
  // Result rasters come from this reserver's pool and count against it (else from the shared
  // pool, uncounted).
  void SetReserver(MemoryReserver reserver) { m_reserver.emplace(std::move(reserver)); }
  // Forgets the input texture and releases the output texture.
  void Clear();

  // An R8 raster of the result size in `result`. Without an input or output texture, or
  // with an empty result size, logs an error and hands back an empty raster.
  void Apply(std::shared_ptr<Raster>& result) override;

  // The odd kernel width per axis for a kernel size and a scale (see above).
  static glm::ivec3 KernelWidth(const glm::vec3& kernelSize, const glm::vec3& scale);
  // The integer weights of an odd `width`: the centre's first, then outward (width / 2 + 1
  // entries, the reach at most 128).
  static std::vector<int> BinomialWeights(int width);
  // 1 for 8-bit textures, 257 for wider ones: inputs hold integers up to 255 times this.
  static int InputScale(Raster::DataType type);

  float GetThreshold() const { return m_threshold; }
  int GetChannel() const { return m_channel; }
  glm::vec3 GetKernelSize() const { return m_kernelSize; }

 private:
  glm::vec3 m_voxelSize;
  float m_threshold;
  glm::vec3 m_volumeSize;
  glm::vec3 m_kernelSize{1.0f};
  glm::vec3 m_scale{1.0f};
  glm::ivec3 m_resultSize{0};
  glm::ivec3 m_min{0};
  int m_channel = 0;
  VolumeTexture* m_input = nullptr;
  std::shared_ptr<VolumeTexture> m_output;
  std::optional<MemoryReserver> m_reserver;
  // The middle pass's target, kept from tile to tile.
  VolumeTexture m_temporary;
};
