// TIFFReader: the volume source over TIFF images, decoded with libtiff.
//
// Three layouts: one multi-page file (its pages are the z-slices of one frame), a list of
// multi-page files (each file one frame), and a series of single-page files (each file one
// z-slice). An ImageJ description in the first page ("images=", "channels=", "slices=",
// "frames=") may declare that the pages hold the channels of each slice in turn (a
// hyperstack), and with "frames=" the slices of each time point in turn (pages in ImageJ's
// order: channel fastest, then slice, then time point; a key left out counts 1). ImageJ's
// layout for stacks over 4 GiB (one page header whose description names more images than the
// file has pages, the planes stored one after the other behind the first) is read as ImageJ
// reads it. An OME-XML description (what microscopes, Bio-Formats and tifffile write) places
// every plane itself: its channels, z-planes and time points, in its dimension order and its
// TiffData mapping onto pages (of this file or of the files beside it), and its physical voxel
// size and unit. What such a description cannot place (several images, planes in files that
// are missing, planes in no page or in a page of another size or type) is refused when the
// file is opened, never stacked into depth.
//
// Samples are taken by BitsPerSample and SampleFormat together: unsigned 8, 16 and 32 bits as
// they are; signed 8- and 16-bit samples shifted into the unsigned type of their width (by 128
// and 32,768, one shift for the whole source, given by `GetSampleMapping`); signed 32-bit ones
// as 32-bit floats of their values; 16-bit floats as half floats, 32-bit floats as they are;
// 64-bit samples and complex ones are refused. Either byte order. Every page's samples are
// read the way its own tags say, as one plane of strips or one per sample (PlanarConfiguration
// 2: its samples are its channels). Only strip-organised images are decoded (a tiled file is
// refused when opened, as kind 4); rows are delivered in file order, never flipped.
//
// Pages that do not belong to the stack (thumbnails and previews: pages marked as reduced-
// resolution images, or of another size or sample type than the stack's pages) are left out
// when the file is opened, named in one warning line; a page of the stack's size but another
// type between its pages is refused, as is a file of a series or time series that does not
// hold what its first file holds (another size or type, fewer or more planes).
//
// Opening failures are exceptions (`TIFFException<N>`) whose text names the file: kind 0 a
// file cannot be opened (missing, unreadable, not a TIFF file: with the reason), 4 a format
// the reader does not handle, or a first page whose header declares more than the file can
// hold (its plane's bytes against the file's size and the strips' byte counts, at what the
// page's codec can expand to). `FindIncompleteFile` names what keeps an opened source from
// being read whole (a file cut short, a strip that does not decode). Reading raises what it
// cannot deliver (a page changed since the file was opened, a strip that does not decode,
// naming the file, page and strip), never a plane of zeros; a box that is not a whole plane
// asserts and gives an empty raster. A strip is decoded whole: one holding more bytes than the
// plane's rows (samples the plane does not take) must be one its file can fill (as stored, or
// 65,536 bytes per stored byte when compressed), or the page is refused as kind 4 before
// anything is allocated.
//
// Ownership: readers live in a `DataProvider`. Each read takes an open libtiff handle from
// the pool (or opens one), decodes outside the lock and gives the handle back; the pool keeps
// idle handles of at most 100 paths. libtiff's warnings about this reader's files go to the
// log at warning level, each distinct text once per reader; its errors become part of the
// refusal or exception they cause.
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
    // SampleFormat as stored: 1 unsigned, 2 signed, 3 floating point.
    uint16_t sampleFormat = 1;
    uint16_t samplesPerPixel = 1;
    // The file names the z spacing (ImageJ's "spacing", OME's PhysicalSizeZ).
    bool namesZ = false;
    // The file names the x and y sizes (resolution tags or a description).
    bool namesXY = false;

    // Agreement: every field but channels, channelsPerSlice, voxelSize, voxelUnit, the
    // ImageJ counts and what the file names of its sizes.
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
  // several planes, or the list one path) each file is a frame, else each file a z-slice.
  // Every file's pages are looked at (their headers, no image data): a file that does not
  // hold what the first holds is refused. An empty list raises kind 0. A failure leaves the
  // reader as it was.
  void OpenFiles(const std::vector<std::string>& paths, bool stackPerFile);
  // What keeps the opened files from being read whole: a page that cannot be reached, a
  // strip that ends past the file's end, fewer pages than the description names, a
  // compressed strip that does not decode (every compressed strip of the planes is decoded
  // once, on several threads). One line naming the file (and the page and strip); empty when
  // nothing does.
  std::string FindIncompleteFile();

  // Only a whole plane (offset x, y 0; size width x height x 1) of an existing z and frame.
  // Raises (std::exception, naming the file, page and reason) what it cannot decode.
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
  // Signed 8- and 16-bit samples: delivered shifted by 128 and 32,768.
  SampleMapping GetSampleMapping() const override;

 private:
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
    bool hasZ = false;
    glm::vec3 voxelSize{1.0f};
    std::string voxelUnit;
  };
  // What a page holds, as its header says.
  struct PageKind {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t format = 1;
    uint16_t samples = 0;
    bool operator==(const PageKind&) const = default;
  };
  // One page of a file, from its header alone.
  struct PageCensus {
    PageKind kind;
    bool readable = false;
    // NewSubfileType marks it a reduced-resolution image or a mask.
    bool reduced = false;
    bool tiled = false;
    uint16_t compression = 1;
    // The end of its last stored byte.
    uint64_t dataEnd = 0;
  };
  // Where a file's planes lie: pages (their directory numbers, in order), or ImageJ's
  // contiguous layout (`contiguousPlanes` planes of `planeBytes` from `firstPlane`).
  struct FilePages {
    std::vector<uint32_t> directories;
    uint32_t contiguousPlanes = 0;
    uint64_t firstPlane = 0;
    uint64_t planeBytes = 0;
    // Every page, as its header says; the chain of pages names a further page after the
    // last; the description's "images=" (−1 none).
    std::vector<PageCensus> census;
    bool chainCut = false;
    int32_t describedImages = -1;
    uint32_t PlaneCount() const {
      return contiguousPlanes ? contiguousPlanes : uint32_t(directories.size());
    }
  };

  // Reads the OME-XML description of `tif` (the first of `paths`, described as `d`).
  // Raises kind 4, naming the reason, for what it cannot place.
  OmeSource DescribeOme(TIFF* tif, const TIFFDescriptor& d, const std::vector<std::string>& paths,
                        std::vector<FilePages>& files);
  // The file and plane of stored channel c of plane z of `frame`, in a layout of one page per
  // channel (a hyperstack or an OME layout); file −1 when there is none.
  std::pair<int, int64_t> ChannelPage(int z, int c, int frame) const;

  // A handle on `path`: an idle one from the pool, else newly opened (kind 0 naming the file
  // and the reason when it does not open).
  TIFF* TakeHandle(const std::string& path);
  void ReturnHandle(TIFF* tif, const std::string& path);
  // Opens `path` with this reader's message handlers.
  TIFF* OpenHandle(const std::string& path);
  // The description of the file of `tif` from its page `directory` (its format) and its
  // first page (its description text), with `pages` planes.
  TIFFDescriptor Describe(TIFF* tif, const std::string& path, uint32_t directory, uint32_t pages);
  // Every page's header, and which of them hold the stack's planes; pages left out are named
  // in one warning, a page that cannot be left out raises kind 4.
  FilePages TakeCensus(TIFF* tif, const std::string& path);
  // The pages of `file` that belong to the stack, and the kind they hold.
  PageKind SelectPages(FilePages& file, const std::string& path);
  Raster ReadImagePlane(int z, int frame);
  // Decodes plane `plane` of file `file` into `raster`; `selection` maps raster channel k to
  // the page's sample selection[k] (a sample the page lacks gives zeros).
  void ReadPlane(Raster& raster, TIFF* tif, int file, uint32_t plane,
                 const std::vector<int>& selection);
  // Decodes the current page (directory `directory` of `pageCount`, for messages) of `tif`
  // into `raster`.
  void Read(Raster& raster, TIFF* tif, const std::vector<int>& selection, const std::string& path,
            uint32_t directory, uint32_t pageCount);
  // The contiguous plane `plane` of file `file` into `raster`.
  void ReadContiguous(Raster& raster, TIFF* tif, int file, uint32_t plane,
                      const std::vector<int>& selection);
  // Decodes every compressed strip of the planes of `file`; the first that does not decode,
  // as a line naming `path`, the page and the strip ("" when all do).
  std::string FindUndecodableStrip(const std::string& path, const FilePages& file);
  // Signed samples shifted, signed 32-bit ones turned into floats, in a row of `count`
  // delivered samples.
  void ConvertSamples(uint8_t* row, uint64_t count) const;
  template <typename... Args>
  static bool GetTag(TIFF* tif, unsigned tag, Args... values);
  FlipType GetOrientation() const;
  // libtiff's messages for handles of this reader.
  static int OnLibTiffWarning(TIFF* tif, void* reader, const char* module, const char* format,
                              va_list args);
  static int OnLibTiffError(TIFF* tif, void* reader, const char* module, const char* format,
                            va_list args);
  // A warning line, logged once per reader.
  void WarnOnce(const std::string& line);
  std::vector<int> DeliveredSelection() const;

  std::vector<std::string> m_fileNames;
  std::vector<FilePages> m_filePages;
  bool m_stackPerFile = false;
  TIFFDescriptor m_tiff;
  PlaneLayout m_layout;
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<TIFF*>> m_handlePool;

  std::mutex m_messageMutex;
  std::set<std::string> m_messagesSeen;
};

// A reader over one file, in a provider that shares it. Raises what `OpenFile` raises.
DataProvider OpenTIFF(std::string path);
// The same over a list (`OpenFiles`).
DataProvider OpenTIFFs(std::vector<std::string> paths, bool stackPerFile);
