// Test helper: the host program run as a user runs it, with what it printed.
#pragma once

#include <string>

namespace OvTest {

struct HostRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `orvanta ARGS` (ARGS as a shell would split them); stdout and stderr apart.
HostRun RunHost(const std::string& args);
// `err` without the progress lines a long command writes to a log ("convert: 42.0%, ...",
// "counts: working, ..."): what it reported.
std::string WithoutProgress(const std::string& err);
// The same on a terminal of its own (script(1)): what it wrote there, stdout and stderr
// together with the terminal's line ends ("\r\n"), in `out`.
HostRun RunHostOnTerminal(const std::string& args);

}  // namespace OvTest
