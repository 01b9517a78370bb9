#include "platform/isolatedcall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>

#include "platform/crashhandler.h"
#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

// The sanitizers' hook for what runs before a report ends the process (libFuzzer sets one
// that saves the input as a crash of the program); present only in sanitized programs.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace Platform {

namespace {

[[noreturn]] void RunChild(int fd, const std::function<std::string()>& work) {
  // Reports of the child are not the program's own crashes; the default actions end it.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  // Another thread may have held the log's lock when the child was made, and the host's hooks
  // (its log dump, its boxes) are the parent's: the child is silent and asks nothing.
  LoggingFunc.store(nullptr);
  DumpLog.store(nullptr);
  QF::SetMessageBoxHandler(nullptr);
  SetBoxCopyToStandardOutput(false);
  char kind = 'R';
  std::string bytes;
  try {
    bytes = work();
  } catch (const std::exception& error) {
    kind = 'T';
    bytes = error.what();
  } catch (...) {
    kind = 'T';
    bytes = "unknown error";
  }
  const bool sent = WriteAll(fd, &kind, 1) && WriteAll(fd, bytes.data(), bytes.size());
  // No exit handlers: they belong to the engine (and the leak check to the whole program).
  _exit(sent ? 0 : 3);
}

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = strsignal(sig);
    return "it ended on signal " + std::to_string(sig) + " (" + (name ? name : "?") + ")";
  }
  if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

}  // namespace

IsolatedResult RunIsolated(const std::function<std::string()>& work,
                           std::chrono::milliseconds bound) {
  IsolatedResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.reason = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child < 0) {
    result.reason = std::string("no child process: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (child == 0) {
    close(fds[0]);
    RunChild(fds[1], work);
  }
  close(fds[1]);
  std::string received;
  const auto until = std::chrono::steady_clock::now() + bound;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd watch{fds[0], POLLIN, 0};
    const int ready = poll(&watch, 1, int(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its end: it has ended, or is ending
    received.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    result.outcome = IsolatedResult::kTimedOut;
    result.reason = "it ran longer than " + std::to_string(bound.count() / 1000) + " s";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !received.empty()) {
    result.outcome = received[0] == 'R' ? IsolatedResult::kDone : IsolatedResult::kThrew;
    result.bytes = received.substr(1);
  } else {
    result.outcome = IsolatedResult::kCrashed;
    result.reason = DescribeStatus(status);
  }
  return result;
}

}  // namespace Platform
