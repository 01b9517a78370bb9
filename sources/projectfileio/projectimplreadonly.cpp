/*
 * Serves image blocks on demand from a memory-bounded cache and takes a project's database from
 * opening to its archive. CachedOrQueued answers a request and marks a missing entry before
 * calling the function that queues its load; LoadBlock then performs that load and publishes the
 * raster. Reserving memory there can call back through the reserver into UpdateCacheSize and
 * FreeBlock. The stamps tie cache and heap together: they hold an entry's state and its place in
 * the eviction order. InitMemoryReservation or AllocateCache has to run before LoadBlock, which
 * needs the reserver they make.
 */
#include "projectfileio/projectimplreadonly.h"

#include "platform/memorystatus.h"
#include "printfunc.h"
#include "projectfileio/databasearchive.h"
#include "projectfileio/projectio.h"

namespace ProjectIO {

ProjectImplReadOnly::ProjectImplReadOnly(unsigned cachePercent, unsigned poolWorkers)
    : m_pool(poolWorkers ? std::make_unique<TaskManager>(poolWorkers + 1)
                         : std::make_unique<TaskManager>()),
      m_queue(std::make_unique<SerialTaskQueue>()),
      m_cachePercent(cachePercent) {
  // Points at the member itself, so the heap follows the stamps when AllocateCache resizes them.
  m_heap.values = &m_cache.stamps;
}

ProjectImplReadOnly::~ProjectImplReadOnly() {
  Terminate();
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_cache.slots.clear();
}

MemoryReserver ProjectImplReadOnly::MakeReserver() {
  // A strong handle would form a cycle, as the implementation owns the reserver and the reserver
  // its callbacks. Once the last handle is gone, both callbacks do nothing.
  std::weak_ptr<ProjectImplInterface> weak = m_self;
  return MemoryReserver(
      [weak] {
        if (auto self = weak.lock()) self->UpdateCacheSize();
      },
      [weak] {
        if (auto self = weak.lock()) self->FreeBlock();
      });
}

void ProjectImplReadOnly::InitMemoryReservation() {
  m_reserver = std::make_unique<MemoryReserver>(MakeReserver());
  m_reserver->SetLimit(Platform::GetSystemMemoryStatus().availablePhysical * 2 / 3);
}

void ProjectImplReadOnly::AllocateCache(int K, int frames, int pyramidHeight) {
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache.Allocate(K, frames, pyramidHeight);
    m_cache.ResetCache();
  }
  std::lock_guard<std::mutex> heapLock(m_heap.mutex);
  // Old entry numbers belong to the previous cache layout and could evict the wrong block.
  m_heap.elements.clear();
  m_reserver = std::make_unique<MemoryReserver>(MakeReserver());
}

uint64_t ProjectImplReadOnly::GetCacheSize() {
  const uint64_t available = Platform::GetSystemMemoryStatus().availablePhysical;
  const uint64_t used = m_reserver ? m_reserver->GetUsed() : 0;
  // Memory in use is added back because cached blocks have already lowered the available figure.
  // At 50 percent, 6 GB available and 2 GB used give 4 GB, and so do 5 GB and 3 GB: filling the
  // cache does not shrink its own limit.
  uint64_t size = (available + used) * m_cachePercent / 100;
  size = std::min(size, m_maxCacheSize);
  return std::max(size, m_minCacheSize);
}

void ProjectImplReadOnly::UpdateCacheSize() {
  if (m_reserver) m_reserver->SetLimit(GetCacheSize());
}

void ProjectImplReadOnly::Terminate() {
  m_pool->StopWorkers();
  m_queue->Stop();
}

void ProjectImplReadOnly::Wait() {
  m_pool->WaitUntilIdle();
  m_queue->WaitUntilIdle();
}

bool ProjectImplReadOnly::IsOwnThread() const {
  return m_pool->IsWorkerThread() || m_queue->IsWorkerThread();
}

bool ProjectImplReadOnly::AddBlock(Raster, int, int, MemoryReservation, bool) {
  return false;
}

Raster ProjectImplReadOnly::GetBlockSynchronous(int, int, MemoryReservation, bool) {
  return Raster();
}

