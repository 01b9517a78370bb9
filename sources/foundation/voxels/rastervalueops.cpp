// Raster value operations: channel combination and extraction, conversions between sample
// kinds, inversion and the linear transform. Compiled at -O3: the per-row loops below are
// written so that GCC vectorises them.
#include <cmath>
#include <cstring>

#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "platform/vectorclones.h"
#include "qfframework/qfassert.h"

namespace {

struct Split {
  ProjectIO::DataType kind;
  int channels;
};

// Gives the channel count as an int, so that callers can add counts and compare them with a
// channel index.
Split SplitType(Raster::DataType type) {
  ProjectIO::DataType d;
  ProjectIO::Channels c;
  ProjectIO::RasterTypeToDataTypeAndChannel(type, d, c);
  return {d, static_cast<int>(c)};
}

// Float to integer with the truncation and wrap-around of the value table; values with no
// integer part in int64 (NaN, infinities, beyond +-2^63) become 0 instead of undefined.
inline int64_t WrapToInt64(float f) {
  // The upper bound is exclusive because 2^63 itself does not fit in int64, and NaN fails both
  // comparisons. Callers narrow the result, which wraps: 300.7 becomes 300 and then 44 as uint8_t,
  // -1.0 becomes 255.
  return (f >= -0x1p63f && f < 0x1p63f) ? static_cast<int64_t>(f) : 0;
}

// Truncation toward zero clamped to [0, hi]; NaN gives 0.
template <int hi>
inline int32_t ClampTruncate(float t) {
  // Written so that NaN, for which the comparison is false, takes the 0 branch.
  t = t > 0.0f ? t : 0.0f;
  // The bound must be exactly representable as a float, as 255 and 65535 are. For 255, an input of
  // 300.5 gives 255 and 12.9 gives 12.
  t = t < float(hi) ? t : float(hi);
  return static_cast<int32_t>(t);
}

// Applies `f` to the n samples of one row; the AVX2 copy runs it at about twice the speed.
template <typename S, typename D, typename F>
OV_VECTOR_CLONES void MapRow(const S* __restrict in, D* __restrict out, size_t n, F f) {
  // Each output depends only on the input at the same index, so f must not rely on the order of
  // calls.
  for (size_t i = 0; i < n; ++i) out[i] = f(in[i]);
}

// Applies `f` to every sample of every row: n samples per row, padded strides on both sides.
template <typename S, typename D, typename F>
void MapRows(const Raster& src, Raster& dst, F f) {
  const glm::ivec3 size = src.GetSize();
  // Counts samples, not voxels, so all channels are mapped: 5 voxels of three 16-bit channels are
  // 30 bytes, or 15 samples. The count comes from the source, so dst must have the same size and
  // channel count.
  const size_t n = size_t(src.GetScanLineSize() / sizeof(S));
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      // Both pointers are looked up per row because sample sizes, and with them strides, can
      // differ between the two rasters.
      MapRow(reinterpret_cast<const S*>(src.GetScanLinePtr(y, z)),
             reinterpret_cast<D*>(dst.GetScanLinePtr(y, z)), n, f);
    }
  }
}

// Copies `bytes` bytes of every voxel of `src` (from byte `offset` within the voxel) to byte
// `dstOffset` of every voxel of `dst`.
void CopyVoxelBytes(const Raster& src, uint32_t offset, Raster& dst, uint32_t dstOffset,
                    uint32_t bytes) {
  const glm::ivec3 size = src.GetSize();
  // The two voxel sizes are separate steps: a one-channel 16-bit source going into three channels
  // advances 2 bytes on the input and 6 on the output.
  const uint32_t sb = src.GetBytesPerVoxel(), db = dst.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const uint8_t* in = src.GetScanLinePtr(y, z) + offset;
      uint8_t* out = dst.GetScanLinePtr(y, z) + dstOffset;
      for (int x = 0; x < size.x; ++x) std::memcpy(out + size_t(x) * db, in + size_t(x) * sb, bytes);
    }
  }
}

