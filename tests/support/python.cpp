/*
 * Passes each script to the interpreter as one shell-quoted argument, with standard error
 * redirected so that tracebacks land in the same output.
 */
#include "support/python.h"

#include "support/tempdir.h"

namespace OvTest {

int RunPython(const std::string& script, std::string* output) {
  return RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " 2>&1", output);
}

int RunPythonIn(const std::string& folder, const std::string& script, std::string* output) {
  return RunCommand(
      "/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(folder) + " 2>&1", output);
}

}  // namespace OvTest
