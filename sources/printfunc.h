// The engine's single log funnel.
//
// `PrintFunc` prefixes a line with its level and hands the text to the replaceable hook
// `LoggingFunc`; the host may point the hook at its own logger, and a null hook silences
// the log. The hook is called three times per line (prefix, text, "\n"), so a hook sees
// pieces, not whole lines.
// Thread safety: the hook pointer is atomic; any thread may log, and the pieces of one line
// reach the hook together (lines logged at once are not interleaved). The hook itself must be
// safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdarg>

// A hook: a printf-style format and its argument list.
using LoggingFuncType = void (*)(const char* format, va_list args);

// The hook every log line goes to. Its initial value is the profiler's log sink.
extern std::atomic<LoggingFuncType> LoggingFunc;

// Levels: 0 information ("I: "), 1 warning ("W: "), 2 error ("E: "), 3 OpenGL ("GL: "),
// any other level no prefix. Does nothing while the hook is unset.
void PrintFunc(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands the format and its arguments to the hook once: no prefix, no line end.
// Used for the location line "File:%s\nline:%d\n" after a report.
void PrintFuncNoLevel(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A log line at `level`, then the location line "File:%s\nline:%d\n" naming where it was made.
#define PRINTFUNC_LOCATED(level, ...)                           \
  do {                                                          \
    PrintFunc(level, __VA_ARGS__);                              \
    PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (0)

// The va_list forms of the two above.
void PrintFuncV(int level, const char* format, va_list args);
void PrintFuncNoLevelV(const char* format, va_list args);

// The host's va_list form: hands the format and the list to the hook unchanged (the same
// as `PrintFuncNoLevelV`).
void PrintFunc(const char* format, va_list args);
