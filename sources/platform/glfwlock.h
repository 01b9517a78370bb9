// The process-wide lock around GLFW calls.
//
// GLFW's window and event functions are not thread-safe, but the engine drives two windows
// from two threads: the application's on its frame thread and the profiler window on its own.
// Every GLFW call that is not documented as thread-safe (init, window creation and destruction,
// callbacks, event polling, window attributes) is made while holding this lock; context
// switches and buffer swaps need no lock. The lock is recursive, so a holder may call helpers
// that take it again.
// Thread safety: any thread.
#pragma once

#include <mutex>

namespace Platform {

std::recursive_mutex& GlfwLock();

// Holds GlfwLock() for a scope and records that this thread holds it, so that code reached
// from inside (an event callback during the event poll) can tell it must not wait for
// another thread's GLFW calls.
class GlfwGuard {
 public:
  GlfwGuard();
  ~GlfwGuard();
  GlfwGuard(const GlfwGuard&) = delete;
  GlfwGuard& operator=(const GlfwGuard&) = delete;
};

// True while the calling thread holds the lock through a GlfwGuard.
bool GlfwLockHeldHere();

}  // namespace Platform
