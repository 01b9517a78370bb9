// The rate limit of log lines caused by outside input: lines per window, the count of the
// lines held back, and that a flood from many threads writes only a few lines.
#include "logratelimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/logcapture.h"

namespace {

TEST(LogRateLimit, LetsThroughPerSecondAndCountsTheRest) {
  struct Case {
    uint32_t perSecond;
    int lines;
  } cases[] = {{1, 1}, {1, 50}, {3, 2}, {3, 50}};
  for (const Case& c : cases) {
    LogRateLimit limit(c.perSecond);
    int admitted = 0;
    uint64_t held = 0;
    for (int i = 0; i < c.lines; ++i)
      if (limit.Admit(held)) {
        ++admitted;
        EXPECT_EQ(held, 0u) << "nothing was held back within the first window";
      }
    EXPECT_EQ(admitted, std::min<int>(c.lines, int(c.perSecond))) << c.perSecond;
    EXPECT_EQ(limit.GetHeld(), uint64_t(c.lines - admitted)) << c.perSecond;
  }
}

TEST(LogRateLimit, TheNextWindowReportsWhatWasHeldBack) {
  OvTest::LogCapture log;
  LogRateLimit limit;
  for (int i = 0; i < 100'000; ++i)
    PrintFuncLimited(limit, 1, "A datagram of %d bytes from %s was dropped", i, "127.0.0.1");
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"W: A datagram of 0 bytes from 127.0.0.1 was dropped"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  PrintFuncLimited(limit, 1, "A datagram of %d bytes from %s was dropped", 7, "127.0.0.2");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[1],
            "W: A datagram of 7 bytes from 127.0.0.2 was dropped (99999 more "
            "held back)");
  EXPECT_EQ(limit.GetHeld(), 0u);
}

TEST(LogRateLimit, ManyThreadsShareOneLimit) {
  OvTest::LogCapture log;
  LogRateLimit limit(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&limit] {
      for (int i = 0; i < 20'000; ++i) PrintFuncLimited(limit, 2, "refused %d", i);
    });
  for (std::thread& thread : threads) thread.join();
  // Two lines a second: at most a few within the run, however long it took.
  EXPECT_GE(log.Lines().size(), 2u);
  EXPECT_LE(log.Lines().size(), 10u) << log.Text();
}

}  // namespace
