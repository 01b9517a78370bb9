// Test helpers for peers that a test runs beside itself (servers, archives): a program
// started with an argument vector whose output goes to a file, stopped when the helper goes,
// and free loopback ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace OvTest {

class PeerProcess {
 public:
  // Starts argv[0] (looked up on PATH) with stdout and stderr appended to `outputFile`.
  PeerProcess(const std::vector<std::string>& argv, const std::string& outputFile);
  // Stops the program and what it started (its process group): SIGTERM, then SIGKILL when
  // it has not ended after 5 s (stretched for a busy machine). The kernel also ends it when
  // the test program ends, however that ends.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // True while the program runs.
  bool Running();
  // Waits until the output holds `text`; false when the program ended or `bound` (stretched
  // for a busy machine, OvTest::Scaled) passed.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds bound);
  std::string Output() const;
  void Stop();
  // The wait status of the ended program (as waitpid gives it); 0 while it runs.
  int WaitStatus() const { return m_status; }

 private:
  pid_t m_pid = -1;
  int m_status = 0;
  std::string m_outputFile;
};

// A TCP port of 127.0.0.1 that was free when asked, drawn below the range the kernel gives
// outgoing connections so that no other test's client can take it meanwhile.
int FreePort();
// Waits until a connection to 127.0.0.1:`port` is accepted; false after `bound` (stretched for
// a busy machine, OvTest::Scaled).
bool WaitForPort(int port, std::chrono::milliseconds bound);

}  // namespace OvTest
