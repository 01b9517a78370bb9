// The DICOM series reader: ordering the files, describing the series and delivering planes.
// The header parser is in dicomreader.cpp.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <thread>

#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/dicomstream.h"
#include "foundation/voxels/readers/dicomtoolkitlog.h"
#include "foundation/voxels/readers/j2khelper/j2khelper.h"
#include "foundation/voxels/readers/readersupport.h"
#include "platform/processorcount.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/stringconversions.h"

// The file a decode reads and the buffers it works in.
struct DICOMReader::Work {
  // The file loaded ("" none), its record (that of its decompressed image for the toolkit's
  // syntaxes) and its pixels: the file, its inflated data set or the decompressed image.
  std::string path;
  DICOMFileInfo info;
  DICOMStream stream;
  std::vector<uint8_t> image;
  // A frame's stored bytes, colour by plane interleaved, and a code stream with its decoded
  // samples.
  std::vector<uint8_t> raw;
  std::vector<uint8_t> interleaved;
  std::vector<uint8_t> codeStream;
  std::vector<int32_t> samples;
};

namespace {

// How the stored samples of a frame become the delivered ones.
struct SampleRule {
  // Integer bits of 1, 2 or 4 bytes, floats of 4 or 8 bytes, or the values a code stream
  // decoded to.
  enum Input { kBits8, kBits16, kBits32, kFloat32, kFloat64, kValues } input = kBits16;
  bool bigEndian = false;
  // Integer bits: the value is (bits >> lowBit) masked to `stored` bits (bits above High Bit,
  // an old overlay's, are not the sample's), signed at its top bit when `isSigned`.
  bool isSigned = false;
  uint32_t lowBit = 0;
  uint32_t stored = 16;
  // Decoded values: an unsigned code stream under a signed header holds two's complement
  // values of this precision (0: the values are as decoded).
  uint32_t twosComplementBits = 0;
  // The delivered type, the series' shift and widening; or float of the real values.
  ProjectIO::DataType out = ProjectIO::UINT16;
  int64_t shift = 0;
  float factor = 1.0f;
  bool real = false;
  double slope = 1.0;
  double intercept = 0.0;
};

inline int64_t SampleFromBits(uint64_t bits, const SampleRule& r) {
  const uint64_t value = (bits >> r.lowBit) & ((uint64_t(1) << r.stored) - 1);
  if (r.isSigned && ((value >> (r.stored - 1)) & 1) != 0)
    return int64_t(value) - (int64_t(1) << r.stored);
  return int64_t(value);
}

// Writes `count` delivered samples from `value(i)`, the stored values; false when one does not
// fit the delivered type after the shift (a file whose samples its header denies).
template <class Value>
bool DeliverSamples(size_t count, const Value& value, const SampleRule& r, uint8_t* out) {
  if (r.out == ProjectIO::FLOAT) {
    // A finite value beyond float's range (Double Float Pixel Data) would become infinite.
    constexpr double kLargest = double(std::numeric_limits<float>::max());
    auto* o = reinterpret_cast<float*>(out);
    for (size_t i = 0; i < count; ++i) {
      const double v = r.real ? double(value(i)) * r.slope + r.intercept : double(value(i));
      if (std::fabs(v) > kLargest && std::isfinite(v)) return false;
      o[i] = float(v);
    }
    return true;
  }
  if (r.out == ProjectIO::UINT16) {
    auto* o = reinterpret_cast<uint16_t*>(out);
    for (size_t i = 0; i < count; ++i) {
      const int64_t d = int64_t(value(i)) + r.shift;
      if (d < 0 || d > 65535) return false;
      o[i] = r.factor == 1.0f ? uint16_t(d) : uint16_t(std::min(65535.0f, float(d) * r.factor));
    }
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    const int64_t d = int64_t(value(i)) + r.shift;
    if (d < 0 || d > 255) return false;
    out[i] = uint8_t(d);
  }
  return true;
}

uint16_t LoadSample16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}

uint32_t LoadSample32(const uint8_t* p, bool bigEndian) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return bigEndian ? __builtin_bswap32(v) : v;
}

uint64_t LoadSample64(const uint8_t* p, bool bigEndian) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return bigEndian ? __builtin_bswap64(v) : v;
}

// `count` stored samples at `in`, as the rule says.
bool DeliverStored(const uint8_t* in, size_t count, const SampleRule& r, uint8_t* out) {
  switch (r.input) {
    case SampleRule::kBits8:
      return DeliverSamples(
          count, [&](size_t i) { return SampleFromBits(in[i], r); }, r, out);
    case SampleRule::kBits16:
      return DeliverSamples(
          count, [&](size_t i) { return SampleFromBits(LoadSample16(in + 2 * i, r.bigEndian), r); },
          r, out);
    case SampleRule::kBits32:
      return DeliverSamples(
          count, [&](size_t i) { return SampleFromBits(LoadSample32(in + 4 * i, r.bigEndian), r); },
          r, out);
    case SampleRule::kFloat32:
      return DeliverSamples(
          count,
          [&](size_t i) {
            const uint32_t bits = LoadSample32(in + 4 * i, r.bigEndian);
            float v;
            std::memcpy(&v, &bits, 4);
            return double(v);
          },
          r, out);
    case SampleRule::kFloat64:
      return DeliverSamples(
          count,
          [&](size_t i) {
            const uint64_t bits = LoadSample64(in + 8 * i, r.bigEndian);
            double v;
            std::memcpy(&v, &bits, 8);
            return v;
          },
          r, out);
    case SampleRule::kValues:
      break;
  }
  return false;
}

// Decoded code-stream values, as the rule says.
bool DeliverValues(const int32_t* in, size_t count, const SampleRule& r, uint8_t* out) {
  if (r.twosComplementBits == 0)
    return DeliverSamples(
        count, [&](size_t i) { return int64_t(in[i]); }, r, out);
  const int64_t full = int64_t(1) << r.twosComplementBits;
  return DeliverSamples(
      count,
      [&](size_t i) {
        const int64_t v = in[i];
        return v >= full / 2 ? v - full : v;
      },
      r, out);
}

// The stored form of a file's raw samples: the input half of its rule.
SampleRule StoredForm(const DICOMFileInfo& info) {
  SampleRule r;
  const uint32_t allocated = info.m_iAllocated;
  r.bigEndian = info.m_bIsBigEndian;
  if (info.m_floatBits != 0) {
    r.input = info.m_floatBits == 64 ? SampleRule::kFloat64 : SampleRule::kFloat32;
    return r;
  }
  r.input = allocated == 8    ? SampleRule::kBits8
            : allocated == 16 ? SampleRule::kBits16
                              : SampleRule::kBits32;
  const uint32_t width = allocated == 8 ? 8 : allocated == 16 ? 16 : 32;
  r.stored = info.m_iStored == 0 || info.m_iStored > width ? width : info.m_iStored;
  // High Bit is normally Bits Stored - 1; one higher puts the sample in the upper bits.
  const uint32_t high =
      info.m_hasHighBit && info.m_highBit < width && info.m_highBit + 1 >= r.stored ? info.m_highBit
                                                                                    : r.stored - 1;
  r.lowBit = high + 1 - r.stored;
  r.isSigned = info.m_bSigned;
  return r;
}

