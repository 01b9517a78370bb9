/* `DICOMReader`: a series of DICOM files read as one volume, and the function that opens
 * one. The reader's own members come with the other DICOM classes.
 */

%{
#include "foundation/voxels/dicomreader.h"
%}

class DICOMReader : public IReader {
 public:
  DICOMReader();

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  glm::vec3 GetVoxelDimensions();
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  std::string GetWindowString() const;
  IReader::OpticalModel GetDefaultOpticalModel() const;
};

DataProvider OpenDICOMs(std::vector< std::string > paths);
