/*
 * Counts bytes in use against a limit under one mutex and wraps granted bytes in shared records
 * whose destructors give them back. A request passes through MakeReservationUnlessServed to
 * ReserveUnlessServed, which frees pooled buffers, purges and sleeps in a loop until the bytes are
 * counted or the caller's callback has found a buffer instead. The pool calls back into KeepIdle
 * and Release, which take the mutex, so pool calls and callbacks run here with it unlocked.
 * Splitting a reservation moves bytes between records and leaves the total unchanged.
 */
#include "foundation/memorymanagement/memoryreserver.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "qfframework/qfassert.h"
#include "qfframework/qfprofiler.h"

namespace {

// Profiler figures. The profiler shows the reserved bytes, the limit and whether a thread
// is throttled waiting for room.
void ReportReserved(uint64_t bytes) {
  Profiler::GetInstance().SetReservedMemory(bytes);
}
void ReportLimit(uint64_t bytes) {
  Profiler::GetInstance().SetCacheSize(bytes);
}
void ReportThreadState(uint8_t state) {
  Profiler::GetInstance().SetThreadState(static_cast<uint32_t>(gettid()), state);
}

// Release signals no waiting thread, so a throttled one notices freed bytes only by polling at
// this interval.
constexpr auto kRetryInterval = std::chrono::milliseconds(10);

}  // namespace

CacheMemoryReserver::~CacheMemoryReserver() {
  if (m_pool) m_pool->HandOver();
}

void CacheMemoryReserver::Reset(std::function<void()> onRequest, std::function<void()> purge) {
  // Has to come before the lock: Trim ends in Release, which takes the same non-recursive mutex.
  if (m_pool) m_pool->Trim();
  std::lock_guard<std::mutex> lock(m_lock);
  m_memoryInUse = 0;
  ReportReserved(0);
  m_onRequest = std::move(onRequest);
  m_purge = std::move(purge);
}

uint64_t CacheMemoryReserver::ReleaseIdle(uint64_t size) {
  if (!m_pool) return 0;
  const uint64_t idle = m_pool->GetIdleBytes();
  if (idle == 0) return 0;
  // With 10 MiB idle and 4 MiB wanted the pool keeps 6 MiB; a size at or above the idle bytes
  // empties it.
  return m_pool->Trim(idle > size ? idle - size : 0);
}

// The pool calls this while holding its own lock, so calling into the pool with m_lock held would
// invert the lock order and could deadlock. The test ignores the new size: at limit 100 with 90 in
// use, a 30-byte buffer is kept and the count becomes 120.
bool CacheMemoryReserver::KeepIdle(uint64_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_memoryInUse >= m_limit) return false;
  m_memoryInUse += size;
  ReportReserved(m_memoryInUse);
  return true;
}

void CacheMemoryReserver::Reserve(uint64_t size) {
  ReserveUnlessServed(size, nullptr);
}

bool CacheMemoryReserver::ReserveUnlessServed(uint64_t size, const std::function<bool()>& served) {
  std::function<void()> onRequest, purge;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    onRequest = m_onRequest;
    purge = m_purge;
  }
  onRequest();
  std::unique_lock<std::mutex> lock(m_lock);
  // The comparison is strict, so a request that would land exactly on the limit does not fit: 60
  // in use plus 40 against a limit of 100 goes on to the loop.
  if (m_memoryInUse + size < m_limit) {
    m_memoryInUse += size;
    ReportReserved(m_memoryInUse);
    return true;
  }
  bool reported = false;
  for (;;) {
    uint64_t before = m_memoryInUse;
    lock.unlock();
    if (served && served()) return false;
    // Idle pooled buffers go before cached blocks. A purged block's buffer comes back to the
    // pool: the caller may take it, otherwise it is freed at once.
    const bool freedIdle = ReleaseIdle(size) != 0;
    if (!freedIdle) {
      purge();
      if (served && served()) return false;
      ReleaseIdle(size);
    }
    lock.lock();
    uint64_t cacheSize = m_limit;
    uint64_t additionalSpace = size;
    if (m_memoryInUse + size < m_limit) break;
    // Freeing idle buffers was progress, so try again without sleeping; purging starts only in a
    // round that found nothing idle to free.
    if (freedIdle) continue;
    if (additionalSpace >= cacheSize) {
      // Can never fit: once the owner has nothing more to free, grant it over budget
      // rather than wait forever.
      if (!reported) {
        reported = true;
        lock.unlock();
        OVASSERT(additionalSpace < cacheSize,
                 "Critical error. Trying to allocate more memory than allowed");
        lock.lock();
      }
      // Reached only after a round that purged. With limit 100, 40 in use and a request of 150, a
      // purge that frees the 40 leads to another round; that one frees nothing, so the request is
      // granted and 150 are in use.
      if (m_memoryInUse >= before) break;
      continue;
    }
    lock.unlock();
    std::this_thread::sleep_for(kRetryInterval);
    lock.lock();
  }
  m_memoryInUse += size;
  ReportReserved(m_memoryInUse);
  return true;
}

