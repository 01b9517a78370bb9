#include "support/pythonpeer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/childprocess.h"
#include "support/wait.h"

namespace OvTest {

PythonPeer::PythonPeer(const std::string& script, const std::vector<std::string>& args) {
  int toPeer[2], fromPeer[2];
  if (pipe2(toPeer, O_CLOEXEC) != 0) return;
  if (pipe2(fromPeer, O_CLOEXEC) != 0) {
    close(toPeer[0]);
    close(toPeer[1]);
    return;
  }
  // A peer that ended early must not take the test down when a line is written to it.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argv{"python3", "-u", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  // Built before the fork: the child of a threaded process may only call exec-safe functions.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const ChildOrigin origin = ThisOrigin();
  m_pid = fork();
  if (m_pid == 0) {
    // SIGTERM: a driver of the window suites (tests/tools/firstview.py) then ends the engines
    // and X servers it started.
    PrepareChild(origin, SIGTERM);
    dup2(toPeer[0], 0);
    dup2(fromPeer[1], 1);
    execv("/usr/bin/python3", raw.data());
    _exit(127);
  }
  if (m_pid > 0) setpgid(m_pid, m_pid);
  close(toPeer[0]);
  close(fromPeer[1]);
  m_in = toPeer[1];
  m_out = fromPeer[0];
  if (m_pid < 0) return;
  // Generous: python3 starting on a machine busy with other tests can take seconds (and more
  // than 30 with a load of five per core), so the bound is stretched for the load.
  if (auto line = ReadLine(int(Scaled(std::chrono::seconds(30)).count()))) {
    m_firstLine = *line;
    m_ready = true;
  }
}

// The script runs in a process group of its own, which is ended when the object goes
// (SIGTERM to the group, SIGKILL to what is left of it after ten seconds, stretched for a busy
// machine): what the script started (a window suite's engines and X servers) goes with it.
// The kernel sends the script SIGTERM when the test program ends, however it ends.
PythonPeer::~PythonPeer() {
  if (m_in >= 0) close(m_in);
  if (m_pid > 0) EndGroup(m_pid, std::chrono::seconds(10));
  if (m_out >= 0) close(m_out);
}

int PythonPeer::Port() const {
  return std::atoi(m_firstLine.c_str());
}

std::optional<std::string> PythonPeer::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = m_pending.find('\n');
    if (end != std::string::npos) {
      std::string line = m_pending.substr(0, end);
      m_pending.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_out < 0) return std::nullopt;
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(m_out, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    m_pending.append(buffer, size_t(got));
  }
}

void PythonPeer::WriteLine(const std::string& line) {
  if (m_in < 0) return;
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(m_in, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += size_t(n);
  }
}

}  // namespace OvTest
