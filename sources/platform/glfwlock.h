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

}  // namespace Platform
