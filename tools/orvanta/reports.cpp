#include "reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfprofiler.h"

namespace OrvantaHost {

namespace {

bool g_verbose = false;

}  // namespace

struct HeldReports::Held {
  std::string text;       // everything held, as it would have been printed
  std::string firstBox;   // the first line of the first box
  std::string wholeBox;   // the first box, its lines joined by blanks
  std::string firstLine;  // the first warning or error line
};

namespace {

// What every scope holds is read and written under this lock: a scope of every thread is
// written by many, and ends while others may be about to write to it.
std::mutex g_heldLock;
thread_local HeldReports::Held* t_held = nullptr;
HeldReports::Held* g_heldEverywhere = nullptr;

// The scope that holds the reports of the calling thread, or null.
// REQUIRES: g_heldLock held.
HeldReports::Held* HolderOfThisThread() {
  return t_held ? t_held : g_heldEverywhere;
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(n));
  return text;
}

// The location line the engine's located reports add after their text (printfunc.h).
constexpr const char* kLocationFormat = "File:%s\nline:%d\n";

// The engine hands each log line over in pieces (level prefix, text, line end). Every piece
// goes to the engine's own log, which a crash report carries. Information lines and the
// source location after a report are shown only with --verbose: a user sees warnings,
// errors and the command's own one-line messages, not the engine's running commentary.
void PrintingLog(const char* format, va_list args) {
  {
    va_list copy;
    va_copy(copy, args);
    // With no memory left the engine's log may lose the line; stderr still gets it.
    try {
      LogToProfiler(format, copy);
    } catch (...) {
    }
    va_end(copy);
  }
  // The source location of a report is shown after a warning or error only (and only when
  // verbose): after an information line it is a developer's detail, which the log keeps.
  thread_local bool afterInformation = false;
  if (std::strcmp(format, "I: ") == 0)
    afterInformation = true;
  else if (std::strcmp(format, "W: ") == 0 || std::strcmp(format, "E: ") == 0)
    afterInformation = false;
  if (std::strcmp(format, kLocationFormat) == 0 && (!g_verbose || afterInformation)) return;
  thread_local bool skipping = false;
  if (!g_verbose) {
    if (skipping) {
      if (std::strcmp(format, "\n") == 0) skipping = false;
      return;
    }
    if (std::strcmp(format, "I: ") == 0) {
      skipping = true;
      return;
    }
  }
  std::unique_lock<std::mutex> lock(g_heldLock);
  HeldReports::Held* held = HolderOfThisThread();
  if (!held) {
    lock.unlock();
    std::vfprintf(stderr, format, args);
    return;
  }
  // A line comes in pieces; those of one thread make one line, whatever other threads log.
  thread_local std::string line;
  thread_local size_t reportStart = std::string::npos;  // where a warning or error began
  const std::string piece = Format(format, args);
  if (std::strcmp(format, "W: ") == 0 || std::strcmp(format, "E: ") == 0)
    reportStart = line.size() + 3;
  line += piece;
  if (piece.find('\n') == std::string::npos) return;
  held->text += line;
  if (reportStart != std::string::npos && held->firstLine.empty()) {
    held->firstLine = line.substr(reportStart, line.find('\n', reportStart) - reportStart);
  }
  reportStart = std::string::npos;
  line.clear();
}

int PrintingMessageBox(QF::MessageBoxKind kind, const std::string& caption, const std::string& text,
                       const std::vector<std::string>&) {
  std::unique_lock<std::mutex> lock(g_heldLock);
  if (HeldReports::Held* held = HolderOfThisThread()) {
    held->text += "[" + caption + "] " + text + "\n";
    if (held->firstBox.empty()) {
      held->firstBox = text.substr(0, text.find('\n'));
      for (char c : text) {
        if (c != '\n')
          held->wholeBox += c;
        else if (!held->wholeBox.empty() && held->wholeBox.back() != ' ')
          held->wholeBox += ' ';
      }
      while (!held->wholeBox.empty() && held->wholeBox.back() == ' ') held->wholeBox.pop_back();
    }
  } else {
    lock.unlock();
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  }
  return QF::DefaultMessageBoxAnswer(kind);
}

}  // namespace

void InstallReportHooks(bool verbose) {
  g_verbose = verbose;
  LoggingFunc = PrintingLog;
  QF::SetMessageBoxHandler(PrintingMessageBox);
  // The handler prints every box on stderr already.
  SetBoxCopyToStandardOutput(false);
}

bool ReportsAreVerbose() {
  return g_verbose;
}

HeldReports::HeldReports(Threads threads)
    : m_held(std::make_unique<Held>()),
      m_threads(threads),
      m_exceptionsAtStart(std::uncaught_exceptions()) {
  std::lock_guard<std::mutex> lock(g_heldLock);
  t_held = m_held.get();
  if (threads == kEveryThread) g_heldEverywhere = m_held.get();
}

HeldReports::~HeldReports() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(g_heldLock);
    t_held = nullptr;
    if (m_threads == kEveryThread) g_heldEverywhere = nullptr;
    text.swap(m_held->text);
  }
  // Left by an exception, whose own line the command prints: what was held stays in the log.
  if (std::uncaught_exceptions() > m_exceptionsAtStart) return;
  std::fputs(text.c_str(), stderr);
}

std::string HeldReports::FirstReport() const {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return m_held->firstBox.empty() ? m_held->firstLine : m_held->firstBox;
}

std::string HeldReports::WholeFirstReport() const {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return m_held->wholeBox.empty() ? m_held->firstLine : m_held->wholeBox;
}

void HeldReports::Discard() {
  std::lock_guard<std::mutex> lock(g_heldLock);
  m_held->text.clear();
}

bool HeldReports::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return m_held->text.find(text) != std::string::npos;
}

}  // namespace OrvantaHost
