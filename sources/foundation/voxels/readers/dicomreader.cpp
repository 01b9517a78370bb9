// The DICOM header parser (DICOMFileInfo and the parsing steps of DICOMReader). The series
// reader itself is in dicomseries.cpp.
#include "foundation/voxels/readers/dicomreader.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/voxels/readers/dicomstream.h"
#include "qfframework/stringconversions.h"

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
// Sequences nested deeper than this are refused rather than walked by recursion.
constexpr int kMaxNesting = 64;
// Text values the record keeps are cut at this length; the rest is skipped.
constexpr uint32_t kMaxKeptText = 65536;
// Numbers written as text never need more than this.
constexpr uint32_t kMaxNumberText = 256;

// An element's value as text: its first `keep` bytes at most, the rest skipped. False when
// the value runs past the end of the stream; `text` is then empty if not even the kept
// bytes were there.
bool ReadElementText(DICOMStream& stream, std::string& text, uint32_t length, uint32_t keep) {
  text.resize(std::min(length, keep));
  if (!stream.Read(text.data(), text.size())) {
    text.clear();
    return false;
  }
  return stream.Skip(length - uint32_t(text.size()));
}

// Indices 0..26 of DICOM_eType.
constexpr char kTypeCodes[27][3] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                    "IS", "LO", "LT", "OB", "OW", "OF", "PN", "SH", "SL",
                                    "SQ", "SS", "ST", "TM", "UI", "UL", "US", "UT", "UN"};

// Codes whose explicit header carries two reserved bytes and a 32-bit length.
bool IsLongForm(const char code[2]) {
  static constexpr char kLong[][3] = {"OB", "OW", "OF", "SQ", "UT", "UN", "OD",
                                      "OL", "OV", "SV", "UC", "UR", "UV"};
  for (const auto& c : kLong)
    if (code[0] == c[0] && code[1] == c[1]) return true;
  return false;
}

DICOM_eType TypeOf(const char code[2]) {
  for (int i = 0; i < 26; ++i)
    if (code[0] == kTypeCodes[i][0] && code[1] == kTypeCodes[i][1]) return DICOM_eType(i);
  return DICOM_UN;
}

uint16_t Swap16(uint16_t v) {
  return uint16_t((v >> 8) | (v << 8));
}
uint32_t Swap32(uint32_t v) {
  return __builtin_bswap32(v);
}

uint16_t Load16(const uint8_t* b, bool bigEndian) {
  const uint16_t v = uint16_t(b[0] | (b[1] << 8));
  return bigEndian ? Swap16(v) : v;
}

uint32_t Load32(const uint8_t* b, bool bigEndian) {
  const uint32_t v =
      uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return bigEndian ? Swap32(v) : v;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

// The leading decimal number of the text, as atof reads it but in every locale; 0 when there
// is none, and for values that are not finite.
float ParseFloat(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0.0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
  return float(std::clamp(value, -3.0e38, 3.0e38));
}

// The leading decimal number of the text in double precision (a rescale is kept as written);
// `found` is false when there is none. Values that are not finite count as none.
double ParseDouble(const std::string& text, bool* found = nullptr) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0.0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
  const bool ok = result.ec == std::errc() && std::isfinite(value);
  if (found) *found = ok;
  return ok ? value : 0.0;
}

// The leading integer of the text, as atoi reads it (clamped to 32 bits); `found` is false
// when the text holds no digit there.
int32_t ParseInt(const std::string& text, bool* found = nullptr) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
  }
  if (found) *found = any;
  if (negative) value = -value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Splits "a\b\c": the part before the first backslash, the part up to the second, the
// rest; a component without its separator takes the whole rest.
void Split3(const std::string& text, float out[3]) {
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    const size_t slash = rest.find('\\');
    if (slash == std::string::npos) {
      out[i] = ParseFloat(rest);
    } else {
      out[i] = ParseFloat(rest.substr(0, slash));
      rest = rest.substr(slash + 1);
    }
  }
}

