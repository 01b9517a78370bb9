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

}  // namespace OvTest
