/*
 * Checks how reservations are counted against a reserver's limit: which requests pass at once,
 * which wait, and when bytes come back. Destroying a MemoryReservation returns its bytes, so the
 * tests hold many of them in a unique_ptr or an inner scope to choose that moment. Requests that
 * could block run on a second thread while the test thread watches or frees memory. The profiler's
 * numbers are read as a second view of the same state.
 */
#include "foundation/memorymanagement/memoryreserver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "qfframework/qfprofiler.h"
#include "support/logcapture.h"
#include "support/memoryreservers.h"

namespace {

using namespace std::chrono_literals;

TEST(MemoryReserver, FastPathIsStrictAndSecondRequestWaitsThrottled) {
  MemoryReserver reserver = OvTest::MakeReserver(100);
  EXPECT_EQ(Profiler::GetInstance().GetCacheSize(), 100u);
  // 0 + 99 is below 100, so this passes without waiting.
  auto big = std::make_unique<MemoryReservation>(reserver.MakeReservation(99));
  EXPECT_EQ(reserver.GetUsed(), 99u);
  EXPECT_EQ(Profiler::GetInstance().GetReservedMemory(), 99u);

  std::atomic<uint32_t> waiterId{0};
  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    // The profiler keys its thread states by the kernel's thread id, so the waiter must publish
    // its own before it asks for memory.
    waiterId = static_cast<uint32_t>(gettid());
    MemoryReservation one = reserver.MakeReservation(1);  // 99 + 1 is not below 100
    granted = true;
  });
  // The waiter is seen waiting (state 2) once it has started; on a busy machine that may
  // take a while, so the check polls instead of trusting one short sleep.
  const auto waiting = [&] {
    const uint32_t id = waiterId.load();
    // An id of 0 means the thread has not started yet, and no state is looked up for it.
    return id != 0 && Profiler::GetInstance().GetThreadStates()[id] == 2;
  };
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       !waiting() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  // A further pause once the waiter is seen waiting shows that it stays there and does not slip
  // through.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(granted.load());
  EXPECT_TRUE(waiting());
  // Must come before the join: the waiter can only go on, and end, once these 99 bytes are back.
  big.reset();
  waiter.join();
  EXPECT_TRUE(granted.load());
  EXPECT_EQ(Profiler::GetInstance().GetThreadStates()[waiterId.load()], 1);
  // The waiter's own byte went back when its lambda ended.
  EXPECT_EQ(reserver.GetUsed(), 0u);
}

TEST(MemoryReserver, PiecesReturnTheirBytes) {
  struct Case {
    const char* name;
    bool carve;            // MakeAReservation instead of SplitOff
    bool destroyPieceFirst;
  };
  for (const Case& c : {Case{"split, piece first", false, true}, Case{"split, whole first", false, false},
                        Case{"carve, piece first", true, true}}) {
    SCOPED_TRACE(c.name);
    MemoryReserver reserver = OvTest::MakeReserver(1000);
    auto whole = std::make_unique<MemoryReservation>(reserver.MakeReservation(40));
    // A carved piece stays tied to the reservation it came from, while a split piece answers to
    // the reserver directly.
    auto piece = std::make_unique<MemoryReservation>(c.carve ? whole->MakeAReservation(10)
                                                             : whole->SplitOff(10));
    EXPECT_EQ(OvTest::SizeOf(*whole), 30u);
    EXPECT_EQ(OvTest::SizeOf(*piece), 10u);
    if (c.destroyPieceFirst) {
      piece.reset();
      // Destroying the piece of 10 brings a carved whole back from 30 to 40 with usage still at
      // 40. After a split the whole stays at 30 and usage falls to 30.
      EXPECT_EQ(OvTest::SizeOf(*whole), c.carve ? 40u : 30u);
      EXPECT_EQ(reserver.GetUsed(), c.carve ? 40u : 30u);
      whole.reset();
    } else {
      whole.reset();
      // The split piece outlives its whole and keeps its own 10 bytes counted.
      EXPECT_EQ(reserver.GetUsed(), 10u);
      piece.reset();
    }
    EXPECT_EQ(reserver.GetUsed(), 0u);
  }
}

