/*
 * Opens an ND2 file through the SDK wrapper, checks its JSON attributes and metadata, and serves
 * boxes of samples cut from decoded pictures. Opening gathers everything in local variables and
 * assigns the members only after the last check. A read turns slice and frame into one sequence
 * number, has the SDK decode that whole picture into a buffer kept between reads, and copies out
 * the part inside the box. Opening and reading take the same mutex, since they share the file
 * handle and that buffer.
 */
#include "foundation/voxels/readers/nd2reader.h"

#include <json/value.h>

#include <algorithm>
#include <cstring>

#include "printfunc.h"
#include "qfframework/qfjson.h"

namespace {

// True when `text` is a JSON object; `out` is then that object, else null. Every later
// look-up asks the type first, so nothing of jsoncpp's exceptions can leave.
bool ParseJsonObject(const char* text, Json::Value& out) {
  // Cleared first, so that a failed parse cannot leave an earlier object in the caller's hands.
  out = Json::Value();
  if (text == nullptr) return false;
  Json::Value parsed;
  if (!QF::ParseJson(text, text + std::strlen(text), parsed) || !parsed.isObject()) return false;
  out = std::move(parsed);
  return true;
}

// The member `name` of `object`, or null when `object` is no object or has no such member.
const Json::Value* Member(const Json::Value& object, const char* name) {
  // The type is asked first because jsoncpp's find throws on a value such as an array or a number.
  // The result points into `object` and lives no longer than it.
  return object.isObject() ? object.find(name, name + std::strlen(name)) : nullptr;
}

// The member `name` of an object as int32 (clamped), or 0 when it is missing or no number.
int32_t IntMember(const Json::Value& object, const char* name) {
  const Json::Value* found = Member(object, name);
  if (found == nullptr || !found->isNumeric()) return 0;
  const Json::Value& v = *found;
  // Goes through double because converting an out-of-range number straight to int32 would fail:
  // 3e9 becomes 2147483647, and 12.7 becomes 12.
  const double d = v.asDouble();
  return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
}

// "channels"[0]."volume"."axesCalibration" when each step has the type it needs and the
// calibration holds three numbers; else null.
const Json::Value* AxesCalibration(const Json::Value& metadata) {
  const Json::Value* channels = Member(metadata, "channels");
  if (channels == nullptr || !channels->isArray() || channels->empty()) return nullptr;
  const Json::Value& channel = (*channels)[0];
  const Json::Value* volume = Member(channel, "volume");
  if (volume == nullptr) return nullptr;
  const Json::Value* calibration = Member(*volume, "axesCalibration");
  if (calibration == nullptr || !calibration->isArray() || calibration->size() < 3) return nullptr;
  for (Json::ArrayIndex i = 0; i < 3; ++i)
    if (!(*calibration)[i].isNumeric()) return nullptr;
  return calibration;
}

// Bytes of one component in the library's pictures.
uint32_t ComponentBytes(int32_t bits) {
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

}  // namespace

Nd2Reader::~Nd2Reader() {
  Close();
}

// Takes no lock itself: OpenFile calls it with m_mutex held, and locking a std::mutex twice on one
// thread is undefined. The picture goes before the file, and both are reset, so a second call does
// nothing.
void Nd2Reader::Close() {
  if (m_sdk && m_hasPicture) m_sdk->DestroyPicture(m_picture);
  m_hasPicture = false;
  m_picture = Nd2Picture();
  if (m_sdk && m_file) m_sdk->FileClose(m_file);
  m_file = nullptr;
}

ProjectIO::DataType Nd2Reader::GetDataType() const {
  if (m_bits == 8) return ProjectIO::UINT8;
  if (m_bits == 32) return ProjectIO::FLOAT;
  return ProjectIO::UINT16;
}

ProjectIO::Channels Nd2Reader::GetChannelsCount() const {
  // One component, or more than four, is delivered as a single channel.
  return m_components >= 2 && m_components <= 4 ? ProjectIO::Channels(m_components)
                                                : ProjectIO::SingleChannel;
}

void Nd2Reader::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Close();
  std::shared_ptr<Nd2Sdk> sdk = GetNd2Sdk();
  Nd2File file = nullptr;
  if (!sdk->FileOpenForReadUtf8(path, file) || file == nullptr) return;

