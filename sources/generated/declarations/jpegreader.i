/* `JPEGReader`: a list of JPEG images, one slice each in list order, and the function that
 * opens one.
 */

%{
#include "foundation/voxels/readers/jpegreader.h"
%}

class JPEGReader : public IReader {
 public:
  JPEGReader();
  void OpenFiles(std::vector< std::string > const& paths);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
};

DataProvider OpenJPEGs(std::vector< std::string > paths);
