// HDF5Reader: the volume source over an Imaris file (".ims", HDF5 in the Imaris layout),
// read-only through the HDF5 library.
//
// Layout read (paths from the root group):
//   DataSet/ResolutionLevel r/TimePoint t/Channel c/Data       3-D (z, y, x) voxels of
//                                                              1, 2 or 4-byte integers or floats
//   DataSet/ResolutionLevel 0/TimePoint t/Channel c/Histogram  256 bin counts
//   DataSetInfo/Image       text attributes X, Y, Z, ExtMin0..2, ExtMax0..2, Unit
//   DataSetInfo/TimeInfo    text attribute FileTimePoints
//   DataSetInfo/Channel c   text attribute Name
//   Scene/Content/Points n/CoordsXYZR                N x 4 floats (x, y, z, radius)
//   Scene/Content/Filaments n/Graphs/Vertices        N x 5 floats (x, y, z, radius, unused)
//   Scene/Content/Filaments n/Graphs/Segments        M x 2 int64 vertex indices of object n
// Attributes are arrays of one-byte characters without terminator; they are read as raw
// bytes in their own type and end at the first NUL, so both common encodings agree.
//
// Samples: unsigned integers of 8, 16 and 32 bits and floats of 16 and 32 bits as stored;
// signed 8- and 16-bit integers shifted into the unsigned type of their width (by 128 or
// 32768, which GetSampleMapping reports); signed 32-bit integers as floats of their value.
// Other types (64-bit integers and floats) are refused at opening.
//
// Up to eight resolution levels (level 0 the finest) and up to four channels per read (see
// readersupport.h); a unit of "um" is reported as the bytes B5 6D. Boxes reaching past a
// level's stored extent are clipped, the rest of the block is zero; a block the library
// cannot read is not delivered (an empty raster, and one warning per reader naming the data
// set and the library's reason), so that nothing is converted as zeros.
//
// Ownership: readers live in a `DataProvider`; the file stays open for the reader's life.
// Thread safety: after `OpenFile`, reads and the extras may run on many threads at once; the
// library serialises its own calls (or, when built without thread safety, one process-wide
// mutex does). `SetIncludedChannels` must not race a read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/swcmanager/swcp.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class HDF5Reader : public DescribedReader {
 public:
  // An unopened reader: size 0, no frames, channels or levels, 8-bit.
  HDF5Reader();
  ~HDF5Reader() override;
  HDF5Reader(const HDF5Reader&) = delete;
  HDF5Reader& operator=(const HDF5Reader&) = delete;

  // Opens the file and reads its description. Throws std::runtime_error("Can not open
  // file!") when the file does not open as HDF5; std::runtime_error naming what cannot be
  // held when its samples are of a type a project cannot hold, or naming the data set when
  // DataSetInfo declares more than the data sets hold (a larger size, more time points), a
  // data set is missing or of another type, or compressed with a filter the library here
  // lacks;
  // std::invalid_argument or std::out_of_range when X, Y or Z is not a usable number, and
  // std::runtime_error("the HDF5 library failed reading it: <why>") when the library crashes
  // (or hangs) on the file: that is found in a child process of the engine
  // (platform/isolatedcall.h), which walks the file first as this reader does.
  // REQUIRES: called once, before any read.
  void OpenFile(const std::string& path);

  // One block of `resolutionLayer` with the selected channels interleaved; offset and size
  // in voxels of that level. A level out of range asserts and gives zeros, a frame out of
  // range gives zeros.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer) override;
  // Level 0.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  int GetResolutionLayersCount() const override { return m_levelCount; }
  // "Channel <c+1>: <Name>" for every stored channel.
  std::vector<std::string> GetChannelNames() override;
  HDF5Reader* GetNativeHDF5Reader() override { return this; }
  std::string GetVoxelUnit() const override { return m_voxelUnit; }

  // The highest non-empty bin of the level-0 histograms of the selected channels over all
  // frames, divided by 255; 0 when none is. Histograms of another bin count are skipped.
  virtual float GetDataRangeUsage();
  // One list per spot object: the spot positions moved by (-ExtMin).
  virtual std::vector<std::vector<glm::vec3>> GetCounts();
  // The filaments: vertices moved by (-ExtMin), numbered on from one object to the next so
  // that ids are unique; segments naming a vertex outside their object are dropped.
  virtual SWCP::Graph GetSWCGraph();

  // Shifted signed samples: the shift.
  SampleMapping GetSampleMapping() const override;

  // What keeps the selected channels' finest data from being read whole, as the reason
  // naming the data set (and the place): a chunk never written, a chunk that does not decode.
  // "" when every voxel reads. Decodes every stored chunk once, in a child process of the
  // engine (as OpenFile's walk), so a library crash on a damaged chunk refuses the file.
  std::string FindUnreadableData() const;
  const std::string& GetPath() const { return m_path; }

  // One stored channel of one block, as a single-channel raster of the requested size; an
  // empty raster when the library cannot read it.
  Raster ReadBlockOfChannel(glm::ivec3 offset, glm::ivec3 size, int frame, int channel,
                            int resolutionLayer);

 private:
  // OpenFile's work without the child's walk first.
  void OpenDescription(const std::string& path);
  // What the child reads: the channel names, the histograms, spots, filaments and a small
  // block of every level.
  void Walk();
  // The delivered type and how stored samples become it, from level 0's first data set;
  // throws for a type a project cannot hold.
  void DescribeSamples();
  // Throws naming the data set when the declared description is more than the file holds.
  void CheckDeclaredAgainstStored();
  // A finest data set of the selected channels that stores less than all its chunks; "" when
  // none does.
  std::string FindUnstoredData() const;
  // The stored (compressed) bytes of the selected channels' finest data.
  uint64_t StoredDataBytes() const;
  // Reads every chunk of the selected channels' finest data; the first failure, or "".
  std::string DecodeEveryChunk();
  // The library's memory type of the delivered samples.
  int64_t MemoryType() const;

  // How stored samples become delivered ones.
  enum class Samples { kAsStored, kShiftedSigned, kSignedAsFloat };

  std::string m_path;
  int64_t m_fileId = -1;
  int64_t m_dataSetGroup = -1;
  int64_t m_dataSetInfoGroup = -1;

  glm::vec3 m_originShift{0.0f};
  int m_levelCount = 0;
  Samples m_samples = Samples::kAsStored;
  std::string m_voxelUnit;
  WarnOnce m_readWarning;
  WarnOnce m_segmentWarning;
};

// A provider over a new reader opened on `path`; the reader's exceptions reach the caller.
DataProvider OpenHDF5(std::string path);