void CacheMemoryReserver::SetLimit(uint64_t limit) {
  std::function<void()> purge;
  uint64_t before = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_limit = limit;
    if (m_memoryInUse <= m_limit) return;
    // Here this is the excess over the limit, the amount asked of the pool; below it becomes the
    // bytes in use, against which each purge round is measured.
    before = m_memoryInUse - m_limit;
  }
  ReleaseIdle(before);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_memoryInUse <= m_limit) return;
    purge = m_purge;
    before = m_memoryInUse;
  }
  // The purge releases blocks on this thread, which takes the lock: purge unlocked.
  for (;;) {
    purge();
    ReleaseIdle(UINT64_MAX);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_memoryInUse <= m_limit || m_memoryInUse >= before) return;
    before = m_memoryInUse;
  }
}

void CacheMemoryReserver::Release(uint64_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Clamps instead of wrapping: releasing 50 with 30 in use leaves 0, which matters for records
  // that outlive a Reset.
  m_memoryInUse -= size < m_memoryInUse ? size : m_memoryInUse;
  ReportReserved(m_memoryInUse);
}

uint64_t CacheMemoryReserver::GetLimit() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_limit;
}

uint64_t CacheMemoryReserver::GetUsed() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_memoryInUse;
}

void SubReservationReserver::Release(uint64_t size) {
  m_parent->m_reservationSize += size;
}

MemoryReservationRecord::~MemoryReservationRecord() {
  uint64_t size = m_reservationSize.exchange(0);
  if (size != 0 && m_reserver) m_reserver->Release(size);
}

uint64_t MemoryReservationRecord::Take(uint64_t size) {
  uint64_t held = m_reservationSize.load();
  uint64_t taken;
  do {
    taken = size < held ? size : held;
  } while (!m_reservationSize.compare_exchange_weak(held, held - taken));
  return taken;
}

MemoryReservation::MemoryReservation() : m_impl(std::make_shared<MemoryReservationRecord>()) {}

MemoryReservation MemoryReservation::SplitOff(uint64_t size) {
  OVASSERT(m_impl->m_reservationSize != 0 || size == 0,
           "Uninitialized MemoryReservation was used!");
  if (m_impl->m_reservationSize != 0) {
    OVASSERT(size <= m_impl->m_reservationSize, "Initial reservation happened to be not enough.");
  }
  uint64_t taken = m_impl->Take(size);
  return MemoryReservation(std::make_shared<MemoryReservationRecord>(taken, m_impl->m_reserver));
}

MemoryReservation MemoryReservation::MakeAReservation(uint64_t size) {
  OVASSERT(m_impl->m_reservationSize != 0, "Uninitialized MemoryReservation was used!");
  OVASSERT(size <= m_impl->m_reservationSize, "Initial reservation happened to be not enough.");
  uint64_t taken = m_impl->Take(size);
  // The sub-reserver shares ownership of this record, so the parent's bytes cannot go back to the
  // budget while a carved piece is alive.
  auto sub = std::make_shared<SubReservationReserver>(m_impl);
  return MemoryReservation(std::make_shared<MemoryReservationRecord>(taken, std::move(sub)));
}

MemoryReserver::MemoryReserver(std::function<void()> onRequest, std::function<void()> purge) {
  auto impl = std::make_shared<CacheMemoryReserver>();
  impl->Reset(std::move(onRequest), std::move(purge));
  // The pool gets only a weak reference to the budget, so the reserver owning its pool forms no
  // ownership cycle.
  impl->AttachPool(BufferPool::ForBudget(impl));
  m_impl = std::move(impl);
}

MemoryReserver::MemoryReserver(std::shared_ptr<CacheMemoryReserver> impl)
    : m_impl(std::move(impl)) {}

const BufferPool& MemoryReserver::GetPool() const {
  // Every reserver is made by the constructor above, over a CacheMemoryReserver.
  return static_cast<const CacheMemoryReserver&>(*m_impl).Pool();
}

MemoryReservation MemoryReserver::MakeReservation(uint64_t size) {
  return MakeReservationUnlessServed(size, nullptr);
}

MemoryReservation MemoryReserver::MakeReservationUnlessServed(uint64_t size,
                                                              const std::function<bool()>& served) {
  ReportThreadState(2);  // Throttled
  const bool reserved =
      static_cast<CacheMemoryReserver&>(*m_impl).ReserveUnlessServed(size, served);
  ReportThreadState(1);  // Working
  // The record is made once the bytes are granted, so a throwing Reserve leaves no record
  // that would release bytes it never had.
  if (!reserved) return MemoryReservation();
  return MemoryReservation(std::make_shared<MemoryReservationRecord>(size, m_impl));
}

void MemoryReserver::SetLimit(uint64_t limit) {
  m_impl->SetLimit(limit);
  ReportLimit(limit);
}
