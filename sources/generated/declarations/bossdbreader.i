/* `BossDBReader`: a region of one channel of a remote BossDB experiment, with the service's
 * browsing, and the function that opens one: a region that does not fit the experiment
 * gives a provider without a source.
 */

%{
#include "foundation/voxels/readers/bossdbreader.h"
%}

class BossDBReader : public IReader {
 public:
  BossDBReader();
  std::vector< std::string > GetCollections();
  std::vector< std::string > GetCollectionExperiments(std::string collection);
  std::vector< std::string > GetCollectionExperimentsChannels(std::string collection,
                                                              std::string experiment);
  int GetChannelBitDepth(std::string const& collection, std::string const& experiment,
                         std::string const& channel);
  void OpenExperiment(std::string const& collection, std::string const& experiment,
                      std::string const& channel, glm::ivec3 offset, glm::ivec3 size);
  virtual glm::ivec3 GetTotalSize() const;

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

DataProvider GetBossDBDataProvider(std::string collection, std::string experiment,
                                   std::string channel, glm::ivec3 offset, glm::ivec3 size);