// Bytes of one stored sample.
uint32_t StoredBytes(const SampleRule& r) {
  switch (r.input) {
    case SampleRule::kBits8:
      return 1;
    case SampleRule::kBits16:
      return 2;
    case SampleRule::kFloat64:
      return 8;
    default:
      return 4;
  }
}

uint32_t DeliveredBytes(ProjectIO::DataType type) {
  return type == ProjectIO::FLOAT ? 4 : type == ProjectIO::UINT16 ? 2 : 1;
}

// The delivered form of raw pixels described by `info`: 8 allocated bits as 8-bit samples, 16
// as 16-bit (9 to 15 stored bits widened by `factor`), 32 and float pixel data as float.
// `deliverable` is false for a form the reader does not deliver.
void DescribeRaw(const DICOMFileInfo& info, DICOMReader::Description& d, bool& deliverable,
                 float& factor) {
  d.m_width = uint32_t(std::max(0, info.m_ivSize.x));
  d.m_height = uint32_t(std::max(0, info.m_ivSize.y));
  d.m_depth = uint32_t(std::max(0, info.m_ivSize.z));
  deliverable = info.m_iComponentCount != 0;
  factor = 1.0f;
  if (info.m_floatBits != 0) {
    d.m_dataType = ProjectIO::FLOAT;
    d.m_bitDepth = 32;
    deliverable = deliverable && info.m_iComponentCount == 1;
  } else if (info.m_iAllocated == 8 && info.m_iStored <= 8) {
    d.m_dataType = ProjectIO::UINT8;
    d.m_bitDepth = 8;
  } else if (info.m_iAllocated == 16 && info.m_iStored <= 16) {
    d.m_dataType = ProjectIO::UINT16;
    d.m_bitDepth = 16;
    factor = DICOMPixels::WideningFactor(info.m_iStored);
  } else if (info.m_iAllocated == 32 && info.m_iStored <= 32 && info.m_iComponentCount == 1) {
    d.m_dataType = ProjectIO::FLOAT;
    d.m_bitDepth = 32;
  } else {
    d.m_dataType = info.m_iAllocated > 8 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    d.m_bitDepth = info.m_iAllocated > 8 ? 16 : 8;
    deliverable = false;
  }
  // Three samples are delivered as colour.
  const bool colour = info.m_iComponentCount == 3;
  d.m_channels = colour ? ProjectIO::ThreeChannels : ProjectIO::SingleChannel;
  d.m_colorchannels = colour ? 3 : 1;
}

// Why the series reader cannot deliver the pixels of a file that parsed ("" when it can).
std::string UnsupportedFormat(const DICOMFileInfo& info) {
  if (info.m_iAllocated == 1) return "1-bit pixel data is not supported";
  if (info.m_floatBits != 0 && info.m_iComponentCount != 1)
    return "float pixel data of several samples per pixel is not supported";
  if (info.m_iAllocated == 32 && info.m_iComponentCount != 1)
    return "32-bit colour pixel data is not supported";
  if (info.m_iAllocated != 8 && info.m_iAllocated != 16 && info.m_iAllocated != 32 &&
      info.m_floatBits == 0)
    return "Bits Allocated " + std::to_string(info.m_iAllocated) + " is not supported";
  const std::string& p = info.m_strPhotometric;
  if (p == "PALETTE COLOR") return "palette colour (PALETTE COLOR) is not supported";
  // The JPEG decoders give YBR colour back as RGB; RLE and uncompressed data keep it.
  if (!info.m_bIsJPEGEncoded && p.rfind("YBR", 0) == 0)
    return (info.m_encoding == DICOMFileInfo::kRLE ? "RLE " : "uncompressed ") + p +
           " colour is not supported";
  return "";
}

bool SameFormat(const DICOMReader::Description& a, const DICOMReader::Description& b) {
  return a.m_width == b.m_width && a.m_height == b.m_height && a.m_dataType == b.m_dataType &&
         a.m_channels == b.m_channels;
}

// The compressed syntaxes the toolkit decodes. RLE is decoded here: the toolkit's decoder
// reads past the end of a fragment cut short.
bool ToolkitDecodes(const DICOMFileInfo& info) {
  return info.m_encoding == DICOMFileInfo::kJPEG || info.m_encoding == DICOMFileInfo::kJPEGLS;
}

bool IsCompressed(const DICOMFileInfo& info) {
  return ToolkitDecodes(info) || info.m_encoding == DICOMFileInfo::kJPEG2000 ||
         info.m_encoding == DICOMFileInfo::kRLE;
}

const char* EncodingName(const DICOMFileInfo& info) {
  switch (info.m_encoding) {
    case DICOMFileInfo::kJPEG:
      return "JPEG";
    case DICOMFileInfo::kJPEGLS:
      return "JPEG-LS";
    case DICOMFileInfo::kJPEG2000:
      return "JPEG 2000";
    case DICOMFileInfo::kRLE:
      return "RLE";
    case DICOMFileInfo::kDeflated:
      return "deflated";
    default:
      return "uncompressed";
  }
}

// A decoder's warning that the data it decoded were damaged: libjpeg recovers from such data
// with grey or repeated rows. Bytes between segments and the like are not damage.
bool DamageWarning(const std::string& message) {
  for (const char* sign : {"premature end", "Premature end", "bad Huffman code", "instead of RST"})
    if (message.find(sign) != std::string::npos) return true;
  return false;
}

std::string FrameName(const std::string& path, int frame) {
  return "DICOM file " + path + ", frame " + std::to_string(frame + 1);
}

// What the toolkit says of a failed decoding: its status, and what its decoders said.
std::string ToolkitReason(const OFCondition& status, const DicomToolkitCapture& capture) {
  std::string reason = status.bad() ? status.text() : "";
  for (const std::string& m : capture.Messages())
    if (reason.empty() || (DamageWarning(m) && reason.find(m) == std::string::npos))
      reason += (reason.empty() ? "" : "; ") + m;
  return reason;
}

