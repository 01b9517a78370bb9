#include "foundation/roimanager/roimanager.h"

#include "platform/gl/glloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/regionmasks.h"
#include "printfunc.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"
#include "taskmanager/taskmanager.h"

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

// How long a save waits for its block's append, and the destructor for the writes.
constexpr std::chrono::seconds kRoiMaskWriteBound{10};

// True when the record header before `dataOffset` is a block record of `dataSize` bytes.
bool RoiRecordHolds(int fd, uint64_t dataOffset, uint64_t dataSize) {
  if (dataOffset < ProjectIO::RECORD_HEADER_SIZE) return false;
  uint8_t header[ProjectIO::RECORD_HEADER_SIZE];
  const off_t at = off_t(dataOffset - ProjectIO::RECORD_HEADER_SIZE);
  if (pread(fd, header, sizeof header, at) != ssize_t(sizeof header)) return false;
  uint32_t tag = 0;
  int32_t size = 0;
  std::memcpy(&tag, header, 4);
  std::memcpy(&size, header + 4, 4);
  return tag == ProjectIO::BlockStart && size > 0 && uint64_t(size) == dataSize;
}

}  // namespace

IRegionView* RegionViewOf(ROIManager* roi) {
  return roi;
}

ROIManager::~ROIManager() {
  m_isClosing = true;
  if (m_taskManager) {
    // Queued appends and saves are tasks of the pool (a running fill sees the flag and ends):
    // once it is idle every write has ended and handed over its completion.
    if (!m_taskManager->WaitUntilIdleFor(kRoiMaskWriteBound))
      PrintFunc(2, "Mask writes did not finish in %d s; the rest are dropped.",
                int(kRoiMaskWriteBound.count()));
    m_taskManager->Update();
  }
  if (m_driver && m_core && !m_attached) {
    // The blocks still modified are read back from the card: only with a context.
    if (QF::GL::IsLoaded() && glfwGetCurrentContext() != nullptr) {
      m_driver->AppendMaskOctreeIndex(true);
      for (int block = m_driver->GetNextMaskBlockToSave(); block != -1;
           block = m_driver->GetNextMaskBlockToSave())
        SaveMaskBlock(block, false);
    } else if (m_driver->GetNextMaskBlockToSave() != -1) {
      PrintFunc(2, "Modified mask blocks are not saved: no graphics context is current.");
      m_driver->SetIsSavingMaskBlock(false);
    }
  }
  if (m_taskManager) m_taskManager->StopWorkers();
}

TaskManager* ROIManager::Pool() {
  // Two workers: a long mesh fill never holds back the appends and saves behind it. Made
  // once, whichever thread queues first.
  std::lock_guard<std::mutex> lock(m_taskMutex);
  if (!m_taskManager) m_taskManager = std::make_unique<TaskManager>(3u);
  return m_taskManager.get();
}

void ROIManager::AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize) {
  if (!m_driver) return;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    m_appendQueue.push_back({blockID, offset, payloadSize, m_driver->GetMaskOctreePath().string()});
  }
  Pool()->AddTask(new TaskManager::Task([this] { WriteQueuedAppend(); }));
}

void ROIManager::WriteQueuedAppend() {
  MaskAppend entry;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Oldest first; it stays queued (a save of its block waits) until it is written.
    auto it = std::find_if(m_appendQueue.begin(), m_appendQueue.end(),
                           [](const MaskAppend& a) { return a.payloadSize != 0; });
    if (it == m_appendQueue.end()) return;
    entry = *it;
    it->payloadSize = 0;  // taken
  }
  bool ok;
  {
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    ok = WriteEmptyMaskRecord(entry.path, entry.blockID, entry.offset, entry.payloadSize);
  }
  if (ok) {
    PrintFunc(0, "Block %d is appended to the .ovk file", entry.blockID);
    PrintFunc(0, "Appending mask index to end of the file, after block %d.", entry.blockID);
  } else {
    PrintFunc(2, "Failed to append to mask file");
  }
  m_driver->AppendMaskOctreeIndex(false);
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (!ok) m_failedAppends.insert(entry.blockID);
    auto it = std::find_if(m_appendQueue.begin(), m_appendQueue.end(), [&](const MaskAppend& a) {
      return a.blockID == entry.blockID && a.offset == entry.offset && a.payloadSize == 0;
    });
    if (it != m_appendQueue.end()) m_appendQueue.erase(it);
  }
  m_saveCondition.notify_all();
}

Raster ROIManager::TakeSaveRaster(const glm::ivec3& size) {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  for (auto it = m_spareSaveRasters.begin(); it != m_spareSaveRasters.end(); ++it)
    if (it->GetSize() == size) {
      Raster raster = std::move(*it);
      m_spareSaveRasters.erase(it);
      return raster;
    }
  return Raster::ConstructForOverwrite(Raster::R16, size);
}

void ROIManager::ReturnSaveRaster(Raster&& raster) {
  if (!raster.Valid()) return;
  std::lock_guard<std::mutex> lock(m_saveMutex);
  // Enough for the saves a frame queues; blocks of one file share one size.
  if (m_spareSaveRasters.size() < 8) m_spareSaveRasters.push_back(std::move(raster));
}

