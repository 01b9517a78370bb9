/*
 * Holds each kind of line to its quota in one-second windows. PrintFuncLimited asks Admit before
 * it formats anything, so a line held back costs only a clock reading and a count. Admit hands
 * over the held count and zeroes it under one lock, so two threads cannot both report the same
 * lines.
 */
#include "logratelimit.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "printfunc.h"

namespace {

class SpinLock {
 public:
  explicit SpinLock(std::atomic_flag& flag) : m_flag(flag) {
    while (m_flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinLock() { m_flag.clear(std::memory_order_release); }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

 private:
  std::atomic_flag& m_flag;
};

}  // namespace

static_assert(std::is_trivially_destructible_v<LogRateLimit>,
              "a static limit must outlive every thread that logs at exit");

bool LogRateLimit::Admit(uint64_t& held) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  SpinLock lock(m_lock);
  // A window starts with the first call after the last one ran out. At one line a second, calls at
  // 0, 400 and 1000 ms go out, are held, and go out with held = 1.
  if (!m_started || now - m_windowStartMs >= 1000) {
    m_started = true;
    m_windowStartMs = now;
    m_inWindow = 0;
  }
  if (m_inWindow >= m_perSecond) {
    ++m_held;
    return false;
  }
  ++m_inWindow;
  held = m_held;
  m_held = 0;
  return true;
}

uint64_t LogRateLimit::GetHeld() {
  SpinLock lock(m_lock);
  return m_held;
}

void PrintFuncLimited(LogRateLimit& limit, int level, const char* format, ...) {
  uint64_t held = 0;
  if (!limit.Admit(held) || !LoggingFunc.load()) return;
  va_list args;
  va_start(args, format);
  if (held == 0) {
    PrintFuncV(level, format, args);
  } else {
    // Text beyond 1023 characters is cut here, before the count is added, so the count is not what
    // gets cut off.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    PrintFunc(level, "%s (%" PRIu64 " more held back)", text, held);
  }
  va_end(args);
}
