/*
 * Opens a file through an accessor and answers each question about it by opening the describing
 * area afresh, reading what it needs and releasing the area on return. Only the two handles and
 * the channel selection persist between calls, so nothing about the volume is cached. ReadBlock
 * combines regions, axes, channels and image size, fetches image rectangles through FrameManager
 * and interleaves their samples into one raster. Slots decides which channel goes where, for both
 * the reported channel count and the read, so the two agree.
 */
#include "foundation/voxels/readers/olympusreader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/voxels/readers/olympushelpers/framemanager.h"
#include "foundation/voxels/readers/olympushelpers/olympusmetadata.h"
#include "printfunc.h"
#include "qfframework/stringconversions.h"

using Platform::Idal;
using Platform::IdalLibrary;

namespace {

// The first area of the first level of the first group, released when it goes.
class DescribingArea {
 public:
  // Each step runs only if the one before gave a handle, so without a file, or after a failure,
  // Get returns 0.
  DescribingArea(Platform::IdalTypes::Handle accessor, Platform::IdalTypes::Handle file)
      : m_accessor(accessor) {
    if (!file) return;
    if (Idal::Call([&](IdalLibrary& l) { return l.GetGroup(accessor, file, 0, &m_group); }) != 0)
      m_group = 0;
    if (m_group && Idal::Call([&](IdalLibrary& l) {
                     return l.GetArea(accessor, m_group, 0, 0, &m_area);
                   }) != 0)
      m_area = 0;
  }
  // Released in reverse order of acquisition: the area before the group it came from.
  ~DescribingArea() {
    if (m_area) Idal::Call([&](IdalLibrary& l) { return l.ReleaseArea(m_accessor, m_area); });
    if (m_group) Idal::Call([&](IdalLibrary& l) { return l.ReleaseGroup(m_accessor, m_group); });
  }
  DescribingArea(const DescribingArea&) = delete;
  DescribingArea& operator=(const DescribingArea&) = delete;
  Platform::IdalTypes::Handle Get() const { return m_area; }

 private:
  Platform::IdalTypes::Handle m_accessor;
  Platform::IdalTypes::Handle m_group = 0;
  Platform::IdalTypes::Handle m_area = 0;
};

// The fallback applies only to an axis that is not listed; a listed axis with maxSize 0 yields 0.
int AxisSize(const OlympusAxisTable& axes, const char16_t* name, int otherwise) {
  const auto found = axes.find(name);
  return found == axes.end() ? otherwise : found->second.maxSize;
}

ProjectIO::DataType TypeOfDepth(int depth) {
  switch (depth) {
    case 1:
      return ProjectIO::UINT8;
    case 2:
      return ProjectIO::UINT16;
    case 4:
      return ProjectIO::UINT32;
    default:
      return ProjectIO::FLOAT;
  }
}

}  // namespace

OlympusReader::OlympusReader() {
  Idal::Start();
}

// The file and accessor must go before Stop, because closing them still calls the library.
OlympusReader::~OlympusReader() {
  CloseAccessor();
  Idal::Stop();
}

// The file is closed while its accessor is still connected. Zeroing both handles makes a repeated
// call harmless, as when the destructor follows a failed open.
void OlympusReader::CloseAccessor() {
  if (m_file) Idal::Call([&](IdalLibrary& l) { return l.Close(m_accessor, m_file); });
  if (m_accessor) {
    Idal::Call([&](IdalLibrary& l) {
      l.Disconnect(m_accessor);
      return l.ReleaseAccessor(&m_accessor);
    });
  }
  m_file = 0;
  m_accessor = 0;
}

void OlympusReader::OpenFile(const std::string& path) {
  CloseAccessor();
  const std::u16string wide = UTF8ToUTF16(path);
  int code = Idal::Call([&](IdalLibrary& l) { return l.GetAccessor(wide, &m_accessor); });
  // Each step runs only after the previous one succeeded, so the code logged below is that of the
  // first failing step.
  if (code == 0 && m_accessor)
    code = Idal::Call([&](IdalLibrary& l) { return l.Connect(m_accessor); });
  if (code == 0 && m_accessor)
    code = Idal::Call([&](IdalLibrary& l) { return l.Open(m_accessor, wide, 0, &m_file); });
  if (code != 0 || !m_accessor || !m_file) {
    // A back end without a library has said so itself.
    if (Idal::IsPresent())
      PrintFunc(2, "Olympus file %s could not be opened (code %d).", path.c_str(), code);
    if (code == 0) m_file = 0;
    // Undoes the steps that did succeed, such as a connection made before the open failed, and
    // leaves both handles 0.
    CloseAccessor();
  }
}

// An area without a Z axis counts as one slice.
glm::ivec3 OlympusReader::GetSize() const {
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return glm::ivec3(0);
  const glm::ivec2 image = ReadOlympusImageSize(m_accessor, area.Get());
  return glm::ivec3(image,
                    std::max(0, AxisSize(ReadOlympusAxes(m_accessor, area.Get()), u"ZSTACK", 1)));
}

// An area without a time axis counts as one frame, while no open file gives 0.
int OlympusReader::GetFrameCount() const {
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return 0;
  return std::max(0, AxisSize(ReadOlympusAxes(m_accessor, area.Get()), u"TIMELAPSE", 1));
}

ProjectIO::DataType OlympusReader::GetDataType() const {
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return ProjectIO::UINT8;
  const OlympusChannelInfo info = ReadOlympusChannelInfo(m_accessor, area.Get());
  return TypeOfDepth(info.depths.empty() ? 0 : info.depths[0]);
}

