#include "foundation/voxels/readers/jpegreader.h"

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "foundation/voxels/readers/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf recovery;
  bool quiet = false;                // nothing to the standard error stream
  char first[JMSG_LENGTH_MAX] = {};  // the first error or corrupt-data warning
};

// libjpeg's messages, one per line on the standard error stream; the first is kept.
void OutputMsg(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  if (errors->first[0] == '\0') std::snprintf(errors->first, sizeof(errors->first), "%s", text);
  if (!errors->quiet) std::fprintf(stderr, "%s\n", text);
}

// Level -1 is a warning about corrupt data (a file cut short among them, which libjpeg ends
// with grey rows); trace levels stay silent.
void EmitMsg(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->num_warnings++ == 0) (*info->err->output_message)(info);
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->recovery, 1);
}

// What one decoding produced.
struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  int precision = 0;
  int components = 0;
  bool header = false;  // the header was read
  uint32_t rows = 0;    // rows written to the target
  bool complete = false;
  bool corrupt = false;  // libjpeg warned of corrupt data
  bool refused = false;  // the header declares more than the file can hold
};

// What one stored byte may decode to at most: a flat 8 x 8 block of baseline or progressive
// Huffman coding takes a bit or two per component (about 1,000 samples per byte with
// subsampled colour); the margin leaves arithmetic coding of flat images room too.
constexpr uint64_t kJpegMaxExpansion = 4096;

// The decoding itself, in a frame of plain C data only, so that the error jump leaves
// nothing to unwind. With `base` set and the image of `expected` width, height and
// components, rows are written `stride` bytes apart from `base`.
void Decode(FILE* file, Decoded& out, uint8_t* base, size_t stride, uint32_t expectedWidth,
            uint32_t expectedHeight, int expectedComponents, ErrorManager& errors) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = OutputMsg;
  errors.base.emit_message = EmitMsg;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_decompress(&info);
    return;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // The header against the file before libjpeg sizes anything from it (a progressive image
  // keeps every coefficient) or a plane is: a few kilobytes never declare gigabytes.
  struct stat st {};
  const uint64_t declared = uint64_t(info.image_width) * info.image_height *
                            uint64_t(info.num_components) * (info.data_precision > 8 ? 2 : 1);
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) &&
      declared > uint64_t(st.st_size) * kJpegMaxExpansion) {
    std::snprintf(errors.first, sizeof(errors.first),
                  "its header declares %u x %u pixels of %d samples (%llu bytes), more than its "
                  "%lld bytes can hold",
                  unsigned(info.image_width), unsigned(info.image_height), info.num_components,
                  static_cast<unsigned long long>(declared), static_cast<long long>(st.st_size));
    out.refused = true;
    jpeg_destroy_decompress(&info);
    return;
  }
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.precision = info.data_precision;
  out.components = info.output_components;
  out.header = true;
  if (base != nullptr && out.width == expectedWidth && out.height == expectedHeight &&
      out.components == expectedComponents) {
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = base + size_t(info.output_scanline) * stride;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
      ++out.rows;
    }
  } else if (base != nullptr) {
    // Unlike the series: the header says enough.
    jpeg_destroy_decompress(&info);
    return;
  } else {
    // Describing: the whole image is decoded all the same, so that a broken file shows.
    static thread_local std::vector<JSAMPLE> scratch;
    scratch.resize(size_t(out.width) * size_t(out.components));
    JSAMPROW row = scratch.data();
    while (info.output_scanline < info.output_height)
      if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&info);
  out.corrupt = info.err->num_warnings != 0;
  jpeg_destroy_decompress(&info);
  out.complete = true;
}

}  // namespace

JPEGReader::~JPEGReader() {
  Cleanup();
}

JPEGReader::JPEGReader(const JPEGReader& other)
    : IReader(other), m_description(other.m_description), m_fileNames(other.m_fileNames) {
  m_description.m_pData = nullptr;
}

JPEGReader& JPEGReader::operator=(const JPEGReader& other) {
  if (this != &other) {
    IReader::operator=(other);
    Cleanup();
    m_description = other.m_description;
    m_description.m_pData = nullptr;
    m_fileNames = other.m_fileNames;
  }
  return *this;
}

