// TIFFReader: the volume source over TIFF images, decoded with libtiff.
//
// Three layouts: one multi-page file (its pages are the z-slices of one frame), a list of
// multi-page files (each file one frame), and a series of single-page files (each file one
// z-slice). An ImageJ description in the first page ("images=", "channels=", "slices=",
// "frames=") may declare that the pages hold the channels of each slice in turn (a
// hyperstack), and with "frames=" the slices of each time point in turn (pages in ImageJ's
// order: channel fastest, then slice, then time point; a key left out counts 1). An
// OME-XML description (what microscopes, Bio-Formats and tifffile write) places every plane
// itself: its channels, z-planes and time points, in its dimension order and its TiffData
// mapping onto pages (of this file or of the files beside it), and its physical voxel size
// and unit. What such a description cannot place (several images, planes in files that are
// missing, planes in no page) is refused when the file is opened, never stacked into depth.
// Only strip-organised images are decoded, one whole plane per read (a tiled file is refused
// when opened, as kind 4); rows are delivered in file order, never flipped.
//
// Opening failures are exceptions (`TIFFException<N>`): kind 0 a file cannot be opened,
// 4 a format the reader does not handle, or a first page whose header declares more than the
// file can hold (its plane's bytes against the file's size and the strips' byte counts, at
// what the page's codec can expand to). Reading asserts and returns an empty raster for
// what it cannot deliver; only kind 0 reaches the caller of `ReadBlock`. A strip is decoded
// whole: one holding more bytes than the plane's rows (samples the plane does not take) must
// be one its file can fill (as stored, or 65,536 bytes per stored byte when compressed), or
// the page is refused as kind 4 before anything is allocated.
//
// Ownership: readers live in a `DataProvider`. Each read takes an open libtiff handle from
// the pool (or opens one), decodes outside the lock and gives the handle back; the pool keeps
// idle handles of at most 100 paths. libtiff's own messages about this reader's files go to
// the log at warning level, each distinct text once per reader.
// Thread safety: opening and the channel selection happen before reading starts; plane reads
// may then run on many threads at once.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

typedef struct tiff TIFF;

class TIFFReader : public IReader {
 public:
  struct TIFFDescriptor {
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    int32_t channels = 1;
    uint32_t channelsPerSlice = 1;
    bool isHyperstack = false;
    bool minIsWhite = false;
    uint16_t colorSamples = 1;
    uint16_t bitsPerSample = 8;
    uint16_t orientation = 4;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pages = 0;
    glm::vec3 voxelSize{0.0f};
    std::string voxelUnit;
    // The first page's description is OME-XML; the reader's layout comes from it.
    bool isOme = false;
    // An ImageJ description of several time points whose pages the file holds: its channels,
    // slices and frames (each at least 1). The reader lays the pages out from them; frames 1
    // when the description names no time points, or names more pages than the file holds.
    uint32_t imageJChannels = 1;
    uint32_t imageJSlices = 1;
    uint32_t imageJFrames = 1;

    // Agreement: every field but channels, channelsPerSlice, voxelSize, voxelUnit and the
    // ImageJ counts.
    bool operator==(const TIFFDescriptor& other) const;
  };

  // The orientation for a bottom-up row order.
  enum FlipType { NoFlip = 0, FlipVertical = 1, FlipHorizontal = 2, FlipBoth = 3 };

  // N: 0 the file cannot be opened, 1 internal error, 2 missing tag, 3 wrong compression,
  // 4 wrong format.
  template <int N>
  class TIFFException : public std::exception {
   public:
    virtual ~TIFFException() = default;
    // The stored message, so a caller that only knows std::exception can report it.
    const char* what() const noexcept override { return m_message.c_str(); }
    // Stores the message and throws a copy of this exception.
    [[noreturn]] virtual void Raise(const std::string& message) {
      m_message = message;
      throw *this;
    }
    [[noreturn]] virtual void Raise() {
      m_message = "TIFFReader error";
      throw *this;
    }
    virtual const std::string& GetMessage() const { return m_message; }

   private:
    std::string m_message;
  };

