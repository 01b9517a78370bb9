// The budget of buffers no project owns: reservations count while they live.
#include "foundation/memorymanagement/sessionbudget.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionBudget, CountsReservationsWhileTheyLive) {
  const uint64_t before = SessionBufferReserver()->GetUsed();
  {
    MemoryReservation reservation = ReserveSessionBytes(12345);
    MemoryReservation piece = reservation.SplitOff(345);
    EXPECT_EQ(SessionBufferReserver()->GetUsed(), before + 12345);
  }
  EXPECT_EQ(SessionBufferReserver()->GetUsed(), before);
  EXPECT_EQ(SessionBufferReserver()->GetLimit(), UINT64_MAX) << "nothing ever waits for room";
}

}  // namespace