// The pixel data of an encapsulated file, from its record and its own bytes, as a data set
// the toolkit's decoders take: the image attributes and the fragments as they are stored.
// Built from the engine's own parse, so a file the toolkit would not parse whole (a data set
// in implicit VR under an explicit transfer syntax, as some writers make them) decodes all
// the same. Null, with `why`, when its items are damaged or cut short.
std::unique_ptr<DcmDataset> EncapsulatedDataset(const DICOMFileInfo& info,
                                                const DICOMStream& stream, std::string& why) {
  auto sequence = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
  uint64_t at = info.m_encapsulatedStart;
  std::vector<uint8_t> bytes;
  bool ended = false;
  uint8_t b[8];
  while (at != 0 && !ended && stream.ReadAt(at, b, 8)) {
    // Items and their delimiter are little endian in every encapsulated syntax.
    const uint16_t group = uint16_t(b[0] | b[1] << 8);
    const uint16_t element = uint16_t(b[2] | b[3] << 8);
    const uint32_t length =
        uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    at += 8;
    ended = group == 0xFFFE && element == 0xE0DD;
    if (ended) break;
    if (group != 0xFFFE || element != 0xE000 || length > stream.Size() - at) break;
    bytes.resize(length);
    if (!stream.ReadAt(at, bytes.data(), length)) break;
    auto* item = new DcmPixelItem(DCM_PixelItemTag);
    item->putUint8Array(bytes.data(), length);
    sequence->insert(item);
    at += length;
  }
  if (!ended || sequence->card() < 2) {
    why = "its pixel data items are damaged or cut short";
    return nullptr;
  }
  auto dataset = std::make_unique<DcmDataset>();
  const bool colour = info.m_iComponentCount > 1;
  const std::string photometric = !info.m_strPhotometric.empty() ? info.m_strPhotometric
                                  : colour                       ? "RGB"
                                                                 : "MONOCHROME2";
  const SampleRule stored = StoredForm(info);
  dataset->putAndInsertUint16(DCM_SamplesPerPixel, Uint16(info.m_iComponentCount));
  dataset->putAndInsertString(DCM_PhotometricInterpretation, photometric.c_str());
  if (colour) dataset->putAndInsertUint16(DCM_PlanarConfiguration, Uint16(info.m_iPlanarConfig));
  dataset->putAndInsertUint16(DCM_Rows, Uint16(info.m_ivSize.y));
  dataset->putAndInsertUint16(DCM_Columns, Uint16(info.m_ivSize.x));
  dataset->putAndInsertUint16(DCM_BitsAllocated, Uint16(info.m_iAllocated));
  dataset->putAndInsertUint16(DCM_BitsStored, Uint16(stored.stored));
  dataset->putAndInsertUint16(DCM_HighBit, Uint16(stored.lowBit + stored.stored - 1));
  dataset->putAndInsertUint16(DCM_PixelRepresentation, info.m_bSigned ? 1 : 0);
  if (info.m_ivSize.z > 1)
    dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(info.m_ivSize.z).c_str());
  auto* pixels = new DcmPixelData(DCM_PixelData);
  pixels->putOriginalRepresentation(DcmXfer(info.m_transferSyntax.c_str()).getXfer(), nullptr,
                                    sequence.release());
  dataset->insert(pixels, true);
  return dataset;
}

// The first frame of a compressed file that the toolkit cannot decode on its own and why,
// for a refusal that names it; -1 when every frame decodes.
int FirstUndecodedFrame(const DICOMFileInfo& info, const DICOMStream& stream, std::string& reason) {
  DicomToolkitCapture capture;
  std::string why;
  std::unique_ptr<DcmDataset> dataset = EncapsulatedDataset(info, stream, why);
  DcmElement* element = nullptr;
  if (!dataset || dataset->findAndGetElement(DCM_PixelData, element).bad() || !element) return -1;
  auto* pixels = OFstatic_cast(DcmPixelData*, element);
  Uint32 frameSize = 0;
  if (pixels->getUncompressedFrameSize(dataset.get(), frameSize).bad()) return -1;
  std::vector<uint8_t> buffer(size_t(frameSize) + 1);
  Uint32 fragment = 0;
  for (int f = 0; f < std::max(1, info.m_ivSize.z); ++f) {
    const size_t before = capture.Messages().size();
    OFString colour;
    const OFCondition status = pixels->getUncompressedFrame(dataset.get(), Uint32(f), fragment,
                                                            buffer.data(), frameSize, colour);
    bool damaged = status.bad();
    for (size_t i = before; i < capture.Messages().size(); ++i)
      damaged = damaged || DamageWarning(capture.Messages()[i]);
    if (damaged) {
      // The decoder's own words say more than the status.
      reason.clear();
      for (size_t i = before; i < capture.Messages().size(); ++i)
        reason += (reason.empty() ? "" : "; ") + capture.Messages()[i];
      if (reason.empty()) reason = status.text();
      return f;
    }
  }
  return -1;
}

// Decompresses the pixel data of a file in a syntax the toolkit decodes into `image`, and
// describes it in `decoded` (the record of an uncompressed file whose pixels start at byte
// 0 of `image`). "" on success, else why not.
std::string DecodeWithToolkit(const DICOMFileInfo& info, const DICOMStream& stream,
                              std::vector<uint8_t>& image, DICOMFileInfo& decoded) {
  DicomToolkitCapture capture;
  std::string why;
  std::unique_ptr<DcmDataset> dataset = EncapsulatedDataset(info, stream, why);
  if (!dataset) return why;
  const E_TransferSyntax from = DcmXfer(info.m_transferSyntax.c_str()).getXfer();
  if (!DcmCodecList::canChangeCoding(from, EXS_LittleEndianExplicit))
    return "no decoder for its transfer syntax is registered";
  const OFCondition status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
  if (status.bad()) return ToolkitReason(status, capture);
  for (const std::string& m : capture.Messages())
    if (DamageWarning(m)) return m;
  DcmElement* element = nullptr;
  Uint8* bytes = nullptr;
  if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element ||
      element->getUint8Array(bytes).bad() || !bytes)
    return "the decoder delivered no pixels";
  image.assign(bytes, bytes + element->getLength());
  // The decoder may change the colour model (YBR to RGB), the planar configuration and the
  // allocated bits; the rest of the record stands.
  decoded = info;
  decoded.m_encoding = DICOMFileInfo::kNative;
  decoded.m_bIsJPEGEncoded = false;
  decoded.m_isJ2K = false;
  decoded.m_bIsBigEndian = false;
  decoded.m_encapsulatedStart = 0;
  Uint16 value = 0;
  if (dataset->findAndGetUint16(DCM_BitsAllocated, value).good()) decoded.m_iAllocated = value;
  if (dataset->findAndGetUint16(DCM_BitsStored, value).good()) decoded.m_iStored = value;
  if (dataset->findAndGetUint16(DCM_HighBit, value).good()) {
    decoded.m_highBit = value;
    decoded.m_hasHighBit = true;
  }
  if (dataset->findAndGetUint16(DCM_PlanarConfiguration, value).good())
    decoded.m_iPlanarConfig = value;
  OFString photometric;
  if (dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
    decoded.m_strPhotometric = photometric.c_str();
  decoded.SetOffsetToData(0);
  if (decoded.m_iDataSize > image.size())
    return "the decoder delivered fewer pixels than the image holds";
  return "";
}

// The fragments of encapsulated pixel data after the offset table: (offset, length) each.
// Empty when the items are damaged or cut short.
std::vector<std::pair<uint64_t, uint32_t>> Fragments(const DICOMStream& stream,
                                                     const DICOMFileInfo& info) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  uint64_t at = info.m_encapsulatedStart;
  uint8_t b[8];
  for (bool table = true; at != 0 && stream.ReadAt(at, b, 8); table = false) {
    const uint16_t group = uint16_t(b[0] | b[1] << 8);
    const uint16_t element = uint16_t(b[2] | b[3] << 8);
    const uint32_t length =
        uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    at += 8;
    if (group == 0xFFFE && element == 0xE0DD) return out;
    if (group != 0xFFFE || element != 0xE000 || length > stream.Size() - at) break;
    if (!table) out.emplace_back(at, length);
    at += length;
  }
  return {};
}

