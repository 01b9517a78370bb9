// Test helpers for the memory reserver: a reserver with a limit and a purge callback, and
// the size a reservation holds.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/memorymanagement/memoryreserver.h"

namespace OvTest {

inline MemoryReserver MakeReserver(
    uint64_t limit, std::function<void()> purge = [] {}) {
  MemoryReserver reserver([] {}, std::move(purge));
  reserver.SetLimit(limit);
  return reserver;
}

inline uint64_t SizeOf(const MemoryReservation& r) {
  return r.m_impl->m_reservationSize.load();
}

}  // namespace OvTest