Raster ProjectImplReadOnly::CachedOrQueued(int frame, int block, bool request,
                                           const std::function<void()>& queue) {
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!m_cache.Contains(frame, block)) {
      m_cache.GetStamp(frame, block);  // reports the entry outside the cache
      return Raster();
    }
    int64_t& stamp = m_cache.GetStamp(frame, block);
    if (stamp != STAMP_NOT_LOADED && stamp != STAMP_LOADING) return m_cache.GetSlot(frame, block);
    if (!request || stamp == STAMP_LOADING) return Raster();
    // Set under the same lock as the test above, so two callers cannot both queue this block.
    stamp = STAMP_LOADING;
  }
  // Called with the cache lock released, since LoadBlock takes that lock too. The caller gets the
  // block by asking again later.
  queue();
  return Raster();
}

int64_t ProjectImplReadOnly::LoadBlock(int frame, int block, uint64_t bytes,
                                       const CancelCallback& cancel,
                                       const std::function<Raster()>& read,
                                       const std::function<void()>& missing) {
  // The callback returns true while the block is still wanted. Resetting the stamp lets a later
  // request queue it again.
  if (!cancel()) {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache.GetStamp(frame, block) = STAMP_NOT_LOADED;
    return -1;
  }
  MemoryReservation reservation = m_reserver->MakeReservation(2 * bytes);
  Raster raster;
  try {
    raster = read();
  } catch (const std::exception& error) {
    PrintFunc(2, "Block %d of time point %d could not be read: %s", block, frame, error.what());
  }
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (!raster.Valid()) {
    // A read that threw ends here too. Unless the callback changes the stamp, CachedOrQueued will
    // not queue this entry again.
    missing();
    return -1;
  }
  raster.AssignMemoryReservation(reservation);
  // Three loads get 0, 1 and 2, and the first is evicted first. A cache hit leaves the stamp
  // alone, so frequent use does not protect a block.
  const int64_t stamp = m_loadCounter++;
  m_cache.GetStamp(frame, block) = stamp;
  m_cache.GetSlot(frame, block) = std::move(raster);
  m_heap.Push(uint64_t(m_cache.GetEntry(frame, block)));
  return stamp;
}

void ProjectImplReadOnly::FreeBlock() {
  Raster evicted;  // released after the lock, returning its reservation
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    {
      std::lock_guard<std::mutex> heapLock(m_heap.mutex);
      m_heap.Rebuild();
    }
    uint64_t entry = 0;
    if (!m_heap.Pop(entry)) return;
    if (entry < m_cache.slots.size()) {
      evicted = std::move(m_cache.slots[entry]);
      m_cache.slots[entry] = Raster();
      m_cache.stamps[entry] = STAMP_NOT_LOADED;
    }
    OnEvicted(entry);
  }
}

bool ProjectImplReadOnly::OpenDatabase(leveldb::Options& options) {
  // Asked before InitDB, so a folder held elsewhere in this process is not opened twice.
  if (IsLiveDatabaseHeld(m_db.GetPath())) return false;
  if (!InitDB(options)) return false;
  NoteLiveDatabaseOpened(m_db.GetPath());
  m_databaseNoted = true;
  return true;
}

void ProjectImplReadOnly::CloseDatabaseIntoArchive(int method) {
  const boost::filesystem::path folder = m_db.GetPath();
  // Read before Close, which would make the answer false.
  const bool wasOpen = m_db.IsOpen();
  m_db.Close();
  // Only the implementation that noted the folder releases it; otherwise a refused opening would
  // end another holder's claim.
  if (m_databaseNoted) NoteLiveDatabaseClosed(folder);
  m_databaseNoted = false;
  if (!wasOpen || m_dbArchivePath.empty()) return;
  boost::system::error_code error;
  if (!SavesDatabase()) {
    // Only read: a folder this opening unpacked goes, one that was there stays; a folder
    // that cannot be written keeps it, the only place of what was changed.
    if (IsReadingOnly() && UnpackedLiveFolder()) {
      boost::filesystem::remove_all(folder, error);
      ForgetOrigin(folder);
    }
    return;
  }
  std::string problem;
  // The backup is the archive as this opening found it: the first save alone makes it.
  boost::filesystem::path backup;
  // For "scan.ovm" the backup is "scan.bak"; after a save the path stays empty.
  if (!HasSaved()) backup = boost::filesystem::path(m_dbArchivePath).replace_extension(".bak");
  if (PackDatabaseFolder(folder, m_dbArchivePath, method, {}, &problem, false, &GetArchiveOrigin(),
                         backup)) {
    ForgetOrigin(folder);
  } else {
    PrintFunc(2, "%s", problem.c_str());
    NoteFailedSave(problem);
    NoteDatabaseWarning("Not saved: " + m_dbArchivePath.filename().string() +
                        " (the records stay in the live database; see the log)");
  }
}

}  // namespace ProjectIO
