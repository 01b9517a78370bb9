// DICOMReader: the volume source over one DICOM series, and DICOMFileInfo, the header
// record of one DICOM file as the engine's own parser reads it.
//
// The parser walks a file's elements (Part 10 files with a meta group, and preamble-less
// implicit VR files), keeps the attributes that describe the image and finds where the
// pixel data starts; it decodes nothing. Every skip is a seek and every loop stops at the end
// of the file; a length reaching past the end, a file without pixel data, a non-regular file
// and a file of 4 GiB or more make it fail. So does a header that cannot be believed (Bits
// Allocated outside 1, 8, 16, 32, or 64 for Double Float Pixel Data; Samples per Pixel
// outside 1, 3; more pixels declared than the file holds) and a transfer syntax it does not
// read, before anything is sized from it; the reason is kept in the record. A deflated data
// set is inflated in memory; a data set written in implicit VR under an explicit transfer
// syntax is read as implicit VR. Elements inside sequences are never kept, except what the
// Shared and Per-frame Functional Groups of an enhanced multi-frame file say of its frames
// (position, orientation, pixel measures, rescale, window).
//
// The series reader keeps the files of one series and orientation, orders them along the
// slice normal and spaces them by their gaps (unequal gaps are refused), as it does the
// frames of one multi-frame file (by their Plane Positions, else their Grid Frame Offset
// Vector), and delivers one whole plane per read: uncompressed data is read by position,
// RLE decoded here, JPEG 2000 through OpenJPEG and JPEG and JPEG-LS through the DICOM
// toolkit, decompressed in memory. Samples are masked to their Bits Stored and signed at
// High Bit, and arrive as 8-bit or 16-bit (9 to 15 stored bits widened to the full 16-bit
// range) or, for 32 bits and float pixel data, as float; signed data is shifted once for the
// whole series. One rescale for the whole series is recorded in the sample mapping
// (`GetSampleMapping`); rescales that differ between planes make every plane float of its
// real values (the mapping then neutral). The frames of a multi-frame file are slices, or
// time points when they step in time. Compressed frames (and double floats) are decoded once
// when the series is opened: a frame that does not decode refuses the series with one line
// naming the file and the frame (SeriesError), and a plane that cannot be delivered later
// throws std::runtime_error naming them; nothing is delivered as zeros in its place.
//
// The toolkit's decoders are registered when first needed (`RegisterDecoderCodecs`; the
// application also does so at start-up). Warnings and refusals carry no source location.
// Thread safety: plane reads hold the reader's mutex (one decode at a time per reader, buffers
// kept per reader); `OpenFiles` runs before reads start and decodes on threads of its own.
// `GetDICOMFileInfo` may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

// The header record of one DICOM file. A plain value type.
class DICOMFileInfo {
 public:
  // Strings cleared, position, size and aspect zero, no image index; the other numbers are
  // meaningful only once a parse has filled them.
  DICOMFileInfo();
  // Every field at its default (scale 1, one component, size (0, 0, 1), aspect (1, 1, 1))
  // and the file name `path`.
  explicit DICOMFileInfo(const std::string& path);

  // Resizes `out` to the data size (new bytes zero) and reads the pixel data into it. False,
  // `out` untouched, when the size that SetOffsetToData last computed does not fit 32 bits.
  bool GetData(std::vector<uint8_t>& out);
  // Reads `size` bytes from the pixel data offset plus `offset` into the start of `out`.
  // False (nothing promised about `out`) when `out` is smaller than `size`, the file cannot
  // be opened or the read comes up short, and for a deflated file (its offsets are those of
  // its inflated data set, which the file does not hold).
  bool GetData(std::vector<uint8_t>& out, uint32_t size, uint32_t offset);
  // Everything from the pixel data offset to the end of the file (a JPEG 2000 code stream).
  // False, `out` untouched, when the file cannot be opened or is shorter than the offset.
  bool GetJ2kData(std::vector<uint8_t>& out);
  // Sets the offset and recomputes the data size from the current fields, in 64 bits: a size
  // over 32 bits is kept as 0xFFFFFFFF and makes GetData fail.
  void SetOffsetToData(uint32_t offset);
  uint32_t GetOffsetToData() const { return m_iOffsetToData; }
  uint32_t GetDataSize() const { return m_iDataSize; }

