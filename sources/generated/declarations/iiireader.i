/* `IIIReader`: the volumes of a SlideBook file, one selected at a time, and the function
 * that opens one.
 */

%{
#include "foundation/voxels/readers/iiireader.h"
%}

class IIIReader : public IReader {
 public:
  IIIReader();
  void OpenFile(std::string const& path);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::vector< std::string > GetChannelNames();
  int GetVolumeCount() const;
  std::vector< IReader::VolumeInfo > GetVolumeInfo() const;
  void SetSelectedVolume(int volume);
  std::string GetWindowString() const;
  std::string GetContrastString() const;
  IReader::OpticalModel GetDefaultOpticalModel() const;
};

DataProvider Open3i(std::string path);
