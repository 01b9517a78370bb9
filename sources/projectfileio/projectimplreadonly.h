// ProjectImplReadOnly: what the implementations over ready-made block trees share (Imaris
// files, VirurIvedo block trees). They never write the tree: conversion and writing are
// refused without a report, the project hash is empty. Blocks are loaded on demand into a
// cache of (time point, block) entries whose stamps say "not loaded", "queued" or the load
// order; a memory budget of its own bounds the cache, and eviction drops the block loaded
// earliest.
//
// The budget: the reserver's limit starts at two thirds of the available memory; before every
// reservation it is set to `cachePercent` of (available memory + memory in use), kept
// between the minimum and maximum cache sizes (the minimum wins when they cross), and a
// lowered limit evicts.
//
// Ownership: loads run on the implementation's pool or queue and hold a handle on it; an
// implementation is made by `MakeProjectImplementation` (projectio.cpp), whose deleter moves
// a destruction that would run on one of its own threads to the shared pool. The closing
// token expires only after the derived destructor has packed the database.
// Locks, in this order: the derived class's file lock, the cache lock, the heap lock.
// Memory is never reserved while the cache lock is held (reserving may evict).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/voxels/minheap.h"
#include "projectfileio/index.h"
#include "projectfileio/projectimplinterface.h"
#include "taskmanager/taskmanager.h"

namespace ProjectIO {

class ProjectImplReadOnly : public ProjectImplInterface {
 public:
  ~ProjectImplReadOnly() override;
  ProjectImplReadOnly(const ProjectImplReadOnly&) = delete;
  ProjectImplReadOnly& operator=(const ProjectImplReadOnly&) = delete;

  void InitMemoryReservation() override;
  void Init(DataType, Channels, glm::ivec3, int, int) override {}
  // Stops the pool's workers, then the queue (queued loads are dropped, a running one ends).
  void Terminate() override;
  void Wait() override;
  // Refused: the raster and the reservation go, the answer is false.
  bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation,
                bool keep) override;
  // Refused: the reservation goes, the raster is invalid.
  Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                             bool keep) override;
  void FinalizeConversion() override {}
  // Evicts the block loaded earliest, when there is one.
  void FreeBlock() override;
  void UpdateCacheSize() override;
  MemoryReserver GetReserver() override { return *m_reserver; }
  std::string GetProjectHash() override { return ""; }
  uint64_t GetCacheSize() override;
  void SetMinCacheSize(uint64_t bytes) override { m_minCacheSize = bytes; }
  void SetMaxCacheSize(uint64_t bytes) override { m_maxCacheSize = bytes; }
  uint64_t GetMaxCacheSize() override { return m_maxCacheSize; }
  std::string GetProjectName() override { return m_projectName; }

  // True on one of the implementation's own threads, where it must not be destroyed.
  bool IsOwnThread() const;
  // The live database folder and the archive it is packed into.
  boost::filesystem::path GetDatabaseFolder() const { return m_db.GetPath(); }
  boost::filesystem::path GetArchivePath() const { return m_dbArchivePath; }
  // Opens the database with `options`, noting the live folder as held by this process; false
  // when another implementation of this process holds it or it does not open.
  bool OpenDatabase(leveldb::Options& options);
  std::weak_ptr<void> GetClosingToken() const { return m_closingToken; }

 protected:
  // `poolWorkers` 0: one worker fewer than the hardware threads.
  ProjectImplReadOnly(unsigned cachePercent, unsigned poolWorkers);

  // Sizes the cache for K, the frames and the height (every stamp not loaded) and gives the
  // implementation a fresh reserver.
  void AllocateCache(int K, int frames, int pyramidHeight);
  // The cached block, or an invalid raster; when `request` is set and no load is queued, marks
  // the entry queued and calls `queue`, which must queue exactly one load of it.
  Raster CachedOrQueued(int frame, int block, bool request, const std::function<void()>& queue);
  // The body of a queued load: asks `cancel` (false: the entry becomes not loaded), reserves
  // twice `bytes`, calls `read` and stores a valid result with the next stamp. An invalid
  // result is handed to `missing` under the cache lock (the entry stays queued). Returns the
  // stored block's stamp, or -1.
  int64_t LoadBlock(int frame, int block, uint64_t bytes, const CancelCallback& cancel,
                    const std::function<Raster()>& read, const std::function<void()>& missing);
  // Called under the cache lock for an entry that eviction empties.
  virtual void OnEvicted(uint64_t) {}
  // Closes the database and packs its folder into the archive with `method`.
  void CloseDatabaseIntoArchive(int method);

  // Declared first: destroyed after everything the destructors close.
  std::shared_ptr<void> m_closingToken = std::make_shared<char>(0);
  Index m_cache;
  int64_t m_loadCounter = 0;
  MinHeap m_heap;
  std::mutex m_cacheMutex;
  std::unique_ptr<MemoryReserver> m_reserver;
  uint64_t m_minCacheSize = 0;
  uint64_t m_maxCacheSize = uint64_t(1) << 40;
  bool m_databaseNoted = false;
  // Declared last: destroyed first, while everything their tasks touch still exists.
  std::unique_ptr<TaskManager> m_pool;
  std::unique_ptr<SerialTaskQueue> m_queue;

 private:
  MemoryReserver MakeReserver();
  const unsigned m_cachePercent;
};

}  // namespace ProjectIO
