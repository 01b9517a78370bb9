// The DICOM series reader: ordering the files, describing the series and delivering planes.
// The header parser is in dicomreader.cpp.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/dicomstream.h"
#include "foundation/voxels/readers/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// The decompressed data set is written in pieces of this size.
constexpr size_t kWriteChunk = size_t(1) << 20;

// The unsigned 16-bit value of a sample after the series shift and widening.
inline uint16_t Widen(int32_t value, float factor) {
  if (value <= 0) return 0;
  const float scaled = float(value) * factor;
  return scaled >= 65535.0f ? uint16_t(65535) : uint16_t(scaled);
}

}  // namespace

// One file's frame as the reader delivers it.
struct DICOMReader::Frame {
  enum Kind { kNone, kRaw, kDecoded };
  // The file's record (or that of its decompressed image).
  DICOMFileInfo info;
  // Raw pixels: the file itself, or the decompressed image in m_decoded.
  DICOMStream stream;
  Kind kind = kNone;
  int frameIndex = 0;
  // What is delivered; never holds pixels (decoded ones are in m_pixels).
  Description description;
  // The samples can be delivered (else the plane stays zero).
  bool deliverable = false;
  float factor = 1.0f;
  uint32_t bytesPerSample = 1;
  // The shift a JPEG 2000 decode applied.
  int32_t appliedShift = 0;
};

namespace {

// The delivered form of raw pixels described by `info`: 8 and 16 allocated bits as 8-bit
// and 16-bit samples, 32 as 32-bit float.
void DescribeRaw(const DICOMFileInfo& info, DICOMReader::Description& d, bool& deliverable,
                 float& factor, uint32_t& bytesPerSample) {
  d.m_width = uint32_t(std::max(0, info.m_ivSize.x));
  d.m_height = uint32_t(std::max(0, info.m_ivSize.y));
  d.m_depth = uint32_t(std::max(0, info.m_ivSize.z));
  deliverable = true;
  factor = 1.0f;
  if (info.m_iAllocated == 8 && info.m_iStored <= 8) {
    d.m_dataType = ProjectIO::UINT8;
    d.m_bitDepth = 8;
    bytesPerSample = 1;
  } else if (info.m_iAllocated == 16 && info.m_iStored <= 16) {
    d.m_dataType = ProjectIO::UINT16;
    d.m_bitDepth = 16;
    bytesPerSample = 2;
    factor = DICOMPixels::WideningFactor(info.m_iStored);
  } else if (info.m_iAllocated == 32 && info.m_iStored <= 32 && info.m_iComponentCount == 1) {
    d.m_dataType = ProjectIO::FLOAT;
    d.m_bitDepth = 32;
    bytesPerSample = 4;
  } else {
    d.m_dataType = info.m_iAllocated > 8 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    d.m_bitDepth = info.m_iAllocated > 8 ? 16 : 8;
    bytesPerSample = info.m_iAllocated > 8 ? 2 : 1;
    deliverable = false;
  }
  // Three samples are delivered as colour; any other count as its first sample.
  const bool colour = info.m_iComponentCount == 3;
  d.m_channels = colour ? ProjectIO::ThreeChannels : ProjectIO::SingleChannel;
  d.m_colorchannels = colour ? 3 : 1;
  if (info.m_iComponentCount == 0) deliverable = false;
}

// Why the series reader cannot deliver the pixels of a file that parsed ("" when it can).
std::string UnsupportedFormat(const DICOMFileInfo& info) {
  if (info.m_iAllocated == 1) return "1-bit pixel data is not supported";
  if (info.m_iAllocated == 32 && info.m_iComponentCount != 1)
    return "32-bit colour pixel data is not supported";
  if (info.m_iAllocated != 8 && info.m_iAllocated != 16 && info.m_iAllocated != 32)
    return "Bits Allocated " + std::to_string(info.m_iAllocated) + " is not supported";
  const std::string& p = info.m_strPhotometric;
  if (p == "PALETTE COLOR") return "palette colour (PALETTE COLOR) is not supported";
  if (!info.m_bIsJPEGEncoded && p.rfind("YBR", 0) == 0)
    return "uncompressed " + p + " colour is not supported";
  return "";
}

bool SameFormat(const DICOMReader::Description& a, const DICOMReader::Description& b) {
  return a.m_width == b.m_width && a.m_height == b.m_height && a.m_dataType == b.m_dataType &&
         a.m_channels == b.m_channels;
}

}  // namespace