TEST(MemoryReserver, Reports) {
  struct Case {
    const char* name;
    std::function<uint64_t()> run;  // returns the piece's size
    const char* message;
    uint64_t pieceSize;
  };
  MemoryReserver reserver = OvTest::MakeReserver(1000);
  // Shared by the cases, whose order matters: the carve of 50 gets all 40 and gives them back when
  // the temporary ends, so the later split finds 40 again and leaves nothing.
  MemoryReservation forty = reserver.MakeReservation(40);
  const Case cases[] = {
      {"carve more than held", [&] { return OvTest::SizeOf(forty.MakeAReservation(50)); },
       "Initial reservation happened to be not enough.", 40},
      {"split off a default reservation",
       [] { return OvTest::SizeOf(MemoryReservation().SplitOff(5)); },
       "Uninitialized MemoryReservation was used!", 0},
      {"split more than held", [&] { return OvTest::SizeOf(forty.SplitOff(50)); },
       "Initial reservation happened to be not enough.", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    EXPECT_EQ(c.run(), c.pieceSize);
    EXPECT_TRUE(log.Contains(c.message)) << log.Text();
  }
  // The carved piece went back into `forty`; the split piece took all 40 to the reserver.
  EXPECT_EQ(OvTest::SizeOf(forty), 0u);
  EXPECT_EQ(reserver.GetUsed(), 0u);
  {
    OvTest::LogCapture log;
    // Taking zero bytes from a default reservation is no misuse and stays silent.
    EXPECT_EQ(OvTest::SizeOf(MemoryReservation().SplitOff(0)), 0u);
    EXPECT_EQ(log.Text(), "");
  }
}

TEST(MemoryReserver, OversizedRequestIsGrantedOnceNothingMoreCanBeFreed) {
  OvTest::LogCapture log;
  int purges = 0;
  MemoryReserver reserver = OvTest::MakeReserver(100, [&] { ++purges; });
  // 150 can never fit below 100, so waiting for releases would not end; after at least one purge
  // the request is granted over the limit and logged.
  auto result = std::async(std::launch::async, [&] { return reserver.MakeReservation(150); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  MemoryReservation r = result.get();
  EXPECT_EQ(reserver.GetUsed(), 150u);
  EXPECT_GE(purges, 1);
  EXPECT_TRUE(log.Contains("Critical error. Trying to allocate more memory than allowed"));
  EXPECT_TRUE(log.Contains("additionalSpace < cacheSize"));
}

TEST(MemoryReserver, SetLimitPurgesWithSynchronousReleases) {
  // Declared before the reserver because the purge callback refers to it, and so destroyed after
  // it.
  std::vector<MemoryReservation> cache;
  MemoryReserver* self = nullptr;
  MemoryReserver reserver([] {}, [&] {
    if (!cache.empty()) cache.pop_back();  // releases on this thread, taking the lock
  });
  self = &reserver;
  reserver.SetLimit(1000);
  for (int i = 0; i < 5; ++i) cache.push_back(self->MakeReservation(100));
  // Each purge frees 100, so usage goes 500, 400, 300, 200 and stops at the first value within
  // 250. The callback releases on the calling thread, so a lock held across it would block for
  // good.
  auto done = std::async(std::launch::async, [&] { reserver.SetLimit(250); });
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reserver.GetUsed(), 200u);
  EXPECT_EQ(cache.size(), 2u);
  // A purge that frees nothing ends the loop too.
  cache.clear();
  // Held outside the cache, so no purge can reach it, and SetLimit must return with usage still
  // above the new limit of 10.
  MemoryReservation stuck = reserver.MakeReservation(200);
  auto stop = std::async(std::launch::async, [&] { reserver.SetLimit(10); });
  ASSERT_EQ(stop.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reserver.GetUsed(), 200u);
}

TEST(MemoryReserver, ReleaseStopsAtZeroAndResetZeroes) {
  MemoryReserver reserver = OvTest::MakeReserver(1000);
  auto r = std::make_unique<MemoryReservation>(reserver.MakeReservation(30));
  reserver.GetImpl()->Reset([] {}, [] {});
  EXPECT_EQ(reserver.GetUsed(), 0u);
  // Taking 30 from a count of 0 must stop at 0; an unsigned count would otherwise wrap to a huge
  // value and block later requests.
  r.reset();  // a live record released after the reset
  EXPECT_EQ(reserver.GetUsed(), 0u);
  MemoryReservation again = reserver.MakeReservation(5);
  // Exactly 5 shows that the late release left no debt behind.
  EXPECT_EQ(reserver.GetUsed(), 5u);
}

}  // namespace
