// The DICOM series reader: ordering the files, describing the series and delivering planes.
// The header parser is in dicomreader.cpp.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "foundation/voxels/dicomreader.h"
#include "foundation/voxels/dicomstream.h"
#include "foundation/voxels/j2khelper/j2khelper.h"
#include "foundation/voxels/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// The decompressed data set is written in pieces of this size.
constexpr size_t kWriteChunk = size_t(1) << 20;

// The unsigned 16-bit value of a sample after the series shift and widening.
inline uint16_t Widen(int32_t value, float factor) {
  // Zero is handled before scaling because converting a negative float to an unsigned type is
  // undefined. Fractions are cut off, not rounded.
  if (value <= 0) return 0;
  const float scaled = float(value) * factor;
  // The cap comes before the cast, since a float above the 16-bit range must not be converted.
  // With a factor of 16, 4095 gives 65520, while 5000 would give 80000 and becomes 65535.
  return scaled >= 65535.0f ? uint16_t(65535) : uint16_t(scaled);
}

}  // namespace

// One file's frame as the reader delivers it.
struct DICOMReader::Frame {
  // kNone makes Read fill the plane with zeros. For kRaw the samples still have to be fetched
  // through the stream, shifted and widened. For kDecoded they already lie in m_pixels and are
  // only copied.
  enum Kind { kNone, kRaw, kDecoded };
  // The file's record (or that of its decompressed image).
  DICOMFileInfo info;
  // Raw pixels: the file itself, or the decompressed image in m_decoded.
  DICOMStream stream;
  Kind kind = kNone;
  // The plane number that was asked for. It selects a frame only when the file holds more than
  // one, so plane 7 of a series of single-frame files still reads each file's one frame.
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

// The delivered form of raw pixels described by `info`.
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
    // Samples with fewer stored bits are stretched by this factor when Read converts them. The
    // window is rescaled by the same factor in OpenFiles, so the two must stay in step.
    factor = DICOMPixels::WideningFactor(info.m_iStored);
  } else {
    // Other bit layouts still get a type and size, so the series can be described and its rasters
    // allocated, but their planes stay zero.
    d.m_dataType = info.m_iAllocated > 8 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    d.m_bitDepth = info.m_iAllocated > 8 ? 16 : 8;
    bytesPerSample = info.m_iAllocated > 8 ? 2 : 1;
    deliverable = false;
  }
  // Three samples are delivered as colour; any other count as its first sample.
  const bool colour = info.m_iComponentCount == 3;
  d.m_channels = colour ? ProjectIO::ThreeChannels : ProjectIO::SingleChannel;
  d.m_colorchannels = colour ? 3 : 1;
  // Colour is copied as interleaved triples, so colour stored in separate planes is not delivered,
  // nor is a file that declares no samples.
  if (info.m_iComponentCount == 0 || (colour && info.m_iPlanarConfig != 0)) deliverable = false;
}

// Depth and bit depth are left out: a plane fits the series raster when its width, height, sample
// type and channels agree.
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

// The pointer is reset after the delete because OpenFiles calls this on every reopening and the
// destructor calls it again.
void DICOMReader::Cleanup() {
  delete[] m_description.m_pData;
  m_description.m_pData = nullptr;
}

// Must run before a JPEG or JPEG-LS series is opened. The codecs are registered with the toolkit
// for the whole process, not for one reader, and ReadDICOM relies on them when it asks for the
// uncompressed form.
void DICOMReader::RegisterDecoderCodecs() {
  DJDecoderRegistration::registerCodecs();
  DJLSDecoderRegistration::registerCodecs();
}

// Also process-wide: after this, planes that still need JPEG or JPEG-LS decompression come out as
// zeros.
void DICOMReader::CleanupDecoderCodecs() {
  DJDecoderRegistration::cleanup();
  DJLSDecoderRegistration::cleanup();
}

// A single file contributes its own frame count as depth, while several files count as one plane
// each. Without readable files the depth is 0.
glm::ivec3 DICOMReader::GetSize() const {
  const int files = int(m_fileNames.size());
  const int depth = files == 1 ? int(m_description.m_depth) : files;
  return glm::ivec3(int(m_description.m_width), int(m_description.m_height), depth);
}

