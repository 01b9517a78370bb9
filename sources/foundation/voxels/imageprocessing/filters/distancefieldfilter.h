// DistanceFieldFilter: the distance field of automatic counting, on the GPU.
//
// Turns the smoothed tile (an R8 texture and its raster, from SeparableConvFilter) into a
// distance field in place: "ProcessDF.cs" marks foreground (a byte of at least
// max(1, round(255 * threshold))) and seeds every background voxel; jump flooding
// ("DistanceField.cs") carries the nearest seed through strides from about half the size
// down to (1, 1, 1), ping-ponging two RGBA8 textures the filter keeps; "ProcessDF.cs" then
// writes 0 for background and min(255, 128 + floor(8 (d - 1))) for foreground, d the distance
// to the nearest background voxel in voxels weighted by voxel size over the smallest voxel
// size. The texture and the raster both hold the field afterwards.
//
// REQUIRES: the tile is at most 256 voxels per axis (seed coordinates are stored as bytes).
// Ownership: texture and raster are shared with the caller. Thread safety: `Apply` runs on the
// thread that owns the GL context (4.5 with compute).
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"
#include "foundation/voxels/volumetexture.h"

class DistanceFieldFilter : public IFilter {
 public:
  DistanceFieldFilter(const glm::vec3& voxelSize, float threshold);
  DistanceFieldFilter(const DistanceFieldFilter&) = delete;
  DistanceFieldFilter& operator=(const DistanceFieldFilter&) = delete;

  void SetTexture(std::shared_ptr<VolumeTexture> texture) { m_texture = std::move(texture); }
  void SetRaster(std::shared_ptr<Raster> raster) { m_raster = std::move(raster); }
  // Releases both.
  void Clear();

  // The filter's raster in `result`, now holding the field. Without a texture, or without an
  // R8 raster of the texture's size, logs an error and hands back an empty raster.
  void Apply(std::shared_ptr<Raster>& result) override;

  // The strides of the propagation passes for a field of `size`, one per pass.
  static std::vector<glm::ivec3> PropagationStrides(const glm::ivec3& size);

 private:
  glm::vec3 m_voxelSize;
  float m_threshold;
  std::shared_ptr<VolumeTexture> m_texture;
  std::shared_ptr<Raster> m_raster;
  // The propagation's two seed images, kept from tile to tile.
  VolumeTexture m_seeds[2];
};
