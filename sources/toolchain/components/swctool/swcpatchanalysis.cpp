/*
 * Turns a slab of the volume ahead of the tip into a snapped position and a radius. Run places the
 * slab in world space, has the octree render it, copies the result into the target and calls
 * ReadBack, which fills the picture buffer. Analyse works on that buffer in pixels alone, and two
 * static helpers carry its result back into project and world units. The picture and ring buffers
 * are members that each run overwrites, so one object handles one picture at a time.
 */
#include "toolchain/components/swctool/swcpatchanalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"

namespace {

constexpr int kPatchLevels = 256;
// A black picture: the centre, and a radius of this many pixels.
constexpr float kPatchBlackRadius = 5.0f;

// v^4 for every byte value: 255^4 needs more than 32 bits.
const std::array<uint64_t, kPatchLevels>& PatchWeights() {
  // Built on the first call and shared by all objects afterwards.
  static const std::array<uint64_t, kPatchLevels> weights = [] {
    std::array<uint64_t, kPatchLevels> w{};
    for (uint64_t v = 0; v < uint64_t(kPatchLevels); ++v) w[v] = v * v * v * v;
    return w;
  }();
  return weights;
}

// A single-component format makes glGetTexImage write one byte per pixel, which is what the
// picture buffer has room for.
GLenum PatchChannelFormat(int channel) {
  switch (channel) {
    case 2:
      return GL_GREEN;
    case 3:
      return GL_BLUE;
    case 4:
      return GL_ALPHA;
    default:
      return GL_RED;
  }
}

}  // namespace

// 16-bit counters are enough: a ring one pixel wide at distance d holds about π(2d + 1) pixels,
// some 3200 for the largest, d = 511.
SWCPatchAnalysis::SWCPatchAnalysis()
    : m_image(size_t(kSize) * size_t(kSize), 0),
      m_ringCounts(size_t(kSize), 0),
      m_histograms(size_t(kSize) * size_t(kPatchLevels), 0) {}

// Makes two passes: the first finds the weighted centre, the second sorts the pixels into rings
// around it. The fourth power lets bright pixels dominate: one of value 200 weighs 16 times as
// much as one of 100.
SWCPatchAnalysis::PixelResult SWCPatchAnalysis::Analyse(const uint8_t* image, size_t stride) {
  const std::array<uint64_t, kPatchLevels>& weight = PatchWeights();
  // Sums of v^4 are exact in 64 bits: at most 512 * 512 * 255^4 * 511 < 2^63.
  uint64_t w = 0, wx = 0, wy = 0;
  for (int y = 0; y < kSize; ++y) {
    const uint8_t* row = image + size_t(y) * stride;
    uint64_t rowW = 0, rowWx = 0;
    for (int x = 0; x < kSize; ++x) {
      const uint64_t v = weight[row[x]];
      rowW += v;
      rowWx += uint64_t(x) * v;
    }
    w += rowW;
    wx += rowWx;
    wy += uint64_t(y) * rowW;
  }
  PixelResult result;
  // Without any weight the division below would be by zero, so a black picture gets the fixed
  // centre 256, 256.
  if (w == 0) {
    result.cx = result.cy = kSize / 2;
    result.radius = kPatchBlackRadius;
    return result;
  }
  // Whole pixels, truncated: the quotients are not negative.
  const int cx = int(wx / w);
  const int cy = int(wy / w);
  result.cx = cx;
  result.cy = cy;

  // Rings of whole-pixel distance from the centre.
  std::fill(m_ringCounts.begin(), m_ringCounts.end(), uint16_t(0));
  std::fill(m_histograms.begin(), m_histograms.end(), uint16_t(0));
  for (int y = 0; y < kSize; ++y) {
    const int dy = y - cy;
    if (dy >= kSize || -dy >= kSize) continue;
    const uint8_t* row = image + size_t(y) * stride;
    const int dy2 = dy * dy;
    for (int x = 0; x < kSize; ++x) {
      const int dx = x - cx;
      // The distance is cut to a whole number: an offset of 3, 4 falls in ring 5, and one of 2, 2
      // (2.83) in ring 2.
      const int d = int(std::sqrt(float(dx * dx + dy2)));
      // From a centre near a corner the distance can reach about 722, beyond the 512 rings the
      // buffers hold.
      if (d >= kSize) continue;
      ++m_ringCounts[size_t(d)];
      ++m_histograms[size_t(d) * kPatchLevels + row[x]];
    }
  }

  // Each ring's level: the value below which more than half of its samples lie (zeros never
  // count, and the search stops at 254), for rings with at least two samples per unit of
  // radius (a ring the border cuts short is left out).
  double t = 0.0;
  float s = 0.0f;
  // Ring 0 is left out: the test below divides by j, and both sums would weight it with zero
  // anyway.
  for (int j = 1; j < kSize; ++j) {
    const int n = m_ringCounts[size_t(j)];
    // Integer division: ring 100 needs at least 200 samples, while a complete one has about 630.
    if (n / j < 2) continue;
    const uint16_t* histogram = &m_histograms[size_t(j) * kPatchLevels];
    // Half of all samples, zeros included, though zeros are never accumulated. Of ten samples,
    // four zeros and six of value 50 give level 50 (6 > 5); with five zeros the sum stops at 5 and
    // the level stays 0.
    const int half = n >> 1;
    int accumulated = histogram[1];
    int level = 0;
    for (int i = 2; i <= 254; ++i) {
      accumulated += histogram[i];
      if (accumulated > half) {
        level = i;
        break;
      }
    }
    // With the sums of j q and j³ q, the radius is the root of 2 s / t, which for an evenly bright
    // disc comes close to the disc's own radius. Equal levels in rings 1 to 10 alone give sums of
    // 55 and 3025, and so a radius of about 10.5. A ring of level 0 adds nothing to either sum.
    const double q = double(weight[size_t(level)]);
    t += double(j) * q;
    s += float(double(j) * double(j) * double(j) * q);
  }
  // No ring with a level: 0 / 0, not a finite radius.
  result.radius = std::sqrt(2.0f * s / float(t));
  return result;
}