  bool m_bSigned = false;
  float m_fBias = 0.0f;
  float m_fScale = 1.0f;
  float m_fWindowWidth = 0.0f;
  float m_fWindowCenter = 0.0f;
  float m_fSliceLocation = 0.0f;
  uint32_t m_iComponentCount = 1;
  uint32_t m_iStudyID = 0;  // never filled by the parser
  uint32_t m_iSeries = 0;
  glm::vec3 m_fvPatientPosition{0.0f};
  glm::ivec3 m_ivSize{0, 0, 1};
  glm::vec3 m_fvfAspect{1.0f};
  float m_fsliceSpacing = 0.0f;
  uint32_t m_iAllocated = 0;
  uint32_t m_iStored = 0;
  uint32_t m_iPlanarConfig = 0;
  bool m_bIsBigEndian = false;
  bool m_bIsJPEGEncoded = false;
  bool m_isJ2K = false;
  // Strings hold the element's bytes as stored, padding included.
  std::string m_strAcquDate;
  std::string m_strAcquTime;
  std::string m_strModality;
  std::string m_strDesc;
  std::string m_strStudyID;
  std::string m_strSeriesDesc;
  std::string m_strFileName;
  uint32_t m_iImageIndex = 0;
  bool m_hasImageIndex = false;
  // From the start of the file to the first pixel byte (or the first code-stream byte).
  uint32_t m_iOffsetToData = 0;
  // Bits Allocated / 8 x samples x columns x rows x frames.
  uint32_t m_iDataSize = 0;

  // Beyond the record above, for the series reader's geometry and checks (not bound).
  // Image Orientation (Patient) (0020,0037): the row and column directions.
  glm::vec3 m_rowDirection{0.0f};
  glm::vec3 m_columnDirection{0.0f};
  bool m_hasOrientation = false;
  bool m_hasPosition = false;
  // Series Instance UID (0020,000E), padding removed.
  std::string m_strSeriesUID;
  // Photometric Interpretation (0028,0004), padding removed.
  std::string m_strPhotometric;
  // Frame Increment Pointer (0028,0009): the tag the frames step along, group << 16 | element
  // (0 when absent).
  uint32_t m_frameIncrementPointer = 0;
  // Grid Frame Offset Vector (3004,000C): the frames' offsets along the normal, in mm.
  std::vector<float> m_frameOffsets;
  // Why the header was refused ("" when it was not): what it declares cannot be read from
  // what the file holds, the pixel format is outside what DICOM allows, or the transfer
  // syntax is one this reader does not decode.
  std::string m_strHeaderFault;

  // The transfer syntax UID as written (padding removed), and how it stores the pixels.
  enum Encoding : int32_t { kNative, kDeflated, kJPEG, kJPEGLS, kJPEG2000, kRLE };
  std::string m_transferSyntax;
  Encoding m_encoding = kNative;
  // High Bit (0028,0102): the sample's top bit within Bits Allocated.
  uint32_t m_highBit = 0;
  bool m_hasHighBit = false;
  // Rescale Slope and Intercept as written, in double precision (m_fScale and m_fBias hold
  // them in single precision).
  double m_rescaleSlope = 1.0;
  double m_rescaleIntercept = 0.0;
  bool m_hasRescale = false;
  bool m_hasWindow = false;
  bool m_hasPixelSpacing = false;
  bool m_hasSliceThickness = false;
  // Imager Pixel Spacing (0018,1164): the spacing at the detector, rows then columns.
  glm::vec2 m_imagerPixelSpacing{0.0f};
  bool m_hasImagerPixelSpacing = false;
  // Encapsulated pixel data (JPEG, JPEG-LS, JPEG 2000, RLE): where its first item (the
  // offset table) starts; 0 otherwise.
  uint64_t m_encapsulatedStart = 0;
  // 32 for Float Pixel Data (7FE0,0008), 64 for Double Float Pixel Data (7FE0,0009), 0 for
  // integer Pixel Data.
  uint32_t m_floatBits = 0;

