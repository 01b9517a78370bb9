// Test helper: a peer written in Python (Debian's /usr/bin/python3 with its standard
// library) that runs beside the test on loopback. The script prints its port (or any first
// line) when it is ready; further lines are its reports, and lines written to it arrive on
// its standard input. The peer runs in a process group of its own, ended when the object
// goes (SIGTERM, then SIGKILL to what is left after ten seconds, stretched for a busy
// machine), and gets SIGTERM from the kernel when the test program ends however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace OvTest {

class PythonPeer {
 public:
  // Starts `script` with `args` and waits up to 30 s (stretched for a busy machine) for its
  // first line.
  explicit PythonPeer(const std::string& script, const std::vector<std::string>& args = {});
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // True once the first line arrived.
  bool Ready() const { return m_ready; }
  const std::string& FirstLine() const { return m_firstLine; }
  // The first line as a number (a port); 0 when it is none.
  int Port() const;
  // The next line the script prints, without its "\n", waiting at most `timeoutMs`; nothing
  // when none came in time or the script ended.
  std::optional<std::string> ReadLine(int timeoutMs);
  void WriteLine(const std::string& line);

 private:
  pid_t m_pid = -1;
  int m_in = -1;   // the script's standard input
  int m_out = -1;  // its standard output
  std::string m_pending;
  std::string m_firstLine;
  bool m_ready = false;
};

}  // namespace OvTest
