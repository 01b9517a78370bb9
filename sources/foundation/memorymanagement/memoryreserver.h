// The memory budget of decoded blocks.
//
// A `MemoryReserver` counts the bytes that live blocks occupy against a limit. A thread that
// asks for more than fits is throttled: the reserver asks the owner of the cache to purge
// (the purge callback frees one cached block per call) and re-tests every 10 ms until the
// request fits. `MemoryReservation` handles carry the reserved bytes; the last copy of a
// handle gives its bytes back. Pieces can be split off a reservation (they return to the
// same reserver) or carved out of it (`MakeAReservation`: they return to the reservation).
//
// Each reserver owns a buffer pool (bufferpool.h) whose idle buffers count as bytes in use:
// before a reservation waits or purges, the reserver asks its pool for idle buffers (oldest
// first), and lowering the limit does the same.
//
// Ownership: reservers and reservation records are shared; a record keeps its reserver
// alive, so a project's budget outlives the project while blocks of it live.
// Thread safety: any thread may reserve, release or split; the accounting is guarded by one
// lock that is never held while a callback runs. One record is split by one thread at a
// time (the split itself is atomic, so concurrent splits never wrap the size).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/memorymanagement/bufferpool.h"

// The reserver interface. Implementations are owned through shared pointers created with
// their concrete type, so the interface has no virtual destructor.
class IMemoryReserverImpl {
 public:
  virtual void Reset(std::function<void()> onRequest, std::function<void()> purge) = 0;
  // May block until the bytes fit (see CacheMemoryReserver).
  virtual void Reserve(uint64_t size) = 0;
  virtual void SetLimit(uint64_t limit) = 0;
  virtual void Release(uint64_t size) = 0;
  virtual uint64_t GetLimit() = 0;
  virtual uint64_t GetUsed() = 0;

 protected:
  ~IMemoryReserverImpl() = default;
};

// The budget itself: a limit and the bytes in use.
class CacheMemoryReserver final : public IMemoryReserverImpl {
 public:
  CacheMemoryReserver() = default;
  // Hands the pool's idle buffers to the shared pool (buffers still in use go there when
  // they come back).
  ~CacheMemoryReserver();
  CacheMemoryReserver(const CacheMemoryReserver&) = delete;
  CacheMemoryReserver& operator=(const CacheMemoryReserver&) = delete;

  // Frees the pool's idle buffers, zeroes the bytes in use (live records still release later,
  // clamped at 0) and stores the two callbacks.
  void Reset(std::function<void()> onRequest, std::function<void()> purge) override;
  // Calls the on-request callback, then grants at once when in-use + size < limit. Otherwise
  // frees idle pooled buffers, or else purges, and re-tests (every 10 ms once neither freed
  // anything). A request at or above the limit can never fit: it is reported once and
  // granted over budget as soon as nothing more can be freed.
  // REQUIRES: both callbacks set (an empty one throws std::bad_function_call).
  void Reserve(uint64_t size) override;
  // Reserve, except that `served` (when set) is asked, without the lock, before every
  // attempt to make room; once it returns true nothing is reserved and the result is false.
  bool ReserveUnlessServed(uint64_t size, const std::function<bool()>& served);
  // Stores the limit, then frees idle pooled buffers and purges (without holding the lock)
  // while in-use exceeds it, stopping early when a purge frees nothing.
  void SetLimit(uint64_t limit) override;
  // Subtracts, stopping at 0.
  void Release(uint64_t size) override;
  uint64_t GetLimit() override;
  uint64_t GetUsed() override;

  // The pool's side of the accounting. KeepIdle counts a buffer coming back to the pool
  // while in-use is below the limit (so the pool may overshoot by one buffer at most) and
  // says whether it did.
  bool KeepIdle(uint64_t size);
  // REQUIRES: called once, before the reserver is shared.
  void AttachPool(BufferPool pool) { m_pool = std::make_unique<BufferPool>(std::move(pool)); }
  const BufferPool& Pool() const { return *m_pool; }

