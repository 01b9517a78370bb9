/*
 * Runs small pieces of work through Platform::RunIsolated and checks what comes back to the
 * parent: the returned bytes, the text of an exception, or a reason when the child crashed, exited
 * or ran out of time. It also checks that neither the child's log lines nor its changes to memory
 * reach the parent.
 */
#include "platform/isolatedcall.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/logcapture.h"

namespace {

using Platform::IsolatedResult;
using namespace std::chrono_literals;

TEST(IsolatedCall, AnswersWhatTheChildReturnedOrThrewAndSurvivesItsEnd) {
  struct Case {
    const char* name;
    std::function<std::string()> work;
    IsolatedResult::Outcome outcome;
    std::string bytes;   // kDone, kThrew
    std::string reason;  // the start of the reason otherwise
  };
  // 3,145,728 bytes: the child can finish writing this only if the parent reads while the child
  // still runs.
  const std::string large(3 << 20, 'x');  // more than a pipe holds at once
  const Case cases[] = {
      {"returns", [] { return std::string("a\0b", 3); }, IsolatedResult::kDone,
       std::string("a\0b", 3), ""},
      {"returns nothing", [] { return std::string(); }, IsolatedResult::kDone, "", ""},
      {"returns much", [&] { return large; }, IsolatedResult::kDone, large, ""},
      {"throws", []() -> std::string { throw std::runtime_error("damaged"); },
       IsolatedResult::kThrew, "damaged", ""},
      {"crashes",
       []() -> std::string {
         raise(SIGSEGV);
         return "";
       },
       IsolatedResult::kCrashed, "", "it ended on signal 11"},
      {"exits", []() -> std::string { _exit(7); }, IsolatedResult::kCrashed, "",
       "it ended with status 7"},
      {"hangs",
       []() -> std::string {
         // pause returns after a handled signal, so the loop keeps the child waiting until the
         // time limit ends it.
         for (;;) pause();
       },
       IsolatedResult::kTimedOut, "", "it ran longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    const IsolatedResult result = Platform::RunIsolated(c.work, 300ms);
    EXPECT_EQ(result.outcome, c.outcome) << result.reason;
    EXPECT_EQ(result.bytes, c.bytes);
    // Only the start is compared. An empty expected reason matches any text, so the reason is not
    // checked for kDone and kThrew.
    EXPECT_EQ(result.reason.rfind(c.reason, 0), 0u) << result.reason;
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
  }
}

TEST(IsolatedCall, TheChildsLogIsSilentAndItsMemoryItsOwn) {
  int value = 1;
  OvTest::LogCapture log;
  const IsolatedResult result = Platform::RunIsolated(
      [&] {
        PrintFunc(2, "from the child");
        // The lambda captures by reference, yet the write lands in the child's copy of the
        // variable: the child answers "2" while the parent still reads 1.
        value = 2;
        return std::to_string(value);
      },
      5s);
  EXPECT_EQ(result.outcome, IsolatedResult::kDone);
  EXPECT_EQ(result.bytes, "2");
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(log.Contains("from the child")) << log.Text();
}

}  // namespace