// Copies the rows with their padding in one block, which requires both rasters to have the same
// type and size and thus the same row layout.
void CopyWhole(const Raster& src, Raster& dst) {
  // The shorter length bounds the copy, so neither buffer is overrun if their byte lengths differ.
  uint64_t n = src.GetDataSize() < dst.GetDataSize() ? src.GetDataSize() : dst.GetDataSize();
  if (n) std::memcpy(dst.GetScanLinePtr(0, 0), src.GetScanLinePtr(0, 0), n);
}

}  // namespace

// ---- Combine -------------------------------------------------------------------------------

namespace {

// Relies on the Combine overloads having verified equal kind and size, at most four channels and
// buffers that cover their rows. The inputs come as pointers because an initializer_list of Raster
// would copy each of them.
Raster CombineChecked(std::initializer_list<const Raster*> inputs, ProjectIO::DataType kind,
                      int channels) {
  const Raster& first = **inputs.begin();
  Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(kind, static_cast<ProjectIO::Channels>(channels));
  Raster result = Raster::ConstructEmpty(type, first.GetSize());
  if (!result.GetDataSize()) return Raster();
  uint32_t offset = 0;
  for (const Raster* in : inputs) {
    // Inputs fill the voxel in argument order: a two-channel and a one-channel 8-bit raster are
    // written at offsets 0 and 2 of a 3-byte voxel.
    CopyVoxelBytes(*in, 0, result, offset, in->GetBytesPerVoxel());
    offset += in->GetBytesPerVoxel();
  }
  return result;
}

}  // namespace

Raster Raster::Combine(Raster a, Raster b) {
  Split as = SplitType(a.GetDataType()), bs = SplitType(b.GetDataType());
  ProjectIO::DataType ad = as.kind, bd = bs.kind;
  OVASSERT(ad == bd, "Different datatypes!");
  OVASSERT(a.GetSize() == b.GetSize(), "Different size!");
  int channels = as.channels + bs.channels;
  OVASSERT(channels < 5, "Too many channels. 4 is maximum!");
  // Repeats the asserted conditions, so that mismatched inputs return an empty raster here and
  // never reach the copying.
  if (ad != bd || a.GetSize() != b.GetSize() || channels >= 5) return Raster();
  // Empty inputs of matching type and size pass the assertions and simply give an empty result.
  if (a.GetDataSize() == 0 || b.GetDataSize() == 0) return Raster();
  if (!a.CoversRows() || !b.CoversRows()) return Raster();
  return CombineChecked({&a, &b}, ad, channels);
}

// Comparing b and c with a is enough, since equality with a makes them equal to each other.
Raster Raster::Combine(Raster a, Raster b, Raster c) {
  Split as = SplitType(a.GetDataType()), bs = SplitType(b.GetDataType()),
        cs = SplitType(c.GetDataType());
  ProjectIO::DataType ad = as.kind, bd = bs.kind, cd = cs.kind;
  OVASSERT(ad == bd, "Different datatypes!");
  OVASSERT(ad == cd, "Different datatypes!");
  OVASSERT(a.GetSize() == b.GetSize(), "Different size!");
  OVASSERT(a.GetSize() == c.GetSize(), "Different size!");
  // The limit applies to the sum, so one input may bring two channels as long as the other two
  // bring one each.
  int channels = as.channels + bs.channels + cs.channels;
  OVASSERT(channels < 5, "Too many channels. 4 is maximum!");
  if (ad != bd || ad != cd || a.GetSize() != b.GetSize() || a.GetSize() != c.GetSize() ||
      channels >= 5)
    return Raster();
  if (a.GetDataSize() == 0 || b.GetDataSize() == 0 || c.GetDataSize() == 0) return Raster();
  if (!a.CoversRows() || !b.CoversRows() || !c.CoversRows()) return Raster();
  return CombineChecked({&a, &b, &c}, ad, channels);
}

