#include "foundation/voxels/raster.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <cstdio>

#include "foundation/memorymanagement/bufferpool.h"
#include "platform/filemapping.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfassert.h"

namespace {

// Buffers come from the engine's shared pool: a result buffer is mostly one that an earlier
// result of the same size gave back, whose pages are already touched.
std::shared_ptr<uint8_t> AllocateBuffer(uint64_t length, bool zeroed) {
  const BufferPool& pool = BufferPool::Shared();
  return zeroed ? pool.AcquireZeroed(length) : pool.Acquire(length);
}

// The releaser of a mapped buffer: unmaps it (and removes its own file) with the last share.
struct MappingReleaser {
  std::shared_ptr<Platform::FileMapping> mapping;
  void operator()(uint8_t*) const { mapping->Release(); }
};

uint64_t PaddedStride(uint32_t bytesPerVoxel, int32_t sizeX) {
  return (uint64_t(bytesPerVoxel) * uint64_t(uint32_t(sizeX)) + 3) & ~uint64_t(3);
}

}  // namespace

Raster::Raster() = default;

Raster::Raster(Raster&& other) noexcept
    : m_data(std::move(other.m_data)),
      m_dataSize(other.m_dataSize),
      m_reservation(std::move(other.m_reservation)),
      m_fileMapped(other.m_fileMapped),
      m_size(other.m_size),
      m_dataType(other.m_dataType) {}

Raster& Raster::operator=(Raster&& other) noexcept {
  if (this != &other) {
    m_data = std::move(other.m_data);
    m_dataSize = other.m_dataSize;
    m_reservation = std::move(other.m_reservation);
    m_fileMapped = other.m_fileMapped;
    m_size = other.m_size;
    m_dataType = other.m_dataType;
  }
  return *this;
}

uint32_t Raster::GetBytesPerVoxel(DataType type) {
  static const uint32_t kBytes[20] = {1, 2, 4, 2, 4, 8, 3, 6, 12, 4, 8, 16, 4, 8, 12, 16, 2, 4, 6, 8};
  int32_t t = static_cast<int32_t>(type);
  return (t >= 0 && t < 20) ? kBytes[t] : 0;
}

uint64_t Raster::GetPaddedLength(DataType type, const glm::ivec3& size) {
  if (size.x < 0 || size.y < 0 || size.z < 0) return 0;
  unsigned __int128 length = (unsigned __int128)PaddedStride(GetBytesPerVoxel(type), size.x) *
                             uint64_t(size.y) * uint64_t(size.z);
  // Beyond 64 bits no buffer could exist; such a size has no voxels to address.
  return length >> 64 ? 0 : uint64_t(length);
}

uint64_t Raster::GetScanLineSize() const {
  return uint64_t(GetBytesPerVoxel()) * uint64_t(uint32_t(m_size.x));
}

uint64_t Raster::GetScanLineSizeAligned() const {
  return PaddedStride(GetBytesPerVoxel(), m_size.x);
}

uint8_t* Raster::GetScanLinePtr(int y, int z, bool aligned) {
  uint64_t stride = aligned ? GetScanLineSizeAligned() : GetScanLineSize();
  return m_data.get() + stride * (uint64_t(uint32_t(z)) * uint32_t(m_size.y) + uint32_t(y));
}

const uint8_t* Raster::GetScanLinePtr(int y, int z, bool aligned) const {
  return const_cast<Raster*>(this)->GetScanLinePtr(y, z, aligned);
}

bool Raster::Valid() const {
  return m_dataSize != 0 && m_dataSize == GetPaddedLength(m_dataType, m_size);
}

glm::ivec3 Raster::GetMask(int child) {
  if (child < 0 || child > 7) return glm::ivec3(-1000);
  return glm::ivec3(child & 1, (child >> 1) & 1, (child >> 2) & 1);
}

Raster Raster::ConstructEmpty(DataType type, const glm::ivec3& size) {
  Raster r;
  r.m_size = size;
  r.m_dataType = type;
  r.m_dataSize = GetPaddedLength(type, size);
  if (r.m_dataSize) r.m_data = AllocateBuffer(r.m_dataSize, true);
  return r;
}

Raster Raster::ConstructEmpty(const Raster& like) {
  Raster r(like);
  r.m_dataSize = GetPaddedLength(like.m_dataType, like.m_size);
  r.m_data = r.m_dataSize ? AllocateBuffer(r.m_dataSize, true) : nullptr;
  return r;
}

Raster Raster::ConstructForOverwrite(DataType type, const glm::ivec3& size) {
  Raster model;
  model.m_size = size;
  return ConstructForOverwrite(model, type);
}

Raster Raster::ConstructForOverwrite(const Raster& like, DataType type) {
  Raster r(like);
  r.m_dataType = type;
  r.m_dataSize = GetPaddedLength(type, r.m_size);
  r.m_data = nullptr;
  if (!r.m_dataSize) return r;
  const glm::ivec3 size = r.m_size;
  r.m_data = AllocateBuffer(r.m_dataSize, false);
  uint64_t packed = r.GetScanLineSize(), stride = r.GetScanLineSizeAligned();
  if (packed != stride) {
    uint64_t rows = uint64_t(size.y) * uint64_t(size.z);
    uint8_t* p = r.m_data.get();
    for (uint64_t i = 0; i < rows; ++i) std::memset(p + i * stride + packed, 0, stride - packed);
  }
  return r;
}