// ---------------------------------------------------------------------------------------

DICOMReader::DICOMReader() = default;

DICOMReader::~DICOMReader() {
  Cleanup();
}

void DICOMReader::Cleanup() {
  delete[] m_description.m_pData;
  m_description.m_pData = nullptr;
}

void DICOMReader::RegisterDecoderCodecs() {
  DJDecoderRegistration::registerCodecs();
  DJLSDecoderRegistration::registerCodecs();
}

void DICOMReader::CleanupDecoderCodecs() {
  DJDecoderRegistration::cleanup();
  DJLSDecoderRegistration::cleanup();
}

glm::ivec3 DICOMReader::GetSize() const {
  const int files = int(m_fileNames.size());
  const int depth = files == 1 && m_timePoints == 1 ? int(m_description.m_depth) : files;
  return glm::ivec3(int(m_description.m_width), int(m_description.m_height), depth);
}

IReader::SampleMapping DICOMReader::GetSampleMapping() const {
  SampleMapping mapping;
  mapping.signedShift = m_signedShift;
  return mapping;
}

glm::vec3 DICOMReader::GetVoxelDimensions() {
  std::lock_guard<std::mutex> lock(m_voxelMutex);
  if (m_sliceSpacing != 0.0f)
    return glm::vec3(m_voxelSize.x, m_voxelSize.y, std::fabs(m_sliceSpacing));
  return m_voxelSize;
}

