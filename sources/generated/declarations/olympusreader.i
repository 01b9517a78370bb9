/* `OlympusReader`: an Olympus image file through the platform's file layer, and the
 * function that opens one.
 */

%{
#include "foundation/voxels/readers/olympusreader.h"
%}

class OlympusReader : public IReader {
 public:
  OlympusReader();
  void OpenFile(std::string const& path);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::vector< std::string > GetChannelNames();
  void SetIncludedChannels(std::vector< int > const& channels);
};

DataProvider OpenOlympus(std::string path);