// One channel per input already uses up the maximum of 4, so any multi-channel input makes the
// call return an empty raster.
Raster Raster::Combine(Raster a, Raster b, Raster c, Raster d) {
  Split as = SplitType(a.GetDataType()), bs = SplitType(b.GetDataType()),
        cs = SplitType(c.GetDataType()), ds = SplitType(d.GetDataType());
  ProjectIO::DataType ad = as.kind, bd = bs.kind, cd = cs.kind, dd = ds.kind;
  OVASSERT(ad == bd, "Different datatypes!");
  OVASSERT(ad == cd, "Different datatypes!");
  OVASSERT(ad == dd, "Different datatypes!");
  OVASSERT(a.GetSize() == b.GetSize(), "Different size!");
  OVASSERT(a.GetSize() == c.GetSize(), "Different size!");
  OVASSERT(a.GetSize() == d.GetSize(), "Different size!");
  int channels = as.channels + bs.channels + cs.channels + ds.channels;
  OVASSERT(channels < 5, "Too many channels. 4 is maximum!");
  if (ad != bd || ad != cd || ad != dd || a.GetSize() != b.GetSize() ||
      a.GetSize() != c.GetSize() || a.GetSize() != d.GetSize() || channels >= 5)
    return Raster();
  if (a.GetDataSize() == 0 || b.GetDataSize() == 0 || c.GetDataSize() == 0 ||
      d.GetDataSize() == 0)
    return Raster();
  if (!a.CoversRows() || !b.CoversRows() || !c.CoversRows() || !d.CoversRows()) return Raster();
  return CombineChecked({&a, &b, &c, &d}, ad, channels);
}

// ---- Extraction ----------------------------------------------------------------------------

Raster Raster::ExtractChannel(int channel) const {
  Split s = SplitType(m_dataType);
  int channels = s.channels;
  OVASSERT(channel < (int)channels, "Wrong channel to extract");
  // Also refuses a negative channel, which would turn into a huge byte offset in the unsigned
  // arithmetic below.
  if (channel < 0 || channel >= channels || m_dataSize == 0 || !CoversRows()) return Raster();
  Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(s.kind, ProjectIO::SingleChannel);
  Raster result = ConstructForOverwrite(type, m_size);
  // The result has a single channel, so its voxel size is the size of one sample: channel 2 of a
  // 16-bit raster starts at byte 4 of the voxel.
  uint32_t width = result.GetBytesPerVoxel();
  CopyVoxelBytes(*this, width * uint32_t(channel), result, 0, width);
  return result;
}

// Extracts and converts in one pass, without an intermediate raster for the channel. Values follow
// the same rules as in ConvertTo16Bit.
Raster Raster::ConvertToR16Bit(int channel) const {
  OVASSERT(m_dataType != Raster::R16 && m_dataType != Raster::RHF, "This conversion is redundant.");
  Split s = SplitType(m_dataType);
  int channels = s.channels;
  OVASSERT(channel < (int)channels, "Wrong channel to extract");
  if (channel < 0 || channel >= channels || m_dataSize == 0 || !CoversRows()) return Raster();
  // Half floats are turned away before the result is allocated; otherwise the default case below
  // would read them as 32-bit floats.
  if (s.kind == ProjectIO::HALF_FLOAT) {
    OVASSERT(false, "Wrong data type for conversion.");
    return Raster();
  }
  Raster result = ConstructForOverwrite(Raster::R16, m_size);
  const size_t nx = size_t(m_size.x);
  for (int z = 0; z < m_size.z; ++z) {
    for (int y = 0; y < m_size.y; ++y) {
      const uint8_t* in = GetScanLinePtr(y, z);
      uint16_t* out = reinterpret_cast<uint16_t*>(result.GetScanLinePtr(y, z));
      // The kind is chosen once per row, which leaves the voxel loops free of branches on it.
      switch (s.kind) {
        case ProjectIO::UINT8:
          // The sample becomes the high byte, so 255 gives 65280 and not 65535.
          for (size_t x = 0; x < nx; ++x) out[x] = uint16_t(in[x * channels + channel] << 8);
          break;
        case ProjectIO::UINT16: {
          const uint16_t* p = reinterpret_cast<const uint16_t*>(in);
          for (size_t x = 0; x < nx; ++x) out[x] = p[x * channels + channel];
          break;
        }
        case ProjectIO::UINT32: {
          const uint32_t* p = reinterpret_cast<const uint32_t*>(in);
          // Keeps the upper 16 bits; the lower ones are cut off without rounding.
          for (size_t x = 0; x < nx; ++x) out[x] = uint16_t(p[x * channels + channel] >> 16);
          break;
        }
        default: {
          const float* p = reinterpret_cast<const float*>(in);
          for (size_t x = 0; x < nx; ++x)
            out[x] = uint16_t(WrapToInt64(p[x * channels + channel] * 65535.0f));
          break;
        }
      }
    }
  }
  return result;
}

