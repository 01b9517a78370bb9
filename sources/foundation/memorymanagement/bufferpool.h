// BufferPool: byte buffers that are handed out again instead of being freed.
//
// The first touch of a fresh page costs the kernel far more than writing a warm one, so block
// payloads, decoded blocks, compressed output and raster results come from a pool: same-size
// free lists of idle buffers. `Acquire` gives a buffer of exactly the size asked for, as a
// shared pointer whose last share hands the buffer back to its pool (never to the allocator
// directly). Buffers of 256 KiB and more are mapped pages of their own, with huge-page advice
// from 4 MiB, so a trimmed buffer really leaves the process.
//
// Budget: a pool is either owned by a `MemoryReserver` (`MemoryReserver::GetPool`) or
// unbound (`Shared`, the engine's pool for buffers no budget owns). An owned pool serves its
// misses from the shared pool's idle buffers and hands its own to the shared pool when its
// reserver goes, so a new project starts with the buffers the last one left. A buffer in use
// counts against whatever reservation its user holds, exactly as a fresh allocation would. An
// idle buffer of an owned pool stays counted by the pool's own share of the reserver: it is
// kept only while the reserver is not over its limit, and the reserver asks the pool for its
// idle buffers (oldest first) before it makes a reservation wait or evicts cached blocks.
// `AcquireReserved` hands out an idle buffer together with the bytes that already count for
// it, so a full cache that evicts one block to load another reuses the evicted buffer. An
// unbound pool keeps at most its idle limit. `Trim` frees idle buffers, oldest first, and
// gives their bytes back to the budget.
//
// Contents: `Acquire` leaves the bytes as the last user (or the allocator) left them;
// `AcquireZeroed` clears them.
// Ownership: `BufferPool` is a handle; copies share one pool. Buffers may outlive every handle
// and the reserver: one that comes back to a pool whose reserver is gone goes on to the
// shared pool.
// Thread safety: every member may be called from any thread, and buffers may go back from any
// thread. The pool's lock guards its lists only: bytes are never cleared, and memory never
// mapped or unmapped, while it is held. Lock order: pool, then the reserver's accounting.
#pragma once

#include <cstdint>
#include <memory>

class CacheMemoryReserver;
class MemoryReservation;

class BufferPool {
 public:
  using Buffer = std::shared_ptr<uint8_t>;

  // The engine's unbound pool (raster operations, readers): keeps at most an eighth of the
  // physical memory, and never more than 1 GiB, idle.
  static BufferPool& Shared();

  // An unbound pool that keeps at most `idleLimit` bytes idle.
  explicit BufferPool(uint64_t idleLimit);
  // A pool whose idle buffers count against `budget` (each reserver makes its own).
  static BufferPool ForBudget(const std::weak_ptr<CacheMemoryReserver>& budget);

  // A buffer of exactly `size` bytes, with unspecified contents; null for size 0. Throws
  // std::bad_alloc when no memory can be had.
  Buffer Acquire(uint64_t size) const;
  // The same with every byte zero.
  Buffer AcquireZeroed(uint64_t size) const;
  // A buffer of `size` bytes and, in `reservation`, a reservation of `size` bytes on the
  // pool's reserver: an idle buffer's bytes move over as they are, otherwise the reserver is
  // asked as `MemoryReserver::MakeReservation` would (waiting, evicting) and a same-size
  // buffer that comes back meanwhile is taken instead. An unbound pool reserves nothing.
  Buffer AcquireReserved(uint64_t size, MemoryReservation& reservation) const;

  // Frees idle buffers, oldest first, until at most `keepBytes` are idle; returns the bytes
  // freed (and given back to the budget).
  uint64_t Trim(uint64_t keepBytes = 0) const;
  // Moves every idle buffer to the shared pool, which keeps what its idle limit allows (for
  // the reserver that is going; the bytes are not given back to it).
  void HandOver() const;
  uint64_t GetIdleBytes() const;
  // The idle limit of an unbound pool (a lower one trims at once); ignored by owned pools.
  void SetIdleLimit(uint64_t bytes) const;

  struct Core;

 private:
  explicit BufferPool(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
  std::shared_ptr<Core> m_core;
};