// The backslash-separated numbers of the text, at most `most` of them.
std::vector<float> SplitNumbers(const std::string& text, size_t most) {
  std::vector<float> out;
  for (size_t at = 0; out.size() < most;) {
    const size_t slash = text.find('\\', at);
    const size_t end = slash == std::string::npos ? text.size() : slash;
    out.push_back(ParseFloat(text.substr(at, end - at)));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

int ClampToInt(uint32_t v) {
  return int(std::min<uint32_t>(v, uint32_t(INT32_MAX)));
}

// a x b x ..., saturating at UINT64_MAX.
uint64_t SaturatingProduct(std::initializer_list<uint64_t> factors) {
  uint64_t p = 1;
  for (uint64_t f : factors) {
    if (f == 0) return 0;
    if (p > UINT64_MAX / f)
      p = UINT64_MAX;
    else
      p *= f;
  }
  return p;
}

// Bits Allocated / 8 x samples x columns x rows x frames.
uint64_t UncompressedSize(const DICOMFileInfo& info) {
  return SaturatingProduct(
      {info.m_iAllocated / 8, info.m_iComponentCount, uint64_t(std::max(0, info.m_ivSize.x)),
       uint64_t(std::max(0, info.m_ivSize.y)), uint64_t(std::max(0, info.m_ivSize.z))});
}

uint32_t ClampToU32(uint64_t v) {
  return uint32_t(std::min<uint64_t>(v, UINT32_MAX));
}

// The size the pixel data element must have: columns x Bits Allocated x samples x frames x
// rows / 8, multiplied before dividing.
uint64_t ExpectedPixelBytes(const DICOMFileInfo& info) {
  const uint64_t bits = SaturatingProduct(
      {uint64_t(std::max(0, info.m_ivSize.x)), info.m_iAllocated, info.m_iComponentCount,
       uint64_t(std::max(0, info.m_ivSize.z)), uint64_t(std::max(0, info.m_ivSize.y))});
  return bits == UINT64_MAX ? UINT64_MAX : bits / 8;
}

// A pixel data length matches the expected size, or its even padding.
bool LengthMatches(uint64_t length, uint64_t expected) {
  return length == expected || (expected % 2 == 1 && length == expected + 1);
}

// Pixel data stored as fragments of a code stream (JPEG, JPEG-LS, JPEG 2000, RLE).
bool IsEncapsulated(const DICOMFileInfo& info) {
  return info.m_encoding == DICOMFileInfo::kJPEG || info.m_encoding == DICOMFileInfo::kJPEGLS ||
         info.m_encoding == DICOMFileInfo::kJPEG2000 || info.m_encoding == DICOMFileInfo::kRLE;
}

bool HasPixels(const DICOMFileInfo& info) {
  return info.m_ivSize.x != 0 && info.m_ivSize.y != 0 && info.m_ivSize.z != 0;
}

// Compressed pixels never hold more than this many times their size, beyond a small image.
constexpr uint64_t kMaxCompression = 1024;
constexpr uint64_t kSmallImage = uint64_t(64) << 20;

// Why a header cannot be believed: a pixel format DICOM does not have, or more pixels than
// the file holds from `offset` on. "" when it can. Nothing is sized from the header before
// this has passed.
std::string HeaderFault(const DICOMFileInfo& info, uint64_t fileSize, uint64_t offset) {
  const uint32_t bits = info.m_iAllocated;
  if (info.m_floatBits != 0 && bits != info.m_floatBits)
    return FormatText("Bits Allocated is %u for %s Pixel Data (DICOM requires %u)", bits,
                      info.m_floatBits == 64 ? "Double Float" : "Float", info.m_floatBits);
  if (bits != 1 && bits != 8 && bits != 16 && bits != 32 && info.m_floatBits != 64)
    return FormatText("Bits Allocated is %u (DICOM allows 1, 8, 16 or 32)", bits);
  if (info.m_iComponentCount != 1 && info.m_iComponentCount != 3)
    return FormatText("Samples per Pixel is %u (DICOM allows 1 or 3)", info.m_iComponentCount);
  if (info.m_iStored > bits)
    return FormatText("Bits Stored is %u of %u bits allocated", info.m_iStored, bits);
  if (info.m_ivSize.x <= 0 || info.m_ivSize.y <= 0 || info.m_ivSize.z <= 0)
    return FormatText("it declares %d x %d pixels in %d frames", info.m_ivSize.x, info.m_ivSize.y,
                      info.m_ivSize.z);
  const uint64_t present = fileSize > offset ? fileSize - offset : 0;
  const uint64_t declared = ExpectedPixelBytes(info);
  const auto what = [&] {
    return FormatText("it declares %d x %d pixels x %d frames x %u samples of %u bits (%llu bytes)",
                      info.m_ivSize.x, info.m_ivSize.y, info.m_ivSize.z, info.m_iComponentCount,
                      bits, (unsigned long long)declared);
  };
  if (declared > UINT32_MAX) return what() + ", more than a DICOM file can hold";
  if (!IsEncapsulated(info)) {
    if (declared > present)
      return what() +
             FormatText(" but its pixel data holds %llu bytes", (unsigned long long)present);
  } else if (declared > kSmallImage && declared / kMaxCompression > present) {
    return what() + FormatText(" but its compressed pixel data holds %llu bytes",
                               (unsigned long long)present);
  }
  return "";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
  return text;
}

// The transfer syntaxes the reader decodes, and how each stores its pixels.
bool KnownTransferSyntax(const std::string& uid, DICOMFileInfo& info, bool& implicit,
                         bool& bigEndian) {
  static const struct {
    const char* uid;
    DICOMFileInfo::Encoding encoding;
  } kSyntaxes[] = {
      {"1.2.840.10008.1.2", DICOMFileInfo::kNative},
      {"1.2.840.10008.1.2.1", DICOMFileInfo::kNative},
      {"1.2.840.10008.1.2.2", DICOMFileInfo::kNative},
      {"1.2.840.10008.1.2.1.99", DICOMFileInfo::kDeflated},
      {"1.2.840.10008.1.2.5", DICOMFileInfo::kRLE},
      {"1.2.840.10008.1.2.4.50", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.51", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.55", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.57", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.58", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.70", DICOMFileInfo::kJPEG},
      {"1.2.840.10008.1.2.4.80", DICOMFileInfo::kJPEGLS},
      {"1.2.840.10008.1.2.4.81", DICOMFileInfo::kJPEGLS},
      {"1.2.840.10008.1.2.4.90", DICOMFileInfo::kJPEG2000},
      {"1.2.840.10008.1.2.4.91", DICOMFileInfo::kJPEG2000},
  };
  for (const auto& syntax : kSyntaxes) {
    if (uid != syntax.uid) continue;
    info.m_encoding = syntax.encoding;
    implicit = uid == "1.2.840.10008.1.2";
    bigEndian = uid == "1.2.840.10008.1.2.2";
    info.m_bIsBigEndian = bigEndian;
    const auto e = syntax.encoding;
    info.m_bIsJPEGEncoded =
        e == DICOMFileInfo::kJPEG || e == DICOMFileInfo::kJPEGLS || e == DICOMFileInfo::kJPEG2000;
    info.m_isJ2K = e == DICOMFileInfo::kJPEG2000;
    return true;
  }
  return false;
}

// Why a transfer syntax the reader does not decode is refused: its name where DICOM defines
// it.
std::string UnreadSyntax(const std::string& uid) {
  const DcmXfer xfer(uid.c_str());
  if (xfer.getXfer() == EXS_Unknown)
    return "its transfer syntax " + uid + " is not one this reader knows";
  return "its transfer syntax " + std::string(xfer.getXferName()) + " (" + uid + ") is not read";
}

using FrameAttributes = DICOMFileInfo::FrameAttributes;

// The macros of a functional group that carry what the reader keeps: Pixel Measures, Plane
// Position, Plane Orientation, Pixel Value Transformation and Frame VOI LUT.
bool IsKeptMacro(uint16_t group, uint16_t element) {
  return (group == 0x0028 && (element == 0x9110 || element == 0x9145 || element == 0x9132)) ||
         (group == 0x0020 && (element == 0x9113 || element == 0x9116));
}

// Reads the value of an attribute those macros carry into `frame`; false when the element is
// not one of them (its value is then still to be passed over).
bool ReadFrameAttribute(DICOMStream& stream, uint16_t group, uint16_t element, uint32_t length,
                        FrameAttributes& frame) {
  const uint32_t tag = uint32_t(group) << 16 | element;
  switch (tag) {
    case 0x00200032u:
    case 0x00200037u:
    case 0x00280030u:
    case 0x00180050u:
    case 0x00281052u:
    case 0x00281053u:
    case 0x00281050u:
    case 0x00281051u:
      break;
    default:
      return false;
  }
  std::string text;
  ReadElementText(stream, text, length, kMaxNumberText);
  bool found = false;
  switch (tag) {
    case 0x00200032u: {
      const std::vector<float> v = SplitNumbers(text, 3);
      frame.hasPosition = v.size() == 3;
      if (frame.hasPosition) frame.position = glm::vec3(v[0], v[1], v[2]);
      break;
    }
    case 0x00200037u: {
      const std::vector<float> v = SplitNumbers(text, 6);
      if (v.size() != 6) break;
      glm::vec3 row(v[0], v[1], v[2]), column(v[3], v[4], v[5]);
      const float lr = glm::length(row), lc = glm::length(column);
      frame.hasOrientation = lr > 0.5f && lc > 0.5f && std::isfinite(lr + lc);
      if (frame.hasOrientation) {
        frame.rowDirection = row / lr;
        frame.columnDirection = column / lc;
      }
      break;
    }
    case 0x00280030u: {
      const std::vector<float> v = SplitNumbers(text, 2);
      frame.hasPixelSpacing = v.size() == 2 && v[0] > 0.0f && v[1] > 0.0f;
      if (frame.hasPixelSpacing) frame.pixelSpacing = glm::vec2(v[0], v[1]);
      break;
    }
    case 0x00180050u:
      frame.sliceThickness = ParseFloat(text);
      frame.hasSliceThickness = frame.sliceThickness > 0.0f;
      break;
    case 0x00281052u:
      frame.rescaleIntercept = ParseDouble(text, &found);
      frame.hasRescale = frame.hasRescale || found;
      break;
    case 0x00281053u:
      frame.rescaleSlope = ParseDouble(text, &found);
      if (!found || frame.rescaleSlope == 0.0) frame.rescaleSlope = 1.0;
      frame.hasRescale = frame.hasRescale || found;
      break;
    case 0x00281050u:
      frame.windowCenter = ParseFloat(text);
      frame.hasWindow = true;
      break;
    default:
      frame.windowWidth = ParseFloat(text);
      frame.hasWindow = true;
      break;
  }
  return true;
}

// What a frame leaves out, the shared group gives.
void FillFrom(FrameAttributes& frame, const FrameAttributes& shared) {
  if (!frame.hasPosition && shared.hasPosition) {
    frame.position = shared.position;
    frame.hasPosition = true;
  }
  if (!frame.hasOrientation && shared.hasOrientation) {
    frame.rowDirection = shared.rowDirection;
    frame.columnDirection = shared.columnDirection;
    frame.hasOrientation = true;
  }
  if (!frame.hasPixelSpacing && shared.hasPixelSpacing) {
    frame.pixelSpacing = shared.pixelSpacing;
    frame.hasPixelSpacing = true;
  }
  if (!frame.hasSliceThickness && shared.hasSliceThickness) {
    frame.sliceThickness = shared.sliceThickness;
    frame.hasSliceThickness = true;
  }
  if (!frame.hasRescale && shared.hasRescale) {
    frame.rescaleSlope = shared.rescaleSlope;
    frame.rescaleIntercept = shared.rescaleIntercept;
    frame.hasRescale = true;
  }
  if (!frame.hasWindow && shared.hasWindow) {
    frame.windowCenter = shared.windowCenter;
    frame.windowWidth = shared.windowWidth;
    frame.hasWindow = true;
  }
}

// The record's own fields from the functional groups where the file has none at its top
// level (an enhanced multi-frame file keeps them there only): the first frame's values.
void ApplyFunctionalGroups(DICOMFileInfo& info, const FrameAttributes* shared) {
  for (FrameAttributes& frame : info.m_frameAttributes)
    if (shared) FillFrom(frame, *shared);
  FrameAttributes first =
      info.m_frameAttributes.empty() ? FrameAttributes() : info.m_frameAttributes.front();
  if (shared) FillFrom(first, *shared);
  if (!info.m_hasPosition && first.hasPosition) {
    info.m_fvPatientPosition = first.position;
    info.m_hasPosition = true;
  }
  if (!info.m_hasOrientation && first.hasOrientation) {
    info.m_rowDirection = first.rowDirection;
    info.m_columnDirection = first.columnDirection;
    info.m_hasOrientation = true;
  }
  if (!info.m_hasPixelSpacing && first.hasPixelSpacing) {
    info.m_fvfAspect.x = first.pixelSpacing.x;
    info.m_fvfAspect.y = first.pixelSpacing.y;
    info.m_hasPixelSpacing = true;
  }
  if (!info.m_hasSliceThickness && first.hasSliceThickness) {
    info.m_fvfAspect.z = first.sliceThickness;
    info.m_hasSliceThickness = true;
  }
  if (!info.m_hasRescale && first.hasRescale) {
    info.m_rescaleSlope = first.rescaleSlope;
    info.m_rescaleIntercept = first.rescaleIntercept;
    info.m_fScale = float(first.rescaleSlope);
    info.m_fBias = float(first.rescaleIntercept);
    info.m_hasRescale = true;
  }
  if (!info.m_hasWindow && first.hasWindow) {
    info.m_fWindowCenter = first.windowCenter;
    info.m_fWindowWidth = first.windowWidth;
    info.m_hasWindow = true;
  }
}

// Frames kept from a Per-frame Functional Groups Sequence at most (a larger count is refused
// by the size checks anyway).
constexpr size_t kMaxFrameAttributes = size_t(1) << 20;

}  // namespace

// ---------------------------------------------------------------------------------------
// DICOMFileInfo

DICOMFileInfo::DICOMFileInfo() : m_ivSize(0), m_fvfAspect(0.0f) {}

DICOMFileInfo::DICOMFileInfo(const std::string& path) : m_strFileName(path) {}

bool DICOMFileInfo::GetData(std::vector<uint8_t>& out) {
  if (m_dataSizeTooLarge) return false;
  out.assign(m_iDataSize, 0);
  return GetData(out, m_iDataSize, 0);
}

bool DICOMFileInfo::GetData(std::vector<uint8_t>& out, uint32_t size, uint32_t offset) {
  if (out.size() < size || m_encoding == kDeflated) return false;
  DICOMStream stream;
  if (!stream.Open(m_strFileName)) return false;
  return stream.ReadAt(uint64_t(m_iOffsetToData) + offset, out.data(), size);
}

bool DICOMFileInfo::GetJ2kData(std::vector<uint8_t>& out) {
  DICOMStream stream;
  if (!stream.Open(m_strFileName) || stream.Size() < m_iOffsetToData) return false;
  std::vector<uint8_t> data(size_t(stream.Size() - m_iOffsetToData));
  if (!stream.ReadAt(m_iOffsetToData, data.data(), data.size())) return false;
  out = std::move(data);
  return true;
}

void DICOMFileInfo::SetOffsetToData(uint32_t offset) {
  m_iOffsetToData = offset;
  const uint64_t size = UncompressedSize(*this);
  m_dataSizeTooLarge = size > UINT32_MAX;
  m_iDataSize = ClampToU32(size);
}

// ---------------------------------------------------------------------------------------
// Shared sample arithmetic

namespace DICOMPixels {

float WideningFactor(uint32_t bits) {
  if (bits < 9 || bits > 15) return 1.0f;
  return float(65535) / float((1u << bits) - 1u);
}

void RescaleWindow(DICOMFileInfo& info, int32_t shift, float factor) {
  const float inverse = info.m_fScale != 0.0f ? 1.0f / info.m_fScale : 1.0f;
  info.m_fWindowCenter = ((info.m_fWindowCenter - info.m_fBias) * inverse + float(shift)) * factor;
  info.m_fWindowWidth = info.m_fWindowWidth * inverse * factor;
}

uint16_t WindowField(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return uint16_t(value);
}

}  // namespace DICOMPixels

// ---------------------------------------------------------------------------------------
// Parsing

bool DICOMReader::GetFileStats(const std::string& path, struct stat& stats) {
  return stat(path.c_str(), &stats) == 0;
}

bool DICOMReader::GetDICOMFileInfo(const std::string& path, DICOMFileInfo& info) {
  info.m_bIsJPEGEncoded = false;
  info.m_strFileName = path;
  info.m_ivSize.z = 1;
  DICOMStream stream;
  if (!stream.Open(path)) return false;
  return ParseHeader(stream, info, true);
}

bool DICOMReader::ReadHeaderElemStart(DICOMStream& stream, Element& e, bool implicit,
                                      bool bigEndian) {
  uint8_t b[4];
  if (!stream.Read(b, 4)) return false;
  uint16_t group = uint16_t(b[0] | (b[1] << 8));
  uint16_t element = uint16_t(b[2] | (b[3] << 8));
  if (group == 0x0002) {
    // The file meta group is always explicit VR little endian.
    implicit = false;
    bigEndian = false;
  } else if (bigEndian) {
    group = Swap16(group);
    element = Swap16(element);
  }
  e.group = group;
  e.element = element;
  // Item and delimitation tags carry no VR in any syntax.
  if (implicit || group == 0xFFFE) {
    if (!stream.Read(b, 4)) return false;
    e.type = DICOM_Implicit;
    e.length = Load32(b, bigEndian);
    return true;
  }
  char code[2];
  if (!stream.Read(code, 2)) return false;
  e.type = TypeOf(code);
  if (IsLongForm(code)) {
    if (!stream.Read(b, 4)) return false;  // two reserved bytes, then the length's low half
    uint8_t high[2];
    if (!stream.Read(high, 2)) return false;
    const uint8_t length[4] = {b[2], b[3], high[0], high[1]};
    e.length = Load32(length, bigEndian);
  } else {
    if (!stream.Read(b, 2)) return false;
    e.length = Load16(b, bigEndian);
  }
  return true;
}

bool DICOMReader::ReadSizedElement(DICOMStream& stream, std::string& buffer, uint32_t length) {
  return ReadElementText(stream, buffer, length, kMaxKeptText);
}

bool DICOMReader::SkipUnusedElement(DICOMStream& stream, uint32_t length) {
  return stream.Skip(length);
}

uint32_t DICOMReader::GetUInt(DICOMStream& stream, DICOM_eType type, uint32_t length,
                              bool bigEndian, bool* read) {
  if (read) *read = false;
  uint8_t b[4];
  switch (type) {
    case DICOM_IS:
    case DICOM_Implicit: {
      std::string text;
      if (!ReadElementText(stream, text, length, kMaxNumberText) && text.empty()) return 0;
      bool found = false;
      const int32_t value = ParseInt(text, &found);
      if (read) *read = found;
      return uint32_t(value);
    }
    case DICOM_UL:
      if (length < 4 || !stream.Read(b, 4)) break;
      stream.Skip(length - 4);
      if (read) *read = true;
      return Load32(b, bigEndian);
    case DICOM_US:
      if (length < 2 || !stream.Read(b, 2)) break;
      stream.Skip(length - 2);
      if (read) *read = true;
      return Load16(b, bigEndian);
    default:
      break;
  }
  // Another type, or a value too short for its type: read as 0, its value passed over.
  stream.Skip(length);
  return 0;
}

bool DICOMReader::ParseUndefLengthSequence(DICOMStream& stream, bool implicit, bool bigEndian,
                                           int nesting) {
  if (nesting > kMaxNesting) return false;
  int depth = 0;
  while (true) {
    const uint64_t at = stream.Tell();
    uint8_t b[4];
    // The end of the file ends the walk; the caller meets it too.
    if (!stream.Read(b, 4)) return true;
    const uint16_t group = Load16(b, bigEndian);
    const uint16_t element = Load16(b + 2, bigEndian);
    if (group == 0xFFFE && (element == 0xE000 || element == 0xE00D || element == 0xE0DD)) {
      if (!stream.Read(b, 4)) return true;  // the item's length: items are walked, not skipped
      if (element == 0xE000) ++depth;
      if (element == 0xE00D) --depth;
      if (element == 0xE0DD) return true;
      continue;
    }
    stream.Seek(at);
    // Outside every item a plain element means the sequence ended without its delimiter.
    if (depth <= 0) return true;
    Element e;
    if (!ReadHeaderElemStart(stream, e, implicit, bigEndian)) return true;
    if (e.length == kUndefinedLength && e.group == 0x7FE0) {
      // Encapsulated pixels inside an item (an icon): fragments are skipped by their lengths,
      // never walked as elements.
      while (true) {
        if (!stream.Read(b, 4)) return true;
        const uint16_t g = Load16(b, bigEndian);
        const uint16_t el = Load16(b + 2, bigEndian);
        if (!stream.Read(b, 4)) return true;
        const uint32_t length = Load32(b, bigEndian);
        if (g != 0xFFFE) return false;
        if (el == 0xE0DD) break;
        if (el != 0xE000 || length > stream.Remaining()) return false;
        SkipUnusedElement(stream, length);
      }
      continue;
    }
    if (e.length == kUndefinedLength) {
      // The content of an undefined-length UN is implicit VR little endian.
      const bool un = e.type == DICOM_UN;
      if (!ParseUndefLengthSequence(stream, implicit || un, un ? false : bigEndian, nesting + 1))
        return false;
      continue;
    }
    if (e.length > stream.Remaining()) return false;
    SkipUnusedElement(stream, e.length);
  }
}

bool DICOMReader::WalkSequenceItems(DICOMStream& stream, const Element& sequence, bool implicit,
                                    bool bigEndian, int nesting,
                                    const std::function<int(size_t, const Element&)>& visit) {
  if (nesting > kMaxNesting) return false;
  // The content of a UN is implicit VR little endian.
  if (sequence.type == DICOM_UN) {
    implicit = true;
    bigEndian = false;
  }
  const bool bounded = sequence.length != kUndefinedLength;
  if (bounded && sequence.length > stream.Remaining()) return false;
  const uint64_t end = bounded ? stream.Tell() + sequence.length : stream.Size();
  for (size_t item = 0; stream.Tell() < end; ++item) {
    uint8_t b[8];
    if (!stream.Read(b, 8)) return false;
    const uint16_t group = Load16(b, bigEndian);
    const uint16_t element = Load16(b + 2, bigEndian);
    const uint32_t length = Load32(b + 4, bigEndian);
    if (group != 0xFFFE) return false;
    if (element == 0xE0DD) return true;
    if (element != 0xE000) return false;
    const bool itemBounded = length != kUndefinedLength;
    if (itemBounded && length > end - stream.Tell()) return false;
    const uint64_t itemEnd = itemBounded ? stream.Tell() + length : end;
    while (stream.Tell() < itemEnd) {
      Element e;
      if (!ReadHeaderElemStart(stream, e, implicit, bigEndian)) return false;
      if (e.group == 0xFFFE) {
        if (e.element == 0xE00D) break;  // the end of an item of undefined length
        return false;
      }
      const int read = visit(item, e);
      if (read < 0) return false;
      if (read > 0) continue;
      if (e.length == kUndefinedLength) {
        const bool un = e.type == DICOM_UN;
        if (!ParseUndefLengthSequence(stream, implicit || un, un ? false : bigEndian, nesting + 1))
          return false;
        continue;
      }
      if (e.length > itemEnd - stream.Tell()) return false;
      SkipUnusedElement(stream, e.length);
    }
  }
  // A sequence of undefined length ends with its delimiter, not with the file.
  return bounded;
}

bool DICOMReader::ParseFunctionalGroups(DICOMStream& stream, const Element& sequence, bool implicit,
                                        bool bigEndian, size_t most,
                                        std::vector<DICOMFileInfo::FrameAttributes>& out) {
  out.clear();
  return WalkSequenceItems(
      stream, sequence, implicit, bigEndian, 1, [&](size_t item, const Element& e) -> int {
        if (!IsKeptMacro(e.group, e.element)) return 0;
        if (item >= most) return 0;
        if (out.size() <= item) out.resize(item + 1);
        FrameAttributes& frame = out[item];
        // A macro is a sequence of one item; its attributes are read from it.
        const bool walked = WalkSequenceItems(
            stream, e, implicit, bigEndian, 2, [&](size_t, const Element& a) -> int {
              if (a.length == kUndefinedLength || a.length > stream.Remaining()) return 0;
              return ReadFrameAttribute(stream, a.group, a.element, a.length, frame) ? 1 : 0;
            });
        return walked ? 1 : -1;
      });
}

bool DICOMReader::ParseHeader(DICOMStream& stream, DICOMFileInfo& info, bool keepVoxelSize) {
  info.m_bIsJPEGEncoded = false;
  info.m_isJ2K = false;
  info.m_encoding = DICOMFileInfo::kNative;
  info.m_floatBits = 0;
  info.m_strHeaderFault.clear();
  info.m_ivSize.z = 1;
  if (stream.Size() < 132) return false;
  char magic[4];
  stream.Seek(128);
  if (!stream.Read(magic, 4)) return false;

  bool implicit = false;
  bool bigEndian = false;
  Element e;
  std::string text;
  if (std::memcmp(magic, "DICM", 4) == 0) {
    uint64_t metaEnd = 0;
    bool metaEndKnown = false;
    while (true) {
      const uint64_t at = stream.Tell();
      if (!ReadHeaderElemStart(stream, e, false, false)) return false;
      if (e.group != 0x0002) {
        // Without a group length the meta group ends with its last element.
        stream.Seek(at);
        break;
      }
      if (e.length == kUndefinedLength || e.length > stream.Remaining()) return false;
      if (e.element == 0x0000) {
        if (e.length != 4) return false;
        uint8_t b[4];
        if (!stream.Read(b, 4)) return false;
        metaEnd = stream.Tell() + Load32(b, false);
        metaEndKnown = true;
      } else if (e.element == 0x0010) {
        if (!ReadSizedElement(stream, text, e.length)) return false;
        if (!text.empty() && text.back() == '\0') text.pop_back();
        info.m_transferSyntax = Trimmed(text);
        if (!KnownTransferSyntax(text, info, implicit, bigEndian)) {
          info.m_strHeaderFault = UnreadSyntax(info.m_transferSyntax);
          return false;
        }
        // Elements of the meta group after the transfer syntax are never read.
        if (metaEndKnown) {
          if (!stream.Seek(metaEnd)) return false;
          break;
        }
      } else if (!SkipUnusedElement(stream, e.length)) {
        return false;
      }
    }
    if (info.m_encoding == DICOMFileInfo::kDeflated) {
      // The data set after the meta group is deflated: it is read from its inflation, which
      // may hold at most what a file of 4 GiB could (its pixels are checked against that
      // once their size is known).
      if (!stream.Inflate(stream.Tell(), UINT32_MAX)) {
        info.m_strHeaderFault = "its deflated data set does not inflate (the file is damaged)";
        return false;
      }
    }
    if (!implicit) {
      // A data set written in implicit VR under an explicit transfer syntax (some writers do
      // this) is read as implicit VR, as the toolkits read it: the bytes after its first tag
      // are then no two-letter value representation.
      const uint64_t at = stream.Tell();
      uint8_t b[6];
      if (stream.Read(b, 6)) {
        const bool letters = b[4] >= 'A' && b[4] <= 'Z' && b[5] >= 'A' && b[5] <= 'Z';
        const uint16_t group = Load16(b, bigEndian);
        if (!letters && group != 0xFFFE) implicit = true;
      }
      stream.Seek(at);
    }
  } else {
    // No preamble: an implicit VR little endian data set that starts with group 0008.
    stream.Seek(0);
    if (!ReadHeaderElemStart(stream, e, true, false) || e.group != 0x0008) return false;
    stream.Seek(0);
    implicit = true;
  }

  FrameAttributes shared;
  bool hasShared = false;
  info.m_frameAttributes.clear();
  while (true) {
    if (!ReadHeaderElemStart(stream, e, implicit, bigEndian)) return false;  // no pixel data
    if (e.group == 0x7FE0) {
      if (!LocatePixelData(stream, e, info, implicit, bigEndian)) return false;
      ApplyFunctionalGroups(info, hasShared ? &shared : nullptr);
      if (keepVoxelSize && (info.m_hasPixelSpacing || info.m_hasSliceThickness)) {
        std::lock_guard<std::mutex> lock(m_voxelMutex);
        if (info.m_hasPixelSpacing)
          m_voxelSize = glm::vec3(info.m_fvfAspect.x, info.m_fvfAspect.y, m_voxelSize.z);
        if (info.m_hasSliceThickness) m_voxelSize.z = info.m_fvfAspect.z;
      }
      return true;
    }
    if (e.group == 0x5200 && (e.element == 0x9229 || e.element == 0x9230)) {
      // Shared and Per-frame Functional Groups: what enhanced multi-frame files say of
      // their frames' geometry and values.
      std::vector<FrameAttributes> items;
      const size_t most =
          e.element == 0x9229
              ? 1
              : std::min<size_t>(kMaxFrameAttributes, size_t(std::max(1, info.m_ivSize.z)));
      if (!ParseFunctionalGroups(stream, e, implicit, bigEndian, most, items)) return false;
      if (e.element == 0x9229) {
        hasShared = !items.empty();
        if (hasShared) shared = items.front();
      } else {
        info.m_frameAttributes = std::move(items);
      }
      continue;
    }
    if (e.length == kUndefinedLength) {
      const bool un = e.type == DICOM_UN;
      if (!ParseUndefLengthSequence(stream, implicit || un, un ? false : bigEndian, 0))
        return false;
      continue;
    }
    if (e.length > stream.Remaining()) return false;
    if (e.type == DICOM_SQ) {
      SkipUnusedElement(stream, e.length);
      continue;
    }
    const DICOM_eType numberType = implicit ? (e.element == 0x0008 ? DICOM_IS : DICOM_US) : e.type;
    bool read = false;
    switch (e.group) {
      case 0x0008: {
        std::string* field = nullptr;
        switch (e.element) {
          case 0x0022:
            field = &info.m_strAcquDate;
            break;
          case 0x0032:
            field = &info.m_strAcquTime;
            break;
          case 0x0060:
            field = &info.m_strModality;
            break;
          case 0x1030:
            field = &info.m_strDesc;
            break;
          case 0x103E:
            field = &info.m_strSeriesDesc;
            break;
          default:
            break;
        }
        if (field)
          ReadSizedElement(stream, *field, e.length);
        else
          SkipUnusedElement(stream, e.length);
        break;
      }
      case 0x0018:
        if (e.element == 0x1164) {
          ReadElementText(stream, text, e.length, kMaxNumberText);
          const std::vector<float> v = SplitNumbers(text, 2);
          info.m_hasImagerPixelSpacing = v.size() == 2 && v[0] > 0.0f && v[1] > 0.0f;
          if (info.m_hasImagerPixelSpacing) info.m_imagerPixelSpacing = glm::vec2(v[0], v[1]);
        } else if (e.element == 0x0050 || e.element == 0x0088) {
          ReadElementText(stream, text, e.length, kMaxNumberText);
          const float value = ParseFloat(text);
          if (e.element == 0x0050) {
            info.m_fvfAspect.z = value;
            info.m_hasSliceThickness = value > 0.0f;
            if (keepVoxelSize) {
              std::lock_guard<std::mutex> lock(m_voxelMutex);
              m_voxelSize.z = value;
            }
          } else {
            info.m_fsliceSpacing = value;
          }
        } else {
          SkipUnusedElement(stream, e.length);
        }
        break;
      case 0x0020:
        switch (e.element) {
          case 0x0010:
            ReadSizedElement(stream, info.m_strStudyID, e.length);
            break;
          case 0x000E:
            ReadElementText(stream, text, e.length, kMaxNumberText);
            info.m_strSeriesUID = Trimmed(text);
            break;
          case 0x0037: {
            ReadElementText(stream, text, e.length, kMaxNumberText);
            const std::vector<float> v = SplitNumbers(text, 6);
            if (v.size() == 6) {
              info.m_rowDirection = glm::vec3(v[0], v[1], v[2]);
              info.m_columnDirection = glm::vec3(v[3], v[4], v[5]);
              const float lr = glm::length(info.m_rowDirection);
              const float lc = glm::length(info.m_columnDirection);
              info.m_hasOrientation = lr > 0.5f && lc > 0.5f && std::isfinite(lr + lc);
              if (info.m_hasOrientation) {
                info.m_rowDirection /= lr;
                info.m_columnDirection /= lc;
              }
            }
            break;
          }
          case 0x0011:
            info.m_iSeries = GetUInt(stream, e.type, e.length, bigEndian);
            break;
          case 0x0013:
            info.m_iImageIndex = GetUInt(stream, e.type, e.length, bigEndian, &read);
            info.m_hasImageIndex = read;
            break;
          case 0x0032:
          case 0x1041: {
            ReadElementText(stream, text, e.length, kMaxNumberText);
            if (e.element == 0x1041) {
              info.m_fSliceLocation = ParseFloat(text);
            } else {
              float p[3];
              Split3(text, p);
              info.m_fvPatientPosition = glm::vec3(p[0], p[1], p[2]);
              info.m_hasPosition = std::count(text.begin(), text.end(), '\\') >= 2;
            }
            break;
          }
          default:
            SkipUnusedElement(stream, e.length);
        }
        break;
      case 0x0028:
        switch (e.element) {
          case 0x0002:
            info.m_iComponentCount = GetUInt(stream, numberType, e.length, bigEndian);
            break;
          case 0x0004:
            ReadElementText(stream, text, e.length, kMaxNumberText);
            info.m_strPhotometric = Trimmed(text);
            break;
          case 0x0009: {
            // AT: group then element, the first pointer counts.
            uint8_t b[4];
            if (e.length >= 4 && stream.Read(b, 4)) {
              info.m_frameIncrementPointer =
                  uint32_t(Load16(b, bigEndian)) << 16 | Load16(b + 2, bigEndian);
              SkipUnusedElement(stream, e.length - 4);
            } else {
              SkipUnusedElement(stream, e.length);
            }
            break;
          }
          case 0x0006:
            info.m_iPlanarConfig = GetUInt(stream, numberType, e.length, bigEndian);
            break;
          case 0x0008:
            info.m_ivSize.z = ClampToInt(GetUInt(stream, numberType, e.length, bigEndian));
            break;
          case 0x0010:
            info.m_ivSize.y = ClampToInt(GetUInt(stream, numberType, e.length, bigEndian));
            break;
          case 0x0011:
            info.m_ivSize.x = ClampToInt(GetUInt(stream, numberType, e.length, bigEndian));
            break;
          case 0x0100:
            info.m_iAllocated = GetUInt(stream, numberType, e.length, bigEndian);
            break;
          case 0x0101:
            info.m_iStored = GetUInt(stream, numberType, e.length, bigEndian);
            break;
          case 0x0102:
            info.m_highBit = GetUInt(stream, numberType, e.length, bigEndian, &read);
            info.m_hasHighBit = read;
            break;
          case 0x0103:
            info.m_bSigned = GetUInt(stream, numberType, e.length, bigEndian) == 1;
            break;
          case 0x0030:
          case 0x1050:
          case 0x1051:
          case 0x1052:
          case 0x1053: {
            ReadElementText(stream, text, e.length, kMaxNumberText);
            const float value = ParseFloat(text);
            if (e.element == 0x0030) {
              float p[3];
              Split3(text, p);
              info.m_fvfAspect.x = p[0];
              info.m_fvfAspect.y = p[1];
              info.m_hasPixelSpacing = p[0] > 0.0f && p[1] > 0.0f;
              if (keepVoxelSize) {
                std::lock_guard<std::mutex> lock(m_voxelMutex);
                m_voxelSize.x = p[0];
                m_voxelSize.y = p[1];
              }
            } else if (e.element == 0x1050) {
              info.m_fWindowCenter = value;
              info.m_hasWindow = true;
            } else if (e.element == 0x1051) {
              info.m_fWindowWidth = value;
              info.m_hasWindow = true;
            } else if (e.element == 0x1052) {
              info.m_fBias = value;
              info.m_rescaleIntercept = ParseDouble(text, &read);
              info.m_hasRescale = info.m_hasRescale || read;
            } else {
              info.m_fScale = value;
              info.m_rescaleSlope = ParseDouble(text, &read);
              // A slope of 0 would make every value the intercept: no rescale is meant.
              if (!read || info.m_rescaleSlope == 0.0) info.m_rescaleSlope = 1.0;
              info.m_hasRescale = info.m_hasRescale || read;
            }
            break;
          }
          default:
            SkipUnusedElement(stream, e.length);
        }
        break;
      case 0x3004:
        if (e.element == 0x000C) {
          ReadSizedElement(stream, text, e.length);
          info.m_frameOffsets = SplitNumbers(text, 65536);
        } else {
          SkipUnusedElement(stream, e.length);
        }
        break;
      default:
        SkipUnusedElement(stream, e.length);
    }
  }
}

bool DICOMReader::LocatePixelData(DICOMStream& stream, const Element& start, DICOMFileInfo& info,
                                  bool implicit, bool bigEndian) {
  info.m_strHeaderFault.clear();
  Element first = start;
  info.m_encapsulatedStart = 0;
  // A group length and the Extended Offset Table come before the pixel data element.
  while (first.group == 0x7FE0 && first.element < 0x0008 && first.length != kUndefinedLength) {
    if (!SkipUnusedElement(stream, first.length) ||
        !ReadHeaderElemStart(stream, first, implicit, bigEndian))
      return false;
  }
  if (first.group == 0x7FE0 && (first.element == 0x0008 || first.element == 0x0009)) {
    // Float and Double Float Pixel Data: samples of 32-bit or 64-bit floating point.
    info.m_floatBits = first.element == 0x0008 ? 32 : 64;
    if (info.m_iAllocated == 0) info.m_iAllocated = info.m_floatBits;
    if (info.m_iStored == 0) info.m_iStored = info.m_floatBits;
  }
  if (!HasPixels(info)) return false;
  if (UncompressedSize(info) > UINT32_MAX) {  // not describable in the record
    info.m_strHeaderFault = HeaderFault(info, stream.Size(), stream.Size());
    return false;
  }
  // The pixels cannot start before this point: a header that declares more than the rest of
  // the file is refused before any offset is searched for.
  info.m_strHeaderFault = HeaderFault(info, stream.Size(), stream.Tell());
  if (!info.m_strHeaderFault.empty()) return false;
  const uint64_t expected = ExpectedPixelBytes(info);
  auto found = [&](uint64_t offset) {
    info.m_strHeaderFault = HeaderFault(info, stream.Size(), offset);
    if (!info.m_strHeaderFault.empty()) return false;
    info.SetOffsetToData(uint32_t(offset));
    return true;
  };

  // Pixel data of an unknown or unusual type: the offset is judged from the sizes alone.
  auto fallbackScan = [&]() {
    while (expected < stream.Size() && stream.Tell() + expected < stream.Size()) {
      uint8_t word[2];
      bool candidate = false;
      while (stream.Tell() + expected < stream.Size() && stream.Read(word, 2)) {
        if (word[0] == 0xE0 && word[1] == 0x7F) {
          candidate = true;
          break;
        }
      }
      if (!candidate) break;
      stream.Seek(stream.Tell() - 2);
      Element e;
      if (!ReadHeaderElemStart(stream, e, false, bigEndian)) break;
      if ((e.type == DICOM_OB || e.type == DICOM_OW || e.type == DICOM_OF) &&
          LengthMatches(e.length, expected) && expected <= stream.Remaining())
        return found(stream.Tell());
      if (e.type != DICOM_OB && e.type != DICOM_OW && e.type != DICOM_OF &&
          e.length != kUndefinedLength)
        stream.Skip(e.length);
    }
    // No element fits: the pixel data are taken to be the last bytes of the file.
    if (expected > stream.Size()) return false;
    return found(stream.Size() - expected);
  };

  if (IsEncapsulated(info) && first.element == 0x0010 && first.length == kUndefinedLength) {
    // Items of fragments: the toolkit's decoders read them from their first item on, and a
    // code stream starts at its marker: FF D8 for JPEG and JPEG-LS, FF 4F for JPEG 2000.
    info.m_encapsulatedStart = stream.Tell();
    if (info.m_encoding == DICOMFileInfo::kRLE) return found(stream.Tell());
    const uint8_t marker = info.m_isJ2K ? 0x4F : 0xD8;
    uint8_t pair[2];
    while (stream.Read(pair, 2)) {
      if (pair[0] == 0xFF && pair[1] == marker) return found(stream.Tell() - 2);
    }
    return found(0);
  }

  if (first.type == DICOM_UN) return fallbackScan();

  if (implicit) {
    Element e = first;
    // Group length and other short elements of group 7FE0 before the pixel data.
    while (e.length < 5) {
      if (!SkipUnusedElement(stream, e.length) || !ReadHeaderElemStart(stream, e, true, bigEndian))
        return false;
    }
    if (e.length != kUndefinedLength && e.length > stream.Remaining()) return false;
    return found(stream.Tell());
  }

  if (IsEncapsulated(info)) {
    // The first code stream starts at its marker: FF D8 for JPEG, FF 4F for JPEG 2000.
    const uint8_t marker = info.m_isJ2K ? 0x4F : 0xD8;
    uint8_t pair[2];
    while (stream.Read(pair, 2)) {
      if (pair[0] == 0xFF && pair[1] == marker) return found(stream.Tell() - 2);
    }
    return found(0);
  }

  if (LengthMatches(first.length, expected)) {
    if (expected > stream.Remaining()) return false;
    return found(stream.Tell());
  }
  // A whole pixel data element longer than its image: the pixels come first, padding after.
  if ((first.type == DICOM_OB || first.type == DICOM_OW) && first.length != kUndefinedLength &&
      first.length > expected && first.length <= stream.Remaining())
    return found(stream.Tell());
  return fallbackScan();
}
