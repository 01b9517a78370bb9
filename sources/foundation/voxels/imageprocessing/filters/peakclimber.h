// PeakClimber: finds the local maxima of a distance-field tile and reports them as points.
//
// Seeds lie on a grid of t voxels per axis, t = trunc(max(kernel size, scale) / scale) (at
// least 1; kernel size in full-resolution voxels, scale in full-resolution voxels per tile
// voxel). From each seed the climber takes the window of +-t voxels, finds its largest byte,
// moves to the rounded centroid (half away from zero) of the voxels holding exactly that byte
// and repeats until the position stays or after the step numbered 200. A seed ends on a peak
// when its final byte is at least 128 (the foreground of the distance field); the peak's
// point is ((q + 0.5) - n / 2) * voxel size * scale + centre per axis (n the tile size), in
// the volume's centred physical coordinates. The GPU climber ("Climber.cs", one invocation
// per seed) and the CPU climber follow the same rule and give the same points.
//
// It is also the detector whose candidates `FilterPoints` merges (spot radius: the kernel
// size on x times the voxel size on x), and its progress is the merge's.
// Ownership: texture and raster are shared with the caller.
// Thread safety: `ClimbOnGpu` on the thread that owns the GL context (4.5 with compute);
// `ClimbOnCpu` touches no GL and reads only the fixed settings, so any thread may run it;
// `FilterPoints` on one thread at a time while others read `GetProgress`.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "foundation/voxels/spotmerging.h"
#include "foundation/voxels/volumetexture.h"

class PeakClimber : public SpotDetector {
 public:
  // The kernel size is in full-resolution voxels; `tiled` is the counting mode that owns it.
  PeakClimber(const glm::vec3& voxelSize, const glm::vec3& kernelSize, bool tiled);
  PeakClimber(const PeakClimber&) = delete;
  PeakClimber& operator=(const PeakClimber&) = delete;

  // Stores the value, 1 when it is below 2.
  void SetSpacing(int spacing) { m_spacing = spacing < 2 ? 1 : spacing; }
  int GetSpacing() const { return m_spacing; }
  // The distance field's texture and raster, the tile's centre and its scale.
  void SetInputs(std::shared_ptr<VolumeTexture> texture, std::shared_ptr<Raster> raster,
                 const glm::vec3& centre, const glm::vec3& scale);

  // Climbs the texture set by `SetInputs` on the GPU and merges the peaks (`FilterPoints`).
  std::vector<glm::vec3> ClimbOnGpu();
  // The same peaks before merging, in the order of the result texels (z outermost).
  std::vector<glm::vec3> ClimbOnGpuUnmerged();
  // Climbs `field` (an R8 raster) on the CPU; the peaks in seed order (x outermost), unmerged.
  std::vector<glm::vec3> ClimbOnCpu(const Raster& field, const glm::vec3& centre,
                                    const glm::vec3& scale) const;

  // One point per group of overlapping candidates (see spotmerging.h).
  std::vector<glm::vec3> FilterPoints(const std::vector<glm::vec3>& candidates);
  // The merge's progress, 0..1.
  float GetProgress() const { return GetMergeProgress(*this); }

  // The seed spacing and window half-width t per axis for a kernel size and scale.
  static glm::ivec3 Stride(const glm::vec3& kernelSize, const glm::vec3& scale);
  // The point of voxel `q` of a tile of size `n` (see above).
  static glm::vec3 PointOf(const glm::ivec3& q, const glm::ivec3& n, const glm::vec3& voxelSize,
                           const glm::vec3& scale, const glm::vec3& centre);

  bool IsTiled() const { return m_tiled; }
  glm::vec3 GetKernelSize() const { return m_kernelSize; }

 private:
  std::shared_ptr<VolumeTexture> m_texture;
  std::shared_ptr<Raster> m_raster;
  glm::vec3 m_voxelSize;
  glm::vec3 m_kernelSize;
  glm::vec3 m_scale{1.0f};
  glm::vec3 m_centre{0.0f};
  int m_spacing = 1;
  bool m_tiled;
  // The climbers' result image, kept from tile to tile.
  VolumeTexture m_result;
};