  char* text = nullptr;
  Json::Value attributes;
  const bool parsed = sdk->FileGetAttributes(file, text) && ParseJsonObject(text, attributes);
  if (text) sdk->FileFreeString(text);
  const int32_t width = IntMember(attributes, "widthPx");
  const int32_t height = IntMember(attributes, "heightPx");
  const int32_t components = IntMember(attributes, "componentCount");
  const int32_t bits = IntMember(attributes, "bitsPerComponentInMemory");
  // IntMember gives 0 for a missing or non-numeric member, so the range checks catch those too.
  // The handle is closed here because m_file does not hold it yet, and Close would miss it.
  if (!parsed || width < 1 || height < 1 || components < 1 || bits < 1) {
    PrintFunc(1, "ND2 file %s was not opened: its attributes do not describe a picture.",
              path.c_str());
    sdk->FileClose(file);
    return;
  }

  // A new file starts from the defaults: nothing of an earlier file's calibration or time
  // points may stay behind. No metadata is fine; metadata that is no JSON object is a
  // damaged file.
  glm::vec3 voxelSize(1.0f);
  Json::Value metadata;
  // The attribute text has been freed; without this reset, a failed metadata call could leave the
  // old pointer to be freed again.
  text = nullptr;
  const bool hasMetadata = sdk->FileGetMetadata(file, text) && text != nullptr;
  const bool metadataRead = hasMetadata && ParseJsonObject(text, metadata);
  if (text) sdk->FileFreeString(text);
  if (hasMetadata && !metadataRead) {
    PrintFunc(1, "ND2 file %s was not opened: its metadata is not a JSON object.", path.c_str());
    sdk->FileClose(file);
    return;
  }
  if (const Json::Value* calibration = AxesCalibration(metadata))
    voxelSize = glm::vec3((*calibration)[0].asFloat(), (*calibration)[1].asFloat(),
                          (*calibration)[2].asFloat());

  std::vector<uint32_t> loopSizes;
  int zLoop = -1, timeLoop = -1;
  uint32_t count = 0;
  if (sdk->FileGetCoordSize(file, count)) {
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      std::string type;
      uint32_t size = 0;
      // An unreadable or empty loop counts as size 1 instead of being dropped: the list keeps its
      // positions, and the product in SequenceIndex is not multiplied by zero.
      if (!sdk->FileGetCoordInfo(file, i, type, size)) size = 1;
      loopSizes.push_back(std::max<uint32_t>(size, 1));
      if (type == "TimeLoop") timeLoop = int(i);
      if (type == "ZStackLoop") zLoop = int(i);
    }
  }

  m_sdk = std::move(sdk);
  m_file = file;
  m_path = path;
  m_attributes = attributes;
  m_metadata = metadata;
  m_voxelSize = voxelSize;
  m_width = width;
  m_height = height;
  m_components = components;
  m_bits = bits;
  m_loopSizes = loopSizes;
  m_zLoop = zLoop;
  m_timeLoop = timeLoop;
  m_zCount = zLoop >= 0 ? int32_t(std::min<uint32_t>(loopSizes[zLoop], INT32_MAX)) : 1;
  m_frameCount = timeLoop >= 0 ? int(std::min<uint32_t>(loopSizes[timeLoop], INT32_MAX)) : 1;
  m_timeIsOuterLoop = timeLoop < 0 || zLoop < 0 || timeLoop < zLoop;
}

