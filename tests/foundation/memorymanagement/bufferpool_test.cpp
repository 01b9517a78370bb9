#include "foundation/memorymanagement/bufferpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "support/logcapture.h"
#include "support/memoryreservers.h"

namespace {

constexpr uint64_t kSmall = 4096;               // from the C allocator
constexpr uint64_t kLarge = uint64_t(1) << 20;  // a mapping of its own

TEST(BufferPool, SameSizeComesBackZeroedOnlyWhenAsked) {
  for (uint64_t size : {kSmall, kLarge}) {
    SCOPED_TRACE(size);
    BufferPool pool(64 * kLarge);
    BufferPool::Buffer first = pool.AcquireZeroed(size);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get()[size - 1], 0);
    uint8_t* const address = first.get();
    std::memset(address, 0xAB, size);
    first.reset();
    EXPECT_EQ(pool.GetIdleBytes(), size);

    BufferPool::Buffer other = pool.Acquire(size + 8);  // another size: a buffer of its own
    EXPECT_NE(other.get(), address);
    BufferPool::Buffer again = pool.Acquire(size);
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again.get()[size / 2], 0xAB);  // left as the last user wrote it
    again.reset();
    BufferPool::Buffer cleared = pool.AcquireZeroed(size);
    EXPECT_EQ(cleared.get(), address);
    for (uint64_t i = 0; i < size; i += 511) ASSERT_EQ(cleared.get()[i], 0) << i;
    EXPECT_EQ(pool.GetIdleBytes(), 0u);
  }
  EXPECT_EQ(BufferPool(kLarge).Acquire(0), nullptr);
}

TEST(BufferPool, UnboundPoolKeepsAtMostItsIdleLimitAndTrimsOldestFirst) {
  BufferPool pool(3 * kLarge);
  std::vector<BufferPool::Buffer> held;
  std::vector<uint8_t*> addresses;
  for (int i = 0; i < 4; ++i) {
    held.push_back(pool.Acquire(kLarge));
    addresses.push_back(held.back().get());
  }
  held.clear();  // returned in order 0..3: the fourth finds the pool full and is freed
  EXPECT_EQ(pool.GetIdleBytes(), 3 * kLarge);
  EXPECT_EQ(pool.Trim(2 * kLarge), kLarge);  // buffer 0, the oldest, goes
  pool.SetIdleLimit(kLarge);                 // buffer 1 goes
  EXPECT_EQ(pool.GetIdleBytes(), kLarge);
  EXPECT_EQ(pool.Acquire(kLarge).get(), addresses[2]);
  EXPECT_EQ(pool.Trim(), kLarge);
  EXPECT_EQ(pool.GetIdleBytes(), 0u);
}

// A reservation exhausted by buffers from a warm pool fails as it does with fresh buffers;
// the pool's idle bytes count in the budget until the pool is trimmed.
TEST(BufferPool, PooledBuffersAreAccountedLikeFreshOnes) {
  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm pool" : "fresh buffers");
    MemoryReserver reserver = OvTest::MakeReserver(100 * kSmall);
    const BufferPool& pool = reserver.GetPool();
    if (warm) {
      std::vector<BufferPool::Buffer> warmUp;
      for (int i = 0; i < 3; ++i) warmUp.push_back(pool.Acquire(kSmall));
    }
    EXPECT_EQ(reserver.GetUsed(), warm ? 3 * kSmall : 0u);

    MemoryReservation whole = reserver.MakeReservation(2 * kSmall + 10);
    std::vector<BufferPool::Buffer> buffers;
    std::vector<MemoryReservation> pieces;
    OvTest::LogCapture log;
    for (int i = 0; i < 3; ++i) {
      buffers.push_back(pool.Acquire(kSmall));
      pieces.push_back(whole.SplitOff(kSmall));
    }
    EXPECT_TRUE(log.Contains("Initial reservation happened to be not enough.")) << log.Text();
    EXPECT_EQ(OvTest::SizeOf(pieces[2]), 10u);
    // Three buffers handed out: none idle, only the reservation counts.
    EXPECT_EQ(pool.GetIdleBytes(), 0u);
    EXPECT_EQ(reserver.GetUsed(), 2 * kSmall + 10);

    pieces.clear();
    buffers.clear();
    EXPECT_EQ(pool.GetIdleBytes(), 3 * kSmall);
    EXPECT_EQ(reserver.GetUsed(), 3 * kSmall);
    EXPECT_EQ(pool.Trim(), 3 * kSmall);
    EXPECT_EQ(reserver.GetUsed(), 0u);
  }
}

TEST(BufferPool, ReserverTakesIdleBuffersBeforePurging) {
  int purges = 0;
  MemoryReserver reserver = OvTest::MakeReserver(4 * kLarge, [&] { ++purges; });
  const BufferPool& pool = reserver.GetPool();
  BufferPool::Buffer older = pool.Acquire(kLarge);
  BufferPool::Buffer newer = pool.Acquire(2 * kLarge);
  uint8_t* const newerAddress = newer.get();
  older.reset();
  newer.reset();
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge);

  // 3 + 1 is not below 4: the oldest idle buffer makes room, no block is purged.
  MemoryReservation r = reserver.MakeReservation(kLarge);
  EXPECT_EQ(purges, 0);
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge);
  EXPECT_EQ(pool.GetIdleBytes(), 2 * kLarge);
  EXPECT_EQ(pool.Acquire(2 * kLarge).get(), newerAddress);

  // Lowering the limit gives idle buffers back before anything is purged.
  pool.Acquire(kLarge);  // returns at once: 3 idle (2 + 1) and 1 reserved
  EXPECT_EQ(reserver.GetUsed(), 4 * kLarge);
  reserver.SetLimit(2 * kLarge);  // the oldest idle buffer, of 2, is enough
  EXPECT_EQ(purges, 0);
  EXPECT_EQ(reserver.GetUsed(), 2 * kLarge);
  EXPECT_EQ(pool.GetIdleBytes(), kLarge);
}

