/*
 * Recomputes on the CPU what the smoothing and distance field shaders produce, and sets up the GL
 * fixture their tests run in. MirrorSmoothing turns one channel into an R8 raster with one pass
 * per axis; MirrorDistanceField takes such a raster and spreads nearest-background seeds through
 * it. Weights, input scale and strides come from the filter classes themselves, so a change there
 * reaches the mirrors too.
 */
#include "support/countingmirrors.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "qfframework/qfshader/qfshadermanager.h"

namespace OvTest {

void ComputeShaderTest::SetUp() {
  GLContextTest::SetUp();
  m_settings = std::make_unique<DefaultSettings>();
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
}

void ComputeShaderTest::TearDown() {
  // The settings go before the GL context, the reverse of SetUp.
  m_settings.reset();
  GLContextTest::TearDown();
}

namespace {

// The integer sample of channel `channel` at `p` of an 8- or 16-bit raster.
uint32_t Sample(const Raster& r, int channel, const glm::ivec3& p) {
  // Relies on the numbering of the raster types: a remainder of 1 is read as two-byte samples, the
  // rest as single bytes.
  const bool wide = r.GetDataType() % 3 == 1;
  const int channels = int(r.GetBytesPerVoxel()) / (wide ? 2 : 1);
  const uint8_t* row = r.GetScanLinePtr(p.y, p.z);
  if (!wide) return row[p.x * channels + channel];
  uint16_t v;
  std::memcpy(&v, row + 2 * (p.x * channels + channel), 2);
  return v;
}

}  // namespace

Raster MirrorSmoothing(const Raster& input, int channel, const glm::ivec3& minimum,
                       const glm::ivec3& size, const glm::ivec3& width, float threshold) {
  Raster current = input;
  // Only the first pass starts at `minimum`. Its output already begins there, so the later passes
  // use offset 0, and their samples clamp to the edge of the region where the first pass clamps to
  // the edge of the whole input.
  glm::ivec3 offset = minimum;
  for (int pass = 0; pass < 3; ++pass) {
    const glm::ivec3 inputSize = current.GetSize();
    const uint32_t scale =
        pass == 0 ? uint32_t(SeparableConvFilter::InputScale(input.GetDataType())) : 1u;
    const float maxValue = 255.0f * float(scale);
    // Samples are cut by the threshold once, on the raw input; with a limit of 0 the later passes
    // keep every sample.
    const float limit = pass == 0 ? threshold : 0.0f;
    const std::vector<int> weights = SeparableConvFilter::BinomialWeights(width[pass]);
    Raster out = Raster::ConstructEmpty(Raster::R8, size);
    glm::ivec3 step(0);
    step[pass] = 1;
    const int c = pass == 0 ? channel : 0;
    auto sample = [&](glm::ivec3 p) {
      p = glm::clamp(p, glm::ivec3(0), inputSize - 1);
      const uint32_t v = Sample(current, c, p);
      return float(v) < limit * maxValue ? 0u : v;
    };
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
          const glm::ivec3 origin = glm::ivec3(x, y, z) + offset;
          uint32_t sum = uint32_t(weights[0]) * sample(origin), total = uint32_t(weights[0]);
          for (size_t j = 1; j < weights.size(); ++j) {
            const glm::ivec3 d = int(j) * step;
            sum += uint32_t(weights[j]) * (sample(origin + d) + sample(origin - d));
            total += 2u * uint32_t(weights[j]);
          }
          const uint32_t denominator = total * scale;
          // Integer division that rounds to nearest, halves up: sum 10 over denominator 4 gives
          // (20 + 4) / 8 = 3, and sum 9 gives 22 / 8 = 2. The scale in the denominator brings the
          // input down to 8 bits.
          out.GetScanLinePtr(y, z)[x] = uint8_t((2u * sum + denominator) / (2u * denominator));
        }
    current = out;
    offset = glm::ivec3(0);
  }
  return current;
}

Raster MirrorDistanceField(const Raster& smoothed, float threshold, const glm::vec3& voxelSize) {
  const glm::ivec3 n = smoothed.GetSize();
  const size_t count = size_t(n.x) * n.y * n.z;
  auto index = [&](const glm::ivec3& p) { return (size_t(p.z) * n.y + p.y) * n.x + p.x; };
  // At least 1, so that zero voxels stay background even at threshold 0; threshold 0.5 gives
  // 127.5, rounded to 128.
  const float level = std::max(1.0f, std::round(255.0f * threshold));
  // Distances are measured in units of the shortest voxel edge: (0.5, 0.5, 1) becomes (1, 1, 2).
  // The lower bound avoids a division by zero.
  const glm::vec3 weight =
      voxelSize / std::max(std::min(std::min(voxelSize.x, voxelSize.y), voxelSize.z), 1e-30f);
  // Seeds as (x, y, z, set).
  std::vector<glm::ivec4> seeds(count), next(count);
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x) {
        const bool foreground = float(smoothed.GetScanLinePtr(y, z)[x]) >= level;
        // Background voxels are their own seeds; foreground ones start with w = 0, meaning no seed
        // found yet.
        seeds[index({x, y, z})] = foreground ? glm::ivec4(0) : glm::ivec4(x, y, z, 1);
      }
  auto distance = [&](const glm::ivec4& s, const glm::ivec3& p) {
    const glm::vec3 d = (glm::vec3(glm::ivec3(s)) - glm::vec3(p)) * weight;
    return glm::dot(d, d);
  };
  for (const glm::ivec3& stride : DistanceFieldFilter::PropagationStrides(n)) {
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y)
        for (int x = 0; x < n.x; ++x) {
          const glm::ivec3 p(x, y, z);
          glm::ivec4 best = seeds[index(p)];
          float bestDistance = best.w ? distance(best, p) : 3.4e38f;
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                // Neighbours beyond the tile are clamped onto its edge, as the shader does.
                const glm::ivec3 q =
                    glm::clamp(p + glm::ivec3(dx, dy, dz) * stride, glm::ivec3(0), n - 1);
                const glm::ivec4 s = seeds[index(q)];
                if (!s.w) continue;
                const float d = distance(s, p);
                // Strictly less: on a tie the voxel's own seed stays, then the first neighbour in
                // loop order, so the loop order is part of the result.
                if (d < bestDistance) {
                  bestDistance = d;
                  best = s;
                }
              }
          // Written to a second buffer and swapped after the stride, so no voxel sees a result of
          // the same step.
          next[index(p)] = best;
        }
    seeds.swap(next);
  }
  Raster field = Raster::ConstructEmpty(Raster::R8, n);
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x) {
        const glm::ivec4 s = seeds[index({x, y, z})];
        float value = 255.0f;
        if (s.w) {
          const float d = std::sqrt(distance(s, {x, y, z}));
          // Background gives 0, distance 1 gives 128, 1.5 gives 132, and from 16.875 on the value
          // stays 255, which is also what a voxel without a seed gets.
          value = d == 0.0f ? 0.0f : std::min(255.0f, 128.0f + std::floor(8.0f * (d - 1.0f)));
        }
        field.GetScanLinePtr(y, z)[x] = uint8_t(value);
      }
  return field;
}

}  // namespace OvTest