void JPEGReader::Cleanup() {
  delete[] m_description.m_pData;
  m_description.m_pData = nullptr;
}

glm::ivec3 JPEGReader::GetSize() const {
  return glm::ivec3(int(m_description.m_width), int(m_description.m_height),
                    int(m_fileNames.size()));
}

bool JPEGReader::ReadJPEG(const std::string& path, Description& d, Raster* target) {
  d = Description();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    PRINTFUNC_LOCATED(1, "JPEG file %s cannot be opened.", path.c_str());
    return false;
  }
  Decoded out;
  uint8_t* base = nullptr;
  size_t stride = 0;
  uint32_t width = 0, height = 0;
  int components = 0;
  if (target != nullptr) {
    base = target->GetScanLinePtr(0, 0);
    stride = size_t(target->GetScanLineSizeAligned());
    width = uint32_t(target->GetSize().x);
    height = uint32_t(target->GetSize().y);
    components = int(target->GetBytesPerVoxel());
  }
  ErrorManager errors;
  // Describing is quiet: what keeps a file from decoding is the incomplete-file check's to say.
  errors.quiet = target == nullptr;
  Decode(file, out, base, stride, width, height, components, errors);
  std::fclose(file);
  if (!out.header) return false;
  d.m_width = out.width;
  d.m_height = out.height;
  d.m_bitDepth = out.precision;
  d.m_colorchannels = uint16_t(out.components);
  d.m_dataType = out.precision == 16   ? ProjectIO::UINT16
                 : out.precision == 32 ? ProjectIO::FLOAT
                                       : ProjectIO::UINT8;
  if (out.components < 1 || out.components > 4) return false;
  d.m_channels = ProjectIO::Channels(out.components);
  if (target != nullptr && out.rows < height) {
    // The rows after an error, or of a file unlike the series, stay zero.
    const size_t from = size_t(out.rows) * stride;
    std::memset(base + from, 0, stride * height - from);
  }
  return out.complete;
}

void JPEGReader::OpenFiles(const std::vector<std::string>& paths) {
  Cleanup();
  m_fileNames = paths;
  m_description = Description();
  if (paths.empty()) return;
  Description first;
  if (ReadJPEG(paths.front(), first, nullptr))
    m_description = first;
  else
    m_description = Description();
}

std::string JPEGReader::FindIncompleteFile() const {
  for (const std::string& path : m_fileNames) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "'" + path + "' cannot be opened: " + std::strerror(errno);
    Decoded out;
    ErrorManager errors;
    errors.quiet = true;
    Decode(file, out, nullptr, 0, 0, 0, 0, errors);
    std::fclose(file);
    if (out.refused) return "'" + path + "': " + errors.first;
    if (!out.complete || out.corrupt)
      return "'" + path + "' is incomplete: " +
             (errors.first[0] ? std::string(errors.first) : std::string("it does not decode"));
    if (out.width != m_description.m_width || out.height != m_description.m_height ||
        out.components != int(m_description.m_colorchannels))
      return "'" + path + "' is unlike the first file of the series";
  }
  return std::string();
}

void JPEGReader::Read(Raster& target, int z) const {
  const std::string& path = PlaneFile(m_fileNames, z);
  Description d;
  ReadJPEG(path, d, &target);
  if (d.m_width != 0 &&
      (d.m_width != m_description.m_width || d.m_height != m_description.m_height ||
       d.m_dataType != m_description.m_dataType ||
       d.m_colorchannels != uint16_t(m_description.m_channels)))
    OVASSERT(false, "JPEG file %s is inconsistent", path.c_str());
}

PlaneSeries JPEGReader::Series() const {
  return {
      m_fileNames,
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels),
      m_description.m_width, m_description.m_height};
}

bool JPEGReader::ReadPlaneInto(Raster& target, int z) const {
  return ReadSeriesPlaneInto(Series(), target, z,
                             [this](Raster& plane, int at) { Read(plane, at); });
}

Raster JPEGReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int /*frame*/) {
  return ReadSeriesBlock(Series(), offset, size,
                         "Reading arbitrary block from a sequence of jpegs is not supported",
                         [this](Raster& plane, int at) { Read(plane, at); });
}

DataProvider OpenJPEGs(std::vector<std::string> paths) {
  auto reader = std::make_shared<JPEGReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
