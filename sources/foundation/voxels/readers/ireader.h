// IReader: the one interface through which every volume source is read, and DataProvider,
// the value handle over a shared source.
//
// A source describes a volume of GetSize() voxels with GetFrameCount() time points, one
// sample type and one to four channels, and answers any box of it as a Raster. Optional
// abilities (resolution layers, several volumes per file, sampling, stitching, a channel
// selection, display hints) have defaults here, so a source implements only what its format
// offers; unsupported optional operations report through OVASSERT and return a neutral value.
//
// The order of the virtual operations is a contract with the readers and the bindings: keep
// it. Sources live on the heap and are held through IReaderPtr only.
// Thread safety: the defaults and DataProvider take no locks; a source that may be read from
// several threads guards its own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"

class HDF5Reader;

class IReader {
 public:
  // One volume of a multi-volume file; the counts are stored as text.
  struct VolumeInfo {
    std::string name;
    std::string comments;
    std::string date;
    std::string channelCount;
    std::string dimensions;
  };

  // The optical model the renderer uses for the source by default.
  enum OpticalModel : int32_t { DEFAULT = 0, ABSORPTION = 1, MIP = 2 };

  // How the samples a source delivers stand for the values its file stores, where a project
  // cannot hold those values as they are. Signed samples are delivered shifted into the
  // unsigned type of their width, and 12-bit DICOM samples widened to the 16-bit range:
  //   delivered = trunc((stored + signedShift) * widening)
  // and a rescale turns the file's stored values into its real ones:
  //   real = stored * slope + intercept.
  // The default mapping delivers the stored values as they are.
  struct SampleMapping {
    int64_t signedShift = 0;
    double widening = 1.0;
    double slope = 1.0;
    double intercept = 0.0;
    bool IsNeutral() const {
      return signedShift == 0 && widening == 1.0 && slope == 1.0 && intercept == 0.0;
    }
    // The file's real value of a delivered sample (the widening's truncation undone to
    // within one step).
    double RealValue(double delivered) const {
      return (delivered / widening - double(signedShift)) * slope + intercept;
    }
  };

  IReader() = default;
  IReader(const IReader&) = default;
  IReader& operator=(const IReader&) = default;

  // The three-argument read; `resolutionLayer` is ignored by sources without layers.
  virtual Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer);
  // `size` voxels starting at `offset`, in time point `frame`.
  virtual Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) = 0;
  virtual glm::ivec3 GetSize() const = 0;
  virtual int GetFrameCount() const = 0;
  // No source overrides this one: (0, 0, 0).
  virtual glm::vec3 GetVoxelDimensions(std::string unit);
  // The size of one voxel: (1, 1, 1).
  virtual glm::vec3 GetVoxelDimensions();
  virtual ProjectIO::DataType GetDataType() const = 0;
  virtual ProjectIO::Channels GetChannelsCount() const = 0;
  // True when the source reads any box directly (converted block by block); otherwise it is
  // converted one image slice after another.
  virtual bool HasSupportOfArbitraryReads() const = 0;
  // The bytes per voxel of the raster type of GetDataType and GetChannelsCount.
  virtual uint64_t GetBytesPerVoxel() const;
  // GetBytesPerVoxel * ((size.x + 3) & ~3) * size.z * size.y: never smaller than the byte
  // length of a Raster of that size.
  virtual uint64_t GetDataSizeForBlock(glm::ivec3 size) const;
  virtual int GetResolutionLayersCount() const;
  virtual float GetSampleMagnitude() const;
  virtual void SetSampleMagnitude(float magnitude);
  virtual void SetStitchMode(bool stitch);
  // "Channel 1" ... "Channel N", N = GetChannelsCount().
  virtual std::vector<std::string> GetChannelNames();
  virtual std::vector<int> GetIncludedChannels() const;
  virtual void SetIncludedChannels(const std::vector<int>& channels);
  virtual int GetVolumeCount() const;
  virtual std::vector<VolumeInfo> GetVolumeInfo() const;
  virtual void SetSelectedVolume(int volume);
  virtual std::string GetWindowString() const;
  virtual std::string GetContrastString() const;
  virtual HDF5Reader* GetNativeHDF5Reader();
  virtual std::string GetVoxelUnit() const;
  virtual OpticalModel GetDefaultOpticalModel() const;
  virtual ~IReader() = default;
  // Added after the interface's operations (their order is kept): how the delivered samples
  // map to the file's values; the neutral mapping by default. A source whose samples are
  // shifted, widened or rescaled on delivery says so here, so that a project built from it
  // records the mapping.
  virtual SampleMapping GetSampleMapping() const;
  // The channels the file stores, which may be more than the four a read delivers (and
  // than a project holds): GetChannelsCount() by default.
  virtual int GetStoredChannelCount() const;

 protected:
  // The channel selection; empty means all channels.
  std::vector<int> m_includedChannels;
};

using IReaderPtr = std::shared_ptr<IReader>;

// A value handle over one shared source; copies read the same source. Without a source it
// answers neutral values (Raster(), zero sizes, no channels, empty strings, null).
class DataProvider : public IReader {
 public:
  DataProvider() = default;
  explicit DataProvider(IReaderPtr reader) : m_reader(std::move(reader)) {}
  // The copy shares the source; its own (unused) channel list starts empty.
  DataProvider(const DataProvider& other) : IReader(), m_reader(other.m_reader) {}
  DataProvider& operator=(const DataProvider& other) = default;
  ~DataProvider() override = default;

  IReaderPtr GetReader() const { return m_reader; }
  bool Valid() const { return m_reader != nullptr; }

  // Forwarded. The four-argument ReadBlock and both GetVoxelDimensions keep the interface's
  // defaults; ReadBlockAtResolution and the const GetVoxelDimensions below reach the source.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override;
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override;
  uint64_t GetBytesPerVoxel() const override;
  uint64_t GetDataSizeForBlock(glm::ivec3 size) const override;
  int GetResolutionLayersCount() const override;
  float GetSampleMagnitude() const override;
  void SetSampleMagnitude(float magnitude) override;
  void SetStitchMode(bool stitch) override;
  std::vector<std::string> GetChannelNames() override;
  std::vector<int> GetIncludedChannels() const override;
  void SetIncludedChannels(const std::vector<int>& channels) override;
  int GetVolumeCount() const override;
  std::vector<VolumeInfo> GetVolumeInfo() const override;
  void SetSelectedVolume(int volume) override;
  std::string GetWindowString() const override;
  std::string GetContrastString() const override;
  HDF5Reader* GetNativeHDF5Reader() override;
  std::string GetVoxelUnit() const override;
  OpticalModel GetDefaultOpticalModel() const override;
  SampleMapping GetSampleMapping() const override;
  int GetStoredChannelCount() const override;

  // Added after the interface's operations: the source's four-argument read, and its voxel
  // size.
  virtual Raster ReadBlockAtResolution(glm::ivec3 offset, glm::ivec3 size, int frame,
                                       int resolutionLayer);
  virtual glm::vec3 GetVoxelDimensions() const;

 private:
  IReaderPtr m_reader;
};
