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
// Up to eight resolution levels (level 0 the finest) and up to four channels per read (see
// readersupport.h); a unit of "um" is reported as the bytes B5 6D. Boxes reaching past a
// level's stored extent are clipped, the rest of the block is zero; a read the library
// refuses gives zeros and one warning per reader.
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
  // file!") (after the assertion) when the file does not open as HDF5,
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

  // One stored channel of one block, as a single-channel raster of the requested size.
  Raster ReadBlockOfChannel(glm::ivec3 offset, glm::ivec3 size, int frame, int channel,
                            int resolutionLayer);

 private:
  // OpenFile's work without the child's walk first.
  void OpenDescription(const std::string& path);
  // What the child reads: the channel names, the histograms, spots, filaments and a small
  // block of every level.
  void Walk();

  std::string m_path;
  int64_t m_fileId = -1;
  int64_t m_dataSetGroup = -1;
  int64_t m_dataSetInfoGroup = -1;

  glm::vec3 m_originShift{0.0f};
  int m_levelCount = 0;
  std::string m_voxelUnit;
  WarnOnce m_readWarning;
  WarnOnce m_segmentWarning;
};

// A provider over a new reader opened on `path`; the reader's exceptions reach the caller.
DataProvider OpenHDF5(std::string path);
