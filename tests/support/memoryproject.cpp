#include "support/memoryproject.h"

#include <thread>

namespace OvTest {

namespace {

int64_t Key(int frame, int block) {
  return (int64_t(frame) << 32) | uint32_t(block);
}

}  // namespace

std::shared_ptr<MemoryProject> MemoryProject::Create(const Options& options) {
  std::shared_ptr<MemoryProject> project(new MemoryProject(options));
  project->SetPointer(project);
  return project;
}

MemoryProject::MemoryProject(const Options& options)
    : m_options(options),
      m_frames(options.frames),
      m_delay(options.delay.count()),
      m_pool(std::make_unique<TaskManager>(options.workers + 1)) {}

MemoryProject::~MemoryProject() {
  // Queued reads are dropped unrun; a running one finishes while the members still exist.
  m_pool->StopWorkers();
}

void MemoryProject::SetAbsent(int block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_absent.insert(block);
}

void MemoryProject::SetBlock(int block, Raster raster) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_own[block] = std::move(raster);
}

void MemoryProject::HoldReads() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held = true;
}

void MemoryProject::ReleaseReads() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
  }
  m_released.notify_all();
}

void MemoryProject::Drain() {
  m_pool->WaitUntilIdle();
}

void MemoryProject::ForgetKept() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_keptBlocks.clear();
}

std::vector<int> MemoryProject::FetchOrder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fetchOrder;
}

void MemoryProject::ClearFetchOrder() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fetchOrder.clear();
}

Raster MemoryProject::SharedRaster() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return BlockRaster(-1);
}

Raster MemoryProject::BlockRaster(int block) const {
  auto own = m_own.find(block);
  if (own != m_own.end()) return own->second;
  if (!m_shared.Valid())
    m_shared = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(m_options.dataType, m_options.channels),
        m_options.blockSize);
  return m_shared;
}

Raster MemoryProject::GetBlock(int frame, int block, bool request,
                               ProjectIO::CancelCallback cancel) {
  ++m_fetches;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_options.recordFetchOrder) m_fetchOrder.push_back(block);
  if (m_options.immediate) return m_absent.count(block) ? Raster() : BlockRaster(block);
  const int64_t key = Key(frame, block);
  auto kept = m_keptBlocks.find(key);
  if (kept != m_keptBlocks.end()) return kept->second;
  if (request && m_pending.insert(key).second) {
    ++m_queued;
    m_pool->AddTask(new TaskManager::Task(
        [this, key, block, cancel = std::move(cancel)]() { Read(key, block, cancel); }));
  }
  return Raster();
}

void MemoryProject::Read(int64_t key, int block, ProjectIO::CancelCallback cancel) {
  const int64_t delay = m_delay.load();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_held; });
  }
  const bool wanted = cancel();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.erase(key);
  if (!wanted) {
    ++m_dropped;
    return;
  }
  if (m_absent.count(block)) return;
  m_keptBlocks[key] = BlockRaster(block);
  ++m_kept;
}

Raster MemoryProject::GetBlockWithMask(int frame, int block, uint64_t, bool request,
                                       ProjectIO::CancelCallback cancel) {
  ++m_maskFetches;
  return GetBlock(frame, block, request, std::move(cancel));
}

Raster MemoryProject::GetMaskBlockRaster(int block) {
  const glm::ivec3 padded = (m_options.blockSize + 3) & ~3;
  Raster mask = Raster::ConstructEmpty(Raster::R16, padded);
  uint16_t* voxels = reinterpret_cast<uint16_t*>(mask.GetScanLinePtr(0, 0));
  std::fill(voxels, voxels + mask.GetDataSize() / 2, uint16_t(block));
  return mask;
}

MemoryReserver MemoryProject::GetReserver() {
  return MemoryReserver([] {}, [] {});
}

bool MemoryProject::DoesBlockExist(int, int block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_absent.count(block) == 0;
}

}  // namespace OvTest