void ROIManager::SaveMaskBlock(int blockID, bool async) {
  if (!m_driver) return;
  PrintFunc(0, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", blockID);
  VolumeTexture grid = m_driver->GetMaskOctreeVoxelGrid(blockID);
  Raster raster;
  if (grid.HasData()) raster = TakeSaveRaster(grid.GetSize());
  // The read-back needs the context: here, on the frame thread.
  const bool read = raster.Valid() && grid.ReadBack(raster, GL_RED, GL_UNSIGNED_SHORT);
  // Where the record's data starts; a block without record answers its raw slot (0 or 1).
  const uint64_t offset = read ? m_driver->GetOctreeBlockOffsetByID(blockID) : 0;
  const std::string path = m_driver->GetMaskOctreePath().string();
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    ++m_pendingSaves;
  }
  if (!read || !async) {
    const bool ok = read && WriteMaskBlock(blockID, path, offset, raster);
    EndPendingSave();
    ReturnSaveRaster(std::move(raster));
    FinishMaskSave(blockID, ok);
    return;
  }
  auto owned = std::make_shared<Raster>(std::move(raster));
  Pool()->AddTask(new TaskManager::Task([this, blockID, path, offset,
                                        owned](std::function<void()>& done) {
    const bool ok = WriteMaskBlock(blockID, path, offset, *owned);
    ReturnSaveRaster(std::move(*owned));
    EndPendingSave();
    done = [this, blockID, ok] { FinishMaskSave(blockID, ok); };
  }));
}

void ROIManager::EndPendingSave() {
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    --m_pendingSaves;
  }
  m_saveCondition.notify_all();
}

bool ROIManager::WriteMaskBlock(int blockID, const std::string& path, uint64_t offset,
                                const Raster& raster) {
  {
    std::unique_lock<std::mutex> lock(m_saveMutex);
    const bool appended = m_saveCondition.wait_for(lock, kRoiMaskWriteBound, [&] {
      return std::none_of(m_appendQueue.begin(), m_appendQueue.end(),
                          [&](const MaskAppend& a) { return a.blockID == blockID; });
    });
    if (!appended) {
      PrintFunc(2, "Mask block %d: its record was not appended within %d s.", blockID,
                int(kRoiMaskWriteBound.count()));
      return false;
    }
    if (m_failedAppends.count(blockID)) return false;
  }
  if (offset < ProjectIO::RECORD_HEADER_SIZE + 36) return false;
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // Exactly the record's data: a texture of another size never writes into the next record.
  bool ok = RoiRecordHolds(fd, offset, raster.GetDataSize()) &&
            WriteAllAt(fd, raster.GetScanLinePtr(0, 0), raster.GetDataSize(), offset);
  ok = close(fd) == 0 && ok;
  return ok;
}

void ROIManager::FinishMaskSave(int blockID, bool ok) {
  if (ok) {
    PrintFunc(0, "Mask raster %d saved.", blockID);
  } else {
    PrintFunc(2, "Failed saving mask block %d", blockID);
    // Kept for the next save, unless the manager is going (its last saves run now).
    if (!m_isClosing) m_driver->KeepMaskBlockToSave(blockID);
  }
  std::lock_guard<std::mutex> lock(m_saveMutex);
  m_driver->SetIsSavingMaskBlock(m_pendingSaves != 0);
}

// ---------------------------------------------------------------------------------------
// The octree driver's handle

void RegionMasks::BeginMaskPreview(const glm::vec3& min, const glm::vec3& max) {
  m_store->SetIsRoiDrawn(true);
  m_store->SetRoiBB(min, max, true);
  m_store->SetAreMenusDirty(true, true);
  m_store->SetMaskEditMode(0);
  m_store->SetEnableResizingForMaskOctree(true);
  m_store->SetLocked(true);
}

void RegionMasks::ClearRegion() {
  m_store->SelectRoiByID(0);
}

void RegionMasks::EndMaskPreview() {
  m_store->SetEnableResizingForMaskOctree(false);
  m_store->SetLocked(false);
}

bool RegionMasks::IsEditingMasks() const {
  return m_store->GetLocked() && !m_store->GetEnableResizingForMaskOctree();
}

int RegionMasks::GetMaskEditMode() const {
  return m_store->GetMaskEditMode();
}

void RegionMasks::RebuildMenus() {
  m_store->SetAreMenusDirty(true, true);
}

glm::ivec2 RegionMasks::GetColocChannels() const {
  return m_store->GetColocChannels();
}

void RegionMasks::AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize) {
  m_store->AppendMaskBlock(blockID, offset, payloadSize);
}

OctreeDriver* RegionMasks::GetOctreeDriver() const {
  return m_store->GetOctreeDriver();
}

void RegionMasks::SaveMaskBlock(int blockID, bool async) {
  m_store->SaveMaskBlock(blockID, async);
}

std::shared_ptr<ROIManager> MakeSpareMaskWriter(OctreeDriver* driver) {
  auto spare = std::make_shared<ROIManager>();
  spare->SetOctreeDriver(driver);
  return spare;
}
