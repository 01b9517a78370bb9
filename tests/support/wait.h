// Waiting in a test for what it checks: a reply, a datagram, a peer's line, a settled
// picture. A test that sends something and then looks waits for the condition itself, up to
// a deadline far beyond what a quiet machine needs, so that a busy two-core machine (CI's,
// beside other work) still gets there; a condition that holds early ends the wait at once, so
// a generous deadline costs a passing test nothing. Never a fixed number of ticks or a sleep
// before an assertion.
// Thread safety: the functions hold no state of their own; `holds` and `step` run on the
// caller's thread.
#pragma once

#include <chrono>
#include <functional>

namespace OvTest {

// The deadline of a wait when the test names none: long enough for a loaded two-core
// machine, where a tick or a peer's answer that takes milliseconds alone may take seconds.
constexpr std::chrono::milliseconds kWaitBound{30000};

// `bound` stretched for the machine the test runs on: times OV_TEST_WAIT_SCALE when that is
// a number above 1, and times the load average per core this process may run on (its
// affinity mask) when that is above 1, at most eight times in all.
std::chrono::milliseconds Scaled(std::chrono::milliseconds bound);

// Runs `step` (a tick, a frame, a read of a peer's output; nothing by default) and checks
// `holds` until it is true; between rounds it sleeps `pause`. False when `holds` was still
// false after Scaled(bound).
bool WaitUntil(const std::function<bool()>& holds, std::chrono::milliseconds bound = kWaitBound,
               const std::function<void()>& step = {},
               std::chrono::milliseconds pause = std::chrono::milliseconds(5));

// The processor time this thread has used, in seconds. A bound on how much work a call does is
// a bound on this, which a busy machine does not stretch as it stretches the wall clock.
double ThreadProcessorSeconds();

}  // namespace OvTest
