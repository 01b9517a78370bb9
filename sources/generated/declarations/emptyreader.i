/* `EmptyReader`: a volume of a given extent, type, channel count and frame count whose
 * every block is zero, and the functions that open one.
 */

%{
#include "foundation/voxels/readers/emptyreader.h"
%}

class EmptyReader : public IReader {
 public:
  EmptyReader();
  EmptyReader(glm::ivec3 const& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
              int frames);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
};

DataProvider OpenEmptyReader();
DataProvider OpenEmptyReader(glm::ivec3 const& size, ProjectIO::Channels channels,
                             ProjectIO::DataType dataType, int frames = 1);