std::vector<int> OlympusReader::Slots(int enabled) const {
  std::vector<int> slots;
  if (m_includedChannels.empty()) {
    for (int c = 0; c < enabled && c < 4; ++c) slots.push_back(c);
    return slots;
  }
  // Sorting comes first because unique drops only neighbouring duplicates. A selection of 7, 3, 1,
  // 9, 3, 0 becomes 0, 1, 3, 7, 9 and is then cut to 0, 1, 3, 7.
  slots = m_includedChannels;
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  if (slots.size() > 4) slots.resize(4);
  return slots;
}

ProjectIO::Channels OlympusReader::GetChannelsCount() const {
  // With a selection, Slots ignores its argument, so the answer needs no open file.
  if (!m_includedChannels.empty()) return ProjectIO::Channels(Slots(0).size());
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return ProjectIO::Channels(0);
  return ProjectIO::Channels(
      Slots(int(ReadOlympusChannelInfo(m_accessor, area.Get()).enabledIds.size())).size());
}

std::vector<std::string> OlympusReader::GetChannelNames() {
  std::vector<std::string> names;
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return names;
  const OlympusChannelInfo info = ReadOlympusChannelInfo(m_accessor, area.Get());
  // The result has one entry per enabled channel; missing names become empty strings.
  for (size_t i = 0; i < info.enabledIds.size(); ++i)
    names.push_back(i < info.names.size() ? UTF16ToUTF8(info.names[i]) : std::string());
  return names;
}

void OlympusReader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
}

Raster OlympusReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  DescribingArea area(m_accessor, m_file);
  if (!area.Get()) return Raster();
  const OlympusRoiInfo rois = ReadImagingRois(m_accessor, area.Get());
  const OlympusAxisTable axes = ReadOlympusAxes(m_accessor, area.Get());
  const OlympusChannelInfo channels = ReadOlympusChannelInfo(m_accessor, area.Get());
  const glm::ivec2 image = ReadOlympusImageSize(m_accessor, area.Get());
  const std::vector<int> slots = Slots(int(channels.enabledIds.size()));
  if (slots.empty()) return Raster();
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
      TypeOfDepth(channels.depths.empty() ? 0 : channels.depths[0]),
      ProjectIO::Channels(slots.size()));
  Raster result = Raster::ConstructEmpty(type, size);
  if (!result.Valid()) return result;

  // The box clipped to the image; what lies outside stays zero.
  const glm::ivec2 low = glm::max(glm::ivec2(offset), glm::ivec2(0));
  // The sum is taken in 64 bits so that a large offset plus size cannot overflow before the clip.
  // Offset (-10, 0) and size (100, 50) on a 64 x 64 image give low (0, 0) and high (64, 50).
  const glm::ivec2 high(glm::min(glm::i64vec2(offset) + glm::i64vec2(size), glm::i64vec2(image)));
  if (glm::any(glm::greaterThanEqual(low, high))) return result;
  const uint64_t voxelBytes = result.GetBytesPerVoxel();
  // Slots share a voxel equally: 6 bytes over 3 slots are 2 bytes per sample.
  const uint64_t sampleBytes = voxelBytes / slots.size();
  const uint64_t width = uint64_t(high.x - low.x), height = uint64_t(high.y - low.y);
  const Platform::IdalTypes::Rect rect{low.x, low.y, int64_t(width), int64_t(height)};
  // At least one lambda pass is made even when that axis has size 0; the Z depth gets no such
  // minimum, so a listed stack of size 0 reads nothing.
  const int lambdas = std::max(1, AxisSize(axes, u"LAMBDA", 1));
  const int depth = AxisSize(axes, u"ZSTACK", 1);

  // Kept per thread so that successive images and reads reuse its memory without sharing it
  // between threads.
  thread_local std::vector<uint8_t> body;
  for (int lambda = 0; lambda < lambdas; ++lambda) {
    for (int z = std::max(offset.z, 0); z < offset.z + size.z && z < depth; ++z) {
      const auto positions = MakeAxisPositions(rois, axes, lambda, z, frame);
      for (size_t slot = 0; slot < slots.size(); ++slot) {
        const int channel = slots[slot];
        if (channel < 0 || size_t(channel) >= channels.imageChannelIds.size()) continue;
        // All image channels of one channel write to the same slot, so the last one that delivers
        // a full body remains.
        for (const std::u16string& id : channels.imageChannelIds[size_t(channel)]) {
          FrameManager frameManager(m_accessor, area.Get(), id, positions);
          if (!frameManager.HasImage()) continue;
          // The needed size is also passed as the upper limit, so only a body of exactly this many
          // bytes is used.
          const uint64_t needed = width * height * sampleBytes;
          // A body that does not hold every sample of the rectangle is not used.
          if (frameManager.GetImageBody(rect, needed, body) < needed) continue;
          for (uint64_t y = 0; y < height; ++y) {
            // Starts at the first clipped voxel of the row, then moves to this slot's sample. With
            // offset.x -10, low.x 0, 6-byte voxels and 2-byte samples, slot 1 starts at byte 10 *
            // 6 + 2 = 62.
            uint8_t* row = result.GetScanLinePtr(int(y) + low.y - offset.y, z - offset.z) +
                           uint64_t(low.x - offset.x) * voxelBytes + slot * sampleBytes;
            // Rows in the body follow each other without padding, unlike the raster's, which are
            // looked up by scan line.
            const uint8_t* from = body.data() + y * width * sampleBytes;
            for (uint64_t x = 0; x < width; ++x)
              std::memcpy(row + x * voxelBytes, from + x * sampleBytes, sampleBytes);
          }
        }
      }
    }
  }
  return result;
}

// The provider is returned even when opening failed; its reader then reports size 0.
DataProvider OpenOlympus(std::string path) {
  auto reader = std::make_shared<OlympusReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
