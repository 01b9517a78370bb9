/*
 * Gives the displays their two time readings, each from an installed function or, when that is
 * empty, from the system's clock.
 */
#include "virtualdisplay/displayclock.h"

#include <ctime>

#include "qfframework/qftime.h"

namespace {
std::function<DisplayClock::TimeOfDay()> g_displayClockLocalTime;
std::function<int64_t()> g_displayClockMilliseconds;
}  // namespace

namespace DisplayClock {

TimeOfDay GetLocalTime() {
  if (g_displayClockLocalTime) return g_displayClockLocalTime();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion returns the struct's defaults, so it reads as midnight, 0:00.
  if (!localtime_r(&now, &local)) return {};
  return {local.tm_hour, local.tm_min};
}

int64_t GetMilliseconds() {
  return g_displayClockMilliseconds ? g_displayClockMilliseconds() : QF::GetTimeMilliseconds();
}

void SetSource(std::function<TimeOfDay()> localTime, std::function<int64_t()> milliseconds) {
  g_displayClockLocalTime = std::move(localTime);
  g_displayClockMilliseconds = std::move(milliseconds);
}

}  // namespace DisplayClock
