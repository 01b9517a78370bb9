/*
 * Serves 16-bit voxel blocks and descriptions from a SlideBook file through the platform's file
 * object. The file is opened first, a capture is selected, and sizes, counts, voxel dimensions and
 * blocks then refer to that capture until another is selected. When opening fails the file pointer
 * stays null, and the queries answer with zeros or empty results instead of throwing. Each reader
 * method holds one non-recursive mutex for its whole run, so reads on one reader go one at a time,
 * and a method must not call another locking method of the same reader.
 */
#include "foundation/voxels/readers/iiireader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "foundation/voxels/readers/readersupport.h"
#include "platform/slidebook/slidebookfile.h"
#include "printfunc.h"
#include "qfframework/stringconversions.h"

namespace {

// Planes are read whole into memory: larger ones than this are not read.
constexpr int64_t kMaxPlaneSamples = int64_t(1) << 30;

// A display limit mapped onto [-4, 0], in the single-precision steps the stored window
// strings were always made with.
float MapDisplayLimit(uint16_t value) {
  // The constants are 1 - e^-4 and e^-4, so 0 maps to ln(e^-4) = -4 and 65535 to about ln(1) = 0.
  // The added term keeps the logarithm's argument above zero. Each step is rounded back to float,
  // so merging steps could change the last digits of the stored text.
  const float k = 1.0f / 65535.0f;
  const float p = float(value) * k;
  const float q = float(double(p) * 0.9816843611112658);
  const float r = float(double(q) + 0.01831563888873418);
  return std::log(r);
}

void AppendNumber(std::string& text, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%f", value);
  if (!text.empty()) text += ' ';
  text += buffer;
}

}  // namespace

IIIReader::~IIIReader() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file && m_file->Close()) m_file->Release();
}

void IIIReader::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_file = Platform::III_NewSBReadFile(path, 0);
  // A back end without a library has said so itself.
  if (!m_file && Platform::IsSlideBookLibraryPresent())
    PrintFunc(2, "SlideBook file %s could not be opened.", path.c_str());
}

glm::ivec3 IIIReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file) return glm::ivec3(0);
  return glm::max(glm::ivec3(m_file->ColumnCount(m_capture), m_file->RowCount(m_capture),
                             m_file->PlaneCount(m_capture)),
                  glm::ivec3(0));
}

int IIIReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file ? std::max(0, m_file->TimepointCount(m_capture)) : 0;
}

glm::vec3 IIIReader::GetVoxelDimensions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  glm::vec3 size(0.0f);
  if (m_file) m_file->VoxelSize(m_capture, size.x, size.y, size.z);
  return size;
}

// Counts the slots delivered under the current channel selection, which may differ from the stored
// channels that GetChannelNames lists.
ProjectIO::Channels IIIReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int stored = m_file ? std::max(0, m_file->ChannelCount(m_capture)) : 0;
  return ProjectIO::Channels(ChannelSlots(m_includedChannels, stored).size());
}

std::vector<std::string> IIIReader::GetChannelNames() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> names;
  if (!m_file) return names;
  for (int c = 0; c < m_file->ChannelCount(m_capture); ++c)
    names.push_back(UTF16ToUTF8(m_file->ChannelName(m_capture, c)));
  return names;
}

int IIIReader::GetVolumeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_file ? std::max(0, m_file->CaptureCount()) : 0;
}

std::vector<IReader::VolumeInfo> IIIReader::GetVolumeInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<VolumeInfo> volumes;
  if (!m_file) return volumes;
  for (int c = 0; c < m_file->CaptureCount(); ++c) {
    VolumeInfo info;
    info.name = UTF16ToUTF8(m_file->CaptureName(c));
    info.comments = UTF16ToUTF8(m_file->CaptureComments(c));
    info.date = UTF16ToUTF8(m_file->CaptureDate(c));
    info.channelCount = std::to_string(m_file->ChannelCount(c));
    info.dimensions = std::to_string(m_file->ColumnCount(c)) + " x " +
                      std::to_string(m_file->RowCount(c)) + " x " +
                      std::to_string(m_file->PlaneCount(c));
    volumes.push_back(std::move(info));
  }
  return volumes;
}