// ---- Conversions ---------------------------------------------------------------------------

// The shared frame of the conversions: empty input gives Raster() silently, an input whose
// buffer does not cover its rows is reported (by the coverage check) and gives Raster().
#define OV_RASTER_INPUT_CHECK()                      \
  if (m_dataSize == 0 || !CoversRows()) return Raster()

// Integer samples keep their top 8 bits, while floats are scaled by 255, so 1.0 maps to the
// highest value. The channel count is unchanged.
Raster Raster::ConvertTo8Bit() const {
  OV_RASTER_INPUT_CHECK();
  Split s = SplitType(m_dataType);
  Raster r = ConstructForOverwrite(
      *this, ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8,
                                                       static_cast<ProjectIO::Channels>(s.channels)));
  switch (s.kind) {
    case ProjectIO::UINT8: CopyWhole(*this, r); break;
    // The low byte is dropped, not rounded: 511 becomes 1.
    case ProjectIO::UINT16: MapRows<uint16_t, uint8_t>(*this, r, [](uint16_t v) { return uint8_t(v >> 8); }); break;
    case ProjectIO::UINT32: MapRows<uint32_t, uint8_t>(*this, r, [](uint32_t v) { return uint8_t(v >> 24); }); break;
    case ProjectIO::FLOAT:
      // Truncates and wraps: 0.5 gives 127.5 and then 127, while 2.0 gives 510 and ends as 254.
      // Input outside 0 to 1 is therefore not saturated.
      MapRows<float, uint8_t>(*this, r, [](float v) { return uint8_t(WrapToInt64(v * 255.0f)); });
      break;
    // Half-float input ends up here and gives an empty raster.
    default:
      OVASSERT(false, "Data type not supported");
      return Raster();
  }
  return r;
}

Raster Raster::ConvertTo16Bit() const {
  OV_RASTER_INPUT_CHECK();
  Split s = SplitType(m_dataType);
  Raster r = ConstructForOverwrite(
      *this, ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16,
                                                       static_cast<ProjectIO::Channels>(s.channels)));
  switch (s.kind) {
    // Shifting back by 8 in ConvertTo8Bit restores the sample exactly, but the largest result is
    // 65280.
    case ProjectIO::UINT8: MapRows<uint8_t, uint16_t>(*this, r, [](uint8_t v) { return uint16_t(v << 8); }); break;
    case ProjectIO::UINT16: CopyWhole(*this, r); break;
    case ProjectIO::UINT32: MapRows<uint32_t, uint16_t>(*this, r, [](uint32_t v) { return uint16_t(v >> 16); }); break;
    case ProjectIO::FLOAT:
      // 1.0 becomes 65535 and 0.5 becomes 32767; 1.5 gives 98302, which wraps to 32766.
      MapRows<float, uint16_t>(*this, r, [](float v) { return uint16_t(WrapToInt64(v * 65535.0f)); });
      break;
    default:
      OVASSERT(false, "Data type not supported");
      return Raster();
  }
  return r;
}