// Treats the loops as digits of a number, outermost first; a loop that is neither Z nor time stays
// at coordinate 0. With a time loop of 5 and then a Z loop of 3, frame 2 and slice 1 give 2 * 3 +
// 1 = 7. Capping at UINT32_MAX in each step keeps the next product within 64 bits.
uint32_t Nd2Reader::SequenceIndex(int z, int frame) const {
  uint64_t index = 0;
  for (size_t i = 0; i < m_loopSizes.size(); ++i) {
    uint64_t coordinate = 0;
    if (int(i) == m_zLoop) coordinate = uint64_t(z);
    if (int(i) == m_timeLoop) coordinate = uint64_t(frame);
    index = std::min<uint64_t>(index * m_loopSizes[i] + coordinate, UINT32_MAX);
  }
  return uint32_t(index);
}

Raster Nd2Reader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount());
  Raster result = Raster::ConstructEmpty(type, size);
  if (m_file == nullptr || !result.Valid() || frame < 0 || frame >= m_frameCount) return result;
  // The buffer is made on the first read and reused until Close. If that fails, the flag stays
  // false and the next read tries again.
  if (!m_hasPicture) {
    m_hasPicture = m_sdk->InitPicture(m_picture, uint32_t(m_width), uint32_t(m_height),
                                      uint32_t(m_bits), uint32_t(m_components));
    if (!m_hasPicture) m_picture = Nd2Picture();
  }
  const uint32_t componentBytes = ComponentBytes(m_bits);
  const uint32_t pixelBytes = componentBytes * uint32_t(m_components);
  const uint32_t outBytes = result.GetBytesPerVoxel();
  const uint32_t outChannels = uint32_t(GetChannelsCount());
  // The part of the box that lies on the picture.
  const int x0 = std::max(offset.x, 0);
  const int x1 = std::min<int64_t>(int64_t(offset.x) + size.x, int64_t(m_width));
  const int y0 = std::max(offset.y, 0);
  const int y1 = std::min<int64_t>(int64_t(offset.y) + size.y, int64_t(m_height));
  // The copy below relies on these sizes. A picture 100 pixels wide with 3 components of 16 bits
  // needs rows of at least 600 bytes; longer rows are fine, since rows are stepped by widthBytes.
  const bool usable = m_hasPicture && m_picture.imageData != nullptr &&
                      m_picture.width >= uint32_t(m_width) &&
                      m_picture.height >= uint32_t(m_height) &&
                      m_picture.widthBytes >= size_t(m_width) * pixelBytes;
  const int64_t z1 = std::min<int64_t>(int64_t(offset.z) + size.z, int64_t(m_zCount));
  for (int z = std::max(offset.z, 0); z < z1; ++z) {
    const uint32_t index = SequenceIndex(z, frame);
    // An unusable buffer is never handed to the SDK. A failed slice is logged and skipped, and the
    // remaining slices are still tried.
    if (!usable || !m_sdk->FileGetImageData(m_file, index, m_picture)) {
      m_warnFailedRead("ND2 frame %d of %s could not be read.", int(index), m_path.c_str());
      continue;
    }
    if (x0 >= x1) continue;
    for (int y = y0; y < y1; ++y) {
      const auto* src = static_cast<const uint8_t*>(m_picture.imageData) +
                        size_t(y) * m_picture.widthBytes + size_t(x0) * pixelBytes;
      uint8_t* dst =
          result.GetScanLinePtr(y - offset.y, z - offset.z) + size_t(x0 - offset.x) * outBytes;
      if (outBytes == pixelBytes) {
        std::memcpy(dst, src, size_t(x1 - x0) * pixelBytes);
        continue;
      }
      // Fewer delivered channels than components (more than four): the first ones.
      const uint32_t channelBytes = outBytes / outChannels;
      const uint32_t copy = std::min(channelBytes, componentBytes);
      for (int x = x0; x < x1; ++x, src += pixelBytes, dst += outBytes)
        for (uint32_t c = 0; c < outChannels; ++c)
          std::memcpy(dst + c * channelBytes, src + c * componentBytes, copy);
    }
  }
  return result;
}

DataProvider OpenNd2(std::string path) {
  auto reader = std::make_shared<Nd2Reader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
