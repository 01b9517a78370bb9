#include "reports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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
  std::string text;         // everything held, as it would have been printed
  std::string firstBox;     // the first line of the first box
  std::string wholeBox;     // the first box, its lines joined by blanks
  std::string firstLine;    // the first warning or error line
  std::string currentLine;  // the line being assembled from its pieces
  bool inLine = false;
};

namespace {

thread_local HeldReports::Held* t_held = nullptr;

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
    LogToProfiler(format, copy);
    va_end(copy);
  }
  thread_local bool skipping = false;
  if (!g_verbose) {
    if (std::strcmp(format, kLocationFormat) == 0) return;
    if (skipping) {
      if (std::strcmp(format, "\n") == 0) skipping = false;
      return;
    }
    if (std::strcmp(format, "I: ") == 0) {
      skipping = true;
      return;
    }
  }
  HeldReports::Held* held = t_held;
  if (!held) {
    std::vfprintf(stderr, format, args);
    return;
  }
  const std::string piece = Format(format, args);
  held->text += piece;
  if (std::strcmp(format, "W: ") == 0 || std::strcmp(format, "E: ") == 0) {
    held->inLine = true;
    held->currentLine.clear();
  } else if (held->inLine && std::strcmp(format, "\n") == 0) {
    held->inLine = false;
    if (held->firstLine.empty()) held->firstLine = held->currentLine;
  } else if (held->inLine) {
    held->currentLine += piece;
  }
}

int PrintingMessageBox(QF::MessageBoxKind kind, const std::string& caption, const std::string& text,
                       const std::vector<std::string>&) {
  if (HeldReports::Held* held = t_held) {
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

HeldReports::HeldReports() : m_held(std::make_unique<Held>()) {
  t_held = m_held.get();
}

HeldReports::~HeldReports() {
  t_held = nullptr;
  std::fputs(m_held->text.c_str(), stderr);
}

std::string HeldReports::FirstReport() const {
  return m_held->firstBox.empty() ? m_held->firstLine : m_held->firstBox;
}

std::string HeldReports::WholeFirstReport() const {
  return m_held->wholeBox.empty() ? m_held->firstLine : m_held->wholeBox;
}

void HeldReports::Discard() {
  m_held->text.clear();
}

}  // namespace OrvantaHost
