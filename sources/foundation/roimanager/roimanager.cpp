#include "foundation/roimanager/roimanager.h"

#include "platform/gl/glloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "foundation/voxels/octreedriver.h"
#include "printfunc.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"

namespace {

// Writes all of `bytes` at `offset`; false on any failure.
bool WriteAllAt(int fd, const void* bytes, uint64_t length, uint64_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t n = pwrite(fd, p, size_t(length), off_t(offset));
    if (n <= 0) return false;
    p += n;
    length -= uint64_t(n);
    offset += uint64_t(n);
  }
  return true;
}

// A record of `payloadSize` zero bytes for `blockID` at `offset`; false when a write failed.
bool WriteEmptyMaskRecord(const std::string& path, int blockID, uint64_t offset,
                          uint64_t payloadSize) {
  if (payloadSize < 1 || payloadSize > uint64_t(ProjectIO::MAX_RECORD_SIZE)) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // One buffer for the whole record: the header, zeros, the end marker.
  std::vector<uint8_t> record(size_t(payloadSize + ProjectIO::RECORD_OVERHEAD), 0);
  const uint32_t start = ProjectIO::BlockStart, end = ProjectIO::BlockEnd;
  const int32_t header[4] = {int32_t(payloadSize), 0, blockID, 2};
  std::memcpy(record.data(), &start, 4);
  std::memcpy(record.data() + 4, header, 16);
  std::memcpy(record.data() + record.size() - 4, &end, 4);
  bool ok = WriteAllAt(fd, record.data(), record.size(), offset);
  ok = close(fd) == 0 && ok;
  return ok;
}

}  // namespace

void ROIManager::AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize) {
  if (!m_driver) return;
  const std::string path = m_driver->GetMaskOctreePath().string();
  if (!WriteEmptyMaskRecord(path, blockID, offset, payloadSize)) {
    OVASSERT(false, "Failed to append to mask file");
    return;
  }
  PrintFunc(0, "Block %d is appended to the .ovk file", blockID);
  PrintFunc(0, "Appending mask index to end of the file, after block %d.", blockID);
  m_driver->AppendMaskOctreeIndex(false);
}

void ROIManager::SaveMaskBlock(int blockID, bool async) {
  if (!m_driver) return;
  PrintFunc(0, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", blockID);
  bool ok = false;
  const uint64_t offset = m_driver->GetOctreeBlockOffsetByID(blockID);
  VolumeTexture grid = m_driver->GetMaskOctreeVoxelGrid(blockID);
  // A block without record answers its raw slot (0 or 1): never a place to write.
  if (offset >= ProjectIO::RECORD_HEADER_SIZE + 36 && grid.HasData()) {
    if (!m_saveRaster.Valid() || m_saveRaster.GetSize() != grid.GetSize())
      m_saveRaster = Raster::ConstructForOverwrite(Raster::R16, grid.GetSize());
    Raster& raster = m_saveRaster;
    if (raster.Valid() && grid.ReadBack(raster, GL_RED, GL_UNSIGNED_SHORT)) {
      const int fd = open(m_driver->GetMaskOctreePath().string().c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        ok = WriteAllAt(fd, raster.GetScanLinePtr(0, 0), raster.GetDataSize(), offset);
        ok = close(fd) == 0 && ok;
      }
    }
  }
  if (ok)
    PrintFunc(0, "Mask raster %d saved.", blockID);
  else
    PrintFunc(2, "Failed saving mask block %d", blockID);
  m_driver->SetIsSavingMaskBlock(false);
}
