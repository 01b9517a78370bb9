#include "foundation/voxels/imageprocessing/filters/peakclimber.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include <glm/ext/vector_int3_sized.hpp>

#include "platform/gl/glloader.h"

#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "qfframework/qfshader/qfuniform.h"
#include "printfunc.h"

namespace {

// The step limit of a climb: a climb stops after the step numbered this.
constexpr int kLastStep = 200;
// Final bytes from here on are foreground of the distance field.
constexpr int kPeakLevel = 128;

// The climber's steps already taken, by position: an open-addressing table per thread, kept
// from call to call so that a climb of a tile allocates nothing once warm. A full table only
// stops remembering; the steps stay right.
struct StepMemo {
  std::vector<int64_t> keys;
  std::vector<uint32_t> stamps;  // an entry is in use when its stamp is the current one
  std::vector<glm::ivec3> values;
  uint32_t stamp = 0;
  size_t used = 0;

  void Reset(size_t expected) {
    size_t capacity = 1024;
    while (capacity < expected * 2) capacity *= 2;
    if (capacity > keys.size()) {
      keys.assign(capacity, 0);
      stamps.assign(capacity, 0);
      values.assign(capacity, glm::ivec3(0));
      stamp = 0;
    }
    if (++stamp == 0) {
      std::fill(stamps.begin(), stamps.end(), 0u);
      stamp = 1;
    }
    used = 0;
  }
  size_t Slot(int64_t key) const {
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 20) & (keys.size() - 1);
  }
  const glm::ivec3* Find(int64_t key) const {
    for (size_t i = Slot(key);; i = (i + 1) & (keys.size() - 1)) {
      if (stamps[i] != stamp) return nullptr;
      if (keys[i] == key) return &values[i];
    }
  }
  void Insert(int64_t key, const glm::ivec3& value) {
    if (used * 4 >= keys.size() * 3) return;
    size_t i = Slot(key);
    while (stamps[i] == stamp) i = (i + 1) & (keys.size() - 1);
    stamps[i] = stamp;
    keys[i] = key;
    values[i] = value;
    ++used;
  }
};
thread_local StepMemo t_stepMemo;

// Sixteen bytes of a row from `at`, of which the first `length` are the row's; near the end
// of the field only those are read.
inline __m128i LoadRow(const uint8_t* at, int length, const uint8_t* end) {
  if (at + 16 <= end) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  alignas(16) uint8_t copy[16] = {};
  std::memcpy(copy, at, size_t(length));
  return _mm_load_si128(reinterpret_cast<const __m128i*>(copy));
}

// 0xFF in the first `length` lanes (1 to 16), 0 in the rest.
inline __m128i LaneMask(int length) {
  static const uint8_t kOnes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // kOnes holds 16 ones then 16 zeros; the load starts `length` bytes before the zeros.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOnes + 16 - length));
}

inline int LaneMax(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
  return _mm_cvtsi128_si32(v) & 0xFF;
}

inline int LaneMin(__m128i v) {
  v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
  return _mm_cvtsi128_si32(v) & 0xFF;
}

}  // namespace

PeakClimber::PeakClimber(const glm::vec3& voxelSize, const glm::vec3& kernelSize, bool tiled)
    : m_voxelSize(voxelSize), m_kernelSize(kernelSize), m_tiled(tiled) {
  m_spotRadius = kernelSize.x * voxelSize.x;
}

void PeakClimber::SetInputs(std::shared_ptr<VolumeTexture> texture, std::shared_ptr<Raster> raster,
                            const glm::vec3& centre, const glm::vec3& scale) {
  m_texture = std::move(texture);
  m_raster = std::move(raster);
  m_centre = centre;
  m_scale = scale;
}

glm::ivec3 PeakClimber::Stride(const glm::vec3& kernelSize, const glm::vec3& scale) {
  glm::ivec3 t;
  for (int i = 0; i < 3; ++i) t[i] = std::max(int(std::max(kernelSize[i], scale[i]) / scale[i]), 1);
  return t;
}

glm::vec3 PeakClimber::PointOf(const glm::ivec3& q, const glm::ivec3& n, const glm::vec3& voxelSize,
                               const glm::vec3& scale, const glm::vec3& centre) {
  return ((glm::vec3(q) + 0.5f) - glm::vec3(n) * 0.5f) * voxelSize * scale + centre;
}

std::vector<glm::vec3> PeakClimber::FilterPoints(const std::vector<glm::vec3>& candidates) {
  return MergeSpots(*this, candidates);
}

std::vector<glm::vec3> PeakClimber::ClimbOnGpu() {
  return FilterPoints(ClimbOnGpuUnmerged());
}

