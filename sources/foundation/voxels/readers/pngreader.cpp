#include "foundation/voxels/readers/pngreader.h"

#include <png.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// What one decoding produced.
struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int channels = 0;  // libpng's samples per pixel (1 for a palette)
  png_color palette[256];
  int paletteSize = 0;
  bool header = false;
  bool complete = false;
  bool refused = false;   // the header declares more than the file can hold
  bool signature = true;  // false: the file does not begin with the PNG signature
};

// What one stored byte may inflate to at most: deflate tops out near 1,032.
constexpr uint64_t kPngMaxExpansion = 1100;

// libpng's error text of this thread's last decoding, and whether it goes to the standard
// error stream as libpng's own handler would put it.
thread_local std::string t_pngError;
thread_local bool t_pngQuiet = false;

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  t_pngError = message ? message : "unknown error";
  if (!t_pngQuiet) std::fprintf(stderr, "libpng error: %s\n", t_pngError.c_str());
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp message) {
  if (!t_pngQuiet) std::fprintf(stderr, "libpng warning: %s\n", message ? message : "");
}

// Rows of this thread's decodings that cannot go straight into a plane.
std::vector<uint8_t>& Scratch() {
  static thread_local std::vector<uint8_t> scratch;
  return scratch;
}
std::vector<png_bytep>& RowPointers() {
  static thread_local std::vector<png_bytep> rows;
  return rows;
}

// Bytes per delivered voxel for the decoded form.
size_t DeliveredVoxelBytes(const Decoded& d) {
  if (d.colorType == PNG_COLOR_TYPE_PALETTE) return 3;
  return size_t(d.channels) * (d.bitDepth == 16 ? 2 : 1);
}

// Expands packed grey samples or palette indices of one row into delivered voxels.
void Expand(const Decoded& d, const uint8_t* in, uint8_t* out) {
  const int depth = d.bitDepth;
  const int perByte = depth < 8 ? 8 / depth : 1;
  const unsigned mask = depth < 8 ? (1u << depth) - 1u : 0xFFu;
  for (uint32_t x = 0; x < d.width; ++x) {
    unsigned v = in[x / perByte];
    if (depth < 8) v = (v >> (8 - depth * (int(x % perByte) + 1))) & mask;
    if (d.colorType == PNG_COLOR_TYPE_PALETTE) {
      const bool known = int(v) < d.paletteSize;
      out[3 * x] = known ? d.palette[v].red : 0;
      out[3 * x + 1] = known ? d.palette[v].green : 0;
      out[3 * x + 2] = known ? d.palette[v].blue : 0;
    } else {
      out[x] = uint8_t(v * 255u / mask);
    }
  }
}

// The decoding, in a frame of plain C data only, so that libpng's error jump leaves nothing
// to unwind. With `base` set and the image delivering `voxelBytes` per voxel at the given
// size, rows land `stride` bytes apart from `base`.
void Decode(FILE* file, Decoded& out, uint8_t* base, size_t stride, uint32_t width, uint32_t height,
            size_t voxelBytes) {
  t_pngError.clear();
  // A file of another kind (text, another image format) is named as such, not as a damaged
  // PNG.
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    out.signature = false;
    return;
  }
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, int(sizeof signature));
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  out.channels = png_get_channels(png, info);
  {
    // The header against the file before a row or plane is sized from it: its rows (and a
    // filter byte each) must be what its compressed bytes can inflate to.
    struct stat st {};
    const uint64_t row =
        (uint64_t(out.width) * uint64_t(out.channels) * uint64_t(out.bitDepth) + 7) / 8;
    const uint64_t declared = (row + 1) * out.height;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) &&
        declared > uint64_t(st.st_size) * kPngMaxExpansion) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "its header declares %u x %u pixels of %d x %d bits (%llu bytes), more than "
                    "its %lld bytes can hold",
                    unsigned(out.width), unsigned(out.height), out.channels, out.bitDepth,
                    static_cast<unsigned long long>(declared), static_cast<long long>(st.st_size));
      t_pngError = text;
      out.refused = true;
      png_destroy_read_struct(&png, &info, nullptr);
      return;
    }
  }
  if (out.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) && palette != nullptr) {
      out.paletteSize = count < 0 ? 0 : count > 256 ? 256 : count;
      std::memcpy(out.palette, palette, sizeof(png_color) * size_t(out.paletteSize));
    }
  }
  out.header = true;
  const bool matches = base != nullptr && out.width == width && out.height == height &&
                       DeliveredVoxelBytes(out) == voxelBytes;
  if (base != nullptr && !matches) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  // PNG stores 16-bit samples most significant byte first; voxels hold them in the machine's
  // order.
  if (out.bitDepth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Samples of 8 or 16 bits go straight into the plane; packed and palette rows are
  // expanded from a scratch copy.
  const bool direct = matches && out.colorType != PNG_COLOR_TYPE_PALETTE && out.bitDepth >= 8;
  std::vector<png_bytep>& rows = RowPointers();
  rows.resize(out.height);
  if (direct) {
    for (uint32_t y = 0; y < out.height; ++y) rows[y] = base + size_t(y) * stride;
  } else {
    std::vector<uint8_t>& scratch = Scratch();
    scratch.resize(rowBytes * out.height);
    for (uint32_t y = 0; y < out.height; ++y) rows[y] = scratch.data() + size_t(y) * rowBytes;
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  if (matches && !direct) {
    for (uint32_t y = 0; y < out.height; ++y)
      if (out.bitDepth >= 8 && out.colorType != PNG_COLOR_TYPE_PALETTE)
        std::memcpy(base + size_t(y) * stride, rows[y], size_t(out.width) * voxelBytes);
      else
        Expand(out, rows[y], base + size_t(y) * stride);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  out.complete = true;
}

}  // namespace

glm::ivec3 PNGReader::GetSize() const {
  return glm::ivec3(int(m_description.m_width), int(m_description.m_height),
                    int(m_fileNames.size()));
}

bool PNGReader::ReadPNG(const std::string& path, Description& d, Raster* target) {
  d = Description();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    PRINTFUNC_LOCATED(1, "PNG file %s cannot be opened.", path.c_str());
    return false;
  }
  Decoded out;
  uint8_t* base = nullptr;
  size_t stride = 0;
  uint32_t width = 0, height = 0;
  size_t voxelBytes = 0;
  if (target != nullptr) {
    base = target->GetScanLinePtr(0, 0);
    stride = size_t(target->GetScanLineSizeAligned());
    width = uint32_t(target->GetSize().x);
    height = uint32_t(target->GetSize().y);
    voxelBytes = target->GetBytesPerVoxel();
  }
  Decode(file, out, base, stride, width, height, voxelBytes);
  std::fclose(file);
  if (!out.header) return false;
  d.m_width = out.width;
  d.m_height = out.height;
  d.m_bitDepth = out.bitDepth;
  d.m_colorType = out.colorType;
  d.m_paletteSize = out.paletteSize;
  d.m_colorchannels = uint16_t(out.colorType == PNG_COLOR_TYPE_PALETTE ? 3 : out.channels);
  d.m_dataType = out.bitDepth == 16 ? ProjectIO::UINT16 : ProjectIO::UINT8;
  d.m_channels = ProjectIO::Channels(d.m_colorchannels);
  if (target != nullptr && !out.complete) std::memset(base, 0, stride * height);
  return out.complete;
}

