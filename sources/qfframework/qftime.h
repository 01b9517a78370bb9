// The framework's clock readings: a monotonic counter from an arbitrary origin that never
// goes backwards (CLOCK_MONOTONIC), for intervals and log time stamps.
// Also the UTC time stamps written into exported files.
// Thread safety: callable from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace QF {

int64_t GetTimeMilliseconds();
int64_t GetTimeMicroseconds();

// `when` in UTC as "%Y-%m-%dT%TZ" (for example "2026-12-12T08:17:21Z").
std::string GetUTCTimeStamp(std::time_t when);

}  // namespace QF
