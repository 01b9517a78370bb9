// Test helpers for the processes a test starts (servers, peers, X servers, engines): each runs
// in a process group of its own, which the helper that started it ends as a whole (the
// engines and X servers a Python driver started go with it), and each gets a signal from the
// kernel when the test program ends, however it ends (a crash, a timeout's SIGKILL), so that a
// test leaves no process of its own behind, failed or passed.
// Thread safety: PrepareChild runs in a forked child only (async-signal-safe); the others are
// plain functions of the caller's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace OvTest {

// What a child needs of its parent, taken before the fork.
struct ChildOrigin {
  pid_t parent = 0;
  // Forked from the program's main thread: the kernel's parent-death signal follows the
  // thread that forked, so a child forked from a worker thread that ends early would be
  // ended with it; such a child goes with its group only.
  bool mainThread = false;
};
ChildOrigin ThisOrigin();

// In the child, between fork and exec: a process group of its own, and `signal` when the
// test program ends (already ended: _exit at once).
void PrepareChild(const ChildOrigin& origin, int signal);

// The live processes of process group `group` but `except` (zombies left out).
std::vector<pid_t> GroupMembers(pid_t group, pid_t except = 0);

// Ends process group `leader` (a child of this process that leads its group): SIGTERM to the
// group, SIGKILL to what is left of it after `grace` (stretched for a busy machine), the
// leader reaped last, so that its group's number is not reused meanwhile. The leader's wait
// status goes to `status`.
void EndGroup(pid_t leader, std::chrono::milliseconds grace, int* status = nullptr);

// Whether child `leader` has ended; when it has, what is left of its group is killed and the
// leader reaped (its wait status to `status`).
bool GroupLeaderEnded(pid_t leader, int* status = nullptr);

}  // namespace OvTest
