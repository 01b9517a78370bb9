/* `DICOMFileInfo`, the header of one DICOM file, and `DICOMReader`, the volume source over a
 * DICOM series, with its pixel-layout record `DICOMReader::Description`, and the function that opens a
 * series.
 *
 * The byte vectors of `GetData` and `GetJ2kData` cross as plain handles of an engine
 * `std::vector< uint8_t >`; no list class wraps them. Field getters of the glm fields answer
 * handles into the record.
 */

%{
#include "foundation/voxels/readers/dicomreader.h"
%}

%include <stdint.i>

// The glm fields and the pixel address are set from live values only.
OV_SETTER_REFUSES_NULL(glm::vec3, m_fvPatientPosition)
OV_SETTER_REFUSES_NULL(glm::ivec3, m_ivSize)
OV_SETTER_REFUSES_NULL(glm::vec3, m_fvfAspect)
OV_SETTER_REFUSES_NULL(uint8_t, m_pData)

class DICOMFileInfo {
 public:
  DICOMFileInfo();
  DICOMFileInfo(std::string const & path);

  bool GetData(std::vector< uint8_t > & out);
  bool GetData(std::vector< uint8_t > & out, uint32_t count, uint32_t offset);
  bool GetJ2kData(std::vector< uint8_t > & out);
  void SetOffsetToData(uint32_t offset);
  uint32_t GetOffsetToData() const;
  uint32_t GetDataSize() const;

  bool m_bSigned;
  float m_fBias;
  float m_fScale;
  float m_fWindowWidth;
  float m_fWindowCenter;
  float m_fSliceLocation;
  int m_iComponentCount;
  int m_iStudyID;
  int m_iSeries;
  glm::vec3 m_fvPatientPosition;
  glm::ivec3 m_ivSize;
  glm::vec3 m_fvfAspect;
  float m_fsliceSpacing;
  int m_iAllocated;
  int m_iStored;
  int m_iPlanarConfig;
  bool m_bIsBigEndian;
  bool m_bIsJPEGEncoded;
  bool m_isJ2K;
  std::string m_strAcquDate;
  std::string m_strAcquTime;
  std::string m_strModality;
  std::string m_strDesc;
  std::string m_strStudyID;
  std::string m_strSeriesDesc;
  std::string m_strFileName;
  int m_iImageIndex;
  bool m_hasImageIndex;
  uint32_t m_iOffsetToData;
  uint32_t m_iDataSize;
};

OV_NESTED_NAME(DICOMReader, Description)
class DICOMReader : public IReader {
 public:
  struct Description {
    ProjectIO::DataType m_dataType;
    ProjectIO::Channels m_channels;
    int m_width;
    int m_height;
    int m_depth;
    int m_bitDepth;
    uint16_t m_colorchannels;
    uint8_t *m_pData;
    uint16_t m_windowWidth;
    uint16_t m_windowCenter;
  };

  DICOMReader();
  virtual ~DICOMReader();

  void OpenFiles(std::vector< std::string > const & paths);
  bool GetDICOMFileInfo(std::string const & path, DICOMFileInfo & info);
  static void RegisterDecoderCodecs();
  static void CleanupDecoderCodecs();

  virtual Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame);
  virtual glm::ivec3 GetSize() const;
  virtual int GetFrameCount() const;
  virtual ProjectIO::DataType GetDataType() const;
  virtual ProjectIO::Channels GetChannelsCount() const;
  virtual bool HasSupportOfArbitraryReads() const;
  virtual glm::vec3 GetVoxelDimensions();
  virtual std::string GetWindowString() const;
  virtual IReader::OpticalModel GetDefaultOpticalModel() const;
};

// A new record is all zeros, its pixel address null: the host sets the fields it uses and
// reads no value the engine's defaults chose for it.
%extend DICOMReader::Description {
  Description() {
    DICOMReader::Description* d = new DICOMReader::Description();
    d->m_dataType = ProjectIO::UINT8;
    d->m_channels = ProjectIO::Channels(0);
    d->m_width = d->m_height = d->m_depth = 0;
    d->m_bitDepth = 0;
    d->m_colorchannels = 0;
    d->m_pData = nullptr;
    d->m_windowWidth = d->m_windowCenter = 0;
    return d;
  }
}

DataProvider OpenDICOMs(std::vector< std::string > paths);