std::string DICOMReader::GetWindowString() const {
  // Float samples have no fixed range to map a window into.
  if (m_fileNames.empty() || m_description.m_dataType == ProjectIO::FLOAT) return "";
  const int half = m_description.m_windowWidth / 2;
  const int centre = m_description.m_windowCenter;
  const float largest = m_description.m_dataType == ProjectIO::UINT16 ? 65535.0f : 255.0f;
  const float floor = std::exp(-4.0f);
  auto map = [&](int v) {
    const float clamped = std::min(float(std::max(v, 0)), largest);
    return std::log(clamped / largest * (1.0f - floor) + floor);
  };
  // Fixed notation in every locale: the window string is read back by other programs.
  char text[64];
  char* end = std::to_chars(text, text + 30, map(centre - half), std::chars_format::fixed, 6).ptr;
  *end++ = ' ';
  end = std::to_chars(end, text + sizeof text, map(centre + half), std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

namespace {

struct Parsed {
  std::string path;
  DICOMFileInfo info;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameDirection(const glm::vec3& a, const glm::vec3& b) {
  return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(1e-3f)));
}

bool SameOrientation(const DICOMFileInfo& a, const DICOMFileInfo& b) {
  if (a.m_hasOrientation != b.m_hasOrientation) return false;
  return !a.m_hasOrientation || (SameDirection(a.m_rowDirection, b.m_rowDirection) &&
                                 SameDirection(a.m_columnDirection, b.m_columnDirection));
}

glm::vec3 Normal(const DICOMFileInfo& info) {
  return glm::cross(info.m_rowDirection, info.m_columnDirection);
}

std::string OrientationName(const DICOMFileInfo& info) {
  if (!info.m_hasOrientation) return "without orientation";
  const glm::vec3 n = glm::abs(Normal(info));
  if (n.z > 0.9999f) return "axial";
  if (n.x > 0.9999f) return "sagittal";
  if (n.y > 0.9999f) return "coronal";
  return "oblique";
}

std::string SeriesName(const DICOMFileInfo& info) {
  std::string name = "series " + std::to_string(info.m_iSeries);
  if (!info.m_strSeriesUID.empty()) name += " (" + info.m_strSeriesUID + ")";
  return name + " " + OrientationName(info);
}

// The samples of another file of the series must have the same form.
bool SameSamples(const DICOMFileInfo& a, const DICOMFileInfo& b) {
  return a.m_ivSize == b.m_ivSize && a.m_iAllocated == b.m_iAllocated &&
         a.m_iStored == b.m_iStored && a.m_iComponentCount == b.m_iComponentCount &&
         a.m_bSigned == b.m_bSigned && a.m_iPlanarConfig == b.m_iPlanarConfig &&
         a.m_bIsJPEGEncoded == b.m_bIsJPEGEncoded && a.m_isJ2K == b.m_isJ2K;
}

std::string Millimetres(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g mm", double(v));
  return text;
}

// Frame Time and Frame Time Vector: frames that follow one another in time.
constexpr uint32_t kFrameTime = 0x00181063u;
constexpr uint32_t kFrameTimeVector = 0x00181065u;

// Gaps between slices may differ by this much of the typical gap, plus a thousandth of a mm.
constexpr float kGapTolerance = 0.01f;

// The typical gap of the ascending positions; throws when one gap differs from it. `names`
// name the slices in the refusal.
float EvenSpacing(const std::vector<float>& at, const std::vector<std::string>& names,
                  const std::string& series) {
  std::vector<float> gaps;
  for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
  if (gaps.empty()) return 0.0f;
  std::vector<float> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float typical = sorted[sorted.size() / 2];
  for (size_t i = 0; i < gaps.size(); ++i) {
    if (gaps[i] <= 1e-4f)
      throw DICOMReader::SeriesError("DICOM " + series + ": " + names[i] + " and " + names[i + 1] +
                                     " lie at the same slice position " + Millimetres(at[i]) +
                                     " (several time points or repeated slices)");
    if (std::fabs(gaps[i] - typical) > kGapTolerance * typical + 1e-3f)
      throw DICOMReader::SeriesError(
          "DICOM " + series + " has unequal slice gaps: " + Millimetres(gaps[i]) + " between " +
          names[i] + " and " + names[i + 1] + ", " + Millimetres(typical) + " between most slices");
  }
  return typical;
}

}  // namespace

void DICOMReader::OpenFiles(const std::vector<std::string>& paths) {
  OpenFiles(paths, std::string());
}

void DICOMReader::OpenFiles(const std::vector<std::string>& paths, const std::string& reference) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Cleanup();
  m_description = Description();
  m_fileNames.clear();
  m_sliceSpacing = 0.0f;
  m_signedShift = 0;
  m_timePoints = 1;
  m_reported.clear();

  std::vector<Parsed> files;
  std::vector<std::pair<std::string, std::string>> faults;  // path, why it was refused
  std::vector<std::string> unreadable;
  for (const std::string& path : paths) {
    Parsed p{path, DICOMFileInfo(path)};
    if (!GetDICOMFileInfo(path, p.info)) {
      if (!p.info.m_strHeaderFault.empty())
        faults.emplace_back(path, p.info.m_strHeaderFault);
      else
        unreadable.push_back(path);
      continue;
    }
    files.push_back(std::move(p));
  }
  // A lone file that lies is refused with its reason; beside readable files it is left out.
  if (files.empty() && !faults.empty())
    throw SeriesError("DICOM file " + faults.front().first +
                      " is refused: " + faults.front().second);
  for (const auto& [path, why] : faults)
    PRINTFUNC_LOCATED(1, "DICOM file %s is refused (%s); left out of the series.", path.c_str(),
                      why.c_str());
  for (const std::string& path : unreadable)
    PRINTFUNC_LOCATED(1, "DICOM file %s is not readable; left out of the series.", path.c_str());
  if (files.empty()) return;

  // The reference's series and orientation, and the files of the same samples.
  // The reference may be written otherwise than its entry of the list ("./a.dcm", a link).
  size_t ref = 0;
  bool named = false;
  for (size_t i = 0; i < files.size() && !named; ++i) {
    named = files[i].path == reference;
    if (named) ref = i;
  }
  struct stat wanted {};
  if (!named && !reference.empty() && stat(reference.c_str(), &wanted) == 0) {
    for (size_t i = 0; i < files.size() && !named; ++i) {
      struct stat st {};
      named = stat(files[i].path.c_str(), &st) == 0 && st.st_dev == wanted.st_dev &&
              st.st_ino == wanted.st_ino;
      if (named) ref = i;
    }
  }
  const DICOMFileInfo refInfo = files[ref].info;
  const std::string refPath = files[ref].path;
  const std::string unsupported = UnsupportedFormat(refInfo);
  if (!unsupported.empty()) throw SeriesError("DICOM file " + files[ref].path + ": " + unsupported);
  std::vector<Parsed> kept;
  std::map<std::string, size_t> others;
  size_t unlike = 0;
  std::string firstUnlike;
  for (Parsed& p : files) {
    if (p.info.m_strSeriesUID != refInfo.m_strSeriesUID || p.info.m_iSeries != refInfo.m_iSeries ||
        !SameOrientation(p.info, refInfo)) {
      ++others[SeriesName(p.info)];
    } else if (!SameSamples(p.info, refInfo)) {
      if (unlike++ == 0) firstUnlike = p.path;
    } else {
      kept.push_back(std::move(p));
    }
  }
  const std::string series = SeriesName(refInfo) + " of " + refPath;
  if (!others.empty()) {
    std::string list;
    size_t count = 0;
    for (const auto& [name, n] : others) {
      list += (list.empty() ? "" : "; ") + name + ": " + std::to_string(n) + " files";
      count += n;
    }
    PRINTFUNC_LOCATED(1, "DICOM %s: %zu files of other series or orientations left out (%s).",
                      series.c_str(), count, list.c_str());
  }
  if (unlike != 0)
    PRINTFUNC_LOCATED(1,
                      "DICOM %s: %zu files whose image differs in size or pixel format left "
                      "out (the first: %s).",
                      series.c_str(), unlike, firstUnlike.c_str());

  // Order along the slice normal; without an orientation along patient z, then by instance
  // number, then as given.
  const int frames = std::max(1, refInfo.m_ivSize.z);
  const bool framesAreTime = frames > 1 && (refInfo.m_frameIncrementPointer == kFrameTime ||
                                            refInfo.m_frameIncrementPointer == kFrameTimeVector);
  if (frames > 1 && !framesAreTime && kept.size() > 1)
    throw SeriesError("DICOM " + series + " has " + std::to_string(kept.size()) +
                      " multi-frame files whose frames are slices: one volume cannot hold them");
  bool positioned = true, indexed = true;
  for (const Parsed& p : kept) {
    positioned = positioned && p.info.m_hasPosition;
    indexed = indexed && p.info.m_hasImageIndex;
  }
  const glm::vec3 normal = refInfo.m_hasOrientation ? Normal(refInfo) : glm::vec3(0, 0, 1);
  std::vector<std::pair<float, size_t>> keys;
  for (size_t i = 0; i < kept.size(); ++i) {
    const float key = positioned ? glm::dot(kept[i].info.m_fvPatientPosition, normal)
                      : indexed  ? float(kept[i].info.m_iImageIndex)
                                 : float(i);
    keys.emplace_back(key, i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ordered, names;
  std::vector<float> at;
  for (const auto& [key, i] : keys) {
    ordered.push_back(kept[i].path);
    names.push_back(BaseName(kept[i].path));
    at.push_back(key);
  }
  if (!positioned && indexed) {
    for (size_t i = 1; i < at.size(); ++i)
      if (at[i] == at[i - 1])
        throw SeriesError("DICOM " + series + ": " + names[i - 1] + " and " + names[i] +
                          " share instance number " + std::to_string(int64_t(at[i])) +
                          " and have no slice position");
  }

  float spacing = 0.0f;
  if (positioned && kept.size() > 1) {
    spacing = EvenSpacing(at, names, series);
  } else if (frames > 1 && !framesAreTime && refInfo.m_frameOffsets.size() == size_t(frames)) {
    std::vector<float> offsets = refInfo.m_frameOffsets;
    std::vector<std::string> frameNames;
    for (int f = 0; f < frames; ++f) frameNames.push_back("frame " + std::to_string(f + 1));
    // Offsets may run either way along the normal; the frames stay in their stored order.
    if (offsets.back() < offsets.front())
      for (float& o : offsets) o = -o;
    if (std::is_sorted(offsets.begin(), offsets.end()))
      spacing = EvenSpacing(offsets, frameNames, series);
  }
  if (spacing == 0.0f && refInfo.m_fsliceSpacing != 0.0f) spacing = refInfo.m_fsliceSpacing;

  // One shift for the whole series, then the first slice describes it.
  m_signedShift = 0;
  std::vector<std::string> all = ordered;
  const int32_t shift = SeriesShift(all, refInfo);
  m_signedShift = shift;
  Frame first;
  if (!ReadDICOM(ordered.front(), 0, first, true)) return;
  if (first.kind != Frame::kDecoded) DICOMPixels::RescaleWindow(first.info, shift, first.factor);
  m_description = first.description;
  m_description.m_pData = nullptr;
  m_description.m_windowWidth = DICOMPixels::WindowField(first.info.m_fWindowWidth);
  m_description.m_windowCenter = DICOMPixels::WindowField(first.info.m_fWindowCenter);
  m_fileNames = std::move(ordered);
  m_sliceSpacing = spacing;
  m_timePoints = framesAreTime ? frames : 1;
  {
    // Pixel Spacing is the distance between rows (y), then between columns (x).
    std::lock_guard<std::mutex> voxelLock(m_voxelMutex);
    m_voxelSize = glm::vec3(refInfo.m_fvfAspect.y, refInfo.m_fvfAspect.x, refInfo.m_fvfAspect.z);
  }
  if (shift != 0)
    PRINTFUNC_LOCATED(0,
                      "DICOM %s: signed samples shifted by %d for the whole series (stored "
                      "value = value - %d).",
                      series.c_str(), shift, shift);
}

int32_t DICOMReader::SeriesShift(const std::vector<std::string>& files,
                                 const DICOMFileInfo& first) {
  if (!first.m_bSigned || first.m_iAllocated == 32) return 0;
  const uint32_t bits = std::clamp<uint32_t>(first.m_iStored, 1, first.m_iAllocated == 8 ? 8 : 16);
  // Compressed files would each be decoded twice to find their minimum: the smallest value
  // their stored bits can hold keeps every sample.
  if (first.m_bIsJPEGEncoded) return int32_t(1) << (bits - 1);
  int32_t minimum = 0;
  std::vector<uint8_t> chunk(size_t(1) << 20);
  for (const std::string& path : files) {
    DICOMStream stream;
    DICOMFileInfo info(path);
    if (!stream.Open(path) || !ParseHeader(stream, info, false)) continue;
    const uint64_t end =
        std::min<uint64_t>(stream.Size(), uint64_t(info.m_iOffsetToData) + info.m_iDataSize);
    for (uint64_t at = info.m_iOffsetToData; at < end;) {
      size_t n = size_t(std::min<uint64_t>(chunk.size(), end - at));
      if (info.m_iAllocated == 16) n &= ~size_t(1);
      if (n == 0 || !stream.ReadAt(at, chunk.data(), n)) break;
      if (info.m_iAllocated == 16) {
        for (size_t i = 0; i + 1 < n; i += 2) {
          uint16_t v = uint16_t(chunk[i] | (chunk[i + 1] << 8));
          if (info.m_bIsBigEndian) v = uint16_t((v >> 8) | (v << 8));
          minimum = std::min<int32_t>(minimum, int16_t(v));
        }
      } else {
        for (size_t i = 0; i < n; ++i) minimum = std::min<int32_t>(minimum, int8_t(chunk[i]));
      }
      at += n;
    }
  }
  return -minimum;
}

bool DICOMReader::ReadDICOM(const std::string& path, int frameIndex, Frame& f, bool describing) {
  f.info = DICOMFileInfo(path);
  f.frameIndex = frameIndex;
  f.kind = Frame::kNone;
  if (!f.stream.Open(path) || !ParseHeader(f.stream, f.info, describing)) return false;
  DescribeRaw(f.info, f.description, f.deliverable, f.factor, f.bytesPerSample);

  if (f.info.m_isJ2K) {
    const int frames = std::max(1, f.info.m_ivSize.z);
    if (frameIndex < 0 || (frames > 1 && frameIndex >= frames)) return true;
    const int wanted = frames > 1 ? frameIndex : 0;
    // A frame is the fragment that opens with the code stream's marker and the fragments
    // that follow it up to the next such fragment; the offset table item comes first.
    m_codeStream.clear();
    const uint64_t start = f.info.m_iOffsetToData;
    uint8_t item[8];
    const bool itemised = start >= 8 && f.stream.ReadAt(start - 8, item, 8) && item[0] == 0xFE &&
                          item[1] == 0xFF && item[2] == 0x00 && item[3] == 0xE0;
    if (itemised) {
      int frame = -1;
      uint64_t at = start - 8;
      while (f.stream.ReadAt(at, item, 8)) {
        if (item[0] != 0xFE || item[1] != 0xFF || item[2] != 0x00 || item[3] != 0xE0) break;
        const uint64_t length = uint64_t(item[4]) | uint64_t(item[5]) << 8 |
                                uint64_t(item[6]) << 16 | uint64_t(item[7]) << 24;
        at += 8;
        if (length > f.stream.Size() - at) break;
        uint8_t marker[2] = {0, 0};
        if (length >= 2 && f.stream.ReadAt(at, marker, 2) && marker[0] == 0xFF && marker[1] == 0x4F)
          ++frame;
        if (frame > wanted) break;
        if (frame == wanted) {
          const size_t old = m_codeStream.size();
          m_codeStream.resize(old + size_t(length));
          if (!f.stream.ReadAt(at, m_codeStream.data() + old, size_t(length))) break;
        }
        at += length;
      }
    } else if (wanted == 0 && f.stream.Size() > start) {
      m_codeStream.resize(size_t(f.stream.Size() - start));
      if (!f.stream.ReadAt(start, m_codeStream.data(), m_codeStream.size())) m_codeStream.clear();
    }
    if (m_codeStream.empty()) return true;
    f.description = J2k::DecodeInto(m_codeStream.data(), m_codeStream.size(), f.info, m_pixels,
                                    &m_signedShift, &f.appliedShift);
    f.description.m_depth = uint32_t(std::max(0, f.info.m_ivSize.z));
    f.deliverable = f.description.m_width > 0;
    f.kind = Frame::kDecoded;
    return true;
  }

  if (f.info.m_bIsJPEGEncoded) {
    // The toolkit decompresses the whole data set; its uncompressed image is written to
    // memory and parsed like a file.
    std::string error;
    DcmFileFormat file;
    OFCondition status = file.loadFile(OFFilename(path.c_str()));
    DcmDataset* dataset = file.getDataset();
    if (status.good()) status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (status.bad()) {
      error = status.text();
    } else if (!dataset->canWriteXfer(EXS_LittleEndianExplicit)) {
      error = "no decoder for its transfer syntax is registered";
    } else {
      m_decoded.clear();
      if (m_chunk.size() != kWriteChunk) m_chunk.resize(kWriteChunk);
      DcmOutputBufferStream out(m_chunk.data(), offile_off_t(m_chunk.size()));
      file.transferInit();
      do {
        status = file.write(out, EXS_LittleEndianExplicit, EET_UndefinedLength, nullptr,
                            EGL_recalcGL, EPD_noChange, 0, 0, 0, EWM_fileformat);
        void* written = nullptr;
        offile_off_t length = 0;
        out.flushBuffer(written, length);
        const auto* bytes = static_cast<const uint8_t*>(written);
        if (length > 0) m_decoded.insert(m_decoded.end(), bytes, bytes + length);
      } while (status == EC_StreamNotifyClient);
      file.transferEnd();
      if (status.bad()) {
        error = status.text();
      } else {
        f.stream.Attach(m_decoded.data(), m_decoded.size());
        DICOMFileInfo decoded(path);
        if (!ParseHeader(f.stream, decoded, false)) {
          error = "its decompressed data set could not be read";
        } else {
          f.info = decoded;
          DescribeRaw(f.info, f.description, f.deliverable, f.factor, f.bytesPerSample);
        }
      }
    }
    if (!error.empty()) {
      if (m_reported.insert(path).second)
        PRINTFUNC_LOCATED(1, "DICOM file %s could not be decompressed: %s", path.c_str(),
                          error.c_str());
      return true;
    }
  }
  f.kind = Frame::kRaw;
  return true;
}

void DICOMReader::Read(Raster& target, Frame& f) {
  const glm::ivec3 size = target.GetSize();
  uint8_t* base = target.GetScanLinePtr(0, 0);
  const size_t stride = size_t(target.GetScanLineSizeAligned());
  const size_t plane = stride * size_t(size.y);
  const Description& d = f.description;
  const std::string& path = f.info.m_strFileName;
  auto zero = [&] { std::memset(base, 0, plane); };

  if (f.kind == Frame::kNone) return zero();
  if (f.kind == Frame::kRaw && !f.deliverable) {
    if (m_reported.insert(path).second)
      PRINTFUNC_LOCATED(1,
                        "Unsupported DICOM pixel format in %s: %u bits allocated, %u bits "
                        "stored, %u samples.",
                        path.c_str(), f.info.m_iAllocated, f.info.m_iStored,
                        f.info.m_iComponentCount);
    return zero();
  }
  if (!SameFormat(d, m_description)) {
    OVASSERT(false, "DICOM file %s is inconsistent", path.c_str());
    return zero();
  }
  if (!f.deliverable) return zero();

  const size_t bytes = d.m_dataType == ProjectIO::FLOAT    ? 4
                       : d.m_dataType == ProjectIO::UINT16 ? 2
                                                           : 1;
  const size_t rowOut = size_t(d.m_width) * d.m_channels * bytes;
  if (f.kind == Frame::kDecoded) {
    if (m_pixels.size() < rowOut * d.m_height) return zero();
    for (uint32_t y = 0; y < d.m_height; ++y) {
      std::memcpy(base + y * stride, m_pixels.data() + y * rowOut, rowOut);
      std::memset(base + y * stride + rowOut, 0, stride - rowOut);
    }
    return;
  }

  // Raw samples: the frame's share of the pixel data, read straight into the raster and
  // converted there.
  const int frames = std::max(1, f.info.m_ivSize.z);
  if (f.frameIndex < 0 || (frames > 1 && f.frameIndex >= frames)) return zero();
  const uint64_t share = uint64_t(f.info.m_iDataSize) / uint64_t(frames);
  const uint64_t start =
      uint64_t(f.info.m_iOffsetToData) + share * uint64_t(frames > 1 ? f.frameIndex : 0);
  const uint32_t samples = f.info.m_iComponentCount;
  const size_t rowIn = size_t(d.m_width) * samples * bytes;
  const size_t planeIn = rowIn * d.m_height;
  if (planeIn > share) return zero();
  if (samples == 3 && f.info.m_iPlanarConfig != 0) {
    // Colour by plane: all the red samples, then green, then blue.
    m_pixels.resize(planeIn);
    if (!f.stream.ReadAt(start, m_pixels.data(), planeIn)) return zero();
    const size_t pixels = size_t(d.m_width) * d.m_height;
    for (size_t i = 0; i < pixels; ++i)
      for (size_t c = 0; c < 3; ++c)
        std::memcpy(base + (i * 3 + c) * bytes, m_pixels.data() + (c * pixels + i) * bytes, bytes);
  } else if (samples == uint32_t(d.m_channels)) {
    if (!f.stream.ReadAt(start, base, planeIn)) return zero();
  } else {
    // Only the first of each pixel's samples is delivered.
    m_pixels.resize(planeIn);
    if (!f.stream.ReadAt(start, m_pixels.data(), planeIn)) return zero();
    const size_t pixelIn = samples * bytes;
    const size_t pixels = size_t(d.m_width) * d.m_height;
    for (size_t i = 0; i < pixels; ++i)
      std::memcpy(base + i * bytes, m_pixels.data() + i * pixelIn, bytes);
  }

  const size_t count = size_t(d.m_width) * d.m_height * d.m_channels;
  const int32_t shift = m_signedShift;
  if (bytes == 4) {
    // 32-bit integers become floats of the same values.
    auto* p = reinterpret_cast<uint32_t*>(base);
    auto* out = reinterpret_cast<float*>(base);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t v = f.info.m_bIsBigEndian ? __builtin_bswap32(p[i]) : p[i];
      out[i] = f.info.m_bSigned ? float(int32_t(v)) : float(v);
    }
  } else if (bytes == 2) {
    auto* p = reinterpret_cast<uint16_t*>(base);
    if (f.info.m_bIsBigEndian)
      for (size_t i = 0; i < count; ++i) p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
    if (f.info.m_bSigned) {
      // Values below the series' minimum become 0.
      for (size_t i = 0; i < count; ++i) p[i] = Widen(int32_t(int16_t(p[i])) + shift, f.factor);
    } else if (f.factor != 1.0f) {
      for (size_t i = 0; i < count; ++i) p[i] = Widen(p[i], f.factor);
    }
  } else if (f.info.m_bSigned) {
    for (size_t i = 0; i < count; ++i)
      base[i] = uint8_t(std::clamp<int32_t>(int32_t(int8_t(base[i])) + shift, 0, 255));
  }

  // Rows were read back to back; move them to the raster's padded stride, last row first.
  if (stride != rowOut) {
    for (uint32_t y = d.m_height; y-- > 0;) {
      std::memmove(base + y * stride, base + y * rowOut, rowOut);
      std::memset(base + y * stride + rowOut, 0, stride - rowOut);
    }
  }
}

bool DICOMReader::DecodePlane(Raster& target, int z, int time) {
  if (m_fileNames.empty()) return false;
  const std::string& path = PlaneFile(m_fileNames, z);
  // The frame of the file: the time point, the slice of a single multi-frame file, or 0.
  const int frameIndex = m_timePoints > 1 ? time : m_fileNames.size() == 1 ? z : 0;
  Frame frame;
  if (!ReadDICOM(path, frameIndex, frame, false)) {
    if (m_reported.insert(path).second)
      PRINTFUNC_LOCATED(1, "DICOM file %s is not readable; its plane is left empty.", path.c_str());
    frame.kind = Frame::kNone;
  }
  Read(target, frame);
  return true;
}

Raster DICOMReader::ReadImagePlane(int z, int time) {
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels);
  Raster raster = Raster::ConstructEmpty(
      type, glm::ivec3(int(m_description.m_width), int(m_description.m_height), 1));
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!DecodePlane(raster, z, time)) return Raster();
  return raster;
}

bool DICOMReader::ReadPlaneInto(Raster& target, int z) {
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels);
  if (m_fileNames.empty() ||
      !IsPlaneRaster(target, type, m_description.m_width, m_description.m_height))
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return DecodePlane(target, z, 0);
}

Raster DICOMReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  if (!IsWholePlane(offset, size, m_description.m_width, m_description.m_height)) {
    OVASSERT(false, "Reading arbitrary block from dicom not supported");
    return Raster();
  }
  if (m_fileNames.empty()) return Raster();
  if (frame < 0 || frame >= m_timePoints) frame = 0;
  return ReadImagePlane(offset.z, frame);
}

DataProvider OpenDICOMs(std::vector<std::string> paths, const std::string& reference) {
  auto reader = std::make_shared<DICOMReader>();
  reader->OpenFiles(paths, reference);
  return DataProvider(reader);
}
