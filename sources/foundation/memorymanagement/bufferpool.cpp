#include "foundation/memorymanagement/bufferpool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "platform/largepages.h"
#include "platform/memorystatus.h"

namespace {

// From this size a buffer is a mapping of its own: the C allocator would keep freed large
// chunks in its heap (its mmap threshold rises with every large free), and a trim must give
// the pages back for real.
constexpr uint64_t kMappedFrom = uint64_t(256) << 10;
constexpr uint64_t kSharedIdleCeiling = uint64_t(1) << 30;

// Fresh memory; mapped pages and calloc's read as zero.
uint8_t* Allocate(uint64_t size, bool zeroed) {
  void* p = nullptr;
  if (size >= kMappedFrom) {
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    Platform::AdviseLargePages(p, size);
  } else {
    p = zeroed ? std::calloc(size, 1) : std::malloc(size);
    if (!p) throw std::bad_alloc();
  }
  return static_cast<uint8_t*>(p);
}

void Free(uint8_t* p, uint64_t size) {
  if (size >= kMappedFrom)
    munmap(p, size);
  else
    std::free(p);
}

}  // namespace

struct BufferPool::Core : std::enable_shared_from_this<BufferPool::Core> {
  struct Idle {
    uint8_t* data;
    uint64_t size;
  };
  using IdleList = std::list<Idle>;

  // Hands a buffer back to its pool when its last share goes.
  struct Returner {
    std::shared_ptr<Core> core;
    uint64_t size;
    void operator()(uint8_t* p) const { core->Return(p, size); }
  };

  Core(bool isBound, uint64_t limit, std::weak_ptr<CacheMemoryReserver> owner,
       std::shared_ptr<Core> shared)
      : bound(isBound), fallback(std::move(shared)), idleLimit(limit), budget(std::move(owner)) {}
  // The last handle and the last buffer are gone, and with them the reserver of a bound
  // pool: nothing is left to give bytes back to.
  ~Core() {
    for (const Idle& i : idle) Free(i.data, i.size);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  Buffer Wrap(uint8_t* p, uint64_t size) { return Buffer(p, Returner{shared_from_this(), size}); }

  // Keeps a returned buffer while the budget (or the idle limit) has room, else frees it.
  // A buffer of a pool whose reserver is gone goes on to the shared pool.
  void Return(uint8_t* p, uint64_t size) {
    std::shared_ptr<CacheMemoryReserver> owner;  // let go of after the lock
    bool keep = false, orphaned = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (bound) {
        owner = budget.lock();
        orphaned = !owner;
        keep = owner && owner->KeepIdle(size);
      } else {
        keep = idleBytes + size <= idleLimit;
      }
      if (keep) {
        idle.push_back(Idle{p, size});
        bySize[size].push_back(std::prev(idle.end()));
        idleBytes += size;
      }
    }
    if (keep) return;
    if (orphaned && fallback)
      fallback->Return(p, size);
    else
      Free(p, size);
  }

  // Every idle buffer to the shared pool (which keeps what its limit allows): the reserver
  // is going, and the next project's blocks are of the same sizes.
  void HandOver() {
    IdleList all;
    {
      std::lock_guard<std::mutex> guard(lock);
      all.swap(idle);
      bySize.clear();
      idleBytes = 0;
    }
    for (const Idle& i : all) {
      if (fallback)
        fallback->Return(i.data, i.size);
      else
        Free(i.data, i.size);
    }
  }

  // A buffer for a miss: an idle one of the shared pool (counted nowhere) or a fresh one.
  Buffer Fresh(uint64_t size, bool zeroed) {
    if (fallback)
      if (uint8_t* p = fallback->TakeIdle(size)) {
        if (zeroed) std::memset(p, 0, size);
        return Wrap(p, size);
      }
    return Wrap(Allocate(size, zeroed), size);
  }