// Columns run along X with the tip in the middle, rows along -Z away from the tip. For patchSize
// 2, h is 1, and pixel 256, 256 lies half a unit straight ahead.
glm::vec3 SWCPatchAnalysis::PositionFromPixels(const Inputs& inputs, int cx, int cy) {
  const float h = inputs.patchSize / 2.0f;
  const glm::vec3 x(inputs.pose[0]), z(inputs.pose[2]);
  const glm::vec3 offset =
      (float(cx) / float(kSize) - 0.5f) * x + (-float(cy) / float(kSize)) * z;
  return inputs.tip + h * offset;
}

// The w of 0 keeps translation out, so only rotation and scale act on the length. Dividing by the
// root of 3 undoes the diagonal: with patchSize 2, an unscaled pose and a model scale of 3, 128
// pixels give 0.25 x 3 = 0.75. A radius that is not finite stays so.
float SWCPatchAnalysis::RadiusFromPixels(const Inputs& inputs, float pixelRadius) {
  const float h = inputs.patchSize / 2.0f;
  const float e = pixelRadius / float(kSize);
  const glm::vec4 v = (inputs.model * inputs.pose) * glm::vec4(e, e, e, 0.0f);
  return h * glm::length(glm::vec3(v)) / std::sqrt(3.0f);
}

