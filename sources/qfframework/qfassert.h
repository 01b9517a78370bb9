// Assertions and blocking boxes.
//
// `OVASSERT(condition, format, ...)` reports a broken invariant and then lets execution go
// on: it is a report, not a guard, and the code after it must cope with the failed
// condition. The condition is always evaluated (it may have side effects such as opening a
// database), even at a site the user silenced with "Ignore".
// A failed report logs "%s(%d): %s" (file, line, condition) and the message at warning
// level, each followed by the location line "File:%s\nline:%d\n", calls the host's
// `DumpLog` hook, and shows the assertion box (Debug, Ignore, Continue):
//   Ignore   silences this site for the rest of the run;
//   Continue returns;
//   Debug    raises SIGTRAP when a debugger is attached, else acts as Continue.
// Boxes go through the platform message-box hook (platform/messagebox.h); without a host
// handler they answer non-interactively. Every box also prints its caption and text on stdout,
// unless the host turned that copy off.
// Thread safety: any thread may assert or show a box; `DumpLog` and the per-site flags are atomic.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// The host's hook called on every failed assertion; null at load.
using DumpLogFuncType = void (*)();
extern std::atomic<DumpLogFuncType> DumpLog;

// Shows the assertion box. Returns 0 (Debug), 1 (Ignore) or 2 (Continue).
int AssertMessage(const char* file, int line, const char* expression, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether boxes also print their caption and text on stdout (on at load). A host that shows
// boxes itself turns the copy off, so that stdout carries only its own output.
void SetBoxCopyToStandardOutput(bool enabled);

// Plain OK boxes captioned "Error" and "Notification".
void ErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NotificationMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A question whose buttons read the 2 or 3 options. Returns the chosen option's index, or -1
// (no answer, or an option count other than 2 or 3, which is also reported).
int Ask(const std::vector<std::string>& options, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

namespace QF::Detail {
// The body of a failed OVASSERT. `ignored` is the site's own flag.
void AssertFailed(std::atomic<bool>& ignored, const char* file, int line, const char* expression,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
// True when a tracer (debugger) is attached to this process.
bool IsDebuggerAttached();
}  // namespace QF::Detail

#define OVASSERT(condition, ...)                                                        \
  do {                                                                                  \
    static std::atomic<bool> ovAssertIgnored_{false};                                   \
    if (!(condition) && !ovAssertIgnored_.load(std::memory_order_relaxed))              \
      ::QF::Detail::AssertFailed(ovAssertIgnored_, __FILE__, __LINE__, #condition,      \
                                 __VA_ARGS__);                                          \
  } while (0)
