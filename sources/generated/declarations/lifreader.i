/* `LIFReader`: one image of a LIF file, and the function that opens one. */

%{
#include "foundation/voxels/readers/lifreader.h"
%}

class LIFReader : public IReader {
 public:
  LIFReader();
  void OpenFile(std::string const& path);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
};

DataProvider OpenLIF(std::string path);
