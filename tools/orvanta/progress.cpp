#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace OrvantaHost {

namespace {

std::atomic<bool> g_quiet{false};

constexpr double kLongestInterval = 5.0;
// The default: a log line at least every 5 s, with room for a busy machine.
constexpr double kDefaultInterval = 4.0;
constexpr double kShortestInterval = 0.05;
// A terminal's bar is redrawn at most this often; the clock redraws it at least as often.
constexpr std::chrono::milliseconds kRedraw{100};
// The bar's narrowest, before figures are left out to fit a narrow terminal.
constexpr size_t kNarrowestBar = 10;

// The terminal's width in columns (stderr's), else COLUMNS, else 80.
size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 10000) return size_t(value);
  }
  return 80;
}

// The terminal's line: "\r" + `line`, cut or padded to one column less than the terminal's
// width (the last column would wrap the line on some terminals), so that a shorter line
// leaves nothing of a longer one behind.
std::string FitToTerminal(std::string line, size_t columns) {
  const size_t room = columns > 1 ? columns - 1 : 1;
  // The line's UTF-8 text is ASCII but for a unit's name: columns are counted by characters.
  size_t shown = 0, cut = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    if ((uint8_t(line[i]) & 0xC0) == 0x80) continue;
    if (shown == room) {
      cut = i;
      break;
    }
    ++shown;
  }
  line.resize(cut);
  line.append(room - std::min(room, shown), ' ');
  return "\r" + line;
}

