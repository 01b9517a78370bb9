// Small pieces that the container readers share: the description they keep, which channels
// a read fills, how the per-channel rasters become one, warnings given once per reader, and
// files read at given offsets.
//
// A read fills at most four channel slots. With no channel selection the slots are the
// stored channels in order; with a selection they are its entries in order; either is cut to
// its first four. A slot whose channel is not stored stays zero.
// Thread safety: pure functions; `WarnOnce` and `ReadOnlyFile` reads may be used from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/readers/ireader.h"

// The description a container reader fills when it opens its file, and the getters over it.
// Unopened: size 0, no frames or channels, 8-bit.
class DescribedReader : public IReader {
 public:
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frameCount; }
  using IReader::GetVoxelDimensions;
  glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  // The number of channel slots a read fills (at most 4).
  ProjectIO::Channels GetChannelsCount() const override;
  // Every channel the file stores (a read fills four slots at most).
  int GetStoredChannelCount() const override {
    return m_storedChannels > 0 ? m_storedChannels : int(GetChannelsCount());
  }

 protected:
  glm::ivec3 m_size{0};
  int m_frameCount = 0;
  int m_storedChannels = 0;
  glm::vec3 m_voxelSize{0.0f};
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
};

// The channel of every slot a read fills (at most four entries).
std::vector<int> ChannelSlots(const std::vector<int>& included, int storedChannels);

// One raster from the single-channel rasters of the slots: the raster itself for one slot,
// `Raster::Combine` for two to four (of the first four for more). `Raster()` for none.
Raster CombineChannelSlots(const std::vector<Raster>& slots);

// `count` zero-filled single-channel rasters of `dataType` and `size`, one per slot.
std::vector<Raster> EmptySlotRasters(ProjectIO::DataType dataType, size_t count, glm::ivec3 size);

// Signed samples of 1 or 2 bytes (native order) made unsigned of the same width, shifted by
// 128 or 32768 (the sign bit flipped): the one form in which projects hold signed samples.
void ShiftSignedSamples(uint8_t* samples, uint64_t count, uint32_t sampleBytes);
// The signed shift of `ShiftSignedSamples` for samples of `sampleBytes`: 128 or 32768.
int64_t SignedShiftOf(uint32_t sampleBytes);

// The reason a file's samples are refused: `held` says what they are ("64-bit floating-point"),
// the rest what a project holds.
std::string SampleTypeNotHeld(const std::string& held);

// A warning logged at most once per owner (a reader): later calls only return false.
class WarnOnce {
 public:
  WarnOnce() = default;
  WarnOnce(const WarnOnce&) = delete;
  WarnOnce& operator=(const WarnOnce&) = delete;
  // Logs the formatted text at warning level the first time; true when it logged.
  bool operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::atomic<bool> m_done{false};
};

// A file opened read-only for positioned reads. Reads carry their own offset, so threads
// may read one file at once without sharing a position.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens a regular file (closing one opened before); false when it does not open.
  bool Open(const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }
  // The size at opening.
  uint64_t Size() const { return m_size; }
  // True only when all `bytes` were read; a range past the size read at opening is refused
  // without reading.
  bool ReadAt(uint64_t offset, void* destination, uint64_t bytes) const;

  // The whole file at `path` into `bytes` when it opens and holds at most `maxBytes`; the
  // size it has, or -1 when it does not open, -2 when it is larger.
  static int64_t ReadWhole(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

// Readers that deliver one whole plane per read, a file (or a frame of one) per z-slice.
// True when the box is exactly the plane offset.z: offset x and y 0, size (width, height, 1).
bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, uint32_t width,
                  uint32_t height);
// The file of plane z in a list read cyclically: z mod the count, negative z included.
// REQUIRES: `files` is not empty.
const std::string& PlaneFile(const std::vector<std::string>& files, int z);
// True when `target` is a valid raster of `type` and of size (width, height, 1).
bool IsPlaneRaster(const Raster& target, Raster::DataType type, uint32_t width, uint32_t height);

// A series of one file per plane as its first file described it (width 0: it did not
// decode), and the two whole-plane reads every such reader answers alike. `decode(target, z)`
// writes plane z into a raster of the series' type and size.
struct PlaneSeries {
  const std::vector<std::string>& files;
  Raster::DataType type;
  uint32_t width;
  uint32_t height;
};
using PlaneDecoder = std::function<void(Raster& target, int z)>;
// Plane offset.z as a new raster. A box other than a whole plane asserts with `refusal` and
// gives an empty raster; so, without the assertion, does a series without files or width.
Raster ReadSeriesBlock(const PlaneSeries& series, const glm::ivec3& offset, const glm::ivec3& size,
                       const char* refusal, const PlaneDecoder& decode);
// Plane z into the caller's raster; false, the raster untouched, for a raster of another
// type or size and for a series without files or width.
bool ReadSeriesPlaneInto(const PlaneSeries& series, Raster& target, int z,
                         const PlaneDecoder& decode);
