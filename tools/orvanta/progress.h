// Progress of a command's long work on stderr. On a terminal a one-line bar, redrawn in
// place: "convert [######..............]  30.0%  41.2 planes/s  elapsed 0:12  remaining 0:28",
// as wide as the terminal (its bar takes the room the figures leave; a narrow one loses the
// rate, then the remaining time).
// Elsewhere (a log file, a pipe) a plain line of the same figures every few seconds
// ("convert: 30.0%, 41.2 planes/s, elapsed 0:12, remaining 0:28"), from the first interval
// on: work that ends sooner prints nothing. The interval is 4 s, or the environment's
// ORVANTA_PROGRESS_SECONDS (0.05 to 5). `SetProgressQuiet` (--quiet) turns every bar off.
//
// A bar keeps its own clock thread, so the lines keep coming while the owner waits on one long
// step. Update, Finish and Abandon belong to one owner thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace OrvantaHost {

// No progress from bars made after this (--quiet).
void SetProgressQuiet(bool quiet);

class ProgressBar {
 public:
  // `unit` names what `done` counts in Update ("planes", "blocks", "frames"): the bar shows
  // their rate. "" shows none.
  explicit ProgressBar(std::string label, std::string unit = "");
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // percent in [0, 100] (< 0: not known, "working" with the count and the elapsed time show; a
  // value below an earlier one shows the earlier, unless `AllowFalling`) and, when known
  // (>= 0), the units done so far; the remaining time is estimated from the elapsed time.
  void Update(double percent, double done = -1.0);
  // The same with the caller's own elapsed and remaining seconds; the remaining time shows
  // as "--" while nothing is done yet.
  void Update(double percent, double done, double elapsedSeconds, double remainingSeconds);
  // Ends the bar (once): the terminal's line ends; a log that had lines gets the last state.
  // Later updates show nothing.
  void Finish();
  // Ends the bar for work that was refused: nothing more is drawn (a terminal's line that was
  // drawn ends), so that the refusal's line stands alone.
  void Abandon();
  // For work that grows as it goes (a render's view refines to finer blocks): a percentage
  // below an earlier one is shown as it is, and the time left is estimated from the progress
  // made since it fell. REQUIRES: before the first update.
  void AllowFalling() { m_mayFall = true; }

 private:
  struct State {
    double percent = -1.0;  // nothing known until the first update
    double done = -1.0;
    double elapsed = -1.0;    // the caller's, or < 0: the bar's own clock
    double remaining = -1.0;  // the caller's, or < 0: estimated
  };
  std::string Line(const State& state, bool terminal) const;
  void Tick();
  void End(bool drawLast);

  const std::string m_label;
  const std::string m_unit;
  const bool m_enabled;
  const bool m_terminal;
  const std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::duration m_interval;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  State m_state;
  bool m_finished = false;
  bool m_printed = false;  // a log line was written
  bool m_drawn = false;    // a terminal's line was drawn
  double m_printedPercent = -1.0;
  bool m_mayFall = false;
  // Where the estimate of the time left starts: the bar's start, or where the percentage fell.
  bool m_fell = false;
  std::chrono::steady_clock::time_point m_fellAt;
  double m_fellTo = 0.0;
  std::chrono::steady_clock::time_point m_lastDraw;
  std::thread m_clock;
};

// "1:05", "12:03:09".
std::string FormatDuration(double seconds);

}  // namespace OrvantaHost