std::chrono::steady_clock::duration LogInterval() {
  double seconds = kDefaultInterval;
  if (const char* given = std::getenv("ORVANTA_PROGRESS_SECONDS")) {
    char* end = nullptr;
    const double value = std::strtod(given, &end);
    if (end != given && *end == '\0' && std::isfinite(value))
      seconds = std::clamp(value, kShortestInterval, kLongestInterval);
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

void SetProgressQuiet(bool quiet) {
  g_quiet = quiet;
}

std::string FormatDuration(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

ProgressBar::ProgressBar(std::string label, std::string unit)
    : m_label(std::move(label)),
      m_unit(std::move(unit)),
      m_enabled(!g_quiet),
      m_terminal(isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()),
      m_interval(m_terminal ? std::chrono::steady_clock::duration(kRedraw) : LogInterval()),
      m_lastDraw(m_start) {
  if (m_enabled) m_clock = std::thread([this] { Tick(); });
}

ProgressBar::~ProgressBar() {
  Finish();
}

std::string ProgressBar::Line(const State& state, bool terminal) const {
  const double percent = std::clamp(state.percent, 0.0, 100.0);
  const double elapsed =
      state.elapsed >= 0.0
          ? state.elapsed
          : std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  std::string remaining;
  if (state.remaining >= 0.0) {
    remaining = percent > 0.0 ? FormatDuration(state.remaining) : "--";
  } else {
    // The rate of the progress since the bar began, or since the percentage last fell.
    const double since =
        m_fell ? std::chrono::duration<double>(std::chrono::steady_clock::now() - m_fellAt).count()
               : elapsed;
    const double gained = percent - (m_fell ? m_fellTo : 0.0);
    remaining = gained > 0.5 ? FormatDuration(since * (100.0 - percent) / gained) : "?";
  }
  std::string rate;
  if (!m_unit.empty() && state.done >= 0.0 && elapsed > 0.0) {
    char text[64];
    const double perSecond = state.done / elapsed;
    std::snprintf(text, sizeof text, perSecond >= 100.0 ? "%.0f %s/s" : "%.1f %s/s", perSecond,
                  m_unit.c_str());
    rate = text;
  }
  char figures[160] = "";
  if (state.percent < 0.0) {
    // Work that cannot say how far it is: how long it has run, and what it has done.
    std::string count;
    if (!rate.empty()) {
      char text[96];
      std::snprintf(text, sizeof text, terminal ? "  %.0f %s  %s" : ", %.0f %s, %s", state.done,
                    m_unit.c_str(), rate.c_str());
      count = text;
    }
    std::snprintf(figures, sizeof figures,
                  terminal ? "%s [working]%s  elapsed %s" : "%s: working%s, elapsed %s\n",
                  m_label.c_str(), count.c_str(), FormatDuration(elapsed).c_str());
    if (terminal) return FitToTerminal(figures, TerminalColumns());
  } else if (terminal) {
    // The bar takes the width the figures leave; on a narrow terminal the rate goes first,
    // then the remaining time.
    const size_t columns = TerminalColumns();
    char percentText[16];
    std::snprintf(percentText, sizeof percentText, "%5.1f%%", percent);
    const std::string elapsedText = "  elapsed " + FormatDuration(elapsed);
    const std::string remainingText = "  remaining " + remaining;
    const std::string rateText = rate.empty() ? "" : "  " + rate;
    const std::vector<std::string> tails = {rateText + elapsedText + remainingText,
                                            elapsedText + remainingText, elapsedText, ""};
    for (const std::string& tail : tails) {
      const size_t fixed = m_label.size() + 3 + std::strlen(percentText) + 1 + tail.size();
      if (fixed + kNarrowestBar + 1 > columns && &tail != &tails.back()) continue;
      const size_t width =
          columns > fixed + 1 ? std::max(kNarrowestBar, columns - fixed - 1) : kNarrowestBar;
      std::string bar(static_cast<size_t>(percent / 100.0 * double(width)), '#');
      bar.resize(width, '.');
      return FitToTerminal(m_label + " [" + bar + "] " + percentText + tail, columns);
    }
  } else {
    std::snprintf(figures, sizeof figures, "%s: %.1f%%%s%s, elapsed %s, remaining %s\n",
                  m_label.c_str(), percent, rate.empty() ? "" : ", ", rate.c_str(),
                  FormatDuration(elapsed).c_str(), remaining.c_str());
  }
  return figures;
}

void ProgressBar::Tick() {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto next = m_start + m_interval;
  while (!m_finished) {
    if (m_wake.wait_until(lock, next, [this] { return m_finished; })) break;
    const auto now = std::chrono::steady_clock::now();
    if (m_terminal) {
      if (now - m_lastDraw >= m_interval) {
        std::fputs(Line(m_state, true).c_str(), stderr);
        std::fflush(stderr);
        m_lastDraw = now;
        m_drawn = true;
      }
      next = m_lastDraw + m_interval;
    } else {
      std::fputs(Line(m_state, false).c_str(), stderr);
      std::fflush(stderr);
      m_printed = true;
      m_printedPercent = m_state.percent;
      next += m_interval;
      if (next < now) next = now + m_interval;
    }
  }
}

void ProgressBar::Update(double percent, double done) {
  Update(percent, done, -1.0, -1.0);
}

void ProgressBar::Update(double percent, double done, double elapsed, double remaining) {
  if (!m_enabled) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_finished) return;
  const auto now = std::chrono::steady_clock::now();
  // How far the work is never goes back (a film's progress reads 0 once it has ended), unless
  // the work grew.
  if (percent >= 0.0 && m_state.percent > percent) {
    if (m_mayFall) {
      m_fell = true;
      m_fellAt = now;
      m_fellTo = percent;
    } else {
      percent = m_state.percent;
    }
  }
  m_state = State{percent, done, elapsed, remaining};
  if (!m_terminal) return;
  if (now - m_lastDraw < kRedraw && percent < 100.0) return;
  std::fputs(Line(m_state, true).c_str(), stderr);
  std::fflush(stderr);
  m_lastDraw = now;
  m_drawn = true;
}

void ProgressBar::Finish() {
  End(true);
}

void ProgressBar::Abandon() {
  End(false);
}

void ProgressBar::End(bool drawLast) {
  if (!m_enabled) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
    if (m_terminal) {
      if (drawLast) std::fputs(Line(m_state, true).c_str(), stderr);
      if (drawLast || m_drawn) std::fputc('\n', stderr);
    } else if (drawLast && m_printed && m_state.percent != m_printedPercent) {
      std::fputs(Line(m_state, false).c_str(), stderr);
    }
    std::fflush(stderr);
  }
  m_wake.notify_all();
  if (m_clock.joinable()) m_clock.join();
}

}  // namespace OrvantaHost
