// LogRateLimit: the rate limit of one kind of log line that outside input can cause (a
// malformed datagram, a refused connection, a failed read on a peer's socket), so that a
// flood writes a line a second with a count instead of a line per datagram.
//
// A kind is one `LogRateLimit` object, usually a function-local static at the line's
// site. At most `perSecond` lines of the kind go out in a one-second window; the lines held
// back meanwhile are counted, and the next line let through reports the count.
// Thread safety: a limit may be shared by every thread. It guards its few counters with a
// spin flag rather than a mutex, so that it has no destructor: a static limit still works
// for workers that log while the process exits.
#pragma once

#include <atomic>
#include <cstdint>

class LogRateLimit {
 public:
  explicit LogRateLimit(uint32_t perSecond = 1) : m_perSecond(perSecond) {}
  LogRateLimit(const LogRateLimit&) = delete;
  LogRateLimit& operator=(const LogRateLimit&) = delete;

  // Whether a line may go out now. When it may, `held` is the number of lines of this kind
  // held back since the last one that went out; when it may not, this line is counted.
  bool Admit(uint64_t& held);
  // Lines held back since the last one that went out.
  uint64_t GetHeld();

 private:
  std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
  const uint32_t m_perSecond;
  int64_t m_windowStartMs = 0;
  uint32_t m_inWindow = 0;
  bool m_started = false;
  uint64_t m_held = 0;
};

// `PrintFunc` under `limit`: a line held back is only counted; a line let through after
// some were held back ends with " (N more held back)".
void PrintFuncLimited(LogRateLimit& limit, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
