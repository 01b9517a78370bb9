// SWCPatchAnalysis: the assisted tracing of the SWC tool. It renders a thin square slab of
// the volume just ahead of the controller tip into the tool's 512 x 512 target, shows that
// picture in place as a textured slice, reads one colour channel of it back and finds the
// neurite there: an intensity-weighted centre (weights v^4) and a radius from the median
// level of each ring of pixels around that centre.
//
// The patch is a square of side h = patchSize / 2 in the plane of the controller's X and Z
// axes, its near edge centred on the tip: image column 0 lies on its left edge (A-D), row 0
// on its near edge (A-B, through the tip). A black picture gives the patch centre and 5
// pixels; a picture in which no ring has a level gives a radius that is not finite, which
// the tool takes as "nothing to snap to" and refuses to create nodes from.
//
// Ownership: one object per tool; its work buffers (the read-back picture and the ring
// histograms, about 0.5 MiB) are allocated once, at construction, and reused every frame.
// Thread safety: none; `Run` and `ReadBack` on the thread that owns the GL context, inside
// the frame. `Analyse` makes no GL call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace QF {
class FBO;
}
class VoxelProject;

class SWCPatchAnalysis {
 public:
  // The side of the analysed picture in pixels.
  static constexpr int kSize = 512;

  // The picture's centre of intensity (whole pixels) and the neurite's radius in pixels.
  struct PixelResult {
    int cx = kSize / 2;
    int cy = kSize / 2;
    float radius = 5.0f;
  };
  // What the tool hands in, all in the current project's coordinates except the model matrix
  // (project to world).
  struct Inputs {
    glm::vec3 tip{0.0f};
    // The controller pose: columns X, Y, Z (pointing along -Z) and the position.
    glm::mat4 pose{1.0f};
    glm::mat4 model{1.0f};
    // 1 red, 2 green, 3 blue, 4 alpha; any other value reads red.
    int channel = 1;
    float patchSize = 0.0f;
  };
  // The snapped position (project coordinates) and the radius (world units).
  struct Outputs {
    glm::vec3 position{0.0f};
    float radius = 0.0f;
  };

  SWCPatchAnalysis();
  SWCPatchAnalysis(const SWCPatchAnalysis&) = delete;
  SWCPatchAnalysis& operator=(const SWCPatchAnalysis&) = delete;

  // One frame of assisted tracing (see the file comment): adds the patch's three corners to
  // the project's slice planes, renders the slab through its octree into `target`, commits
  // the plane with `target`'s texture, reads the channel back and analyses it. A patch of
  // no size (or not finite) is not rendered and gives the tip and a radius that is not
  // finite. Without GL, without a slice renderer, or with a target that cannot be read back
  // the picture counts as black (the patch centre and 5 pixels).
  Outputs Run(VoxelProject& project, QF::FBO& target, const Inputs& inputs);

  // Reads channel `channel` of `target`'s colour texture into the picture buffer (rows of
  // the texture's width rounded up to 4 bytes, row 0 first). False, with the buffer cleared,
  // when GL is not loaded or the texture is not kSize x kSize.
  bool ReadBack(const QF::FBO& target, int channel);
  // The picture read last (kSize rows of `GetImageStride` bytes).
  const uint8_t* GetImage() const { return m_image.data(); }
  size_t GetImageStride() const { return size_t(kSize); }

  // The CPU part: kSize rows of kSize bytes, row `y` at image + y * stride.
  PixelResult Analyse(const uint8_t* image, size_t stride);

  // Step from pixels back into the project: the snapped position and the world radius.
  static glm::vec3 PositionFromPixels(const Inputs& inputs, int cx, int cy);
  static float RadiusFromPixels(const Inputs& inputs, float pixelRadius);

 private:
  std::vector<uint8_t> m_image;
  // Per ring (0 .. kSize - 1): its sample count and a histogram of its 256 values. The
  // histogram stands in for the ring's list of samples: the level only needs their counts.
  std::vector<uint16_t> m_ringCounts;
  std::vector<uint16_t> m_histograms;
};
