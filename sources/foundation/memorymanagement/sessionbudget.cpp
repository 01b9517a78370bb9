/*
 * Keeps one process-wide atomic count of reserved bytes; a reservation adds its size first, then
 * wraps the size and the shared counter in a record behind a shared pointer.
 */
#include "foundation/memorymanagement/sessionbudget.h"

#include <atomic>

namespace {

// Counts without a limit; nothing here ever waits or purges.
class CountingReserver final : public IMemoryReserverImpl {
 public:
  void Reset(std::function<void()>, std::function<void()>) override { m_used = 0; }
  void Reserve(uint64_t size) override { m_used += size; }
  void SetLimit(uint64_t) override {}
  void Release(uint64_t size) override {
    uint64_t used = m_used.load();
    // A failed exchange reloads `used`, so the subtraction is redone on the fresh count. Releasing
    // 25 with 10 counted stores 0 instead of wrapping around.
    while (!m_used.compare_exchange_weak(used, used > size ? used - size : 0)) {
    }
  }
  uint64_t GetLimit() override { return UINT64_MAX; }
  uint64_t GetUsed() override { return m_used; }

 private:
  std::atomic<uint64_t> m_used{0};
};

}  // namespace

std::shared_ptr<IMemoryReserverImpl> SessionBufferReserver() {
  static const std::shared_ptr<IMemoryReserverImpl> reserver = std::make_shared<CountingReserver>();
  return reserver;
}

MemoryReservation ReserveSessionBytes(uint64_t size) {
  std::shared_ptr<IMemoryReserverImpl> reserver = SessionBufferReserver();
  reserver->Reserve(size);
  return MemoryReservation(std::make_shared<MemoryReservationRecord>(size, std::move(reserver)));
}