  // The most recently returned idle buffer of `size` (the warmest), or null. Its bytes stay
  // counted: the caller either releases them or hands them on in a reservation.
  uint8_t* TakeIdle(uint64_t size) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = bySize.find(size);
    if (found == bySize.end()) return nullptr;
    IdleList::iterator entry = found->second.back();
    found->second.pop_back();
    if (found->second.empty()) bySize.erase(found);
    uint8_t* p = entry->data;
    idle.erase(entry);
    idleBytes -= size;
    return p;
  }

  uint64_t Trim(uint64_t keepBytes) {
    std::vector<Idle> freed;
    uint64_t bytes = 0;
    std::shared_ptr<CacheMemoryReserver> owner;
    {
      std::lock_guard<std::mutex> guard(lock);
      while (idleBytes > keepBytes && !idle.empty()) {
        const Idle oldest = idle.front();
        auto found = bySize.find(oldest.size);
        found->second.pop_front();  // the oldest of its size too
        if (found->second.empty()) bySize.erase(found);
        idle.pop_front();
        idleBytes -= oldest.size;
        bytes += oldest.size;
        freed.push_back(oldest);
      }
      if (bound && bytes != 0) owner = budget.lock();
    }
    for (const Idle& i : freed) Free(i.data, i.size);
    if (owner) owner->Release(bytes);
    return bytes;
  }

  // An idle buffer whose bytes now count for its user's own reservation, or null.
  Buffer TakeUncounted(uint64_t size) {
    uint8_t* p = TakeIdle(size);
    if (!p) return nullptr;
    if (bound)
      if (std::shared_ptr<CacheMemoryReserver> owner = budget.lock()) owner->Release(size);
    return Wrap(p, size);
  }

  const bool bound;
  // Of a bound pool: the engine's shared pool, which serves misses and takes the idle
  // buffers when the reserver goes.
  const std::shared_ptr<Core> fallback;
  std::mutex lock;
  IdleList idle;                                                        // oldest first
  std::unordered_map<uint64_t, std::deque<IdleList::iterator>> bySize;  // oldest first
  uint64_t idleBytes = 0;
  uint64_t idleLimit = 0;
  const std::weak_ptr<CacheMemoryReserver> budget;
};

BufferPool& BufferPool::Shared() {
  static BufferPool shared(
      std::min(kSharedIdleCeiling, Platform::GetSystemMemoryStatus().totalPhysical / 8));
  return shared;
}

BufferPool::BufferPool(uint64_t idleLimit)
    : m_core(std::make_shared<Core>(false, idleLimit, std::weak_ptr<CacheMemoryReserver>(),
                                    nullptr)) {}

BufferPool BufferPool::ForBudget(const std::weak_ptr<CacheMemoryReserver>& budget) {
  return BufferPool(std::make_shared<Core>(true, 0, budget, Shared().m_core));
}

BufferPool::Buffer BufferPool::Acquire(uint64_t size) const {
  if (size == 0) return nullptr;
  if (Buffer reused = m_core->TakeUncounted(size)) return reused;
  return m_core->Fresh(size, false);
}

BufferPool::Buffer BufferPool::AcquireZeroed(uint64_t size) const {
  if (size == 0) return nullptr;
  if (Buffer reused = m_core->TakeUncounted(size)) {
    std::memset(reused.get(), 0, size);
    return reused;
  }
  return m_core->Fresh(size, true);
}

BufferPool::Buffer BufferPool::AcquireReserved(uint64_t size,
                                               MemoryReservation& reservation) const {
  std::shared_ptr<CacheMemoryReserver> owner =
      m_core->bound ? m_core->budget.lock() : std::shared_ptr<CacheMemoryReserver>();
  if (!owner || size == 0) {
    reservation = MemoryReservation();
    return Acquire(size);
  }
  uint8_t* taken = m_core->TakeIdle(size);
  MemoryReservation counted;
  if (taken) {
    counted = MemoryReservation(std::make_shared<MemoryReservationRecord>(size, owner));
  } else {
    // While the reserver makes room, an evicted block of the same size may come back: it is
    // taken with the bytes it already counts instead of reserving more.
    counted = MemoryReserver(owner).MakeReservationUnlessServed(size, [&] {
      taken = m_core->TakeIdle(size);
      return taken != nullptr;
    });
    if (taken) counted = MemoryReservation(std::make_shared<MemoryReservationRecord>(size, owner));
  }
  Buffer buffer = taken ? m_core->Wrap(taken, size) : m_core->Fresh(size, false);
  reservation = std::move(counted);
  return buffer;
}

uint64_t BufferPool::Trim(uint64_t keepBytes) const {
  return m_core->Trim(keepBytes);
}

void BufferPool::HandOver() const {
  m_core->HandOver();
}

uint64_t BufferPool::GetIdleBytes() const {
  std::lock_guard<std::mutex> guard(m_core->lock);
  return m_core->idleBytes;
}

void BufferPool::SetIdleLimit(uint64_t bytes) const {
  if (m_core->bound) return;
  {
    std::lock_guard<std::mutex> guard(m_core->lock);
    m_core->idleLimit = bytes;
  }
  m_core->Trim(bytes);
}
