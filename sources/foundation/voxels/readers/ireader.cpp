/*
 * Supplies the defaults a volume source inherits when its format lacks an ability, and the
 * forwarding half of DataProvider, a handle over a shared source. The defaults build on the
 * operations a source must implement: voxel and block sizes follow from its sample type and
 * channel count. The handle's methods fetch the source through one helper, which logs a missing
 * source under the operation's name, and then return a neutral value. Selections made through a
 * handle land in the source, so copies of that handle see them too.
 */
#include "foundation/voxels/readers/ireader.h"

#include "printfunc.h"
#include "qfframework/qfassert.h"

// Drops the layer and dispatches to the virtual three-argument read, so a source with a single
// resolution overrides just that one. A source with layers must override this overload as well, or
// each layer number would yield the same voxels.
Raster IReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int) {
  return ReadBlock(offset, size, frame);
}

// The unit goes unused, and the zero vector differs from the (1, 1, 1) of the overload without a
// unit, so the two are not interchangeable.
glm::vec3 IReader::GetVoxelDimensions(std::string) { return glm::vec3(0.0f); }
glm::vec3 IReader::GetVoxelDimensions() { return glm::vec3(1.0f); }

uint64_t IReader::GetBytesPerVoxel() const {
  return Raster::GetBytesPerVoxel(
      ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount()));
}

uint64_t IReader::GetDataSizeForBlock(glm::ivec3 size) const {
  // The voxel count of a row is padded to 4 (32-bit arithmetic), not the row's bytes.
  int32_t x = (size.x + 3) & ~3;
  // The factors are widened to 64 bits before multiplying, so the product of a large box does not
  // overflow 32 bits. At 2 bytes per voxel a (5, 3, 2) box counts 8 voxels per row: 2 * 8 * 2 * 3
  // = 96 bytes, against 60 unpadded.
  return GetBytesPerVoxel() * uint64_t(int64_t(x)) * uint64_t(int64_t(size.z)) *
         uint64_t(int64_t(size.y));
}

int IReader::GetResolutionLayersCount() const { return 1; }

float IReader::GetSampleMagnitude() const {
  OVASSERT(false, "Sampling not supported for this reader.");
  return 0.0f;
}

void IReader::SetSampleMagnitude(float) { OVASSERT(false, "Sampling not supported for this reader."); }

void IReader::SetStitchMode(bool) { OVASSERT(false, "Stitch mode is not supported for this reader."); }

std::vector<std::string> IReader::GetChannelNames() {
  std::vector<std::string> names;
  int count = static_cast<int>(GetChannelsCount());
  for (int i = 1; i <= count; ++i) names.push_back("Channel " + std::to_string(i));
  return names;
}

std::vector<int> IReader::GetIncludedChannels() const { return m_includedChannels; }
// Stored as given, with no check of range or duplicates; a source that honours the selection has
// to consult the list in its own reads.
void IReader::SetIncludedChannels(const std::vector<int>& channels) { m_includedChannels = channels; }
int IReader::GetVolumeCount() const { return 1; }
std::vector<IReader::VolumeInfo> IReader::GetVolumeInfo() const { return {}; }
// Ignoring the index fits the default count of one volume; a source that reports more has to
// override both.
void IReader::SetSelectedVolume(int) {}
std::string IReader::GetWindowString() const { return ""; }
std::string IReader::GetContrastString() const { return ""; }
HDF5Reader* IReader::GetNativeHDF5Reader() { return nullptr; }
std::string IReader::GetVoxelUnit() const { return ""; }
IReader::OpticalModel IReader::GetDefaultOpticalModel() const { return DEFAULT; }
IReader::SampleMapping IReader::GetSampleMapping() const { return SampleMapping(); }
int IReader::GetStoredChannelCount() const { return int(GetChannelsCount()); }

// ---- DataProvider: forwards to the source. Without one every read and question is an
// error of the caller (it should have checked Valid): one error line, then a neutral answer.

namespace {

// The provider's source; without one, logs that `operation` had none and answers null.
IReader* Source(const IReaderPtr& reader, const char* operation) {
  if (!reader) PrintFunc(2, "DataProvider::%s: no volume source", operation);
  // The pointer is borrowed: the handle's shared pointer keeps the source alive during the call.
  // It is also non-const, which lets const methods of the handle call non-const operations of the
  // source.
  return reader.get();
}

}  // namespace