  TIFFReader() = default;
  ~TIFFReader() override;
  TIFFReader(const TIFFReader&) = delete;
  TIFFReader& operator=(const TIFFReader&) = delete;

  // One file holding one frame. A failure leaves the reader as it was.
  void OpenFile(const std::string& path);
  // A list described from its first file: with `stackPerFile` (or when the first file has
  // several pages, or the list one path) each file is a frame, else each file a z-slice.
  // An empty list raises kind 0. A failure leaves the reader as it was.
  void OpenFiles(const std::vector<std::string>& paths, bool stackPerFile);
  // What keeps the opened files from being read whole: a page that cannot be reached, a
  // strip that ends past the file's end, fewer pages than the description names. Empty when
  // nothing does. Reads the directories only, no image data. A cut file otherwise reads as
  // pages of zeros.
  std::string FindIncompleteFile();

  // Only a whole plane (offset x, y 0; size width x height x 1) of an existing z and frame.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override;
  // The smaller of the delivered channels and 4.
  ProjectIO::Channels GetChannelsCount() const override;
  // The channels each plane stores, whatever the selection.
  int GetStoredChannelCount() const override { return int(m_tiff.channelsPerSlice); }
  bool HasSupportOfArbitraryReads() const override { return false; }
  // "Channel 1" ... one per delivered channel, not capped at 4.
  std::vector<std::string> GetChannelNames() override;
  // Delivered channels become the selection's size; an empty selection delivers the stored
  // channels again.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override;

 private:
  using Handle = std::pair<TIFFDescriptor, TIFF*>;

  // Where the planes of an OME-described source, or of an ImageJ one of several time points,
  // lie.
  struct PlaneLayout {
    bool active = false;
    int32_t sizeZ = 0;
    int32_t sizeT = 0;
    // Stored channels with a page each; 0 when the channels are the pages' colour samples.
    int32_t pageChannels = 0;
    // (file index, page) of stored channel c of plane z of time point t, at
    // (t * sizeZ + z) * max(pageChannels, 1) + c.
    std::vector<std::pair<uint32_t, uint32_t>> planes;
  };
  // What an OME-XML description says of the source opened from `paths`.
  struct OmeSource {
    PlaneLayout layout;
    std::vector<std::string> files;
    bool hasVoxelSize = false;
    glm::vec3 voxelSize{1.0f};
    std::string voxelUnit;
  };
  // Reads the OME-XML description of `tif` (the first of `paths`, described as `d`).
  // Raises kind 4, naming the reason, for what it cannot place.
  OmeSource DescribeOme(TIFF* tif, const TIFFDescriptor& d, const std::vector<std::string>& paths);
  // The file and page of stored channel c of plane z of `frame`, in a layout of one page per
  // channel (a hyperstack or an OME layout); page −1 when there is none.
  std::pair<const std::string*, int64_t> ChannelPage(int z, int c, int frame) const;

  Handle ReadTIFF(const std::string& path);
  Raster ReadImagePlane(int z, int frame);
  // Decodes the current page into `raster`; `selection` maps raster channel k to the page's
  // sample selection[k] (a sample the page lacks gives zeros).
  void Read(Raster& raster, TIFF* tif, const std::vector<int>& selection, const std::string& path);
  template <typename... Args>
  static bool GetTag(TIFF* tif, unsigned tag, Args... values);
  void ReturnHandle(Handle handle, const std::string& path);
  FlipType GetOrientation() const;
  // libtiff's messages for handles of this reader.
  static int OnLibTiffMessage(TIFF* tif, void* reader, const char* module, const char* format,
                              va_list args);
  std::vector<int> DeliveredSelection() const;

  std::vector<std::string> m_fileNames;
  bool m_stackPerFile = false;
  TIFFDescriptor m_tiff;
  PlaneLayout m_layout;
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<Handle>> m_handlePool;

  std::mutex m_messageMutex;
  std::set<std::string> m_messagesSeen;
};

// A reader over one file, in a provider that shares it. Raises what `OpenFile` raises.
DataProvider OpenTIFF(std::string path);
// The same over a list (`OpenFiles`).
DataProvider OpenTIFFs(std::vector<std::string> paths, bool stackPerFile);