  // What a frame of an enhanced multi-frame file says of itself in its functional groups
  // (the shared group's values fill what the frame leaves out, and fill the record's own
  // fields where the file has none at its top level).
  struct FrameAttributes {
    glm::vec3 position{0.0f};
    bool hasPosition = false;
    glm::vec3 rowDirection{0.0f};
    glm::vec3 columnDirection{0.0f};
    bool hasOrientation = false;
    // Pixel Spacing: between rows, then between columns.
    glm::vec2 pixelSpacing{0.0f};
    bool hasPixelSpacing = false;
    float sliceThickness = 0.0f;
    bool hasSliceThickness = false;
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    bool hasRescale = false;
    float windowCenter = 0.0f;
    float windowWidth = 0.0f;
    bool hasWindow = false;
  };
  // One entry per frame when the file has a Per-frame Functional Groups Sequence, else empty.
  std::vector<FrameAttributes> m_frameAttributes;

 private:
  // The last computed data size did not fit m_iDataSize.
  bool m_dataSizeTooLarge = false;
};

// The value representation of an element as the parser sees it: the two-letter codes in
// this order, 26 also for every code outside the table, 27 an element read with implicit VR.
enum DICOM_eType : int32_t {
  DICOM_AE,
  DICOM_AS,
  DICOM_AT,
  DICOM_CS,
  DICOM_DA,
  DICOM_DS,
  DICOM_DT,
  DICOM_FL,
  DICOM_FD,
  DICOM_IS,
  DICOM_LO,
  DICOM_LT,
  DICOM_OB,
  DICOM_OW,
  DICOM_OF,
  DICOM_PN,
  DICOM_SH,
  DICOM_SL,
  DICOM_SQ,
  DICOM_SS,
  DICOM_ST,
  DICOM_TM,
  DICOM_UI,
  DICOM_UL,
  DICOM_US,
  DICOM_UT,
  DICOM_UN,
  DICOM_Implicit,
};

// The byte source the parser walks (a file or a memory image of one); defined with the parser.
class DICOMStream;

class DICOMReader : public IReader {
 public:
  // One decoded frame, or the series' format. `m_pData`, when set, is owned by the receiver
  // and released with array delete.
  struct Description {
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    int32_t m_bitDepth = 8;
    uint16_t m_colorchannels = 1;
    uint8_t* m_pData = nullptr;
    uint16_t m_windowWidth = 0;
    uint16_t m_windowCenter = 0;
  };

  DICOMReader();
  ~DICOMReader() override;
  DICOMReader(const DICOMReader&) = delete;
  DICOMReader& operator=(const DICOMReader&) = delete;

  // Orders the series' files along the slice normal (the cross product of the orientation's
  // row and column directions; patient z without an orientation, then instance number, then
  // as given) and describes the series from its first slice. Only the files of the
  // reference's series and orientation are kept (the reference: `reference` when it is one
  // of the paths, else the first file that parses); the others, files that do not parse and
  // files of another format are left out with a warning; with none left the reader is empty
  // (size 0). A second call replaces the series.
  // Throws SeriesError (one line naming the file or the series and the reason) when what is
  // left cannot be delivered as one volume: a header that declares more than its file holds,
  // an unsupported pixel format or transfer syntax, unequal gaps between slices or frames, a
  // file of another size among the slices, several multi-frame files of one volume, a
  // compressed frame that does not decode, a double float beyond float's range.
  void OpenFiles(const std::vector<std::string>& paths);
  void OpenFiles(const std::vector<std::string>& paths, const std::string& reference);

  // The refusals of OpenFiles.
  struct SeriesError : std::logic_error {
    using std::logic_error::logic_error;
  };

  // Parses `path` into `info` (normally made with the path constructor). True when the file
  // parsed and its image has pixels; on false the fields read so far stay in `info`.
  // Pixel Spacing and Slice Thickness, when present, become this reader's voxel size.
  bool GetDICOMFileInfo(const std::string& path, DICOMFileInfo& info);

