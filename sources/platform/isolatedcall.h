// Work that a system library may crash on, run where the crash cannot end the engine.
//
// Some outside libraries (Open CASCADE's STEP reader, libhdf5) crash on damaged files
// instead of failing: a null handle followed, a heap buffer overrun. Files the user opens
// must not end the engine, so such reads run in a short-lived child process of the engine
// (a fork, no new program: the child has the engine's code and the library already loaded),
// which hands its result back through a pipe and ends. A crash, a sanitizer's report or a
// hang ends only the child; the caller gets the reason and reports one error line.
// The child holds only the calling thread: `work` must not wait for other threads of the
// engine (its pool, the frame thread) nor take locks they may have held; the engine's log is
// silent in the child and its boxes answer without asking. It must not write state the engine
// keeps: the child's memory goes with it. Thread safety: any thread; each call makes its own child.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace Platform {

struct IsolatedResult {
  enum Outcome { kDone, kThrew, kCrashed, kTimedOut, kNotStarted };
  Outcome outcome = kNotStarted;
  // kDone: what `work` returned; kThrew: its exception's message.
  std::string bytes;
  // Otherwise: why there is no result, for a log line ("it ended on signal 11 (...)").
  std::string reason;
};

// Runs `work` in a child process and answers what it returned (kDone), the message of what
// it threw (kThrew), or why it gave neither: it crashed or ended otherwise (kCrashed), it
// ran longer than `bound` and was killed (kTimedOut), or no child could be made
// (kNotStarted).
IsolatedResult RunIsolated(const std::function<std::string()>& work,
                           std::chrono::milliseconds bound);

}  // namespace Platform
