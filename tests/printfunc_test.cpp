// The log funnel: level prefixes, the three hook calls per line, the null hook, whole lines
// from several threads.
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printfunc.h"
#include "qfframework/qfprofiler.h"

namespace {

std::vector<std::string> g_calls;

void RecordPrinted(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  g_calls.push_back(buffer);
}

class PrintFuncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = LoggingFunc.load();
    LoggingFunc = RecordPrinted;
    g_calls.clear();
  }
  void TearDown() override { LoggingFunc = m_saved; }
  LoggingFuncType m_saved = nullptr;
};

// Levels 0-3 give three calls (prefix, text, newline); any other level has no prefix call.
TEST_F(PrintFuncTest, EachLevelGivesPrefixTextAndNewline) {
  struct Case {
    int level;
    std::vector<std::string> calls;
  } cases[] = {{0, {"I: ", "5", "\n"}}, {1, {"W: ", "5", "\n"}}, {2, {"E: ", "5", "\n"}},
               {3, {"GL: ", "5", "\n"}}, {4, {"5", "\n"}},        {7, {"5", "\n"}},
               {-1, {"5", "\n"}}};
  for (const auto& c : cases) {
    g_calls.clear();
    PrintFunc(c.level, "%d", 5);
    EXPECT_EQ(g_calls, c.calls) << c.level;
  }
}

TEST_F(PrintFuncTest, NoLevelIsOneCallAndNullHookPrintsNothing) {
  PrintFuncNoLevel("File:%s\nline:%d\n", "a.cpp", 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"File:a.cpp\nline:7\n"}));
  g_calls.clear();
  LoggingFunc = nullptr;
  PrintFunc(2, "%d", 5);
  PrintFuncNoLevel("x");
  EXPECT_TRUE(g_calls.empty());
}

// A hook that keeps no lock of its own: the funnel alone must keep lines whole.
std::string g_text;
void AppendingHook(const char* format, va_list args) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  g_text += buffer;
}

TEST_F(PrintFuncTest, LinesLoggedAtOnceOnSeveralThreadsStayWhole) {
  g_text.clear();
  LoggingFunc = AppendingHook;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) PrintFunc(t % 3, "thread %d line %d", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  LoggingFunc = RecordPrinted;
  const std::regex line(R"((I|W|E): thread \d line \d+)");
  size_t lines = 0;
  std::istringstream text(g_text);
  for (std::string l; std::getline(text, l); ++lines)
    ASSERT_TRUE(std::regex_match(l, line)) << "line " << lines << ": " << l;
  EXPECT_EQ(lines, 8000u);
}

}  // namespace

namespace {

// Runs before any fixture of this program replaces the hook.
TEST(LoggingFuncInitial, IsTheProfilerLog) {
  EXPECT_EQ(LoggingFunc.load(), &LogToProfiler);
  ProfilerLog::GetInstance().Clear();
  PrintFunc(2, "%d", 5);
  EXPECT_EQ(ProfilerLog::GetInstance().GetText(), "E: 5\n");
}

}  // namespace
