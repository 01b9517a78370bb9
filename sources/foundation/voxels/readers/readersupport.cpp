/*
 * Gives the container readers their common steps: choosing channel slots, joining rasters, making
 * signed samples unsigned, reading files by offset and serving whole planes. ChannelSlots decides
 * which channels a read fills, and CombineChannelSlots joins the rasters in that same order. The
 * two series functions check the request and the raster, then leave the pixels to the reader's own
 * decoder. ReadOnlyFile owns its descriptor and must be opened before positioned reads.
 */
#include "foundation/voxels/readers/readersupport.h"

#include <algorithm>
#include <cstdarg>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "printfunc.h"
#include "qfframework/qfassert.h"

ProjectIO::Channels DescribedReader::GetChannelsCount() const {
  // Counted from the same slot list that a read fills, so the reported count follows the channel
  // selection.
  return ProjectIO::Channels(ChannelSlots(m_includedChannels, m_storedChannels).size());
}

std::vector<int> ChannelSlots(const std::vector<int>& included, int storedChannels) {
  std::vector<int> slots;
  if (included.empty()) {
    for (int c = 0; c < storedChannels && c < 4; ++c) slots.push_back(c);
  } else {
    slots.assign(included.begin(), included.begin() + std::min<size_t>(included.size(), 4));
  }
  return slots;
}

Raster CombineChannelSlots(const std::vector<Raster>& slots) {
  switch (slots.size()) {
    case 1:
      return slots[0];
    case 2:
      return Raster::Combine(slots[0], slots[1]);
    case 3:
      return Raster::Combine(slots[0], slots[1], slots[2]);
    case 0:
      return Raster();
    default:
      return Raster::Combine(slots[0], slots[1], slots[2], slots[3]);
  }
}

std::vector<Raster> EmptySlotRasters(ProjectIO::DataType dataType, size_t count, glm::ivec3 size) {
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(dataType, ProjectIO::SingleChannel);
  std::vector<Raster> rasters;
  for (size_t i = 0; i < count; ++i) rasters.push_back(Raster::ConstructEmpty(type, size));
  return rasters;
}

void ShiftSignedSamples(uint8_t* samples, uint64_t count, uint32_t sampleBytes) {
  if (sampleBytes == 1) {
    // Flipping the top bit adds 128 modulo 256: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    // Sample order is kept.
    for (uint64_t i = 0; i < count; ++i) samples[i] ^= 0x80u;
  } else if (sampleBytes == 2) {
    for (uint64_t i = 0; i < count; ++i) {
      uint16_t v;
      // Copied through a local value because the byte buffer need not be aligned for 16-bit
      // access.
      std::memcpy(&v, samples + 2 * i, 2);
      v ^= 0x8000u;
      std::memcpy(samples + 2 * i, &v, 2);
    }
  }
}

int64_t SignedShiftOf(uint32_t sampleBytes) {
  // Other widths give 0, in step with ShiftSignedSamples, which leaves them unchanged.
  return sampleBytes == 1 ? 128 : sampleBytes == 2 ? 32768 : 0;
}

std::string SampleTypeNotHeld(const std::string& held) {
  return "its samples are " + held +
         ", and a project holds 8-, 16- or 32-bit integers or 16- or 32-bit floating-point "
         "samples";
}

bool WarnOnce::operator()(const char* format, ...) {
  // The exchange reads and sets the flag in one step, so of several threads calling at once
  // exactly one logs.
  if (m_done.exchange(true)) return false;
  va_list args;
  va_start(args, format);
  PrintFuncV(1, format, args);
  va_end(args);
  return true;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (m_fd >= 0) close(m_fd);
}

bool ReadOnlyFile::Open(const std::string& path) {
  // The old file is let go and the state reset first, so a failed Open leaves the object closed
  // with size 0.
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_size = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Only a regular file has a size that bounds positioned reads. The descriptor is not yet in m_fd
  // here, so it has to be closed by hand.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  m_fd = fd;
  m_size = uint64_t(info.st_size);
  return true;
}

bool ReadOnlyFile::ReadAt(uint64_t offset, void* destination, uint64_t bytes) const {
  // Comparing with the remainder avoids the overflow that offset + bytes could have; the test of
  // offset comes first so that the subtraction cannot wrap. Size 100, offset 90 and 20 bytes: 20 >
  // 10, refused.
  if (m_fd < 0 || offset > m_size || bytes > m_size - offset) return false;
  uint8_t* to = static_cast<uint8_t*>(destination);
  while (bytes > 0) {
    // pread may deliver less than asked, hence the loop; one call asks for at most 1 GiB. An
    // interrupted call is repeated. A result of 0 means the file has become shorter since opening,
    // and the destination may then be partly filled.
    const ssize_t got = pread(m_fd, to, size_t(std::min<uint64_t>(bytes, 1u << 30)), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    offset += uint64_t(got);
    bytes -= uint64_t(got);
  }
  return true;
}

int64_t ReadOnlyFile::ReadWhole(const std::string& path, uint64_t maxBytes,
                                std::vector<uint8_t>& bytes) {
  ReadOnlyFile file;
  if (!file.Open(path)) return -1;
  if (file.Size() > maxBytes) return -2;
  bytes.resize(file.Size());
  // A failed read also gives -1, with `bytes` already resized. An empty file succeeds and returns
  // 0.
  if (!file.ReadAt(0, bytes.data(), file.Size())) return -1;
  return int64_t(file.Size());
}

bool IsWholePlane(const glm::ivec3& offset, const glm::ivec3& size, uint32_t width,
                  uint32_t height) {
  // Compared in 64 bits so that a width above the int range cannot wrap round and match a negative
  // size.
  return offset.x == 0 && offset.y == 0 && size.z == 1 && int64_t(size.x) == int64_t(width) &&
         int64_t(size.y) == int64_t(height);
}

const std::string& PlaneFile(const std::vector<std::string>& files, int z) {
  const int64_t count = int64_t(files.size());
  // The remainder of a negative z is negative in C++, so the count is added and the remainder
  // taken again: with 5 files, z = -1 gives 4 and z = 7 gives 2.
  return files[size_t(((int64_t(z) % count) + count) % count)];
}

bool IsPlaneRaster(const Raster& target, Raster::DataType type, uint32_t width, uint32_t height) {
  return target.Valid() && target.GetDataType() == type &&
         target.GetSize() == glm::ivec3(int(width), int(height), 1);
}

Raster ReadSeriesBlock(const PlaneSeries& series, const glm::ivec3& offset, const glm::ivec3& size,
                       const char* refusal, const PlaneDecoder& decode) {
  if (!IsWholePlane(offset, size, series.width, series.height)) {
    OVASSERT(false, "%s", refusal);
    return Raster();
  }
  if (series.files.empty() || series.width == 0) return Raster();
  Raster raster =
      Raster::ConstructEmpty(series.type, glm::ivec3(int(series.width), int(series.height), 1));
  // The decoder returns nothing, so a plane that fails to decode still comes back as a valid
  // raster.
  decode(raster, offset.z);
  return raster;
}

bool ReadSeriesPlaneInto(const PlaneSeries& series, Raster& target, int z,
                         const PlaneDecoder& decode) {
  // All checks come before the decoder runs, which keeps a refused raster untouched and spares the
  // decoder an empty file list, which PlaneFile does not allow.
  if (series.files.empty() || series.width == 0 ||
      !IsPlaneRaster(target, series.type, series.width, series.height))
    return false;
  decode(target, z);
  return true;
}
