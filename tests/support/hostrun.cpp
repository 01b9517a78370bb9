#include "support/hostrun.h"

#include "support/tempdir.h"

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

}  // namespace OvTest