void PNGReader::OpenFiles(const std::vector<std::string>& paths) {
  m_fileNames = paths;
  m_description = Description();
  if (paths.empty()) return;
  // Quietly: what keeps the first file from decoding is the incomplete-file check's to say.
  Description first;
  t_pngQuiet = true;
  if (ReadPNG(paths.front(), first, nullptr)) m_description = first;
  t_pngQuiet = false;
}

std::string PNGReader::FindIncompleteFile() const {
  t_pngQuiet = true;
  std::string problem;
  for (const std::string& path : m_fileNames) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      problem = "'" + path + "' cannot be opened: " + std::strerror(errno);
      break;
    }
    Decoded out;
    Decode(file, out, nullptr, 0, 0, 0, 0);
    std::fclose(file);
    if (!out.signature) {
      problem = "'" + path + "' is not a PNG file: it does not begin with the PNG signature";
      break;
    }
    if (out.refused) {
      problem = "'" + path + "': " + t_pngError;
      break;
    }
    if (!out.complete) {
      problem = "'" + path + "' is incomplete: " +
                (t_pngError.empty() ? std::string("it does not decode") : "libpng: " + t_pngError);
      break;
    }
    // Grey of fewer than 8 bits is widened by its depth: a series holds one depth of it.
    const bool packedGrey =
        (out.colorType == PNG_COLOR_TYPE_GRAY && out.bitDepth < 8) ||
        (m_description.m_colorType == PNG_COLOR_TYPE_GRAY && m_description.m_bitDepth < 8);
    if (out.width != m_description.m_width || out.height != m_description.m_height ||
        (out.bitDepth == 16) != (m_description.m_dataType == ProjectIO::UINT16) ||
        (out.colorType == PNG_COLOR_TYPE_PALETTE ? 3 : out.channels) !=
            int(m_description.m_colorchannels) ||
        (packedGrey && (out.colorType != m_description.m_colorType ||
                        out.bitDepth != m_description.m_bitDepth))) {
      problem = "'" + path + "' is unlike the first file of the series";
      break;
    }
  }
  t_pngQuiet = false;
  return problem;
}

void PNGReader::Read(Raster& target, int z) const {
  const std::string& path = PlaneFile(m_fileNames, z);
  Description d;
  ReadPNG(path, d, &target);
  if (d.m_width != 0 &&
      (d.m_width != m_description.m_width || d.m_height != m_description.m_height ||
       d.m_dataType != m_description.m_dataType || d.m_channels != m_description.m_channels)) {
    OVASSERT(false, "PNG file %s is inconsistent", path.c_str());
    std::memset(target.GetScanLinePtr(0, 0), 0,
                size_t(target.GetScanLineSizeAligned()) * size_t(target.GetSize().y));
  }
}

IReader::SampleMapping PNGReader::GetSampleMapping() const {
  SampleMapping mapping;
  // Grey of 1, 2 or 4 bits is delivered spread over 0..255.
  const int depth = m_description.m_bitDepth;
  if (m_description.m_colorType == PNG_COLOR_TYPE_GRAY && depth > 0 && depth < 8)
    mapping.widening = 255.0 / double((1 << depth) - 1);
  return mapping;
}

PlaneSeries PNGReader::Series() const {
  return {
      m_fileNames,
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels),
      m_description.m_width, m_description.m_height};
}

bool PNGReader::ReadPlaneInto(Raster& target, int z) const {
  return ReadSeriesPlaneInto(Series(), target, z,
                             [this](Raster& plane, int at) { Read(plane, at); });
}

Raster PNGReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int /*frame*/) {
  return ReadSeriesBlock(Series(), offset, size, "Reading arbitrary block from tiff not supported",
                         [this](Raster& plane, int at) { Read(plane, at); });
}

DataProvider OpenPNGs(std::vector<std::string> paths) {
  auto reader = std::make_shared<PNGReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
