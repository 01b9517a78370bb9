/* `ProjectExtractorReader`: the engine core's current project read as a source, and the
 * function that opens one. The core is the host's and must outlive the reader.
 */

%{
#include "core.h"
#include "foundation/voxels/readers/projectextractorreader.h"
%}

// `Core` and its null test come with the combined reader's declarations.
class VoxelProject;

class ProjectExtractorReader : public IReader {
 public:
  ProjectExtractorReader(Core* core);

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  void SetIncludedChannels(std::vector< int > const& channels);
  static void CopyColorsToROIProject(VoxelProject* source, ProjectIO::Project roiProject,
                                     int preset, std::vector< int > const& channels);
};

DataProvider GetProjectExtractorDataProvider(Core* core);

// The null test of `Core *core` ends with the two sources over the core.
%clear Core *core;
