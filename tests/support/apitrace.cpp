/*
 * Runs the current test binary as a child under apitrace, then turns the recorded trace into text
 * lines that a test can count and inspect. TraceTest does both steps through a trace file in a
 * temporary folder, and CallsNamed narrows its lines to one exact call name.
 */
#include "support/apitrace.h"

#include <unistd.h>

#include <sstream>

#include "support/tempdir.h"

namespace OvTest {

namespace {

std::string SelfPath() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

std::vector<std::string> TraceTest(const std::string& test, const std::vector<std::string>& calls,
                                   bool* ok) {
  TempDir folder;
  const std::string trace = (folder / "calls.trace").string();
  const int status = RunCommand(
      "apitrace trace -o " + ShellQuote(trace) + " " + ShellQuote(SelfPath()) +
      " --gtest_also_run_disabled_tests --gtest_filter=" + ShellQuote(test) + " >/dev/null 2>&1");
  if (ok) *ok = status == 0;
  std::string pattern;
  // Joins the names into one alternation: "glFinish" and "glTexImage3D" become
  // "glFinish|glTexImage3D".
  for (const std::string& call : calls) pattern += (pattern.empty() ? "" : "|") + call;
  std::string dump;
  RunCommand("apitrace dump --color=never --grep=" + ShellQuote(pattern) + " " + ShellQuote(trace),
             &dump);
  std::vector<std::string> lines;
  std::istringstream stream(dump);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> CallsNamed(const std::vector<std::string>& lines,
                                    const std::string& call) {
  std::vector<std::string> named;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    // Matching the opening parenthesis too keeps longer names out: "glTexImage3D" does not match
    // "12 glTexImage3DMultisample(".
    if (space != std::string::npos && line.compare(space + 1, call.size() + 1, call + "(") == 0)
      named.push_back(line);
  }
  return named;
}

}  // namespace OvTest
