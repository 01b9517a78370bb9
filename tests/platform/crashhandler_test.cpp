// The crash handler layer: each case runs in a child process (death test) that installs
// the handlers, faults, and leaves its report in a file that the parent then reads.
#include "platform/crashhandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/tempdir.h"

namespace {

int g_reportFd = -1;

void WriteToReportFile(const Platform::CrashEvent& event) {
  Platform::WriteCrashReport(g_reportFd, event);
}

#pragma GCC diagnostic ignored "-Wterminate"  // the throw below is meant to terminate

[[gnu::noinline]] void FaultAt0x10() {
  volatile uintptr_t address = 0x10;  // through a variable: the compiler must not see the null page
  *reinterpret_cast<volatile int*>(address) = 1;
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

class CrashHandler : public ::testing::Test {
 protected:
  // Forked children share the fixture's folder, where they leave their reports.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  std::string ReportPath() const { return (m_dir / "report.txt").string(); }
  OvTest::TempDir m_dir;
};

TEST_F(CrashHandler, ReportsEachFaultKindAndEndsWithTheSignal) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
    std::string line1Prefix;
  } cases[] = {
      {"segv", [] { FaultAt0x10(); }, SIGSEGV, "signal 11 (SIGSEGV) code 1 at 0x10, thread "},
      {"abort", [] { abort(); }, SIGABRT, "signal 6 (SIGABRT) code -6 at 0x"},
      {"fpe", [] { raise(SIGFPE); }, SIGFPE, "signal 8 (SIGFPE) code -6 at 0x"},
      {"terminate", [] { std::terminate(); }, SIGABRT, "terminate, thread "},
      {"throw", []() noexcept { throw std::runtime_error("boom"); }, SIGABRT,
       "terminate: boom, thread "},
  };
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  for (const auto& c : cases) {
    const std::string path = ReportPath() + c.name;
    EXPECT_EXIT(
        {
          g_reportFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          Platform::InstallCrashHandlers(WriteToReportFile);
          c.fault();
        },
        ::testing::KilledBySignal(c.signal), "")
        << c.name;
    const std::string report = OvTest::ReadFile(path);
    EXPECT_EQ(FirstLine(report).rfind(c.line1Prefix, 0), 0u) << c.name << ": " << FirstLine(report);
    size_t backtrace = report.find("\nbacktrace:\n");
    size_t modules = report.find("\nmodules:\n");
    ASSERT_NE(backtrace, std::string::npos) << c.name;
    ASSERT_NE(modules, std::string::npos) << c.name;
    EXPECT_LT(backtrace, modules);
    // Frames name this test program; the module list holds its mapping with the path.
    EXPECT_NE(report.find(program + "(", backtrace), std::string::npos) << c.name;
    EXPECT_NE(report.find("/" + program + "\n", modules), std::string::npos) << c.name;
    // Only lines that name a file are listed.
    EXPECT_EQ(report.find("[stack]", modules), std::string::npos) << c.name;
  }
}

TEST_F(CrashHandler, RestoredHandlersLeaveTheDefaultAction) {
  const std::string path = ReportPath();
  EXPECT_EXIT(
      {
        g_reportFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Platform::InstallCrashHandlers(WriteToReportFile);
        Platform::RestoreCrashHandlers();
        FaultAt0x10();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(OvTest::ReadFile(path), "");
}

TEST_F(CrashHandler, FaultInsideTheReportTakesTheDefaultAction) {
  const std::string path = ReportPath();
  EXPECT_EXIT(
      {
        g_reportFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Platform::InstallCrashHandlers([](const Platform::CrashEvent& event) {
          Platform::WriteCrashReport(g_reportFd, event);
          abort();  // a second fault on the reporting thread
        });
        FaultAt0x10();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(FirstLine(OvTest::ReadFile(path)).rfind("signal 11 (SIGSEGV)", 0), 0u);
}

// A second thread that faults while a report is being written waits for it instead of
// ending the process under it.
TEST_F(CrashHandler, SecondFaultingThreadWaitsForTheReport) {
  const std::string path = ReportPath();
  EXPECT_EXIT(
      {
        g_reportFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Platform::InstallCrashHandlers([](const Platform::CrashEvent&) {
          Platform::WriteAll(g_reportFd, "begin\n");
          usleep(300 * 1000);  // the other thread faults meanwhile
          Platform::WriteAll(g_reportFd, "end\n");
        });
        std::thread([] {
          usleep(100 * 1000);
          FaultAt0x10();
        }).detach();
        FaultAt0x10();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(OvTest::ReadFile(path), "begin\nend\n");
}

}  // namespace