// Decodes one RLE fragment (a 64-byte header of up to 15 segment offsets, then PackBits
// segments: for each sample its bytes from the most significant, each segment one byte of
// every pixel) into `out`: `pixels` pixels of `samples` samples of `bytes` bytes, little
// endian, interleaved. "" on success, else why not; nothing is read outside the fragment.
std::string DecodeRleFragment(const uint8_t* data, size_t length, size_t pixels, uint32_t samples,
                              uint32_t bytes, std::vector<uint8_t>& out) {
  const uint32_t segments = samples * bytes;
  if (length < 64) return "its RLE header is cut short";
  auto word = [&](size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  };
  if (word(0) != segments)
    return FormatText("its RLE header declares %u segments where the image needs %u", word(0),
                      segments);
  out.assign(pixels * segments, 0);
  for (uint32_t k = 0; k < segments; ++k) {
    const size_t begin = word(4 + 4 * k);
    const size_t end = k + 1 < segments ? word(8 + 4 * k) : length;
    if (begin < 64 || begin > end || end > length)
      return FormatText("its RLE segment %u lies outside the fragment", k + 1);
    // Segment k holds byte (bytes - 1 - k % bytes) of sample k / bytes.
    uint8_t* target = out.data() + size_t(k / bytes) * bytes + (bytes - 1 - k % bytes);
    const size_t step = size_t(segments);
    size_t written = 0;
    for (size_t at = begin; at < end && written < pixels;) {
      const int8_t n = int8_t(data[at++]);
      if (n >= 0) {
        const size_t run = size_t(n) + 1;
        if (run > end - at || run > pixels - written) return "its RLE data is damaged";
        for (size_t i = 0; i < run; ++i) target[(written + i) * step] = data[at + i];
        at += run;
        written += run;
      } else if (n != -128) {
        const size_t run = size_t(1 - n);
        if (at >= end || run > pixels - written) return "its RLE data is damaged";
        for (size_t i = 0; i < run; ++i) target[(written + i) * step] = data[at];
        ++at;
        written += run;
      }
    }
    if (written != pixels)
      return FormatText("its RLE segment %u ends after %zu of %zu pixels", k + 1, written, pixels);
  }
  return "";
}

