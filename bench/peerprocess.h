// A Python peer that stays running for a whole benchmark, so that its start-up and the
// loading of its inputs stay outside the timed part: `Run` asks for one round of the work
// and waits for its answer. Used as the peer side of `OvBench::CompareWithPeer`; the
// exchange of two short lines costs microseconds against rounds of many milliseconds.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/pythonpeer.h"

namespace OvBench {

class PeerProcess {
 public:
  // Runs the script at `path` with `args` under Debian's python3 and waits for its "ready".
  PeerProcess(const std::string& path, const std::vector<std::string>& args)
      : m_peer(std::make_unique<OvTest::PythonPeer>(
            "import sys; sys.argv[0] = '" + path + "'; exec(open(sys.argv[0]).read())", args)) {}

  bool Ready() const { return m_peer->Ready() && m_peer->FirstLine() == "ready"; }

  // One round; the peer's own seconds (-1 when it did not answer within a minute).
  double Run() {
    m_peer->WriteLine("run");
    auto line = m_peer->ReadLine(60000);
    if (!line || line->rfind("done ", 0) != 0) return -1.0;
    char* end = nullptr;
    const double seconds = std::strtod(line->c_str() + 5, &end);
    m_lastCount = std::strtod(end, nullptr);
    return seconds;
  }
  // The result count of the last round.
  double LastCount() const { return m_lastCount; }

 private:
  std::unique_ptr<OvTest::PythonPeer> m_peer;
  double m_lastCount = 0;
};

}  // namespace OvBench
