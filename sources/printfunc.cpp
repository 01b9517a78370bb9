#include "printfunc.h"

#include <mutex>

#include "qfframework/qfprofiler.h"

// Constant-initialised, so logging works from other units' static constructors: lines
// written before the host installs its hook land in the profiler's log.
std::atomic<LoggingFuncType> LoggingFunc{LogToProfiler};

namespace {

// Held across the hook's calls for one line, so that lines logged at once on several threads
// reach the hook whole and one after another (their pieces interleaved, as "W: W: sendto").
// Recursive: a hook may log.
std::recursive_mutex& LineLock() {
  static std::recursive_mutex lock;
  return lock;
}

void CallHook(LoggingFuncType hook, const char* format, ...) {
  va_list args;
  va_start(args, format);
  hook(format, args);
  va_end(args);
}

}  // namespace

void PrintFuncV(int level, const char* format, va_list args) {
  // One read of the hook: a line is not split between two hooks when the host swaps it.
  LoggingFuncType hook = LoggingFunc.load();
  if (!hook) return;
  static const char* const kPrefixes[] = {"I: ", "W: ", "E: ", "GL: "};
  std::lock_guard<std::recursive_mutex> line(LineLock());
  va_list copy;
  va_copy(copy, args);
  // A hook that cannot take the line (no memory left to format it) loses it: logging never
  // throws through its caller, which may be a catch handler or a thread's top.
  try {
    // A level without a prefix makes no prefix call: the hook sees the text and the line end.
    if (level >= 0 && level <= 3) CallHook(hook, kPrefixes[level]);
    hook(format, copy);
    CallHook(hook, "\n");
  } catch (...) {
  }
  va_end(copy);
}

void PrintFuncNoLevelV(const char* format, va_list args) {
  LoggingFuncType hook = LoggingFunc.load();
  if (!hook) return;
  std::lock_guard<std::recursive_mutex> line(LineLock());
  va_list copy;
  va_copy(copy, args);
  try {
    hook(format, copy);
  } catch (...) {
  }
  va_end(copy);
}

void PrintFunc(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintFuncV(level, format, args);
  va_end(args);
}

void PrintFuncNoLevel(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintFuncNoLevelV(format, args);
  va_end(args);
}

void PrintFunc(const char* format, va_list args) {
  PrintFuncNoLevelV(format, args);
}
