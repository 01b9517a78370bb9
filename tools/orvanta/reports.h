// How the host shows the engine's reports: log lines and boxes go to stderr (information
// lines and the source locations of reports only when verbose; all of them into the engine's
// own log), so stdout carries only a command's result.
//
// A `HeldReports` scope keeps the reports made on its own thread back instead, so that a
// command can answer an expected refusal with its one error line. Reports of other threads
// are printed as usual, unless the scope holds those of every thread (`kEveryThread`, for work
// the engine does on threads of its own): then the reports of threads without a scope of their
// own are held by it too. Not copyable.
// REQUIRES: one scope per thread at a time; one scope of every thread at a time.
#pragma once

#include <memory>
#include <string>

namespace OrvantaHost {

// Installs the host's log and box hooks.
void InstallReportHooks(bool verbose);
// Whether the hooks were installed verbose (--verbose).
bool ReportsAreVerbose();

class HeldReports {
 public:
  enum Threads { kThisThread, kEveryThread };
  explicit HeldReports(Threads threads = kThisThread);
  // Prints whatever is still held, unless an exception is leaving the scope (its own line says
  // what went wrong; the log keeps the reports).
  ~HeldReports();
  HeldReports(const HeldReports&) = delete;
  HeldReports& operator=(const HeldReports&) = delete;

  // The message of the first box held (its first line), else the first warning or error
  // line held, without its prefix; "" when nothing was reported.
  std::string FirstReport() const;
  // As `FirstReport`, with every line of the box, joined by blanks: the box's detail lines
  // (which line of a file was wrong) stay in the one line.
  std::string WholeFirstReport() const;
  // Drops what was held: the caller reports it in its own words.
  void Discard();
  // Whether a line or box held so far contains `text`.
  bool Contains(const std::string& text) const;

  struct Held;

 private:
  std::unique_ptr<Held> m_held;
  const Threads m_threads;
  const int m_exceptionsAtStart;
};

}  // namespace OrvantaHost