glm::vec3 DICOMReader::GetVoxelDimensions() {
  std::lock_guard<std::mutex> lock(m_voxelMutex);
  // OpenFiles leaves the spacing at 0 when no series could be described; the z of m_voxelSize then
  // stands. Otherwise the measured or declared distance between slices replaces it.
  if (m_sliceSpacing != 0.0f)
    return glm::vec3(m_voxelSize.x, m_voxelSize.y, std::fabs(m_sliceSpacing));
  return m_voxelSize;
}

// Gives the lower and upper window edges on a logarithmic scale from -4 to 0. For 8-bit data with
// centre 128 and width 256 the edges are 0 and 256; the second is clamped to 255, so the result is
// about -4 and 0. The added floor keeps the logarithm finite at a value of 0.
std::string DICOMReader::GetWindowString() const {
  if (m_fileNames.empty()) return "";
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
  // The first number may use at most 30 of the 64 characters, which leaves room for the space and
  // the second number. to_chars writes no terminating zero, hence the string is built from the end
  // pointer.
  char* end = std::to_chars(text, text + 30, map(centre - half), std::chars_format::fixed, 6).ptr;
  *end++ = ' ';
  end = std::to_chars(end, text + sizeof text, map(centre + half), std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

// Holds m_mutex throughout, as the plane readers share the same scratch buffers. The old state is
// cleared first and m_fileNames is filled only at the end, so an early return leaves a series
// without planes.
void DICOMReader::OpenFiles(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Cleanup();
  m_description = Description();
  m_fileNames.clear();
  m_sliceSpacing = 0.0f;
  m_signedShift = 0;
  m_reported.clear();

  struct Parsed {
    std::string path;
    DICOMFileInfo info;
  };
  std::vector<Parsed> files;
  float spacingBetweenSlices = 0.0f;
  for (const std::string& path : paths) {
    Parsed p{path, DICOMFileInfo(path)};
    if (!GetDICOMFileInfo(path, p.info)) {
      PRINTFUNC_LOCATED(1, "DICOM file %s is not readable; left out of the series.", path.c_str());
      continue;
    }
    // The value of the last readable file is kept; it serves only when the positions give no
    // spacing.
    spacingBetweenSlices = p.info.m_fsliceSpacing;
    files.push_back(std::move(p));
  }
  if (files.empty()) return;

  // By position when every file has its own, else by instance number when every file has its
  // own, else as given: a key shared by two files would drop one of them.
  std::map<float, size_t> byPosition, byIndex;
  // Equal keys overwrite each other, so a map as large as the file list proves that every file has
  // its own key. Both maps also iterate in ascending order, which gives the slice order directly.
  for (size_t i = 0; i < files.size(); ++i) {
    byPosition[files[i].info.m_fvPatientPosition.z] = i;
    if (files[i].info.m_hasImageIndex) byIndex[float(files[i].info.m_iImageIndex)] = i;
  }
  std::vector<std::string> ordered;
  if (byPosition.size() == files.size()) {
    for (const auto& [z, i] : byPosition) ordered.push_back(files[i].path);
  } else if (byIndex.size() == files.size()) {
    for (const auto& [index, i] : byIndex) ordered.push_back(files[i].path);
  } else {
    for (const Parsed& p : files) ordered.push_back(p.path);
  }

  float spacing = 1.0f;
  // The mean gap between distinct positions: slices at 0, 2.5 and 5 give 5 / 2 = 2.5. The count is
  // of distinct positions, not files, so repeated positions do not shrink the result.
  if (byPosition.size() > 1)
    spacing = std::fabs(byPosition.rbegin()->first - byPosition.begin()->first) /
              float(byPosition.size() - 1);
  else if (spacingBetweenSlices != 0.0f)
    spacing = spacingBetweenSlices;

  // The first slice describes the series and fixes its signed shift and window.
  Frame first;
  if (!ReadDICOM(ordered.front(), 0, first, true)) return;
  int32_t shift = 0;
  // While describing, the JPEG 2000 decoder is given no shift and reports the one it applied.
  // Storing that as the series shift makes later planes use the same offset as the first.
  if (first.kind == Frame::kDecoded) {
    shift = first.appliedShift;
  } else {
    if (first.kind == Frame::kRaw && first.deliverable && first.info.m_bSigned) {
      // The minimum over every sample the file holds, all frames included.
      const uint64_t available =
          first.stream.Size() > first.info.m_iOffsetToData
              ? std::min<uint64_t>(first.info.m_iDataSize,
                                   first.stream.Size() - first.info.m_iOffsetToData)
              : 0;
      // Clipped to what the stream holds, so a header that declares more data than is present does
      // not make the read fail.
      m_pixels.resize(size_t(available));
      if (first.stream.ReadAt(first.info.m_iOffsetToData, m_pixels.data(), m_pixels.size())) {
        // Starting at 0 keeps the shift from being negative: a slice with only positive samples is
        // not moved. A minimum of -1024 gives a shift of 1024, which maps -1024 to 0 and 0 to
        // 1024.
        int32_t minimum = 0;
        if (first.bytesPerSample == 2) {
          for (size_t i = 0; i + 1 < m_pixels.size(); i += 2) {
            uint16_t v = uint16_t(m_pixels[i] | (m_pixels[i + 1] << 8));
            if (first.info.m_bIsBigEndian) v = uint16_t((v >> 8) | (v << 8));
            minimum = std::min<int32_t>(minimum, int16_t(v));
          }
        } else {
          for (uint8_t b : m_pixels) minimum = std::min<int32_t>(minimum, int8_t(b));
        }
        shift = -minimum;
      }
    }
    // The window must undergo the same shift and widening as the samples, or it would no longer
    // cover the same values.
    DICOMPixels::RescaleWindow(first.info, shift, first.factor);
  }
  m_description = first.description;
  // Cleanup deletes this pointer, so the stored description must start without one.
  m_description.m_pData = nullptr;
  m_description.m_windowWidth = DICOMPixels::WindowField(first.info.m_fWindowWidth);
  m_description.m_windowCenter = DICOMPixels::WindowField(first.info.m_fWindowCenter);
  m_signedShift = shift;
  m_fileNames = std::move(ordered);
  m_sliceSpacing = spacing;
}

// Returns false only when the file cannot be opened or its header parsed. Other failures return
// true with kind kNone, which Read turns into a zero plane. Results are left in the members
// m_pixels and m_decoded, so the caller must hold m_mutex and call Read before the next ReadDICOM.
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
    // Checks for an item tag, FFFE,E000 in little-endian order, in the eight bytes before the
    // pixel data. Those bytes are the tag and a 32-bit length, so the walk below starts at that
    // header.
    const bool itemised = start >= 8 && f.stream.ReadAt(start - 8, item, 8) && item[0] == 0xFE &&
                          item[1] == 0xFF && item[2] == 0x00 && item[3] == 0xE0;
    if (itemised) {
      // Counts code streams from -1, so an offset table ahead of the first one is skipped. For
      // frame 1 with the items table, start, rest, start, rest, start, the counter runs -1, 0, 0,
      // 1, 1, 2: the fourth and fifth items are joined and the sixth ends the walk.
      int frame = -1;
      uint64_t at = start - 8;
      while (f.stream.ReadAt(at, item, 8)) {
        // Any other tag, such as the delimiter that closes the sequence, ends the walk.
        if (item[0] != 0xFE || item[1] != 0xFF || item[2] != 0x00 || item[3] != 0xE0) break;
        const uint64_t length = uint64_t(item[4]) | uint64_t(item[5]) << 8 |
                                uint64_t(item[6]) << 16 | uint64_t(item[7]) << 24;
        at += 8;
        // A fragment that claims more bytes than remain ends the walk before its length is used to
        // size the buffer. The subtraction cannot wrap, because the eight header bytes before this
        // position were just read.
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
      // Without items there are no frame boundaries to follow, so everything up to the end of the
      // file is taken as one code stream, and only for the first frame.
      m_codeStream.resize(size_t(f.stream.Size() - start));
      if (!f.stream.ReadAt(start, m_codeStream.data(), m_codeStream.size())) m_codeStream.clear();
    }
    if (m_codeStream.empty()) return true;
    f.description = J2k::DecodeInto(m_codeStream.data(), m_codeStream.size(), f.info, m_pixels,
                                    describing ? nullptr : &m_signedShift, &f.appliedShift);
    // The decoder's description replaced the one made from the header, so the frame count is put
    // back; GetSize needs it for a single multi-frame file.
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
      // The toolkit keeps its progress inside the objects between calls to write, so the loop has
      // to be enclosed by transferInit and transferEnd.
      file.transferInit();
      do {
        // write stops with EC_StreamNotifyClient when the chunk is full. Flushing hands out the
        // bytes and frees the chunk, and the next call continues where the last one stopped. An
        // image of 2.5 MiB therefore takes at least three rounds.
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
          // Offset, size and sample layout must come from the decompressed image, since the stream
          // now reads that and not the file. From here on the frame is treated like any raw one.
          f.info = decoded;
          DescribeRaw(f.info, f.description, f.deliverable, f.factor, f.bytesPerSample);
        }
      }
    }
    if (!error.empty()) {
      // insert reports whether the path is new, so a file is logged once per opened series however
      // often its planes are read.
      if (m_reported.insert(path).second)
        PRINTFUNC_LOCATED(1, "DICOM file %s could not be decompressed: %s", path.c_str(),
                          error.c_str());
      return true;
    }
  }
  f.kind = Frame::kRaw;
  return true;
}

