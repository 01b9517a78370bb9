#include "qfframework/qftime.h"

#include <time.h>

namespace QF {

namespace {
// Seconds and nanoseconds are scaled separately, so no product overflows 64 bits.
struct timespec Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}
}  // namespace

int64_t GetTimeMilliseconds() {
  struct timespec ts = Now();
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t GetTimeMicroseconds() {
  struct timespec ts = Now();
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string GetUTCTimeStamp(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  return text;
}

}  // namespace QF