 private:
  // Frees idle pooled buffers, oldest first, until at least `size` bytes went or none are
  // left; returns the bytes freed.
  uint64_t ReleaseIdle(uint64_t size);

  std::unique_ptr<BufferPool> m_pool;
  std::mutex m_lock;
  uint64_t m_limit = 0;
  uint64_t m_memoryInUse = 0;
  std::function<void()> m_onRequest;
  std::function<void()> m_purge;
};

struct MemoryReservationRecord;

// The reserver of a carved-out piece: its releases go back into the parent record.
class SubReservationReserver final : public IMemoryReserverImpl {
 public:
  explicit SubReservationReserver(std::shared_ptr<MemoryReservationRecord> parent)
      : m_parent(std::move(parent)) {}
  ~SubReservationReserver() = default;
  void Reset(std::function<void()>, std::function<void()>) override {}
  void Reserve(uint64_t) override {}
  void SetLimit(uint64_t) override {}
  void Release(uint64_t size) override;
  uint64_t GetLimit() override { return 0; }
  uint64_t GetUsed() override { return 0; }

 private:
  std::shared_ptr<MemoryReservationRecord> m_parent;
};

// The shared record behind reservation handles. On destruction it releases what it still
// holds to its reserver.
struct MemoryReservationRecord {
  MemoryReservationRecord() = default;
  MemoryReservationRecord(uint64_t size, std::shared_ptr<IMemoryReserverImpl> reserver)
      : m_reservationSize(size), m_reserver(std::move(reserver)) {}
  ~MemoryReservationRecord();
  MemoryReservationRecord(const MemoryReservationRecord&) = delete;
  MemoryReservationRecord& operator=(const MemoryReservationRecord&) = delete;

  // Atomically takes up to `size` bytes; returns what was taken.
  uint64_t Take(uint64_t size);

  std::atomic<uint64_t> m_reservationSize{0};
  std::shared_ptr<IMemoryReserverImpl> m_reserver;
};

// A share of a reserver's budget. Copies share one record.
class MemoryReservation {
 public:
  // A record of size 0 with no reserver.
  MemoryReservation();
  explicit MemoryReservation(std::shared_ptr<MemoryReservationRecord> record)
      : m_impl(std::move(record)) {}

  // A piece of `size` bytes that returns to the same reserver. A size larger than this
  // reservation holds is reported and the piece gets only what it holds.
  MemoryReservation SplitOff(uint64_t size);
  // A piece of `size` bytes that returns to this reservation when its last handle goes.
  // A size larger than this reservation holds is reported; the piece gets what it holds.
  MemoryReservation MakeAReservation(uint64_t size);

  std::shared_ptr<MemoryReservationRecord> m_impl;
};

// A value handle over one shared budget.
class MemoryReserver {
 public:
  MemoryReserver(std::function<void()> onRequest, std::function<void()> purge);

  // Reserves `size` bytes (the calling thread shows as Throttled in the profiler while it
  // waits) and returns the handle that gives them back.
  MemoryReservation MakeReservation(uint64_t size);
  void SetLimit(uint64_t limit);
  uint64_t GetLimit() const { return m_impl->GetLimit(); }
  // Bytes reserved plus the bytes of the pool's idle buffers.
  uint64_t GetUsed() const { return m_impl->GetUsed(); }
  const std::shared_ptr<IMemoryReserverImpl>& GetImpl() const { return m_impl; }
  // The pool whose idle buffers count against this budget. Take per-block buffers from it
  // (`AcquireReserved` when the buffer needs a reservation of its own).
  const BufferPool& GetPool() const;

 private:
  friend class BufferPool;
  explicit MemoryReserver(std::shared_ptr<CacheMemoryReserver> impl);
  // MakeReservation through ReserveUnlessServed: an empty reservation when `served` said so.
  MemoryReservation MakeReservationUnlessServed(uint64_t size, const std::function<bool()>& served);

  std::shared_ptr<IMemoryReserverImpl> m_impl;
};
