// Raster geometry operations: clearing, cropping, placing, down-sampling and resizing.
// Compiled at -O3: the down-sampling loops are written so that GCC vectorises them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "platform/filemapping.h"
#include "platform/memorystatus.h"
#include "qfframework/qfassert.h"

namespace {

// The box test in 64 bits: inside, with a non-negative position and size.
bool BoxFits(const glm::ivec3& pos, const glm::ivec3& size, const glm::ivec3& bounds) {
  // Negative values are refused first, because the sum below alone would accept a position of -2
  // with a size of 2.
  for (int i = 0; i < 3; ++i) {
    if (pos[i] < 0 || size[i] < 0) return false;
    // Both operands are widened before adding, since an int sum could overflow: position
    // 2147483647 plus size 1 becomes 2147483648 here, which exceeds every int bound.
    if (int64_t(pos[i]) + int64_t(size[i]) > int64_t(bounds[i])) return false;
  }
  return true;
}

// The stride of a raster that may have packed rows: packed when its byte length per row is
// not a multiple of 4.
uint64_t ChooseStride(const Raster& r) {
  glm::ivec3 s = r.GetSize();
  // Without rows there is nothing to divide by, so the aligned stride is returned before the
  // divisions below.
  if (s.y <= 0 || s.z <= 0) return r.GetScanLineSizeAligned();
  // Two 3-byte rows in one slice, stored packed, hold 6 bytes: 6 / 2 / 1 = 3, which is not a
  // multiple of 4, so the packed stride is chosen. Padded to 4 bytes they hold 8, giving 4 and the
  // aligned stride.
  uint64_t perRow = r.GetDataSize() / uint64_t(s.y) / uint64_t(s.z);
  return (perRow % 4 != 0) ? r.GetScanLineSize() : r.GetScanLineSizeAligned();
}

// Keeps writes into a file-mapped raster from filling physical memory: the pages written are
// handed back once per 8 MiB and at the end, and the writer pauses while the machine is short
// of memory. Reading the load costs far more than a row copy, so it is read once per 8 MiB too.
// Pages are handed back only from a real mapping (`drop`): an ordinary buffer would lose them.
class MappedWriteThrottle {
 public:
  // With active false, Wrote returns at once and the range stays empty, so nothing is dropped.
  // With active true and drop false, only the pause remains in effect.
  MappedWriteThrottle(bool active, bool drop) : m_active(active), m_drop(drop) {}
  // Hands back the last range that stayed below 8 MiB, on whichever path the owner returns. It
  // passes false because no further write follows that a pause could hold back.
  ~MappedWriteThrottle() { Flush(false); }
  // A copy would carry the same pending range and drop it a second time from its own destructor.
  MappedWriteThrottle(const MappedWriteThrottle&) = delete;
  MappedWriteThrottle& operator=(const MappedWriteThrottle&) = delete;

  // The range runs from the first write since the last flush to the end of the latest one, so
  // calls must come in ascending address order. It also spans the gaps between partial rows, while
  // m_pending counts only the bytes written.
  void Wrote(uint8_t* begin, uint64_t length) {
    if (!m_active) return;
    if (!m_begin) m_begin = begin;
    m_end = begin + length;
    m_pending += length;
    if (m_pending >= kChunk) Flush(true);
  }