// Fills the whole plane in every case, with samples or zeros, including the padding at the end of
// each row. The raster must have the size and type of m_description, because raw data is read
// straight into it and converted in place.
void DICOMReader::Read(Raster& target, Frame& f) {
  const glm::ivec3 size = target.GetSize();
  uint8_t* base = target.GetScanLinePtr(0, 0);
  const size_t stride = size_t(target.GetScanLineSizeAligned());
  const size_t plane = stride * size_t(size.y);
  const Description& d = f.description;
  const std::string& path = f.info.m_strFileName;
  auto zero = [&] { std::memset(base, 0, plane); };

  if (f.kind == Frame::kNone) return zero();
  // Only unsupported bit layouts are reported here. Missing samples and separate colour planes are
  // excluded because the message would not describe them; they end as zeros further down.
  if (f.kind == Frame::kRaw && !f.deliverable && f.info.m_iComponentCount != 0 &&
      !(f.info.m_iComponentCount == 3 && f.info.m_iPlanarConfig != 0)) {
    if (m_reported.insert(path).second)
      PRINTFUNC_LOCATED(1,
                        "Unsupported DICOM pixel format in %s: %u bits allocated, %u bits "
                        "stored.",
                        path.c_str(), f.info.m_iAllocated, f.info.m_iStored);
    return zero();
  }
  // A slice whose format differs from the first one's would not fit the raster rows, so it is
  // replaced by zeros.
  if (!SameFormat(d, m_description)) {
    OVASSERT(false, "DICOM file %s is inconsistent", path.c_str());
    return zero();
  }
  if (!f.deliverable) return zero();

  const size_t bytes = d.m_dataType == ProjectIO::UINT16 ? 2 : 1;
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
  // The frames are taken to be equally large. Ten frames of 512 x 512 16-bit samples hold
  // 5,242,880 bytes, so each has 524,288 and frame 3 starts 1,572,864 bytes into the pixel data.
  const uint64_t share = uint64_t(f.info.m_iDataSize) / uint64_t(frames);
  const uint64_t start =
      uint64_t(f.info.m_iOffsetToData) + share * uint64_t(frames > 1 ? f.frameIndex : 0);
  const uint32_t samples = f.info.m_iComponentCount;
  const size_t rowIn = size_t(d.m_width) * samples * bytes;
  const size_t planeIn = rowIn * d.m_height;
  // A plane larger than its share would run into the next frame or past the pixel data.
  if (planeIn > share) return zero();
  if (samples == uint32_t(d.m_channels)) {
    if (!f.stream.ReadAt(start, base, planeIn)) return zero();
  } else {
    // Only the first of each pixel's samples is delivered.
    m_pixels.resize(planeIn);
    if (!f.stream.ReadAt(start, m_pixels.data(), planeIn)) return zero();
    const size_t pixelIn = samples * bytes;
    const size_t pixels = size_t(d.m_width) * d.m_height;
    // With four 8-bit samples per pixel this takes bytes 0, 4, 8 and so on.
    for (size_t i = 0; i < pixels; ++i)
      std::memcpy(base + i * bytes, m_pixels.data() + i * pixelIn, bytes);
  }

  const size_t count = size_t(d.m_width) * d.m_height * d.m_channels;
  const int32_t shift = m_signedShift;
  if (bytes == 2) {
    auto* p = reinterpret_cast<uint16_t*>(base);
    // The swap has to come first: sign, shift and factor only make sense on values in the host's
    // byte order.
    if (f.info.m_bIsBigEndian)
      for (size_t i = 0; i < count; ++i) p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
    if (f.info.m_bSigned) {
      // Values below the series' minimum become 0.
      for (size_t i = 0; i < count; ++i) p[i] = Widen(int32_t(int16_t(p[i])) + shift, f.factor);
    } else if (f.factor != 1.0f) {
      for (size_t i = 0; i < count; ++i) p[i] = Widen(p[i], f.factor);
    }
  } else if (f.info.m_bSigned) {
    // There is no widening for 8 bits, only the shift and a clamp. With a shift of 100, 127
    // becomes 227, and -128 becomes 0 instead of wrapping to 228.
    for (size_t i = 0; i < count; ++i)
      base[i] = uint8_t(std::clamp<int32_t>(int32_t(int8_t(base[i])) + shift, 0, 255));
  }

  // Rows were read back to back; move them to the raster's padded stride, last row first.
  if (stride != rowOut) {
    // Going upwards would overwrite rows not yet moved. With 3-byte rows and a stride of 4, row 2
    // moves from byte 6 to 8, then row 1 from 3 to 4. A row can overlap its own target, hence
    // memmove.
    for (uint32_t y = d.m_height; y-- > 0;) {
      std::memmove(base + y * stride, base + y * rowOut, rowOut);
      std::memset(base + y * stride + rowOut, 0, stride - rowOut);
    }
  }
}

