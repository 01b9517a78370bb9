/* `HDF5Reader`: an HDF5 volume with resolution layers, spot lists and filaments, and the
 * function that opens one. The filaments come as a tracing graph the host owns.
 */

%{
#include "foundation/voxels/readers/hdf5reader.h"
%}

class HDF5Reader : public IReader {
 public:
  HDF5Reader();
  void OpenFile(std::string const& path);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  int GetResolutionLayersCount() const;
  std::vector< std::string > GetChannelNames();
  void SetIncludedChannels(std::vector< int > const& channels);
  HDF5Reader* GetNativeHDF5Reader();
  std::string GetVoxelUnit() const;

  virtual float GetDataRangeUsage();
  virtual std::vector< std::vector< glm::vec3 > > GetCounts();
  virtual SWCP::Graph GetSWCGraph();
  Raster ReadBlockOfChannel(glm::ivec3 offset, glm::ivec3 size, int frame, int channel,
                            int resolutionLayer);
};

DataProvider OpenHDF5(std::string path);