Raster Raster::ConstructFromData(DataType type, const glm::ivec3& size,
                                 std::shared_ptr<uint8_t> data) {
  Raster r;
  r.m_size = size;
  r.m_dataType = type;
  r.m_dataSize = GetPaddedLength(type, size);
  r.m_data = std::move(data);
  return r;
}

Raster Raster::ConstructEmptyFileMapped(DataType type, const glm::ivec3& size,
                                        const std::string& path) {
  uint64_t length = GetPaddedLength(type, size);
  if (length == 0) {
    Raster r;
    r.m_size = size;
    r.m_dataType = type;
    r.m_fileMapped = true;
    return r;
  }
  auto mapping = std::make_shared<Platform::FileMapping>();
  std::string error;
  bool mapped = mapping->Open(path, length, &error);
  int error_code = errno;
  void* pBuf = mapped ? mapping->Data() : nullptr;
  OVASSERT(pBuf != NULL, "Could not map view of file (%d).\n", error_code);
  if (!pBuf) return Raster();
  Raster r;
  r.m_size = size;
  r.m_dataType = type;
  r.m_dataSize = length;
  uint8_t* view = static_cast<uint8_t*>(mapping->Data());
  // The releaser keeps the mapping: unmapped (and its own file removed) with the last share.
  r.m_data = std::shared_ptr<uint8_t>(view, MappingReleaser{mapping});
  r.m_fileMapped = true;
  return r;
}

void Raster::AssignMemoryReservation(MemoryReservation reservation) {
  m_reservation = reservation.SplitOff(m_dataSize);
}

bool Raster::BufferIsMapped() const {
  return m_fileMapped && std::get_deleter<MappingReleaser>(m_data) != nullptr;
}

bool Raster::CoversRows() const { return CoversRowsWithStride(GetScanLineSizeAligned()); }

bool Raster::CoversRowsWithStride(uint64_t stride) const {
  if (m_dataSize == 0) return false;
  bool covers = false;
  if (m_data && m_size.x > 0 && m_size.y > 0 && m_size.z > 0 && stride >= GetScanLineSize() &&
      GetBytesPerVoxel() != 0) {
    unsigned __int128 need = (unsigned __int128)stride * uint64_t(m_size.y) * uint64_t(m_size.z);
    covers = need <= m_dataSize;
  }
  if (!covers) OVASSERT(Valid(), "Raster data does not match its size and type.");
  return covers;
}

Raster Raster::MirrorY() const {
  if (!CoversRows()) return m_dataSize == 0 ? ConstructEmpty(*this) : Raster();
  Raster r = ConstructEmpty(*this);
  uint64_t stride = GetScanLineSizeAligned();
  for (int z = 0; z < m_size.z; ++z)
    for (int y = 0; y < m_size.y; ++y)
      std::memcpy(r.GetScanLinePtr(m_size.y - 1 - y, z), GetScanLinePtr(y, z), stride);
  return r;
}

bool Raster::Export(const std::string& path) const {
  // The length field is a uint32.
  if (m_dataSize >= (uint64_t(1) << 32)) {
    PrintFunc(1, "Raster of %llu bytes is too large for a raster file: %s",
              static_cast<unsigned long long>(m_dataSize), path.c_str());
    return false;
  }
  if (m_dataSize != 0 && !m_data) return false;
  const std::string temporary = path + ".tmp";
  uint64_t written = 0;
  bool ok = false;
  {
    QF::FileHandle file(new QF::DiskFile(temporary, QF::IFile::FILE_WRITE), temporary);
    if (!file.Valid()) return false;
    ok = file.WriteInt(static_cast<int32_t>(m_dataType)) && file.WriteInt(m_size.x) &&
         file.WriteInt(m_size.y) && file.WriteInt(m_size.z) &&
         file.WriteUInt(static_cast<uint32_t>(m_dataSize)) &&
         file.WriteCompressed(m_data.get(), m_dataSize);
    if (ok) {
      file.Flush();
      written = file.Tell();
    }
  }  // closes the file
  // A failed flush or close shows as a short file.
  boost::system::error_code error;
  ok = ok && boost::filesystem::file_size(temporary, error) == written && !error;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

bool Raster::Import(const std::string& path) {
  QF::FileHandle file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) return false;
  int32_t type = 0;
  glm::ivec3 size;
  uint32_t length = 0;
  if (!file.ReadInt(type) || !file.ReadInt(size.x) || !file.ReadInt(size.y) ||
      !file.ReadInt(size.z) || !file.ReadUInt(length))
    return false;
  // Files come from outside trees too: only a header that describes exactly the stored
  // length of a known type may change the raster, and nothing is allocated for more voxels
  // than the file holds.
  if (type < R8 || type > RGBAHF || size.x < 0 || size.y < 0 || size.z < 0 ||
      uint64_t(length) != GetPaddedLength(static_cast<DataType>(type), size)) {
    PrintFunc(2, "Raster file %s: the header (type %d, size %d x %d x %d, %u bytes) is not valid",
              path.c_str(), type, size.x, size.y, size.z, length);
    return false;
  }
  if (!file.CompressedBlockFits(length)) {
    PrintFunc(2, "Raster file %s: it holds fewer voxels than its header claims (%u bytes)",
              path.c_str(), length);
    return false;
  }
  std::shared_ptr<uint8_t> data;
  if (length != 0) {
    data = AllocateBuffer(length, false);
    if (!file.ReadCompressed(data.get(), length)) return false;
  } else {
    uint8_t none = 0;
    if (!file.ReadCompressed(&none, 0)) return false;
  }
  m_dataType = static_cast<DataType>(type);
  m_size = size;
  m_dataSize = length;
  m_data = std::move(data);
  return true;
}