// The caller must hold m_mutex. False means only that no series is open; an unreadable file still
// counts as success and leaves a zero plane, so one bad slice does not stop a whole volume from
// loading.
bool DICOMReader::DecodePlane(Raster& target, int z) {
  if (m_fileNames.empty()) return false;
  const std::string& path = PlaneFile(m_fileNames, z);
  Frame frame;
  if (!ReadDICOM(path, z, frame, false)) {
    if (m_reported.insert(path).second)
      PRINTFUNC_LOCATED(1, "DICOM file %s is not readable; its plane is left empty.", path.c_str());
    frame.kind = Frame::kNone;
  }
  Read(target, frame);
  return true;
}

// An empty Raster is returned only when no series is open; a plane that could not be decoded comes
// back full of zeros.
Raster DICOMReader::ReadImagePlane(int z) {
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels);
  Raster raster = Raster::ConstructEmpty(
      type, glm::ivec3(int(m_description.m_width), int(m_description.m_height), 1));
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!DecodePlane(raster, z)) return Raster();
  return raster;
}

// Saves an allocation per plane by reusing the caller's raster. One of the wrong type or size is
// refused and left untouched.
bool DICOMReader::ReadPlaneInto(Raster& target, int z) {
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_description.m_dataType, m_description.m_channels);
  if (m_fileNames.empty() ||
      !IsPlaneRaster(target, type, m_description.m_width, m_description.m_height))
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return DecodePlane(target, z);
}

Raster DICOMReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int /*frame*/) {
  // Slices are decoded as whole planes, so a partial block is refused; offset.z selects the plane.
  if (!IsWholePlane(offset, size, m_description.m_width, m_description.m_height)) {
    OVASSERT(false, "Reading arbitrary block from dicom not supported");
    return Raster();
  }
  if (m_fileNames.empty()) return Raster();
  return ReadImagePlane(offset.z);
}

// A provider is returned even if none of the paths could be read. Its reader then reports a depth
// of 0, which callers can test.
DataProvider OpenDICOMs(std::vector<std::string> paths) {
  auto reader = std::make_shared<DICOMReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