// A rejected index leaves the capture and both display strings untouched. An accepted one rebuilds
// the strings, with two window numbers and one contrast number per stored channel, whatever
// channels are included: three channels give six and three. OpenFile does not fill them.
void IIIReader::SetSelectedVolume(int volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file || volume < 0 || volume >= m_file->CaptureCount()) {
    PrintFunc(1, "SlideBook capture %d does not exist; capture %d stays selected.", volume,
              m_capture);
    return;
  }
  m_capture = volume;
  m_window.clear();
  m_contrast.clear();
  for (int c = 0; c < m_file->ChannelCount(volume); ++c) {
    AppendNumber(m_window, MapDisplayLimit(m_file->DisplayLimitFirst(volume, c)));
    AppendNumber(m_window, MapDisplayLimit(m_file->DisplayLimitSecond(volume, c)));
    AppendNumber(m_contrast, m_file->DisplayContrast(volume, c));
  }
}

std::string IIIReader::GetWindowString() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_window;
}

std::string IIIReader::GetContrastString() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_contrast;
}

// Without a file or any slot the raster is empty. A frame out of range, an oversized plane or a
// box outside the capture gives the requested block without any samples copied in.
Raster IIIReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_file) return Raster();
  const int channels = m_file->ChannelCount(m_capture);
  const std::vector<int> slots = ChannelSlots(m_includedChannels, channels);
  if (slots.empty()) return Raster();
  std::vector<Raster> rasters = EmptySlotRasters(ProjectIO::UINT16, slots.size(), size);
  const int width = m_file->ColumnCount(m_capture);
  const int height = m_file->RowCount(m_capture);
  const int planes = m_file->PlaneCount(m_capture);
  const int passes = m_file->PassCount(m_capture);
  if (!rasters[0].Valid() || width <= 0 || height <= 0 ||
      int64_t(width) * height > kMaxPlaneSamples || frame < 0 ||
      frame >= m_file->TimepointCount(m_capture))
    return CombineChannelSlots(rasters);

  // Every plane is read whole; the box's part of it is copied. Planes outside the capture
  // (and outside the 16-bit plane numbers the library takes) stay zero.
  const glm::ivec3 low = glm::max(offset, glm::ivec3(0));
  // The sum is taken in 64 bits because offset + size could overflow an int. Capping planes at
  // 65536 keeps z at 65535 or below, so the cast to uint16_t below loses nothing.
  const glm::ivec3 high(glm::min(glm::i64vec3(offset) + glm::i64vec3(size),
                                 glm::i64vec3(width, height, std::min(planes, 65536))));
  if (glm::any(glm::greaterThanEqual(low, high))) return CombineChannelSlots(rasters);
  // The buffer is kept per thread between calls, which saves allocating a whole plane for every
  // block.
  thread_local std::vector<uint16_t> plane;
  plane.resize(size_t(width) * size_t(height));
  // Every pass copies to the same place, so with several passes the samples of the last one
  // remain.
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      const int channel = slots[slot];
      // A slot naming no stored channel keeps its blank raster, so the slots after it hold their
      // positions in the interleaved result.
      if (channel < 0 || channel >= channels) continue;
      for (int z = low.z; z < high.z; ++z) {
        // A failed plane abandons the whole block by exception; the lock guard still frees the
        // mutex.
        if (!m_file->ReadImagePlaneBuf(plane.data(), m_capture, pass, frame, uint16_t(z), channel))
          throw std::runtime_error("ReadImagePlaneBuf unexpectedly failed.");
        // Source positions count from the plane's corner, target positions from the box's. With
        // offset.x = -2, size.x = 5 and a width of 100, x runs from 0 to 3, so three samples land
        // 4 bytes into the row.
        for (int y = low.y; y < high.y; ++y)
          std::memcpy(rasters[slot].GetScanLinePtr(y - offset.y, z - offset.z) +
                          size_t(low.x - offset.x) * 2,
                      plane.data() + size_t(y) * size_t(width) + size_t(low.x),
                      size_t(high.x - low.x) * 2);
      }
    }
  }
  return CombineChannelSlots(rasters);
}

// A file that does not open still yields a provider, over a reader of size 0.
DataProvider Open3i(std::string path) {
  auto reader = std::make_shared<IIIReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
