/* `Nd2Reader`: an ND2 file through the platform's file layer, and the function that opens
 * one (whatever the open reported).
 */

%{
#include "foundation/voxels/readers/nd2reader.h"
%}

class Nd2Reader : public IReader {
 public:
  Nd2Reader();
  virtual void OpenFile(std::string const& path);
  bool LastOpenFileSucceeded() const;

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
};

DataProvider OpenNd2(std::string path);