TEST(BufferPool, BufferComingBackToAFullBudgetIsFreed) {
  MemoryReserver reserver = OvTest::MakeReserver(2 * kLarge);
  const BufferPool& pool = reserver.GetPool();
  MemoryReservation all = reserver.MakeReservation(2 * kLarge - 1);
  BufferPool::Buffer uncounted = pool.Acquire(kLarge);
  uncounted.reset();  // in use is below the limit: kept, the budget overshoots by this one
  EXPECT_EQ(pool.GetIdleBytes(), kLarge);
  BufferPool::Buffer another = pool.Acquire(2 * kLarge);
  another.reset();  // now over the limit: freed
  EXPECT_EQ(pool.GetIdleBytes(), kLarge);
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge - 1);
}

// A full cache that evicts one block to load another reuses the evicted block's buffer, with
// the bytes it already counted.
TEST(BufferPool, AcquireReservedTakesTheEvictedBuffer) {
  std::vector<std::pair<BufferPool::Buffer, MemoryReservation>> cache;
  int purges = 0;
  MemoryReserver reserver = OvTest::MakeReserver(3 * kLarge + 1, [&] {
    ++purges;
    if (!cache.empty()) cache.erase(cache.begin());
  });
  const BufferPool& pool = reserver.GetPool();
  for (int i = 0; i < 3; ++i) {
    MemoryReservation counted;
    BufferPool::Buffer b = pool.AcquireReserved(kLarge, counted);
    EXPECT_EQ(OvTest::SizeOf(counted), kLarge);
    cache.emplace_back(std::move(b), std::move(counted));
  }
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge);
  uint8_t* const evicted = cache.front().first.get();

  MemoryReservation counted;
  BufferPool::Buffer loaded = pool.AcquireReserved(kLarge, counted);
  EXPECT_EQ(purges, 1);
  EXPECT_EQ(loaded.get(), evicted);
  EXPECT_EQ(OvTest::SizeOf(counted), kLarge);
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge);
  EXPECT_EQ(pool.GetIdleBytes(), 0u);
  counted = MemoryReservation();
  loaded.reset();
  // An idle buffer moves over without reserving again.
  BufferPool::Buffer idle = pool.AcquireReserved(kLarge, counted);
  EXPECT_EQ(idle.get(), evicted);
  EXPECT_EQ(purges, 1);
  EXPECT_EQ(reserver.GetUsed(), 3 * kLarge);
  // An unbound pool reserves nothing.
  BufferPool unbound(kLarge);
  EXPECT_TRUE(unbound.AcquireReserved(kSmall, counted));
  EXPECT_EQ(counted.m_impl->m_reserver, nullptr);
}

// A reserver that goes hands its idle buffers, and later those still in use, to the shared
// pool, where the next reserver's misses find them.
TEST(BufferPool, BuffersOutliveTheirReserverInTheSharedPool) {
  constexpr uint64_t kOdd = kLarge + 4096 * 3;  // a size no other test uses
  const BufferPool& shared = BufferPool::Shared();
  shared.Trim();
  BufferPool::Buffer survivor;
  {
    MemoryReserver reserver = OvTest::MakeReserver(8 * kLarge);
    BufferPool::Buffer idle = reserver.GetPool().Acquire(kOdd);
    survivor = reserver.GetPool().Acquire(kOdd);
  }  // `idle` went back first: it is handed over with the reserver
  EXPECT_EQ(shared.GetIdleBytes(), kOdd);
  std::memset(survivor.get(), 1, kOdd);
  uint8_t* const survivorAddress = survivor.get();
  survivor.reset();
  EXPECT_EQ(shared.GetIdleBytes(), 2 * kOdd);

  MemoryReserver next = OvTest::MakeReserver(8 * kLarge);
  MemoryReservation counted;
  BufferPool::Buffer reused = next.GetPool().AcquireReserved(kOdd, counted);
  EXPECT_EQ(reused.get(), survivorAddress);  // the warmest of its size
  EXPECT_EQ(shared.GetIdleBytes(), kOdd);
  EXPECT_EQ(next.GetUsed(), kOdd);  // counted by its reservation only
  shared.Trim();
}

TEST(BufferPool, ConcurrentUseKeepsTheAccountingWhole) {
  MemoryReserver reserver = OvTest::MakeReserver(uint64_t(1) << 30);
  const BufferPool& pool = reserver.GetPool();
  std::atomic<bool> corrupt{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const uint64_t size = (i % 3 == 0 ? kLarge : kSmall) + uint64_t(i % 2) * 64;
        MemoryReservation counted;
        BufferPool::Buffer b =
            (i % 4 == 0) ? pool.AcquireReserved(size, counted) : pool.Acquire(size);
        std::memset(b.get(), t, size);
        if (b.get()[size - 1] != uint8_t(t)) corrupt = true;
        if (i % 50 == 0) pool.Trim(4 * kLarge);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(corrupt.load());
  EXPECT_EQ(reserver.GetUsed(), pool.GetIdleBytes());
  pool.Trim();
  EXPECT_EQ(reserver.GetUsed(), 0u);
}

}  // namespace