// The code stream of frame `wanted` of a JPEG 2000 file: the fragment that opens with the
// stream's marker and the fragments after it up to the next such one (the offset table item
// comes first). Empty when there is none.
void J2kFrameStream(const DICOMStream& stream, const DICOMFileInfo& info, int wanted,
                    std::vector<uint8_t>& out) {
  out.clear();
  const uint64_t start = info.m_iOffsetToData;
  uint8_t item[8];
  const bool itemised = start >= 8 && stream.ReadAt(start - 8, item, 8) && item[0] == 0xFE &&
                        item[1] == 0xFF && item[2] == 0x00 && item[3] == 0xE0;
  if (!itemised) {
    if (wanted == 0 && stream.Size() > start) {
      out.resize(size_t(stream.Size() - start));
      if (!stream.ReadAt(start, out.data(), out.size())) out.clear();
    }
    return;
  }
  int frame = -1;
  uint64_t at = start - 8;
  while (stream.ReadAt(at, item, 8)) {
    if (item[0] != 0xFE || item[1] != 0xFF || item[2] != 0x00 || item[3] != 0xE0) break;
    const uint64_t length = uint64_t(item[4]) | uint64_t(item[5]) << 8 | uint64_t(item[6]) << 16 |
                            uint64_t(item[7]) << 24;
    at += 8;
    if (length > stream.Size() - at) break;
    uint8_t marker[2] = {0, 0};
    if (length >= 2 && stream.ReadAt(at, marker, 2) && marker[0] == 0xFF && marker[1] == 0x4F)
      ++frame;
    if (frame > wanted) break;
    if (frame == wanted) {
      const size_t old = out.size();
      out.resize(old + size_t(length));
      if (!stream.ReadAt(at, out.data() + old, size_t(length))) {
        out.clear();
        return;
      }
    }
    at += length;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

DICOMReader::DICOMReader() : m_work(std::make_unique<Work>()) {}

DICOMReader::~DICOMReader() {
  Cleanup();
}

void DICOMReader::Cleanup() {
  delete[] m_description.m_pData;
  m_description.m_pData = nullptr;
}

namespace {

// Whether the toolkit's decoders are registered, under its mutex.
std::mutex g_dicomDecodersMutex;
bool g_dicomDecodersRegistered = false;

void RegisterDicomDecodersLocked() {
  if (g_dicomDecodersRegistered) return;
  RouteDicomToolkitLog();
  DJDecoderRegistration::registerCodecs();
  DJLSDecoderRegistration::registerCodecs();
  g_dicomDecodersRegistered = true;
}

}  // namespace

void DICOMReader::RegisterDecoderCodecs() {
  std::lock_guard<std::mutex> lock(g_dicomDecodersMutex);
  RegisterDicomDecodersLocked();
}

void DICOMReader::CleanupDecoderCodecs() {
  std::lock_guard<std::mutex> lock(g_dicomDecodersMutex);
  if (!g_dicomDecodersRegistered) return;
  DJDecoderRegistration::cleanup();
  DJLSDecoderRegistration::cleanup();
  g_dicomDecodersRegistered = false;
}

glm::ivec3 DICOMReader::GetSize() const {
  const int files = int(m_fileNames.size());
  const int depth = files == 1 && m_timePoints == 1 ? int(m_description.m_depth) : files;
  return glm::ivec3(int(m_description.m_width), int(m_description.m_height), depth);
}

IReader::SampleMapping DICOMReader::GetSampleMapping() const {
  return m_mapping;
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
         a.m_bIsJPEGEncoded == b.m_bIsJPEGEncoded && a.m_isJ2K == b.m_isJ2K &&
         a.m_encoding == b.m_encoding && a.m_floatBits == b.m_floatBits;
}

// How a file's image differs from the series' (SameSamples false).
std::string ImageDifference(const DICOMFileInfo& a, const DICOMFileInfo& series) {
  if (a.m_ivSize.x != series.m_ivSize.x || a.m_ivSize.y != series.m_ivSize.y)
    return FormatText("%d x %d pixels where the series' are %d x %d", a.m_ivSize.x, a.m_ivSize.y,
                      series.m_ivSize.x, series.m_ivSize.y);
  if (a.m_ivSize.z != series.m_ivSize.z)
    return FormatText("%d frames where the series' files have %d", a.m_ivSize.z, series.m_ivSize.z);
  return FormatText(
      "%u bits allocated, %u stored, %u samples%s, %s, where the series' are %u, %u, %u%s, %s",
      a.m_iAllocated, a.m_iStored, a.m_iComponentCount, a.m_bSigned ? " signed" : "",
      EncodingName(a), series.m_iAllocated, series.m_iStored, series.m_iComponentCount,
      series.m_bSigned ? " signed" : "", EncodingName(series));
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

// Orders the frames of one multi-frame file along the slice normal, as slices of a series are
// ordered: by their Plane Positions, else by the Grid Frame Offset Vector, else as stored.
// `order` receives the frame of each plane; the result is the gap between them (0 when the
// file says none).
float OrderFrames(const DICOMFileInfo& info, int frames, const std::string& series,
                  const std::string& path, std::vector<int>& order) {
  order.resize(size_t(frames));
  for (int f = 0; f < frames; ++f) order[size_t(f)] = f;
  const auto& attributes = info.m_frameAttributes;
  std::vector<float> keys;
  if (attributes.size() == size_t(frames) &&
      std::all_of(attributes.begin(), attributes.end(),
                  [](const DICOMFileInfo::FrameAttributes& a) { return a.hasPosition; })) {
    const auto& first = attributes.front();
    const glm::vec3 row = first.hasOrientation ? first.rowDirection : info.m_rowDirection;
    const glm::vec3 column = first.hasOrientation ? first.columnDirection : info.m_columnDirection;
    const bool oriented = first.hasOrientation || info.m_hasOrientation;
    const glm::vec3 normal = oriented ? glm::cross(row, column) : glm::vec3(0, 0, 1);
    for (int f = 0; f < frames; ++f) {
      const auto& a = attributes[size_t(f)];
      if (a.hasOrientation &&
          (!SameDirection(a.rowDirection, row) || !SameDirection(a.columnDirection, column)))
        throw DICOMReader::SeriesError(FrameName(path, f) +
                                       ": its Plane Orientation differs from frame 1's; the "
                                       "frames are not slices of one volume");
      if (a.hasPixelSpacing && first.hasPixelSpacing &&
          !glm::all(glm::lessThan(glm::abs(a.pixelSpacing - first.pixelSpacing), glm::vec2(1e-4f))))
        throw DICOMReader::SeriesError(FrameName(path, f) +
                                       ": its Pixel Spacing differs from frame 1's");
      keys.push_back(glm::dot(a.position, normal));
    }
  } else if (info.m_frameOffsets.size() == size_t(frames)) {
    // Offsets along the normal from the first frame's position (or positions along it): the
    // same order as the slices of a series at those positions, whichever way they run.
    keys = info.m_frameOffsets;
  } else {
    return 0.0f;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
  std::vector<float> at;
  std::vector<std::string> names;
  for (int f : order) {
    at.push_back(keys[size_t(f)]);
    names.push_back("frame " + std::to_string(f + 1));
  }
  return EvenSpacing(at, names, series);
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
  m_mapping = SampleMapping();
  m_widening = 1.0f;
  m_realValues = false;
  m_rescales.clear();
  m_frameOrder.clear();
  m_streamPrecision = 0;
  m_streamSigned = false;
  m_work = std::make_unique<Work>();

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
    PrintFunc(1, "DICOM file %s is refused (%s); left out of the series.", path.c_str(),
              why.c_str());
  for (const std::string& path : unreadable)
    PrintFunc(1, "DICOM file %s is not readable; left out of the series.", path.c_str());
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
  std::vector<Parsed> kept, unlike;
  std::map<std::string, size_t> others;
  for (Parsed& p : files) {
    if (p.info.m_strSeriesUID != refInfo.m_strSeriesUID || p.info.m_iSeries != refInfo.m_iSeries ||
        !SameOrientation(p.info, refInfo)) {
      ++others[SeriesName(p.info)];
    } else if (!SameSamples(p.info, refInfo)) {
      unlike.push_back(std::move(p));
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
    PrintFunc(1, "DICOM %s: %zu files of other series or orientations left out (%s).",
              series.c_str(), count, list.c_str());
  }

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
  auto keyOf = [&](const DICOMFileInfo& info, size_t i) {
    return positioned ? glm::dot(info.m_fvPatientPosition, normal)
           : indexed  ? float(info.m_iImageIndex)
                      : float(i);
  };
  std::vector<std::pair<float, size_t>> keys;
  for (size_t i = 0; i < kept.size(); ++i) keys.emplace_back(keyOf(kept[i].info, i), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ordered, names;
  std::vector<Parsed*> orderedInfo;
  std::vector<float> at;
  for (const auto& [key, i] : keys) {
    ordered.push_back(kept[i].path);
    orderedInfo.push_back(&kept[i]);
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

  // A file whose image differs lying among the slices would leave a hole (read as an unequal
  // gap the person never made): the series is refused naming it. Beyond the slices (a
  // localiser, a preview) it is left out with a line naming it.
  for (const Parsed& p : unlike) {
    const bool placed =
        (positioned && p.info.m_hasPosition) || (!positioned && indexed && p.info.m_hasImageIndex);
    const float key = placed ? keyOf(p.info, 0) : 0.0f;
    if (placed && at.size() > 1 && key > at.front() && key < at.back())
      throw SeriesError(
          "DICOM " + series + ": " + BaseName(p.path) + " lies among its slices but its image is " +
          ImageDifference(p.info, refInfo) + "; the series cannot be read as one volume");
  }
  if (!unlike.empty())
    PrintFunc(1,
              "DICOM %s: %zu files whose image differs in size or pixel format left out (the "
              "first: %s, %s).",
              series.c_str(), unlike.size(), unlike.front().path.c_str(),
              ImageDifference(unlike.front().info, refInfo).c_str());

  float spacing = 0.0f;
  if (positioned && kept.size() > 1) {
    spacing = EvenSpacing(at, names, series);
  } else if (frames > 1 && !framesAreTime) {
    spacing = OrderFrames(refInfo, frames, series, refPath, m_frameOrder);
  }
  if (spacing == 0.0f && refInfo.m_fsliceSpacing != 0.0f) spacing = refInfo.m_fsliceSpacing;
  if (frames > 1 && !framesAreTime && m_frameOrder.empty())
    for (int f = 0; f < frames; ++f) m_frameOrder.push_back(f);

  // The rescale of every plane: one for the whole series is the mapping's; rescales that
  // differ make the planes float of their real values. Colour and float samples have none.
  const bool rescalable = refInfo.m_iComponentCount == 1 && refInfo.m_floatBits == 0;
  for (const Parsed* p : orderedInfo) {
    std::vector<Rescale> planes;
    const auto& attributes = p->info.m_frameAttributes;
    if (rescalable && attributes.size() > 1) {
      for (const auto& a : attributes)
        planes.push_back(a.hasRescale
                             ? Rescale{a.rescaleSlope, a.rescaleIntercept}
                             : Rescale{p->info.m_rescaleSlope, p->info.m_rescaleIntercept});
    } else if (rescalable) {
      planes.push_back(Rescale{p->info.m_rescaleSlope, p->info.m_rescaleIntercept});
    } else {
      planes.push_back(Rescale{});
    }
    m_rescales.push_back(std::move(planes));
  }
  const Rescale common = m_rescales.front().front();
  for (const auto& planes : m_rescales)
    for (const Rescale& r : planes) m_realValues = m_realValues || !(r == common);

  // The first plane describes the series; then one shift for the whole series.
  m_fileNames = ordered;
  m_timePoints = framesAreTime ? frames : 1;
  Work& work = *m_work;
  const int firstFrame = m_frameOrder.empty() ? 0 : m_frameOrder.front();
  try {
    LoadFile(m_fileNames.front(), work);
  } catch (const std::runtime_error& e) {
    m_fileNames.clear();
    throw SeriesError(e.what());
  }
  const DICOMFileInfo& first = work.info;
  bool deliverable = false;
  float factor = 1.0f;
  DescribeRaw(first, m_description, deliverable, factor);
  if (first.m_encoding == DICOMFileInfo::kJPEG2000) {
    // The code stream says what it holds: its precision, sign and components.
    J2kFrameStream(work.stream, first, first.m_ivSize.z > 1 ? firstFrame : 0, work.codeStream);
    J2k::Image image;
    try {
      if (work.codeStream.empty()) throw std::logic_error("no code stream of the frame was found");
      image = J2k::DecodeSamples(work.codeStream.data(), work.codeStream.size(), work.samples);
    } catch (const std::logic_error& e) {
      m_fileNames.clear();
      throw SeriesError(FrameName(ordered.front(), firstFrame) +
                        ": its JPEG 2000 data does not decode (" + e.what() + ")");
    }
    m_streamPrecision = image.precision;
    m_streamSigned = image.isSigned;
    m_description.m_width = image.width;
    m_description.m_height = image.height;
    m_description.m_channels = ProjectIO::Channels(image.components);
    m_description.m_colorchannels = uint16_t(image.components);
    const bool wide = image.precision > 8;
    m_description.m_dataType = wide ? ProjectIO::UINT16 : ProjectIO::UINT8;
    m_description.m_bitDepth = wide ? 16 : 8;
    factor = wide ? DICOMPixels::WideningFactor(image.precision) : 1.0f;
    deliverable = true;
  }
  if (!deliverable) {
    m_fileNames.clear();
    throw SeriesError(FormatText(
        "DICOM file %s: its pixel format (%u bits allocated, %u stored, "
        "%u samples) is not supported",
        ordered.front().c_str(), first.m_iAllocated, first.m_iStored, first.m_iComponentCount));
  }
  m_description.m_depth = uint32_t(frames);
  if (m_realValues) {
    m_description.m_dataType = ProjectIO::FLOAT;
    m_description.m_bitDepth = 32;
    factor = 1.0f;
  }
  m_widening = m_description.m_dataType == ProjectIO::UINT16 ? factor : 1.0f;
  int32_t shift = 0;
  if (!m_realValues && m_description.m_dataType != ProjectIO::FLOAT) {
    if (first.m_encoding == DICOMFileInfo::kJPEG2000) {
      // Signed streams, and unsigned ones under a signed header (two's complement values),
      // by half the range of the stored bits (or of the stream's precision, when it holds
      // fewer: a widened sample must stay within it).
      const uint32_t stored =
          first.m_iStored == 0 ? m_streamPrecision : std::min(first.m_iStored, m_streamPrecision);
      if (m_streamSigned || first.m_bSigned) shift = int32_t(1) << (stored - 1);
    } else {
      shift = SeriesShift(m_fileNames, refInfo);
    }
  }
  m_signedShift = shift;

  DICOMFileInfo windowed = first;
  DICOMPixels::RescaleWindow(windowed, shift, m_widening);
  m_description.m_pData = nullptr;
  m_description.m_windowWidth = DICOMPixels::WindowField(windowed.m_fWindowWidth);
  m_description.m_windowCenter = DICOMPixels::WindowField(windowed.m_fWindowCenter);

  m_mapping.signedShift = shift;
  m_mapping.widening = double(m_widening);
  if (!m_realValues) {
    m_mapping.slope = common.slope;
    m_mapping.intercept = common.intercept;
  }

  // Pixel Spacing is the distance between rows (y), then between columns (x); without it the
  // detector's Imager Pixel Spacing, said so.
  // (Said once the series is accepted.)
  std::vector<std::string> notes;
  glm::vec2 pixel(1.0f);
  if (refInfo.m_hasPixelSpacing) {
    pixel = glm::vec2(refInfo.m_fvfAspect.y, refInfo.m_fvfAspect.x);
  } else if (refInfo.m_hasImagerPixelSpacing) {
    pixel = glm::vec2(refInfo.m_imagerPixelSpacing.y, refInfo.m_imagerPixelSpacing.x);
    notes.push_back(
        FormatText("DICOM %s has no Pixel Spacing: its Imager Pixel Spacing (%g x %g "
                   "mm, at the detector rather than in the patient) is taken.",
                   series.c_str(), double(pixel.y), double(pixel.x)));
  } else {
    notes.push_back(FormatText("DICOM %s has no Pixel Spacing: its pixels are taken as 1 x 1 mm.",
                               series.c_str()));
  }
  float depth = refInfo.m_fvfAspect.z;
  if (spacing == 0.0f && !refInfo.m_hasSliceThickness) {
    depth = pixel.x;
    notes.push_back(
        FormatText("DICOM %s has no slice spacing and no Slice Thickness: its slices "
                   "are taken as %g mm thick, the width of its pixels.",
                   series.c_str(), double(depth)));
  }
  {
    std::lock_guard<std::mutex> voxelLock(m_voxelMutex);
    m_voxelSize = glm::vec3(pixel.x, pixel.y, depth);
    m_sliceSpacing = spacing;
  }

  // Compressed frames are decoded once, and double floats read once, so that a frame that
  // cannot be delivered refuses the series now rather than failing a conversion later.
  if (IsCompressed(refInfo) || refInfo.m_floatBits == 64) {
    try {
      CheckEveryFrameDecodes();
    } catch (...) {
      m_fileNames.clear();
      throw;
    }
  }
  for (const std::string& note : notes) PrintFunc(1, "%s", note.c_str());
  if (shift != 0)
    PrintFunc(0,
              "DICOM %s: signed samples shifted by %d for the whole series (project value = "
              "file value + %d).",
              series.c_str(), shift, shift);
}

int32_t DICOMReader::SeriesShift(const std::vector<std::string>& files,
                                 const DICOMFileInfo& first) {
  if (!first.m_bSigned || first.m_iAllocated == 32 || first.m_floatBits != 0) return 0;
  const SampleRule stored = StoredForm(first);
  // Compressed files would each be decoded twice to find their minimum: half the range their
  // stored bits can hold keeps every sample.
  if (IsCompressed(first)) return int32_t(1) << (stored.stored - 1);
  int64_t minimum = 0;
  std::vector<uint8_t> chunk(size_t(1) << 20);
  const uint32_t bytes = StoredBytes(stored);
  for (const std::string& path : files) {
    DICOMStream stream;
    DICOMFileInfo info(path);
    if (!stream.Open(path) || !ParseHeader(stream, info, false)) continue;
    const SampleRule rule = StoredForm(info);
    const uint64_t end =
        std::min<uint64_t>(stream.Size(), uint64_t(info.m_iOffsetToData) + info.m_iDataSize);
    for (uint64_t at = info.m_iOffsetToData; at < end;) {
      size_t n = size_t(std::min<uint64_t>(chunk.size(), end - at));
      n -= n % bytes;
      if (n == 0 || !stream.ReadAt(at, chunk.data(), n)) break;
      for (size_t i = 0; i < n; i += bytes) {
        const uint64_t bits = bytes == 1 ? chunk[i] : LoadSample16(&chunk[i], rule.bigEndian);
        minimum = std::min(minimum, SampleFromBits(bits, rule));
      }
      at += n;
    }
  }
  return int32_t(-minimum);
}

DICOMReader::Rescale DICOMReader::RescaleOf(size_t file, int frame) const {
  if (file >= m_rescales.size() || m_rescales[file].empty()) return Rescale{};
  const auto& planes = m_rescales[file];
  return planes.size() == 1 ? planes.front()
                            : planes[size_t(std::clamp<int>(frame, 0, int(planes.size()) - 1))];
}

void DICOMReader::LoadFile(const std::string& path, Work& w) {
  if (w.path == path && !path.empty()) return;
  w.path.clear();
  DICOMFileInfo info(path);
  if (!w.stream.Open(path) || !ParseHeader(w.stream, info, false))
    throw std::runtime_error(
        "DICOM file " + path + " is not readable" +
        (info.m_strHeaderFault.empty() ? std::string() : ": " + info.m_strHeaderFault));
  if (ToolkitDecodes(info)) {
    // The toolkit decompresses the pixel data into memory, read then as an uncompressed
    // file's. Its decoders are registered when first needed (a script that never registered
    // them reads such files all the same).
    RegisterDecoderCodecs();
    DICOMFileInfo decoded;
    const std::string error = DecodeWithToolkit(info, w.stream, w.image, decoded);
    if (!error.empty()) {
      const int frames = std::max(1, info.m_ivSize.z);
      std::string reason = error;
      const int bad = frames > 1 ? FirstUndecodedFrame(info, w.stream, reason) : 0;
      const std::string where = bad >= 0 ? FrameName(path, bad) : "DICOM file " + path;
      throw std::runtime_error(where + ": its " + EncodingName(info) + " data does not decode (" +
                               reason + ")");
    }
    w.stream.Attach(w.image.data(), w.image.size());
    info = decoded;
  }
  w.info = info;
  w.path = path;
}

void DICOMReader::DecodeFrame(size_t file, int frame, Work& w, uint8_t* out) {
  const std::string& path = m_fileNames[file];
  LoadFile(path, w);
  const DICOMFileInfo& info = w.info;
  const int frames = std::max(1, info.m_ivSize.z);
  if (frame < 0 || frame >= frames)
    throw std::runtime_error(FrameName(path, frame) + ": the file has " + std::to_string(frames) +
                             " frames");
  const Description& d = m_description;
  const size_t count = size_t(d.m_width) * d.m_height * d.m_channels;
  const Rescale rescale = RescaleOf(file, frame);
  SampleRule rule;
  rule.out = d.m_dataType;
  rule.shift = m_signedShift;
  rule.factor = m_widening;
  rule.real = m_realValues;
  rule.slope = rescale.slope;
  rule.intercept = rescale.intercept;
  auto differs = [&](const std::string& what) {
    return std::runtime_error(FrameName(path, frame) + ": " + what +
                              "; the series' first plane describes it otherwise");
  };

  if (info.m_encoding == DICOMFileInfo::kJPEG2000) {
    J2kFrameStream(w.stream, info, frames > 1 ? frame : 0, w.codeStream);
    J2k::Image image;
    try {
      if (w.codeStream.empty()) throw std::logic_error("no code stream of the frame was found");
      image = J2k::DecodeSamples(w.codeStream.data(), w.codeStream.size(), w.samples);
    } catch (const std::logic_error& e) {
      throw std::runtime_error(FrameName(path, frame) + ": its JPEG 2000 data does not decode (" +
                               e.what() + ")");
    }
    if (image.width != d.m_width || image.height != d.m_height ||
        image.components != uint32_t(d.m_channels))
      throw differs(FormatText("its code stream holds %u x %u pixels of %u components", image.width,
                               image.height, image.components));
    if (image.precision != m_streamPrecision || image.isSigned != m_streamSigned)
      throw differs(FormatText("its code stream holds %s %u-bit samples",
                               image.isSigned ? "signed" : "unsigned", image.precision));
    rule.input = SampleRule::kValues;
    rule.twosComplementBits = !image.isSigned && info.m_bSigned ? image.precision : 0;
    if (!DeliverValues(w.samples.data(), count, rule, out))
      throw std::runtime_error(FrameName(path, frame) +
                               ": its samples lie outside the range its code stream declares");
    return;
  }

  Description form;
  bool deliverable = false;
  float factor = 1.0f;
  DescribeRaw(info, form, deliverable, factor);
  if (!deliverable)
    throw std::runtime_error(FormatText(
        "%s: its pixel format (%u bits allocated, %u stored, %u "
        "samples) is not supported",
        FrameName(path, frame).c_str(), info.m_iAllocated, info.m_iStored, info.m_iComponentCount));
  if (!m_realValues && !SameFormat(form, d))
    throw differs(FormatText("its image is %u x %u pixels of %u channels", form.m_width,
                             form.m_height, unsigned(form.m_channels)));
  if (m_realValues && (form.m_width != d.m_width || form.m_height != d.m_height))
    throw differs(FormatText("its image is %u x %u pixels", form.m_width, form.m_height));

  const SampleRule stored = StoredForm(info);
  rule.input = stored.input;
  rule.bigEndian = stored.bigEndian;
  rule.isSigned = stored.isSigned;
  rule.lowBit = stored.lowBit;
  rule.stored = stored.stored;
  auto outside = [&] {
    return std::runtime_error(
        FrameName(path, frame) +
        (rule.out == ProjectIO::FLOAT
             ? ": a value lies beyond the range of 32-bit float, which the project holds"
             : ": its samples lie outside the range the series' shift covers"));
  };

  if (info.m_encoding == DICOMFileInfo::kRLE) {
    // One fragment per frame.
    const auto fragments = Fragments(w.stream, info);
    if (fragments.size() != size_t(frames))
      throw std::runtime_error(FormatText("%s: its RLE data holds %zu fragments for %d frames",
                                          FrameName(path, frame).c_str(), fragments.size(),
                                          frames));
    const auto [at, length] = fragments[size_t(frame)];
    w.codeStream.resize(length);
    if (!w.stream.ReadAt(at, w.codeStream.data(), length))
      throw std::runtime_error(FrameName(path, frame) + ": the file ends within its RLE data");
    const std::string why =
        DecodeRleFragment(w.codeStream.data(), length, size_t(d.m_width) * d.m_height,
                          info.m_iComponentCount, StoredBytes(stored), w.raw);
    if (!why.empty())
      throw std::runtime_error(FrameName(path, frame) + ": its RLE data does not decode (" + why +
                               ")");
    rule.bigEndian = false;
    if (!DeliverStored(w.raw.data(), count, rule, out)) throw outside();
    return;
  }

  const uint64_t share = uint64_t(info.m_iDataSize) / uint64_t(frames);
  const uint64_t start = uint64_t(info.m_iOffsetToData) + share * uint64_t(frame);
  const uint32_t samples = info.m_iComponentCount;
  const size_t bytesIn = StoredBytes(stored);
  const size_t planeIn = size_t(d.m_width) * d.m_height * samples * bytesIn;
  if (planeIn > share || samples != uint32_t(d.m_channels))
    throw std::runtime_error(FrameName(path, frame) + ": its pixel data is shorter than its image");
  auto cutShort = [&] {
    return std::runtime_error(FrameName(path, frame) + ": the file ends within its pixel data");
  };

  // The samples as stored need no change: read straight into the plane.
  const bool sameBits = (stored.input == SampleRule::kBits8 && rule.out == ProjectIO::UINT8) ||
                        (stored.input == SampleRule::kBits16 && rule.out == ProjectIO::UINT16) ||
                        (stored.input == SampleRule::kFloat32 && rule.out == ProjectIO::FLOAT);
  const uint32_t width = uint32_t(bytesIn) * 8;
  const bool asStored = sameBits && !rule.real && rule.shift == 0 && rule.factor == 1.0f &&
                        (stored.input == SampleRule::kFloat32 ||
                         (!stored.isSigned && stored.lowBit == 0 && stored.stored == width));
  if (asStored && (samples == 1 || info.m_iPlanarConfig == 0)) {
    if (!w.stream.ReadAt(start, out, planeIn)) throw cutShort();
    if (stored.bigEndian && bytesIn == 2) {
      auto* p = reinterpret_cast<uint16_t*>(out);
      for (size_t i = 0; i < count; ++i) p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
    } else if (stored.bigEndian && bytesIn == 4) {
      auto* p = reinterpret_cast<uint32_t*>(out);
      for (size_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
    }
    return;
  }
  w.raw.resize(planeIn);
  if (!w.stream.ReadAt(start, w.raw.data(), planeIn)) throw cutShort();
  const uint8_t* in = w.raw.data();
  if (samples == 3 && info.m_iPlanarConfig != 0) {
    // Colour by plane: all the red samples, then green, then blue.
    w.interleaved.resize(planeIn);
    const size_t pixels = size_t(d.m_width) * d.m_height;
    for (size_t i = 0; i < pixels; ++i)
      for (size_t c = 0; c < 3; ++c)
        std::memcpy(&w.interleaved[(i * 3 + c) * bytesIn], &w.raw[(c * pixels + i) * bytesIn],
                    bytesIn);
    in = w.interleaved.data();
  }
  if (!DeliverStored(in, count, rule, out)) throw outside();
}

void DICOMReader::CheckEveryFrameDecodes() {
  // One job per file the toolkit decompresses whole, one per frame of a code stream.
  struct Job {
    size_t file;
    int frame;  // -1: every frame of the file
  };
  std::vector<Job> jobs;
  const bool perFrame = m_work->info.m_encoding == DICOMFileInfo::kJPEG2000 ||
                        m_work->info.m_encoding == DICOMFileInfo::kRLE;
  const int frames = std::max(1, m_work->info.m_ivSize.z);
  for (size_t file = 0; file < m_fileNames.size(); ++file) {
    if (!perFrame) {
      jobs.push_back({file, -1});
      continue;
    }
    for (int f = 0; f < frames; ++f) jobs.push_back({file, f});
  }
  const size_t planeBytes = size_t(m_description.m_width) * m_description.m_height *
                            m_description.m_channels * DeliveredBytes(m_description.m_dataType);
  // The first job is this thread's, with the reader's own buffers: the file the series was
  // described from is decompressed there already, and its next read finds it so.
  std::atomic<size_t> next{1};
  std::mutex failureMutex;
  size_t failedJob = SIZE_MAX;
  std::string failure;
  bool outOfMemory = false;
  auto run = [&](Work& work, size_t first) {
    std::vector<uint8_t> plane(planeBytes + 4);
    for (size_t j = first; j < jobs.size(); j = next++) {
      try {
        const Job& job = jobs[j];
        if (job.frame >= 0) {
          DecodeFrame(job.file, job.frame, work, plane.data());
          continue;
        }
        LoadFile(m_fileNames[job.file], work);
        const int fileFrames = std::max(1, work.info.m_ivSize.z);
        for (int f = 0; f < fileFrames; ++f) DecodeFrame(job.file, f, work, plane.data());
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(failureMutex);
        outOfMemory = true;
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (j < failedJob) {
          failedJob = j;
          failure = e.what();
        }
      }
    }
  };
  const size_t threads =
      std::min<size_t>(jobs.size(), std::clamp<size_t>(Platform::UsableProcessorCount(), 1, 8));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t)
    pool.emplace_back([&] {
      Work work;
      run(work, next++);
    });
  run(*m_work, 0);
  for (std::thread& t : pool) t.join();
  if (outOfMemory) throw std::bad_alloc();
  if (failedJob != SIZE_MAX) throw SeriesError(failure);
}

bool DICOMReader::DecodePlane(Raster& target, int z, int time) {
  if (m_fileNames.empty()) return false;
  const glm::ivec3 size = target.GetSize();
  uint8_t* base = target.GetScanLinePtr(0, 0);
  const size_t stride = size_t(target.GetScanLineSizeAligned());
  const Description& d = m_description;
  const size_t rowOut = size_t(d.m_width) * d.m_channels * DeliveredBytes(d.m_dataType);
  const size_t files = m_fileNames.size();
  const size_t file = size_t(((z % int(files)) + int(files)) % int(files));
  // The frame of the file: the time point, the slice of a single multi-frame file, or 0.
  int frame = 0;
  if (m_timePoints > 1) {
    frame = time;
  } else if (files == 1 && !m_frameOrder.empty()) {
    // Past the last frame lies nothing of the image.
    if (z < 0 || z >= int(m_frameOrder.size())) {
      std::memset(base, 0, stride * size_t(size.y));
      return true;
    }
    frame = m_frameOrder[size_t(z)];
  }
  DecodeFrame(file, frame, *m_work, base);
  // Rows were written back to back; move them to the raster's padded stride, last row first.
  if (stride != rowOut) {
    for (uint32_t y = d.m_height; y-- > 0;) {
      std::memmove(base + y * stride, base + y * rowOut, rowOut);
      std::memset(base + y * stride + rowOut, 0, stride - rowOut);
    }
  }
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
