// The test programs' main: GoogleTest's own, except that a run in which every selected case
// skipped itself exits with 77, which CTest reports as skipped (cmake/OrvantaSuiteTests.cmake
// runs a suite per process; a suite that passed or failed keeps GoogleTest's status).
//
// OV_TEST_FAIL and OV_TEST_CRASH, each a list of patterns (fnmatch, ':' between them) matched
// against "Suite.Case", check that a test leaves nothing behind when it fails: a case that
// matches OV_TEST_FAIL fails (it runs as ever, and ends failed), and one that matches
// OV_TEST_CRASH aborts the whole program OV_TEST_CRASH_SECONDS (default 10) after its start,
// whatever it is doing then.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#ifdef OV_TEST_PRIVATE_DISPLAY
#include "support/privatedisplay.h"

namespace {

// The programs of tests that type keys and click at the pointer (tests/CMakeLists.txt) give
// each of their processes an X server of its own: what one types reaches its own windows
// only, never another test's that lies over them on a shared display, so they run side by
// side with the others.
class PrivateDisplayEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(m_display.Start()) << "Xvfb did not start"; }
  void TearDown() override { m_display.Stop(); }

 private:
  OvTest::PrivateDisplay m_display;
};

}  // namespace
#endif

namespace {

bool Matches(const char* patterns, const std::string& name) {
  if (!patterns || !*patterns) return false;
  const std::string list = patterns;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    const std::string pattern = list.substr(start, end - start);
    if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

class ForcedFailures : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& test) override {
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    if (Matches(std::getenv("OV_TEST_FAIL"), name))
      ADD_FAILURE() << "forced to fail (OV_TEST_FAIL)";
    if (Matches(std::getenv("OV_TEST_CRASH"), name)) {
      const char* text = std::getenv("OV_TEST_CRASH_SECONDS");
      const double seconds = text && *text ? std::atof(text) : 10.0;
      std::thread([seconds, name] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        std::fprintf(stderr, "%s: aborted (OV_TEST_CRASH)\n", name.c_str());
        std::abort();
      }).detach();
    }
  }
};

// CTest runs each suite in a process of its own; a developer who runs a test program whole
// runs them all in one. What a suite's cases leave in the process's environment variables and
// working folder is undone when the suite ends, so that the next suite starts as it would in
// a process of its own.
class SuiteSurroundings : public testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const testing::TestSuite&) override {
    m_environment = Environment();
    char buffer[4096];
    m_folder = getcwd(buffer, sizeof buffer) ? buffer : "";
  }
  void OnTestSuiteEnd(const testing::TestSuite&) override {
    const std::map<std::string, std::string> now = Environment();
    for (const auto& [name, value] : now)
      if (!m_environment.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : m_environment) {
      const auto found = now.find(name);
      if (found == now.end() || found->second != value) setenv(name.c_str(), value.c_str(), 1);
    }
    char buffer[4096];
    if (!m_folder.empty() && (!getcwd(buffer, sizeof buffer) || m_folder != buffer) &&
        chdir(m_folder.c_str()) != 0)
      std::fprintf(stderr, "cannot return to the working folder %s\n", m_folder.c_str());
  }

 private:
  static std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      if (equals) variables[std::string(*entry, size_t(equals - *entry))] = equals + 1;
    }
    return variables;
  }
  std::map<std::string, std::string> m_environment;
  std::string m_folder;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new SuiteSurroundings);
  if (std::getenv("OV_TEST_FAIL") || std::getenv("OV_TEST_CRASH"))
    testing::UnitTest::GetInstance()->listeners().Append(new ForcedFailures);
#ifdef OV_TEST_PRIVATE_DISPLAY
  testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);
#endif
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (status == 0 && unit.test_to_run_count() > 0 &&
      unit.skipped_test_count() == unit.test_to_run_count())
    return 77;
  return status;
}
