/* `IReader`, the interface every volume source is read through, its record of one volume of
 * a multi-volume source, `IReaderPtr` (the shared pointer that holds a source) and
 * `DataProvider`, the value handle over a shared source that the open, combine and convert
 * functions answer.
 *
 * The operations are declared in the interface's order; where one name has two forms the
 * shorter form comes first, so it is the first overload (`ReadBlock__SWIG_0` reads three
 * arguments, `__SWIG_1` adds the resolution layer). Every operation reaches the source's own
 * override through the virtual table. Blocks cross as rasters that share the source's
 * buffer: the boundary copies no voxel.
 *
 * The host does not treat a provider as a source: it has no upcast, and its three-argument
 * read, its layered read and its voxel size are its own (the source's). A provider without
 * a source logs each read or question and answers a neutral value.
 */

%{
#include "foundation/voxels/readers/ireader.h"
%}

OV_NESTED_NAME(IReader, VolumeInfo)
%nodefaultctor IReader;
class IReader {
 public:
  struct VolumeInfo {
    VolumeInfo();
    std::string name;
    std::string comments;
    std::string date;
    std::string channelCount;
    std::string dimensions;
  };

  enum OpticalModel { DEFAULT = 0, ABSORPTION = 1, MIP = 2 };

  virtual Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  virtual Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer);
  virtual glm::ivec3 GetSize() const;
  virtual int GetFrameCount() const;
  virtual glm::vec3 GetVoxelDimensions();
  virtual glm::vec3 GetVoxelDimensions(std::string unit);
  virtual ProjectIO::DataType GetDataType() const;
  virtual ProjectIO::Channels GetChannelsCount() const;
  virtual bool HasSupportOfArbitraryReads() const;
  virtual size_t GetBytesPerVoxel() const;
  virtual size_t GetDataSizeForBlock(glm::ivec3 size) const;
  virtual int GetResolutionLayersCount() const;
  virtual float GetSampleMagnitude() const;
  virtual void SetSampleMagnitude(float magnitude);
  virtual void SetStitchMode(bool stitch);
  virtual std::vector< std::string > GetChannelNames();
  virtual std::vector< int > GetIncludedChannels() const;
  virtual void SetIncludedChannels(std::vector< int > const& channels);
  virtual int GetVolumeCount() const;
  virtual std::vector< IReader::VolumeInfo > GetVolumeInfo() const;
  virtual void SetSelectedVolume(int volume);
  virtual std::string GetWindowString() const;
  virtual std::string GetContrastString() const;
  virtual HDF5Reader* GetNativeHDF5Reader();
  virtual std::string GetVoxelUnit() const;
  virtual IReader::OpticalModel GetDefaultOpticalModel() const;
  virtual ~IReader();
};

// `std::shared_ptr<IReader>`, opaque: made empty by the host, filled by
// `DataProvider::GetReader`; a filter or provider made from one holds its own reference.
class IReaderPtr {
 public:
  IReaderPtr();
};

class DataProvider {
 public:
  DataProvider();
  DataProvider(DataProvider const& other);
  DataProvider(IReaderPtr reader);
  virtual ~DataProvider();

  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  glm::ivec3 GetSize() const;
  int GetFrameCount() const;
  ProjectIO::DataType GetDataType() const;
  ProjectIO::Channels GetChannelsCount() const;
  bool HasSupportOfArbitraryReads() const;
  size_t GetBytesPerVoxel() const;
  size_t GetDataSizeForBlock(glm::ivec3 size) const;
  int GetResolutionLayersCount() const;
  float GetSampleMagnitude() const;
  void SetSampleMagnitude(float magnitude);
  void SetStitchMode(bool stitch);
  std::vector< std::string > GetChannelNames();
  std::vector< int > GetIncludedChannels() const;
  void SetIncludedChannels(std::vector< int > const& channels);
  int GetVolumeCount() const;
  std::vector< IReader::VolumeInfo > GetVolumeInfo() const;
  void SetSelectedVolume(int volume);
  std::string GetWindowString() const;
  std::string GetContrastString() const;
  HDF5Reader* GetNativeHDF5Reader();
  std::string GetVoxelUnit() const;
  IReader::OpticalModel GetDefaultOpticalModel() const;

  Raster ReadBlockAtResolution(glm::ivec3 offset, glm::ivec3 size, int frame,
                               int resolutionLayer);
  glm::vec3 GetVoxelDimensions() const;
  bool Valid() const;
  IReaderPtr GetReader() const;
};
