/* `ZarrReader`: a Zarr store, and the function that opens one (whatever the open
 * reported).
 */

%{
#include "foundation/voxels/readers/zarrreader.h"
%}

class ZarrReader : public IReader {
 public:
  ZarrReader();
  bool OpenFile(std::string const& path);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::vector< std::string > GetChannelNames();
  void SetIncludedChannels(std::vector< int > const& channels);
  std::string GetVoxelUnit() const;
};

DataProvider OpenZarr(std::string path);
