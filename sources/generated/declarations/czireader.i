/* `CZIReader`: a CZI file, and the function that opens one. A file that does not open is
 * logged and leaves the reader (and a provider over it) empty.
 */

%{
#include "foundation/voxels/readers/czireader.h"
%}

class CZIReader : public IReader {
 public:
  CZIReader();
  bool OpenFile(std::string const& path);
  bool IsTiled() const;

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::vector< std::string > GetChannelNames();
};

DataProvider OpenCZI(std::string path);