// Integer samples are divided by their range, so 8-bit 255 and 16-bit 65535 both become exactly
// 1.0.
Raster Raster::ConvertToFloat() const {
  OV_RASTER_INPUT_CHECK();
  Split s = SplitType(m_dataType);
  Raster r = ConstructForOverwrite(
      *this, ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::FLOAT,
                                                       static_cast<ProjectIO::Channels>(s.channels)));
  switch (s.kind) {
    // A division gives the float nearest to the exact quotient; multiplying by a rounded
    // reciprocal would be one ulp off for many values.
    case ProjectIO::UINT8: MapRows<uint8_t, float>(*this, r, [](uint8_t v) { return float(v) / 255.0f; }); break;
    case ProjectIO::UINT16: MapRows<uint16_t, float>(*this, r, [](uint16_t v) { return float(v) / 65535.0f; }); break;
    // Scaling by a power of two is exact, so only float(v) rounds. The largest values round up to
    // 2^32 and give 1.0.
    case ProjectIO::UINT32: MapRows<uint32_t, float>(*this, r, [](uint32_t v) { return float(v) * 0x1p-32f; }); break;
    case ProjectIO::FLOAT: CopyWhole(*this, r); break;
    default:
      OVASSERT(false, "Data type not supported");
      return Raster();
  }
  return r;
}

// Every channel is inverted, a fourth one included. For integers the complement equals the maximum
// minus the value.
Raster Raster::Inverse() const {
  OV_RASTER_INPUT_CHECK();
  Split s = SplitType(m_dataType);
  Raster r = ConstructForOverwrite(*this, m_dataType);
  switch (s.kind) {
    // The operand is promoted to int before the complement, so the cast is needed to cut it back:
    // ~10 is -11, which becomes 245 = 255 - 10.
    case ProjectIO::UINT8: MapRows<uint8_t, uint8_t>(*this, r, [](uint8_t v) { return uint8_t(~v); }); break;
    case ProjectIO::UINT16: MapRows<uint16_t, uint16_t>(*this, r, [](uint16_t v) { return uint16_t(~v); }); break;
    case ProjectIO::UINT32: MapRows<uint32_t, uint32_t>(*this, r, [](uint32_t v) { return ~v; }); break;
    // Mirrors the range 0 to 1; a value above 1 turns negative, as nothing is clamped.
    case ProjectIO::FLOAT: MapRows<float, float>(*this, r, [](float v) { return 1.0f - v; }); break;
    default:
      OVASSERT(false, "Data type not supported");
      return Raster();
  }
  return r;
}

// Computes a * v + b on the stored sample values, so b is in units of the sample kind: an offset
// of 10 is ten steps in an 8-bit raster but ten times the 0 to 1 range in a float one.
Raster Raster::LinearTransform(float a, float b) const {
  OV_RASTER_INPUT_CHECK();
  Split s = SplitType(m_dataType);
  Raster r = ConstructForOverwrite(*this, m_dataType);
  switch (s.kind) {
    case ProjectIO::UINT8:
      MapRows<uint8_t, uint8_t>(*this, r, [a, b](uint8_t v) {
        float t = float(v) * a;
        // Saturates instead of wrapping: with a = 1.5 and b = 10 a sample of 200 gives 310 and is
        // stored as 255, and with b = -400 it gives -100 and is stored as 0.
        return uint8_t(ClampTruncate<255>(t + b));
      });
      break;
    case ProjectIO::UINT16:
      MapRows<uint16_t, uint16_t>(*this, r, [a, b](uint16_t v) {
        float t = float(v) * a;
        // The same saturation for 16 bits. A float represents every 16-bit integer exactly, so a =
        // 1 and b = 0 leave the samples unchanged.
        return uint16_t(ClampTruncate<65535>(t + b));
      });
      break;
    case ProjectIO::UINT32:
      MapRows<uint32_t, uint32_t>(*this, r, [a, b](uint32_t v) {
        float t = float(v) * a;
        // This kind wraps modulo 2^32 instead of saturating: a result of -1 is stored as
        // 4294967295. Samples above 2^24 may already be rounded by float(v), so 16777217 is
        // processed as 16777216.
        return uint32_t(uint64_t(WrapToInt64(t + b)));
      });
      break;
    case ProjectIO::FLOAT:
      MapRows<float, float>(*this, r, [a, b](float v) {
        float t = a * v;
        // Float results are stored as computed, without a clamp to 0 to 1.
        return t + b;
      });
      break;
    default:
      OVASSERT(false, "Data type not supported");
      return Raster();
  }
  return r;
}