  // The decoders of the toolkit's JPEG and JPEG-LS syntaxes: registered at start-up, or by
  // the first read that needs them (a second call does nothing), and freed at release.
  // Cleanup is not thread-safe against decoding in progress.
  static void RegisterDecoderCodecs();
  static void CleanupDecoderCodecs();

  // Only a whole plane (offset x, y 0, size width x height x 1); the frame is not used.
  // Anything else asserts and returns an empty raster.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  // Plane z into `target`, a raster of the series' type and of size (width, height, >= 1),
  // for callers that keep their rasters; false (target untouched) for another raster.
  bool ReadPlaneInto(Raster& target, int z);

  // (width, height, number of slices), or the frames of a single file whose frames are
  // slices.
  glm::ivec3 GetSize() const override;
  // The frames of the files when they are time points (Frame Increment Pointer = Frame Time
  // or Frame Time Vector), else 1.
  int GetFrameCount() const override { return m_timePoints; }
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override { return m_description.m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_description.m_channels; }
  bool HasSupportOfArbitraryReads() const override { return false; }
  // "lower upper" of the window, each as log(v / max x (1 - e^-4) + e^-4); "" when empty.
  std::string GetWindowString() const override;
  OpticalModel GetDefaultOpticalModel() const override { return ABSORPTION; }
  // DICOM lengths are millimetres.
  std::string GetVoxelUnit() const override { return "mm"; }
  // The files of the series in slice order: those OpenFiles kept.
  const std::vector<std::string>& GetFileNames() const { return m_fileNames; }
  // What was added to every stored sample of a signed series (delivered = stored + shift,
  // before the widening of 9 to 15 stored bits); 0 for unsigned data.
  int32_t GetSignedShift() const { return m_signedShift; }
  // The signed shift, the widening and the series' one rescale, as a project records them;
  // neutral where the planes deliver float of their real values.
  SampleMapping GetSampleMapping() const override;

 private:
  struct Element {
    uint16_t group = 0;
    uint16_t element = 0;
    DICOM_eType type = DICOM_UN;
    uint32_t length = 0;  // 0xFFFFFFFF: undefined
  };

  // The parse behind GetDICOMFileInfo; `keepVoxelSize` lets it set this reader's voxel size.
  bool ParseHeader(DICOMStream& stream, DICOMFileInfo& info, bool keepVoxelSize);
  bool ReadHeaderElemStart(DICOMStream& stream, Element& element, bool implicit, bool bigEndian);
  // The value as a number; `read` is false when the value is empty or of another type.
  uint32_t GetUInt(DICOMStream& stream, DICOM_eType type, uint32_t length, bool bigEndian,
                   bool* read = nullptr);
  bool ReadSizedElement(DICOMStream& stream, std::string& buffer, uint32_t length);
  bool SkipUnusedElement(DICOMStream& stream, uint32_t length);
  bool ParseUndefLengthSequence(DICOMStream& stream, bool implicit, bool bigEndian, int nesting);
  // Walks the items of the sequence whose header `sequence` was just read: every element
  // directly inside item i goes to `visit(i, element)`, which answers 1 when it read the
  // value, 0 to have it passed over, -1 for a fault. False when the sequence is malformed.
  bool WalkSequenceItems(DICOMStream& stream, const Element& sequence, bool implicit,
                         bool bigEndian, int nesting,
                         const std::function<int(size_t, const Element&)>& visit);
  // The items of a Shared or Per-frame Functional Groups Sequence, at most `most` of them.
  bool ParseFunctionalGroups(DICOMStream& stream, const Element& sequence, bool implicit,
                             bool bigEndian, size_t most,
                             std::vector<DICOMFileInfo::FrameAttributes>& out);
  bool LocatePixelData(DICOMStream& stream, const Element& first, DICOMFileInfo& info,
                       bool implicit, bool bigEndian);
  static bool GetFileStats(const std::string& path, struct stat& stats);

