/* `TIFFReader`: one TIFF file or a list of files (each a slice, or each a time point), and
 * the functions that open them. A file that cannot be read raises the reader's error, which
 * the boundary logs and answers with null.
 */

%{
#include "foundation/voxels/readers/tiffreader.h"
%}

class TIFFReader : public IReader {
 public:
  TIFFReader();
  void OpenFile(std::string const& path);
  void OpenFiles(std::vector< std::string > const& paths, bool stackPerFile);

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

DataProvider OpenTIFF(std::string path);
DataProvider OpenTIFFs(std::vector< std::string > paths, bool stackPerFile);