 private:
  static constexpr uint64_t kChunk = 8u << 20;
  void Flush(bool pause) {
    // The pointers are null when nothing was written since the last flush, which is the usual
    // state of an inactive throttle in the destructor.
    if (m_drop && m_begin && m_end > m_begin)
      Platform::FileMapping::DropPages(m_begin, size_t(m_end - m_begin));
    m_begin = m_end = nullptr;
    m_pending = 0;
    // The flag is tested first, so the final flush does not read the memory load at all.
    if (pause && Platform::GetMemoryLoad() >= 96)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool m_active;
  bool m_drop;
  uint8_t* m_begin = nullptr;
  uint8_t* m_end = nullptr;
  uint64_t m_pending = 0;
};

// Nearest-neighbour source positions: truncate((from / to) * (d + 0.5)) in single precision,
// kept inside the source.
std::vector<int> NearestTable(int from, int to) {
  // A negative target size becomes an empty table instead of a huge size_t.
  std::vector<int> table(size_t(std::max(to, 0)));
  // With a target size of 0 the quotient is never used, as the loop does not run.
  float ratio = float(from) / float(to);
  for (int d = 0; d < to; ++d) {
    // The 0.5 samples at the centre of each target cell. From 4 to 2 the ratio is 2, giving 1 and
    // 3; from 2 to 4 it is 0.5, and 0.25, 0.75, 1.25, 1.75 truncate to 0, 0, 1, 1.
    int s = int(ratio * (float(d) + 0.5f));
    // The source size must be at least 1, because std::clamp requires a lower bound that does not
    // exceed the upper one.
    table[size_t(d)] = std::clamp(s, 0, from - 1);
  }
  return table;
}

}  // namespace

void Raster::Clear(const glm::ivec3& pos, const glm::ivec3& size) {
  OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not clear region, out of bounds!");
  // This test decides whether anything is written: unlike the assertion, it also refuses negative
  // positions and sizes, and a buffer that does not cover its rows.
  if (!BoxFits(pos, size, m_size) || m_dataSize == 0 || !CoversRows()) return;
  // Only the bytes of the box are cleared in each row, so voxels to its left and right and the row
  // padding keep their contents.
  const uint64_t bpv = GetBytesPerVoxel(), n = bpv * uint64_t(size.x);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      std::memset(GetScanLinePtr(pos.y + y, pos.z + z) + bpv * uint64_t(pos.x), 0, n);
}

Raster Raster::Crop(const glm::ivec3& pos, const glm::ivec3& size) const {
  Raster result = ConstructEmpty(m_dataType, size);
  OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not crop, out of bounds!");
  // A box that does not fit still yields a raster of the requested size, just as ConstructEmpty
  // made it, rather than a partial copy.
  if (!BoxFits(pos, size, m_size) || m_dataSize == 0 || result.m_dataSize == 0 || !CoversRows())
    return result;
  // The full box needs no row arithmetic, so the buffer is copied in one go, row padding included.
  if (pos == glm::ivec3(0) && size == m_size) {
    std::memcpy(result.m_data.get(), m_data.get(), result.m_dataSize);
  } else {
    const uint64_t bpv = GetBytesPerVoxel(), n = bpv * uint64_t(size.x);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        std::memcpy(result.GetScanLinePtr(y, z),
                    GetScanLinePtr(pos.y + y, pos.z + z) + bpv * uint64_t(pos.x), n);
  }
  // Reading pulled pages of the mapping into memory; they are given back once the copy is
  // complete. The whole mapping is dropped, not just the rows of the box.
  if (BufferIsMapped()) Platform::FileMapping::DropPages(m_data.get(), m_dataSize);
  return result;
}

void Raster::Place(Raster r, const glm::ivec3& pos) {
  OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  OVASSERT(glm::all(glm::lessThanEqual(r.GetSize() + pos, GetSize())), "Can not place, out of bounds!");
  if (r.m_dataSize == 0 || r.m_dataType != m_dataType || m_dataSize == 0) return;
  if (!BoxFits(pos, r.m_size, m_size)) return;
  // Each side gets its own stride, so a source with packed rows can be placed into a target with
  // padded rows and the other way round.
  const uint64_t rStride = ChooseStride(r), stride = ChooseStride(*this);
  if (!r.CoversRowsWithStride(rStride) || !CoversRowsWithStride(stride)) return;
  // Created after the checks, so every return from here on runs its destructor and hands back the
  // remaining pages.
  MappedWriteThrottle throttle(m_fileMapped, BufferIsMapped());
  // The strides must match as well as the sizes, because the block copy carries the row padding
  // along and would shift every row after the first otherwise.
  if (pos == glm::ivec3(0) && r.m_size == m_size && rStride == stride) {
    // One copy of the whole block, in 8 MiB pieces when the target is file-mapped.
    const uint64_t total = stride * uint64_t(m_size.y) * uint64_t(m_size.z);
    // A 20 MiB block in a file-mapped target is copied as 8, 8 and 4 MiB, and the throttle flushes
    // after each full piece. Any other target takes a single piece.
    const uint64_t piece = m_fileMapped ? (8u << 20) : total;
    for (uint64_t off = 0; off < total; off += piece) {
      uint64_t n = std::min(piece, total - off);
      std::memcpy(m_data.get() + off, r.m_data.get() + off, n);
      throttle.Wrote(m_data.get() + off, n);
    }
    return;
  }
  const uint64_t bpv = GetBytesPerVoxel(), n = bpv * uint64_t(r.m_size.x);
  const uint8_t* src = r.m_data.get();
  uint8_t* dst = m_data.get();
  for (int z = 0; z < r.m_size.z; ++z) {
    for (int y = 0; y < r.m_size.y; ++y) {
      // Rows are numbered through all slices: with 4 rows per slice, z = 1 and y = 2 is row 6,
      // which starts at byte 48 for a stride of 8.
      const uint8_t* in = src + rStride * (uint64_t(z) * uint64_t(r.m_size.y) + uint64_t(y));
      uint8_t* out = dst + stride * (uint64_t(pos.z + z) * uint64_t(m_size.y) + uint64_t(pos.y + y)) +
                     bpv * uint64_t(pos.x);
      std::memcpy(out, in, n);
      throttle.Wrote(out, n);
    }
  }
}

void Raster::PlaceResized(Raster r, const glm::ivec3& pos, const glm::ivec3& size) {
  OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  OVASSERT(glm::all(glm::lessThanEqual(size + pos, GetSize())), "Can not place, out of bounds!");
  if (r.m_dataSize == 0 || r.m_dataType != m_dataType || m_dataSize == 0) return;
  // The target box is what has to fit; the source may have any size, as it is stretched or shrunk
  // to the box.
  if (!BoxFits(pos, size, m_size)) return;
  if (!r.CoversRows() || !CoversRows()) return;
  if (pos == glm::ivec3(0) && r.m_size == size && size == m_size) {
    // The rows, not the byte length: a retagged buffer may be longer than its rows.
    std::memcpy(m_data.get(), r.m_data.get(), GetPaddedLength(m_dataType, m_size));
  } else {
    // The source position on each axis depends on that axis alone, so three tables computed once
    // replace the float arithmetic per voxel.
    const std::vector<int> tx = NearestTable(r.m_size.x, size.x);
    const std::vector<int> ty = NearestTable(r.m_size.y, size.y);
    const std::vector<int> tz = NearestTable(r.m_size.z, size.z);
    const uint64_t bpv = GetBytesPerVoxel();
    for (int z = 0; z < size.z; ++z) {
      for (int y = 0; y < size.y; ++y) {
        const uint8_t* in = r.GetScanLinePtr(ty[size_t(y)], tz[size_t(z)]);
        uint8_t* out = GetScanLinePtr(pos.y + y, pos.z + z) + bpv * uint64_t(pos.x);
        for (int x = 0; x < size.x; ++x)
          std::memcpy(out + bpv * uint64_t(x), in + bpv * uint64_t(tx[size_t(x)]), bpv);
      }
    }
  }
  if (BufferIsMapped()) Platform::FileMapping::DropPages(m_data.get(), m_dataSize);
}

void Raster::PlaceUpSampled(Raster r, const glm::ivec3& factor, const glm::ivec3& pos) {
  // The two paths treat an overhanging block differently: Place refuses it entirely, while the
  // code below cuts it off at the edge of this raster.
  if (factor == glm::ivec3(1)) {
    Place(std::move(r), pos);
    return;
  }
  OVASSERT(r.m_dataType == m_dataType, "Different datatypes!");
  if (r.m_dataType != m_dataType || r.m_dataSize == 0 || m_dataSize == 0) return;
  // Factors below 1 have to be refused because the loops divide by them.
  if (factor.x < 1 || factor.y < 1 || factor.z < 1) return;
  if (pos.x < 0 || pos.y < 0 || pos.z < 0) return;
  // Clipped to this raster.
  glm::i64vec3 extent;
  // With a target width of 10, position 6, factor 2 and 3 source voxels, the extent is min(4, 6) =
  // 4. Target voxels 6 to 9 then read source voxels 0, 0, 1, 1, and source voxel 2 is cut off.
  for (int i = 0; i < 3; ++i)
    extent[i] = std::min<int64_t>(int64_t(m_size[i]) - pos[i], int64_t(factor[i]) * r.m_size[i]);
  // A position at or beyond the far edge leaves nothing to write.
  if (extent.x <= 0 || extent.y <= 0 || extent.z <= 0) return;
  const uint64_t rStride = ChooseStride(r), stride = ChooseStride(*this);
  if (!r.CoversRowsWithStride(rStride) || !CoversRowsWithStride(stride)) return;
  const uint64_t bpv = GetBytesPerVoxel();
  MappedWriteThrottle throttle(m_fileMapped, BufferIsMapped());
  for (int64_t z = 0; z < extent.z; ++z) {
    for (int64_t y = 0; y < extent.y; ++y) {
      const uint8_t* in = r.m_data.get() +
                          rStride * (uint64_t(z / factor.z) * uint64_t(r.m_size.y) + uint64_t(y / factor.y));
      uint8_t* out = m_data.get() +
                     stride * (uint64_t(pos.z + z) * uint64_t(m_size.y) + uint64_t(pos.y + y)) +
                     bpv * uint64_t(pos.x);
      for (int64_t x = 0; x < extent.x; ++x)
        std::memcpy(out + bpv * uint64_t(x), in + bpv * uint64_t(x / factor.x), bpv);
      throttle.Wrote(out, bpv * uint64_t(extent.x));
    }
  }
}

// ---- Down-sampling -------------------------------------------------------------------------

namespace {

struct Pairs {
  // Source rows of the four (y, z) children pairs in child order, and the x limit.
  const uint8_t* rows[4];
  // Output voxels below this limit read source samples 2x and 2x + 1; from the limit up to nx they
  // read 2x twice.
  int64_t xLimit;
  int64_t nx;
};

// Mean of the eight children, C channels of T. `avg` turns the sum into the stored value;
// the sum is formed in child order (which matters for float).
template <typename T, typename Sum, int C, typename Avg>
void MeanRow(const Pairs& p, T* __restrict out, Avg avg) {
  // At a border some of these pointers are equal. That is compatible with __restrict because the
  // rows are only read; the output must not overlap them.
  const T* __restrict r0 = reinterpret_cast<const T*>(p.rows[0]);
  const T* __restrict r1 = reinterpret_cast<const T*>(p.rows[1]);
  const T* __restrict r2 = reinterpret_cast<const T*>(p.rows[2]);
  const T* __restrict r3 = reinterpret_cast<const T*>(p.rows[3]);
  const int64_t xl = p.xLimit;
  for (int64_t x = 0; x < xl; ++x) {
    for (int c = 0; c < C; ++c) {
      // Samples are interleaved, so the neighbour in x lies C samples further on: for C = 3, x =
      // 1, c = 2 the pair is 8 and 11.
      const int64_t i0 = 2 * x * C + c, i1 = i0 + C;
      Sum s = Sum(r0[i0]) + Sum(r0[i1]) + Sum(r1[i0]) + Sum(r1[i1]) + Sum(r2[i0]) + Sum(r2[i1]) +
              Sum(r3[i0]) + Sum(r3[i1]);
      out[x * C + c] = avg(s);
    }
  }
  // The limit is negative when the border is wider than the output, hence the lower bound of 0.
  for (int64_t x = std::max<int64_t>(xl, 0); x < p.nx; ++x) {
    for (int c = 0; c < C; ++c) {
      const int64_t i0 = 2 * x * C + c;
      // Counting the even sample twice keeps the total weight at eight, so the same avg applies as
      // in the first loop.
      Sum s = Sum(r0[i0]) + Sum(r0[i0]) + Sum(r1[i0]) + Sum(r1[i0]) + Sum(r2[i0]) + Sum(r2[i0]) +
              Sum(r3[i0]) + Sum(r3[i0]);
      out[x * C + c] = avg(s);
    }
  }
}

// Turns the run-time channel count into a template constant, which gives the inner loop of MeanRow
// a fixed length. Counts other than 1 to 3 are handled as 4.
template <typename T, typename Sum, typename Avg>
void MeanRowAnyC(int channels, const Pairs& p, uint8_t* out, Avg avg) {
  T* o = reinterpret_cast<T*>(out);
  switch (channels) {
    case 1: MeanRow<T, Sum, 1>(p, o, avg); break;
    case 2: MeanRow<T, Sum, 2>(p, o, avg); break;
    case 3: MeanRow<T, Sum, 3>(p, o, avg); break;
    default: MeanRow<T, Sum, 4>(p, o, avg); break;
  }
}

// The value occurring most often among the eight; ties go to the value that first reached
// the highest count, walking the children in order.
template <typename T>
inline T Majority(const T v[8]) {
  // Uniform blocks leave here without the pairwise counting below.
  if (v[0] == v[1] && v[0] == v[2] && v[0] == v[3] && v[0] == v[4] && v[0] == v[5] &&
      v[0] == v[6] && v[0] == v[7])
    return v[0];
  T winner = v[0];
  int best = 1;
  for (int i = 1; i < 8; ++i) {
    // Counts the occurrences of v[i] up to and including position i. For 5, 7, 7, 5, 1, 2, 3, 4
    // the second 7 reaches 2 and wins; the second 5 also reaches 2 but is not greater, so 7 stays.
    int count = 1;
    for (int j = 0; j < i; ++j) count += v[j] == v[i];
    if (count > best) {
      best = count;
      winner = v[i];
    }
  }
  return winner;
}

// A half-float sample, summed as a float.
struct HalfSample {
  uint16_t bits;
  // This conversion lets MeanRow treat half floats like the other sample types: its Sum(...) casts
  // unpack the bits.
  operator float() const { return glm::unpackHalf1x16(bits); }
};
// Rows are read as arrays of HalfSample, so any padding in the struct would misplace the samples.
static_assert(sizeof(HalfSample) == 2);

template <typename T>
inline T Load(const uint8_t* p) {
  // Copying the bytes allows an address that is not aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// With mode false each output voxel is the mean of its 2x2x2 source block, with mode true the most
// frequent value. The border is the number of output voxels at the high end of each axis that do
// not read their odd neighbour.
Raster Raster::DownSample2X(const glm::ivec3& border, bool mode) const {
  // Integer division drops the last source voxel of an odd axis: 5 becomes 2, built from voxels 0
  // to 3.
  const glm::ivec3 half = m_size / 2;
  ProjectIO::DataType kind;
  ProjectIO::Channels channelCount;
  ProjectIO::RasterTypeToDataTypeAndChannel(m_dataType, kind, channelCount);
  const int channels = int(channelCount);
  // Skipping initialisation is allowed only where the averaging fills every sample. The majority
  // path writes two bytes of each multi-byte voxel, so the rest must come from ConstructEmpty.
  const bool overwrite = !mode && (kind == ProjectIO::UINT8 || kind == ProjectIO::UINT16 ||
                                   kind == ProjectIO::UINT32 || kind == ProjectIO::HALF_FLOAT ||
                                   kind == ProjectIO::FLOAT);
  Raster result = overwrite ? ConstructForOverwrite(m_dataType, half) : ConstructEmpty(m_dataType, half);
  if (m_dataSize == 0 || result.m_dataSize == 0) return result;
  if (!CoversRows()) return Raster();
  if (!mode && !overwrite) {
    OVASSERT(false, "Data type not supported");
    return result;
  }
  const glm::ivec3 limit = half - border;
  const uint32_t bpv = GetBytesPerVoxel();
  for (int z = 0; z < half.z; ++z) {
    // With half.z = 4 and border.z = 1 the limit is 3: slice 2 reads source slices 4 and 5, slice
    // 3 reads slice 6 twice.
    const int z0 = 2 * z, z1 = z < limit.z ? z0 + 1 : z0;
    for (int y = 0; y < half.y; ++y) {
      const int y0 = 2 * y, y1 = y < limit.y ? y0 + 1 : y0;
      // Child order is x fastest, then y, then z. Both the float sums and the tie-breaking in
      // Majority depend on it.
      Pairs p{{GetScanLinePtr(y0, z0), GetScanLinePtr(y1, z0), GetScanLinePtr(y0, z1),
               GetScanLinePtr(y1, z1)},
              std::min<int64_t>(limit.x, half.x),
              half.x};
      uint8_t* out = result.GetScanLinePtr(y, z);
      if (!mode) {
        switch (kind) {
          case ProjectIO::UINT8:
            // Adding 4 before the shift rounds to nearest with halves going up: a sum of 11 gives
            // 1, a sum of 12 gives 2. Eight samples of 255 give 2044 >> 3 = 255, so the result
            // always fits.
            MeanRowAnyC<uint8_t, uint32_t>(channels, p, out, [](uint32_t s) { return uint8_t((s + 4) >> 3); });
            break;
          case ProjectIO::UINT16:
            MeanRowAnyC<uint16_t, uint32_t>(channels, p, out, [](uint32_t s) { return uint16_t((s + 4) >> 3); });
            break;
          case ProjectIO::UINT32:
            // Eight 32-bit samples can exceed 32 bits, so the sum is formed in 64.
            MeanRowAnyC<uint32_t, uint64_t>(channels, p, out, [](uint64_t s) { return uint32_t((s + 4) >> 3); });
            break;
          case ProjectIO::HALF_FLOAT:
            MeanRowAnyC<HalfSample, float>(channels, p, out,
                                           [](float s) { return HalfSample{glm::packHalf1x16(s * 0.125f)}; });
            break;
          default:
            // Not rounded: float volumes hold values between 0 and 1.
            MeanRowAnyC<float, float>(channels, p, out, [](float s) { return s * 0.125f; });
            break;
        }
        continue;
      }
      // Majority: 16-bit labels; 1-byte voxels count their 8-bit values so that no read
      // runs past the voxel.
      for (int64_t x = 0; x < half.x; ++x) {
        // At or beyond the limit both x children are the same voxel, which therefore votes twice
        // in each row.
        const uint64_t x0 = uint64_t(2 * x) * bpv, x1 = x < p.xLimit ? x0 + bpv : x0;
        const uint8_t* c[8] = {p.rows[0] + x0, p.rows[0] + x1, p.rows[1] + x0, p.rows[1] + x1,
                               p.rows[2] + x0, p.rows[2] + x1, p.rows[3] + x0, p.rows[3] + x1};
        if (bpv == 1) {
          uint8_t v[8];
          for (int i = 0; i < 8; ++i) v[i] = *c[i];
          out[x] = Majority(v);
        } else {
          uint16_t v[8];
          for (int i = 0; i < 8; ++i) v[i] = Load<uint16_t>(c[i]);
          uint16_t w = Majority(v);
          std::memcpy(out + uint64_t(x) * bpv, &w, 2);
        }
      }
    }
  }
  return result;
}

Raster Raster::Resize(const glm::ivec3& size, bool aligned) const {
  Raster result = ConstructEmpty(m_dataType, size);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || result.m_dataSize == 0) return result;
  // An empty source axis must be caught before NearestTable, which needs at least one source
  // voxel.
  if (m_dataSize == 0 || m_size.x <= 0 || m_size.y <= 0 || m_size.z <= 0) return result;
  // The flag sets the stride for reading the source and for writing the result alike, so the rows
  // of the result must later be read with the same choice.
  if (!CoversRowsWithStride(aligned ? GetScanLineSizeAligned() : GetScanLineSize())) return Raster();
  const std::vector<int> tx = NearestTable(m_size.x, size.x);
  const std::vector<int> ty = NearestTable(m_size.y, size.y);
  const std::vector<int> tz = NearestTable(m_size.z, size.z);
  const uint64_t bpv = GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const uint8_t* in = GetScanLinePtr(ty[size_t(y)], tz[size_t(z)], aligned);
      uint8_t* out = result.GetScanLinePtr(y, z, aligned);
      for (int x = 0; x < size.x; ++x)
        std::memcpy(out + bpv * uint64_t(x), in + bpv * uint64_t(tx[size_t(x)]), bpv);
    }
  }
  return result;
}
