// OlympusReader: the volume source over Olympus microscope files, through the Olympus image
// access library (platform/olympus/idal.h).
//
// The first group's first level's first area describes the volume and holds its images: its
// image size, its "ZSTACK" (depth) and "TIMELAPSE" (frames) axes, its enabled channels (the
// first channel's bytes per sample give the data type: 1, 2, 4, else float). A block is
// assembled from one image per channel and Z position, chosen by `MakeAxisPositions`; each
// lambda position is read in turn into the same slots, so the last one remains.
//
// Channel slots: without a selection the enabled channels, else the selected channel
// numbers in ascending order, once each; either cut to the four lowest. A slot whose
// channel is not enabled stays zero, as do Z positions past the stack and images the library
// does not give. Boxes are clipped to the image.
//
// Ownership: readers live in a `DataProvider`; the reader holds its accessor and file until
// it goes. The library is initialised while any reader lives.
// Thread safety: every library call runs under the library's process-wide mutex; readers may
// be made, read and dropped on any threads.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "platform/olympus/idal.h"

class OlympusReader : public IReader {
 public:
  OlympusReader();
  ~OlympusReader() override;
  OlympusReader(const OlympusReader&) = delete;
  OlympusReader& operator=(const OlympusReader&) = delete;

  // Closes a file opened before, then opens `path`. A failure is logged with the library's
  // result code and leaves the reader without a file (size 0, no channels).
  void OpenFile(const std::string& path);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  // The number of channel slots a read fills (at most 4).
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  // The names of the enabled channels.
  std::vector<std::string> GetChannelNames() override;
  void SetIncludedChannels(const std::vector<int>& channels) override;

 private:
  using Handle = Platform::IdalTypes::Handle;
  // The channel of every slot, from the selection and the enabled channel count.
  std::vector<int> Slots(int enabled) const;
  void CloseAccessor();

  Handle m_accessor = 0;
  Handle m_file = 0;
};

// A provider over a new reader opened on `path`.
DataProvider OpenOlympus(std::string path);
