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
// Runs `orvanta ARGS` `runs` times with Ctrl-C at random times once its work has begun
// (tests/tools/interrupt.py) and returns what the script printed. `passed` is true when every
// run exited 130 with "orvanta NAME: interrupted" its one line, `folder` and the user's store of
// live databases as they were before it.
std::string InterruptHost(int runs, const std::string& folder, const std::string& args,
                          bool& passed);

}  // namespace OvTest
