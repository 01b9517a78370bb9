#include "qfframework/qfassert.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/messagebox.h"
#include "printfunc.h"

std::atomic<DumpLogFuncType> DumpLog{nullptr};

namespace {

// Messages are built in a 2,048-byte buffer (at most 2,047 characters kept) and captions in
// a 256-byte one, so a runaway message cannot make a box unbounded.
constexpr size_t kMessageBuffer = 2048;
constexpr size_t kCaptionBuffer = 256;

std::string FormatMessage(const char* format, va_list args) {
  char buffer[kMessageBuffer];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  return buffer;
}

std::atomic<bool> g_boxCopy{true};

void PrintBoxCopy(const std::string& caption, const std::string& text) {
  if (!g_boxCopy.load()) return;
  std::fprintf(stdout, "%s\n%s\n", caption.c_str(), text.c_str());
  std::fflush(stdout);
}

int AssertMessageV(const char* file, int line, const char* expression, const char* format,
                   va_list args) {
  std::string text = FormatMessage(format, args) + "\n" + expression + " - is false\n";
  char caption[kCaptionBuffer];
  std::snprintf(caption, sizeof caption, "OVASSERT failed at: %s(%d)", file, line);
  PrintBoxCopy(caption, text);
  int answer = QF::ShowMessageBox(QF::MessageBoxKind::Assertion, caption, text,
                                  {"Debug", "Ignore", "Continue"});
  return (answer == 1 || answer == 2) ? answer : 0;
}

void PlainBox(QF::MessageBoxKind kind, const char* caption, const char* format, va_list args) {
  std::string text = FormatMessage(format, args) + "\n";
  PrintBoxCopy(caption, text);
  QF::ShowMessageBox(kind, caption, text, {});
}

}  // namespace

void SetBoxCopyToStandardOutput(bool enabled) {
  g_boxCopy = enabled;
}

int AssertMessage(const char* file, int line, const char* expression, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = AssertMessageV(file, line, expression, format, args);
  va_end(args);
  return answer;
}

void ErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PlainBox(QF::MessageBoxKind::Error, "Error", format, args);
  va_end(args);
}

void NotificationMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PlainBox(QF::MessageBoxKind::Notification, "Notification", format, args);
  va_end(args);
}

int Ask(const std::vector<std::string>& options, const char* format, ...) {
  OVASSERT(options.size() > 1 && options.size() < 4, "Should be 2 or 3");
  va_list args;
  va_start(args, format);
  std::string text = FormatMessage(format, args) + "\n";
  va_end(args);
  PrintBoxCopy("Question", text);
  int answer = QF::ShowMessageBox(QF::MessageBoxKind::Question, "Question", text, options);
  // Only a button the box really has is an answer: a two-button box cannot answer 2, and the
  // single OK box of a wrong option count answers nothing.
  if (options.size() == 2 || options.size() == 3)
    if (answer >= 0 && answer < static_cast<int>(options.size())) return answer;
  return -1;
}

namespace QF::Detail {

bool IsDebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  return false;
}

void AssertFailed(std::atomic<bool>& ignored, const char* file, int line, const char* expression,
                  const char* format, ...) {
  PrintFunc(1, "%s(%d): %s", file, line, expression);
  PrintFuncNoLevel("File:%s\nline:%d\n", file, line);
  va_list args;
  va_start(args, format);
  PrintFuncV(1, format, args);
  PrintFuncNoLevel("File:%s\nline:%d\n", file, line);
  if (DumpLogFuncType dump = DumpLog.load()) dump();
  int answer = AssertMessageV(file, line, expression, format, args);
  va_end(args);
  if (answer == 1) ignored.store(true, std::memory_order_relaxed);
  else if (answer == 0 && IsDebuggerAttached()) std::raise(SIGTRAP);
}

}  // namespace QF::Detail
