// DisplayClock: the one clock the in-world displays read: the local time of day the wristwatch
// shows and the millisecond counter that times fades and scale-ins.
//
// By default the local time comes from the C library (localtime_r) and the counter from the
// framework's monotonic clock. Tests install their own readings with `SetSource`; an empty
// function restores the default of that reading.
// Thread safety: the frame thread (the installed functions are not guarded).
#pragma once

#include <cstdint>
#include <functional>

namespace DisplayClock {

struct TimeOfDay {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
};

TimeOfDay GetLocalTime();
int64_t GetMilliseconds();

void SetSource(std::function<TimeOfDay()> localTime, std::function<int64_t()> milliseconds);

}  // namespace DisplayClock
