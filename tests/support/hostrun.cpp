#include "support/hostrun.h"

#include "support/tempdir.h"

#include <regex>
#include <sstream>

namespace OvTest {

HostRun RunHost(const std::string& args) {
  TempDir dir;
  const std::string errFile = (dir / "stderr").string();
  HostRun r;
  r.status =
      RunCommand(ShellQuote(OV_HOST_PROGRAM) + " " + args + " 2>" + ShellQuote(errFile), &r.out);
  r.err = ReadFile(errFile);
  return r;
}

HostRun RunHostOnTerminal(const std::string& args) {
  HostRun r;
  r.status = RunCommand(
      "script -qefc " + ShellQuote(ShellQuote(OV_HOST_PROGRAM) + " " + args) + " /dev/null",
      &r.out);
  return r;
}

std::string InterruptHost(int runs, const std::string& folder, const std::string& args,
                          bool& passed) {
  std::string out;
  passed = RunCommand("/usr/bin/python3 " +
                          ShellQuote(std::string(OV_TEST_SOURCE_DIR) + "/tools/interrupt.py") +
                          " " + std::to_string(runs) + " " + ShellQuote(folder) + " " +
                          ShellQuote(OV_HOST_PROGRAM) + " " + args + " 2>&1",
                      &out) == 0;
  return out;
}

std::string WithoutProgress(const std::string& err) {
  static const std::regex progress("[a-z-]+: ([0-9]+\\.[0-9]%|working), .*elapsed [0-9:]+.*");
  std::istringstream lines(err);
  std::string line, kept;
  while (std::getline(lines, line))
    if (!std::regex_match(line, progress)) kept += line + "\n";
  return kept;
}

}  // namespace OvTest