std::vector<glm::vec3> PeakClimber::ClimbOnGpuUnmerged() {
  std::vector<glm::vec3> points;
  if (!m_texture || !m_raster || !m_raster->Valid()) {
    PRINTFUNC_LOCATED(2, "PeakClimber: no distance field to climb.");
    return points;
  }
  const glm::ivec3 n = m_raster->GetSize();
  const glm::ivec3 t = Stride(m_kernelSize, m_scale);
  // One climber per seed of the CPU climber's grid, the last partial stride included: its
  // seeds are the only ones whose windows reach the far edge of the tile.
  const glm::ivec3 m = (n + t - 1) / t;
  Raster found = Raster::ConstructEmpty(Raster::RGBA16, m);
  ComputePass::EnsureTexture(m_result, Raster::RGBA16, m);

  QF::Shader* program = ComputePass::Use("Climber.cs");
  QF::SetUniform(*program, "u_voxels", 6);
  QF::SetUniform(*program, "u_resultSize", m);
  QF::SetUniform(*program, "u_climberSpacingStride", t);
  QF::SetUniform(*program, "inRasterSize", n);
  m_texture->Bind(6);
  m_result.BindImage(1, GL_WRITE_ONLY, GL_RGBA16);
  ComputePass::Dispatch(m);
  m_texture->Unbind();
  if (!m_result.ReadBack(found, GL_RGBA, GL_UNSIGNED_SHORT)) return points;

  for (int z = 0; z < m.z; ++z)
    for (int y = 0; y < m.y; ++y) {
      const auto* texel = reinterpret_cast<const uint16_t*>(found.GetScanLinePtr(y, z));
      for (int x = 0; x < m.x; ++x, texel += 4)
        if (texel[3] != 0)
          points.push_back(
              PointOf(glm::ivec3(texel[0], texel[1], texel[2]), n, m_voxelSize, m_scale, m_centre));
    }
  return points;
}

std::vector<glm::vec3> PeakClimber::ClimbOnCpu(const Raster& field, const glm::vec3& centre,
                                               const glm::vec3& scale) const {
  std::vector<glm::vec3> points;
  if (field.GetDataType() != Raster::R8 || !field.Valid()) {
    PRINTFUNC_LOCATED(2, "PeakClimber: the field to climb is not an 8-bit raster.");
    return points;
  }
  const glm::ivec3 n = field.GetSize();
  const glm::ivec3 w = Stride(m_kernelSize, scale);
  const int64_t row = int64_t(field.GetScanLineSizeAligned());
  const int64_t slice = row * n.y;
  const uint8_t* bytes = field.GetScanLinePtr(0, 0);
  const uint8_t* end = bytes + slice * n.z;
  auto valueAt = [&](const glm::ivec3& p) { return bytes[p.z * slice + p.y * row + p.x]; };

  // The step from a position depends on the position alone, and climbs from neighbouring
  // seeds soon run along the same voxels: each window is scanned once.
  StepMemo& memo = t_stepMemo;
  memo.Reset(size_t((n.x + w.x - 1) / w.x) * size_t((n.y + w.y - 1) / w.y) *
             size_t((n.z + w.z - 1) / w.z) * 4);
  auto step = [&](const glm::ivec3& p) {
    const int64_t key = (int64_t(p.z) * n.y + p.y) * n.x + p.x;
    if (const glm::ivec3* known = memo.Find(key)) return *known;
    const glm::ivec3 lo = glm::max(glm::ivec3(0), p - w);
    const glm::ivec3 hi = glm::min(n, p + w + 1);
    // The window's largest and smallest bytes first, 16 bytes of a row at a time, then the
    // voxels holding the largest.
    const __m128i kAllOnes = _mm_set1_epi8(char(0xFF));
    __m128i most = _mm_setzero_si128(), fewest = kAllOnes;
    for (int z = lo.z; z < hi.z; ++z)
      for (int y = lo.y; y < hi.y; ++y) {
        const uint8_t* line = bytes + z * slice + y * row;
        for (int x = lo.x; x < hi.x; x += 16) {
          const int length = std::min(16, hi.x - x);
          const __m128i keep = LaneMask(length);
          const __m128i v = LoadRow(line + x, length, end);
          most = _mm_max_epu8(most, _mm_and_si128(v, keep));
          fewest = _mm_min_epu8(fewest, _mm_or_si128(v, _mm_andnot_si128(keep, kAllOnes)));
        }
      }
    const int best = LaneMax(most), least = LaneMin(fewest);
    glm::ivec3 q;
    if (least == best) {
      // A flat window (most of a tile's background): every voxel holds the maximum, and the
      // rounded mean of a box of voxels [lo, hi) is (lo + hi) / 2 per axis.
      q = (lo + hi) / 2;
    } else {
      glm::i64vec3 sum(0);
      int64_t count = 0;
      const __m128i wanted = _mm_set1_epi8(char(best));
      for (int z = lo.z; z < hi.z; ++z)
        for (int y = lo.y; y < hi.y; ++y) {
          const uint8_t* line = bytes + z * slice + y * row;
          for (int x = lo.x; x < hi.x; x += 16) {
            const int length = std::min(16, hi.x - x);
            unsigned hits = unsigned(_mm_movemask_epi8(
                                _mm_cmpeq_epi8(LoadRow(line + x, length, end), wanted))) &
                            ((1u << length) - 1u);
            if (!hits) continue;
            const int found = __builtin_popcount(hits);
            count += found;
            sum.y += int64_t(found) * y;
            sum.z += int64_t(found) * z;
            for (; hits; hits &= hits - 1) sum.x += x + __builtin_ctz(hits);
          }
        }
      // The mean rounded half away from zero (coordinates are not negative).
      q = glm::ivec3((int64_t(2) * sum + count) / (int64_t(2) * count));
    }
    memo.Insert(key, q);
    return q;
  };

  for (int x = 0; x < n.x; x += w.x)
    for (int y = 0; y < n.y; y += w.y)
      for (int z = 0; z < n.z; z += w.z) {
        glm::ivec3 p(x, y, z);
        for (int i = 0;; ++i) {
          const glm::ivec3 q = step(p);
          const bool stays = q == p;
          p = q;
          if (stays || i >= kLastStep) break;
        }
        if (valueAt(p) >= kPeakLevel) points.push_back(PointOf(p, n, m_voxelSize, scale, centre));
      }
  return points;
}