Raster DataProvider::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  IReader* source = Source(m_reader, "ReadBlock");
  return source ? source->ReadBlock(offset, size, frame) : Raster();
}
glm::ivec3 DataProvider::GetSize() const {
  IReader* source = Source(m_reader, "GetSize");
  return source ? source->GetSize() : glm::ivec3(0);
}
int DataProvider::GetFrameCount() const {
  IReader* source = Source(m_reader, "GetFrameCount");
  return source ? source->GetFrameCount() : 0;
}
ProjectIO::DataType DataProvider::GetDataType() const {
  IReader* source = Source(m_reader, "GetDataType");
  // UINT8 is also a genuine sample type, so this fallback cannot be told from a real answer; check
  // Valid first.
  return source ? source->GetDataType() : ProjectIO::UINT8;
}
ProjectIO::Channels DataProvider::GetChannelsCount() const {
  IReader* source = Source(m_reader, "GetChannelsCount");
  return source ? source->GetChannelsCount() : static_cast<ProjectIO::Channels>(0);
}
bool DataProvider::HasSupportOfArbitraryReads() const {
  IReader* source = Source(m_reader, "HasSupportOfArbitraryReads");
  return source && source->HasSupportOfArbitraryReads();
}
uint64_t DataProvider::GetBytesPerVoxel() const {
  IReader* source = Source(m_reader, "GetBytesPerVoxel");
  return source ? source->GetBytesPerVoxel() : 0;
}
uint64_t DataProvider::GetDataSizeForBlock(glm::ivec3 size) const {
  IReader* source = Source(m_reader, "GetDataSizeForBlock");
  return source ? source->GetDataSizeForBlock(size) : 0;
}
int DataProvider::GetResolutionLayersCount() const {
  IReader* source = Source(m_reader, "GetResolutionLayersCount");
  return source ? source->GetResolutionLayersCount() : 0;
}
float DataProvider::GetSampleMagnitude() const {
  IReader* source = Source(m_reader, "GetSampleMagnitude");
  return source ? source->GetSampleMagnitude() : 0.0f;
}
void DataProvider::SetSampleMagnitude(float magnitude) {
  if (IReader* source = Source(m_reader, "SetSampleMagnitude")) source->SetSampleMagnitude(magnitude);
}
void DataProvider::SetStitchMode(bool stitch) {
  if (IReader* source = Source(m_reader, "SetStitchMode")) source->SetStitchMode(stitch);
}
std::vector<std::string> DataProvider::GetChannelNames() {
  IReader* source = Source(m_reader, "GetChannelNames");
  return source ? source->GetChannelNames() : std::vector<std::string>();
}
std::vector<int> DataProvider::GetIncludedChannels() const {
  IReader* source = Source(m_reader, "GetIncludedChannels");
  return source ? source->GetIncludedChannels() : std::vector<int>();
}
// Writes the source's list and leaves the one this handle inherits untouched, which is why
// GetIncludedChannels asks the source too.
void DataProvider::SetIncludedChannels(const std::vector<int>& channels) {
  if (IReader* source = Source(m_reader, "SetIncludedChannels")) source->SetIncludedChannels(channels);
}
int DataProvider::GetVolumeCount() const {
  IReader* source = Source(m_reader, "GetVolumeCount");
  return source ? source->GetVolumeCount() : 0;
}
std::vector<IReader::VolumeInfo> DataProvider::GetVolumeInfo() const {
  IReader* source = Source(m_reader, "GetVolumeInfo");
  return source ? source->GetVolumeInfo() : std::vector<VolumeInfo>();
}
// Switches the shared source, so size, channels and window strings read through other copies of
// this handle may change as well.
void DataProvider::SetSelectedVolume(int volume) {
  if (IReader* source = Source(m_reader, "SetSelectedVolume")) source->SetSelectedVolume(volume);
}
std::string DataProvider::GetWindowString() const {
  IReader* source = Source(m_reader, "GetWindowString");
  return source ? source->GetWindowString() : "";
}
std::string DataProvider::GetContrastString() const {
  IReader* source = Source(m_reader, "GetContrastString");
  return source ? source->GetContrastString() : "";
}
HDF5Reader* DataProvider::GetNativeHDF5Reader() {
  IReader* source = Source(m_reader, "GetNativeHDF5Reader");
  return source ? source->GetNativeHDF5Reader() : nullptr;
}
std::string DataProvider::GetVoxelUnit() const {
  IReader* source = Source(m_reader, "GetVoxelUnit");
  return source ? source->GetVoxelUnit() : "";
}
IReader::OpticalModel DataProvider::GetDefaultOpticalModel() const {
  IReader* source = Source(m_reader, "GetDefaultOpticalModel");
  return source ? source->GetDefaultOpticalModel() : DEFAULT;
}
IReader::SampleMapping DataProvider::GetSampleMapping() const {
  IReader* source = Source(m_reader, "GetSampleMapping");
  return source ? source->GetSampleMapping() : SampleMapping();
}
int DataProvider::GetStoredChannelCount() const {
  IReader* source = Source(m_reader, "GetStoredChannelCount");
  return source ? source->GetStoredChannelCount() : 0;
}

// The handle's inherited four-argument ReadBlock drops the layer before reaching the source; this
// method passes it on, so use it to read a particular layer.
Raster DataProvider::ReadBlockAtResolution(glm::ivec3 offset, glm::ivec3 size, int frame,
                                           int resolutionLayer) {
  IReader* source = Source(m_reader, "ReadBlockAtResolution");
  return source ? source->ReadBlock(offset, size, frame, resolutionLayer) : Raster();
}

// Being const, this is a separate virtual from the interface's non-const overload: a call through
// an IReader reference to the handle yields (1, 1, 1), not the source's voxel size.
glm::vec3 DataProvider::GetVoxelDimensions() const {
  IReader* source = Source(m_reader, "GetVoxelDimensions");
  return source ? source->GetVoxelDimensions() : glm::vec3(0.0f);
}
