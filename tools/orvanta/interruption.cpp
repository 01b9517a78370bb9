#include "interruption.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace OrvantaHost {

namespace {

std::atomic<int> g_interruption{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void OnInterruption(int signal) {
  int none = 0;
  if (g_interruption.compare_exchange_strong(none, signal)) return;
  // The second: the default action, now (both calls are async-signal-safe).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  // Calls the signal cut short go on: the command looks at the flag at its own safe points.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Interruption() {
  return g_interruption.load();
}

int FailInterrupted(const char* command) {
  std::fprintf(stderr, "orvanta %s: interrupted\n", command);
  return 128 + Interruption();
}

}  // namespace OrvantaHost
