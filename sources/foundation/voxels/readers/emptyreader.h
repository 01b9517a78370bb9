// EmptyReader: a volume source of a given size, type, channel count and frame count whose
// every block is zero; it stands in where a volume is needed but no data exists yet.
// Thread safety: immutable after construction (apart from the channel list).
#pragma once

#include "foundation/voxels/readers/ireader.h"

class EmptyReader : public IReader {
 public:
  // Size (0, 0, 0), one channel, 8-bit, one frame.
  EmptyReader() = default;
  EmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
              int frames)
      : m_size(size), m_channels(channels), m_dataType(dataType), m_frames(frames) {}
  EmptyReader(const EmptyReader&) = default;
  EmptyReader& operator=(const EmptyReader&) = default;
  ~EmptyReader() override = default;

  using IReader::ReadBlock;
  // A zero-filled raster of the requested size, whatever the offset and frame.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frames; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return true; }

 private:
  glm::ivec3 m_size{0, 0, 0};
  ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  int m_frames = 1;
};

DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels,
                             ProjectIO::DataType dataType, int frames = 1);
DataProvider OpenEmptyReader();