bool SWCPatchAnalysis::ReadBack(const QF::FBO& target, int channel) {
  const std::shared_ptr<QF::Texture>& texture = target.GetColorTexture();
  if (!QF::GL::IsLoaded() || !texture) {
    std::fill(m_image.begin(), m_image.end(), uint8_t(0));
    return false;
  }
  // The texture binding and the pack settings are global GL state that other drawing may depend
  // on. They are saved here and put back before returning.
  GLint boundTexture = 0, packBuffer = 0, packAlignment = 4, packRowLength = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
  glBindTexture(GL_TEXTURE_2D, texture->GetID());
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  // The buffer holds exactly one picture of the analysed size; rows of 512 bytes need no
  // padding.
  const bool fits = width == kSize && height == kSize;
  // glGetTexImage writes the whole level with no limit on the destination, so a texture of another
  // size could run past the buffer.
  if (fits) {
    // With a pixel pack buffer bound, GL would take the pointer as an offset into that buffer and
    // not as memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, PatchChannelFormat(channel), GL_UNSIGNED_BYTE,
                  m_image.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
  } else {
    std::fill(m_image.begin(), m_image.end(), uint8_t(0));
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
  return fits;
}

// The corner vertices, the texture and the commit must follow in this order for the shown slice.
// The read-back comes after the slab has been copied into `target`.
SWCPatchAnalysis::Outputs SWCPatchAnalysis::Run(VoxelProject& project, QF::FBO& target,
                                                const Inputs& inputs) {
  Outputs out;
  out.position = inputs.tip;
  out.radius = std::numeric_limits<float>::quiet_NaN();
  const float h = inputs.patchSize / 2.0f;
  // Written as a negated comparison so that NaN is caught along with zero and negative sizes. The
  // second test catches infinity.
  if (!(h > 0.0f) || !std::isfinite(h)) return out;

  const glm::vec3 t = inputs.tip;
  const glm::vec3 x(inputs.pose[0]), y(inputs.pose[1]), z(inputs.pose[2]);
  const auto world = [&inputs](const glm::vec3& p) {
    return glm::vec3(inputs.model * glm::vec4(p, 1.0f));
  };
  // With the tip at the origin, identity matrices and h = 1: a is (-0.5, 0, 0), b (0.5, 0, 0) and
  // d (-0.5, 0, -1), the corners of the shown slice. The centre c is (0, 0, -0.5), and f, r and u
  // mark the slab's half-axes from there.
  const glm::vec3 a = world(t - 0.5f * h * x);
  const glm::vec3 b = world(t + 0.5f * h * x);
  const glm::vec3 d = world(t - 0.5f * h * x - h * z);
  const glm::vec3 c = world(t - 0.5f * h * z);
  const glm::vec3 f = world(t - h * z);
  const glm::vec3 r = world(t + 0.5f * h * x - 0.5f * h * z);
  const glm::vec3 u = world(t + 0.01f * h * y - 0.5f * h * z);

  bool read = false;
  std::shared_ptr<DataSliceRenderer> slices = project.GetDataSliceRenderer();
  if (slices && QF::GL::IsLoaded()) {
    const glm::ivec4 white(255);
    slices->AddVertex(a, 0.0f, white);
    slices->AddVertex(b, 0.0f, white);
    slices->AddVertex(d, 0.0f, white);
    // The slab's frame: the picture's x runs from A towards B, its y from the near edge to
    // the far one, and its depth is the slab's half-thickness 0.01 h.
    const glm::mat4 frame(glm::vec4(r - c, 0.0f), glm::vec4(f - c, 0.0f), glm::vec4(u - c, 0.0f),
                          glm::vec4(c, 1.0f));
    // A flattened model matrix or pose makes the frame impossible to invert. The slab is then not
    // rendered, but the slice is still committed below.
    const float det = glm::determinant(frame);
    if (det != 0.0f && std::isfinite(det)) {
      // Rendering and copying change the framebuffer bindings, so the caller's are restored
      // afterwards, even when no slice was returned.
      GLint drawFramebuffer = 0, readFramebuffer = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
      if (QF::FBO* slice =
              project.GetOctree()->RenderSlice(glm::inverse(frame), glm::mat4(1.0f), true)) {
        slice->BindRead();
        target.BindDraw();
        // Both rectangles have the same size, so pixels are copied one to one without scaling.
        glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
      }
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    }
    slices->SetTexture(target.GetColorTexture());
    slices->CommitSlices();
    read = ReadBack(target, inputs.channel);
  }
  // Needed when ReadBack was not called at all: the buffer would still hold the previous picture.
  if (!read) std::fill(m_image.begin(), m_image.end(), uint8_t(0));
  const PixelResult pixels = Analyse(m_image.data(), GetImageStride());
  out.position = PositionFromPixels(inputs, pixels.cx, pixels.cy);
  out.radius = RadiusFromPixels(inputs, pixels.radius);
  return out;
}