  // The file last read by a decode and the buffers the decode works in: plane reads use the
  // reader's own (under m_mutex), the check of a compressed series one per thread.
  struct Work;
  // A plane's rescale: real = stored x slope + intercept.
  struct Rescale {
    double slope = 1.0;
    double intercept = 0.0;
    bool operator==(const Rescale& o) const { return slope == o.slope && intercept == o.intercept; }
  };

  // Makes `path` the file `work` reads: its record, and its pixels as a stream (the file,
  // its inflated data set, or the toolkit's decompression of it). Nothing is done when it is
  // the file last made. Throws std::runtime_error naming the file when it cannot be read.
  void LoadFile(const std::string& path, Work& work);
  // Frame `frame` of file `file` (of m_fileNames) into `out`, packed rows of the series'
  // type: the samples masked to their stored bits, signed at High Bit, shifted, widened or
  // rescaled as the series' mapping says. Throws std::runtime_error naming the file and the
  // frame when the frame cannot be delivered whole.
  void DecodeFrame(size_t file, int frame, Work& work, uint8_t* out);
  // Decodes every frame of a compressed series once, on several threads; throws SeriesError
  // naming the first file and frame that does not decode.
  void CheckEveryFrameDecodes();
  // The plane's rescale (file of m_fileNames, its frame).
  Rescale RescaleOf(size_t file, int frame) const;
  Raster ReadImagePlane(int z, int time);
  // REQUIRES: m_mutex held; `target` a plane of the series' type and size. False when the
  // reader is empty; otherwise the plane is written (zeros past the last frame of a file).
  // Throws as DecodeFrame.
  bool DecodePlane(Raster& target, int z, int time);
  // The series-wide shift of signed data: minus the smallest stored value of all its files,
  // or for compressed files half the range their stored bits can hold.
  int32_t SeriesShift(const std::vector<std::string>& files, const DICOMFileInfo& first);
  void Cleanup();

  Description m_description;
  glm::vec3 m_voxelSize{1.0f};
  float m_sliceSpacing = 0.0f;
  std::vector<std::string> m_fileNames;
  std::mutex m_mutex;

  // Guards m_voxelSize, which parses on other threads may set.
  mutable std::mutex m_voxelMutex;
  // Added to every signed sample of the series (SeriesShift).
  int32_t m_signedShift = 0;
  // The files' frames are time points (their count), else 1.
  int m_timePoints = 1;
  // How the delivered samples stand for the file's values.
  SampleMapping m_mapping;
  // 9 to 15 stored bits (or a code stream's precision) widened to 16 bits by this factor.
  float m_widening = 1.0f;
  // The rescales differ between planes: the planes deliver the real values as float.
  bool m_realValues = false;
  // Per file of m_fileNames, per frame (one entry: every frame of the file).
  std::vector<std::vector<Rescale>> m_rescales;
  // Plane z of a single multi-frame file of slices: its frame (ordered along the normal).
  std::vector<int> m_frameOrder;
  // A JPEG 2000 series: its code streams' precision and signedness (from the first frame).
  uint32_t m_streamPrecision = 0;
  bool m_streamSigned = false;
  // The buffers and the last file of plane reads.
  std::unique_ptr<Work> m_work;
};

// The sample arithmetic that uncompressed and JPEG 2000 data share.
namespace DICOMPixels {
// 65535 / (2^bits - 1) in single precision for 9 to 15 bits (12 bits: 16.003662), else 1.
float WideningFactor(uint32_t bits);
// Moves the record's window into delivered units: centre = ((centre - bias) / scale + shift)
// x factor, width = width / scale x factor (a scale of 0 counts as 1).
void RescaleWindow(DICOMFileInfo& info, int32_t shift, float factor);
// A window value as the uint16 field holds it: clamped to 0..65535, truncated (NaN: 0).
uint16_t WindowField(float value);
}  // namespace DICOMPixels

// A shared reader over the files, opened with OpenFiles (and its reference file).
DataProvider OpenDICOMs(std::vector<std::string> paths, const std::string& reference = "");
