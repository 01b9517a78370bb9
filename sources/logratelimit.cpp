#include "logratelimit.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "printfunc.h"

bool LogRateLimit::Admit(uint64_t& held) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  std::lock_guard<std::mutex> lock(m_lock);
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
  std::lock_guard<std::mutex> lock(m_lock);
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
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    PrintFunc(level, "%s (%" PRIu64 " more held back)", text, held);
  }
  va_end(args);
}
