/*
 * Makes zero blocks on demand from the stored sample type and channel count, and wraps new readers
 * for callers.
 */
#include "foundation/voxels/readers/emptyreader.h"

// The request is not clipped to m_size, so even a reader of size 0 is asked for, say, a full 8 x 8
// x 8 raster.
Raster EmptyReader::ReadBlock(glm::ivec3, glm::ivec3 size, int) {
  return Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, m_channels), size);
}

DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels,
                             ProjectIO::DataType dataType, int frames) {
  return DataProvider(std::make_shared<EmptyReader>(size, channels, dataType, frames));
}

DataProvider OpenEmptyReader() { return DataProvider(std::make_shared<EmptyReader>()); }
