// The profiler's pool and thread tables and the process log behind the default log hook.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qffixedconstants.h"
#include "qfframework/qfprofiler.h"
#include "support/tempdir.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

void Append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ProfilerLog::GetInstance().AddLog(format, args);
  va_end(args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

TEST(Profiler, PoolsAndThreadStates) {
  Profiler& p = Profiler::GetInstance();
  EXPECT_EQ(&p, &Profiler::GetInstance());
  // Ids far above any real thread id, so the test owns them.
  p.RegisterThreadPool("TestPool", {4000001, 4000002});
  p.SetThreadState(4000001, Profiler::Working);
  p.SetThreadState(4000002, Profiler::Throttled);
  p.SetThreadState(4000009, Profiler::Working);  // listed by no pool
  auto states = p.GetThreadStates();
  EXPECT_EQ(states[4000001], Profiler::Working);
  EXPECT_EQ(states[4000002], Profiler::Throttled);
  EXPECT_EQ(states[4000009], Profiler::Working);

  // Registering again replaces the list and resets every listed thread to Waiting.
  p.RegisterThreadPool("TestPool", {4000002, 4000003});
  EXPECT_EQ(p.GetThreadPools()["TestPool"], (std::vector<uint32_t>{4000002, 4000003}));
  states = p.GetThreadStates();
  EXPECT_EQ(states[4000002], Profiler::Waiting);
  EXPECT_EQ(states[4000003], Profiler::Waiting);
  EXPECT_EQ(states[4000001], Profiler::Working);  // no longer listed: left as it was
}

TEST(ProfilerLog, FormatsAndRecordsLineBreaks) {
  ProfilerLog& log = ProfilerLog::GetInstance();
  log.Clear();
  EXPECT_EQ(log.GetText(), "");
  EXPECT_TRUE(log.GetLineOffsets().empty());
  Append("a %d\n", 1);
  Append("a %d\n", 1);
  Append("%s", "no break");
  Append("%s\n", std::string(2000, 'x').c_str());  // longer than any fixed buffer
  EXPECT_EQ(log.GetText(), "a 1\na 1\nno break" + std::string(2000, 'x') + "\n");
  EXPECT_EQ(log.GetLineOffsets(), (std::vector<size_t>{4, 8, 2017}));
  EXPECT_TRUE(log.TakeScrollToBottom());
  EXPECT_FALSE(log.TakeScrollToBottom());
  log.Clear();
  EXPECT_EQ(log.GetText(), "");
}

TEST(ProfilerLog, KeepsABoundedTailOfWholeLines) {
  ProfilerLog& log = ProfilerLog::GetInstance();
  log.Clear();
  // Twice the bound in numbered lines, then one line longer than what is kept.
  const std::string filler(90, 'f');
  int line = 0;
  for (size_t written = 0; written < 2 * ProfilerLog::kMaxTextBytes; ++line) {
    const std::string text = "W: line " + std::to_string(line) + " " + filler + "\n";
    log.AddText(text);
    written += text.size();
    if (line % 4096 == 0) {
      ASSERT_LE(log.GetText().size(), ProfilerLog::kMaxTextBytes);
    }
  }
  std::string text = log.GetText();
  std::vector<size_t> offsets = log.GetLineOffsets();
  EXPECT_LE(text.size(), ProfilerLog::kMaxTextBytes);
  EXPECT_GE(text.size(), ProfilerLog::kKeptTextBytes - 200);
  // Whole lines only, the newest kept, and the offsets follow the text.
  EXPECT_EQ(text.rfind("W: line ", 0), 0u);
  EXPECT_NE(text.find("W: line " + std::to_string(line - 1) + " "), std::string::npos);
  ASSERT_FALSE(offsets.empty());
  EXPECT_EQ(offsets.back(), text.size());
  size_t breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) breaks += text[i] == '\n';
  EXPECT_EQ(offsets.size(), breaks);
  for (size_t offset : offsets) ASSERT_EQ(text[offset - 1], '\n');

  log.AddText(std::string(ProfilerLog::kMaxTextBytes + 10, 'x') + "\nend\n");
  text = log.GetText();
  EXPECT_LE(text.size(), ProfilerLog::kMaxTextBytes);
  EXPECT_EQ(text, "end\n") << "the line longer than the kept tail goes whole";
  EXPECT_EQ(log.GetLineOffsets(), std::vector<size_t>{4});
  log.Clear();
}

TEST(ProfilerLog, ConcurrentPrintFuncLinesStayIntact) {
  LoggingFuncType saved = LoggingFunc.load();
  LoggingFunc = LogToProfiler;
  ProfilerLog::GetInstance().Clear();
  constexpr int kThreads = 8, kLines = 10000;
  // The hook sees each line in three pieces; the log must still hold whole lines.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        PrintFunc(0, "thread %d line %04d payload-%s", t, i, "abcdefghijklmnopqrstuvwxyz");
    });
  // A reader copies the log while the writers run.
  std::thread reader([] {
    for (int i = 0; i < 50; ++i) (void)ProfilerLog::GetInstance().GetText();
  });
  for (auto& th : threads) th.join();
  reader.join();
  LoggingFunc = saved;

  std::vector<std::string> lines = Lines(ProfilerLog::GetInstance().GetText());
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  EXPECT_EQ(ProfilerLog::GetInstance().GetLineOffsets().size(), size_t(kThreads * kLines));
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "I: thread %d line %04d payload-abcdefghijklmnopqrstuvwxyz", t,
                    i);
      expected.insert(buf);
    }
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}

TEST(ProfilerLog, AThreadsUnfinishedLineIsKeptUntilItEnds) {
  LoggingFuncType saved = LoggingFunc.load();
  LoggingFunc = LogToProfiler;
  ProfilerLog::GetInstance().Clear();
  std::thread([] {
    PrintFuncNoLevel("W: ");
    PrintFuncNoLevel("first\nsecond");
    EXPECT_EQ(ProfilerLog::GetInstance().GetText(), "W: first\n");
    PrintFuncNoLevel(" half");
  }).join();
  LoggingFunc = saved;
  EXPECT_EQ(ProfilerLog::GetInstance().GetText(), "W: first\nsecond half");
}

// Both writers give the text's length, scrambled with the log key: scrambling again with
// that key restores the text. The crash writer works in 64 KiB pieces with one continuing
// keystream, so a text longer than a piece and not a multiple of 8 must come out the same.
TEST(ProfilerLog, ScrambledLogWriters) {
  ProfilerLog& log = ProfilerLog::GetInstance();
  for (size_t length : {size_t(0), size_t(13), size_t(200001)}) {
    log.Clear();
    std::string text;
    while (text.size() < length) text += "line " + std::to_string(text.size()) + "\n";
    text.resize(length);
    log.AddText(text);

    QF::FileHandle memory(new QF::MemoryFileAppenable(), "log");
    memory.WriteString("stale bytes that are overwritten from offset 0");
    memory.Seek(5);
    QF::FileHandle copy = memory;
    ASSERT_TRUE(WriteScrambledLog(copy));
    std::string written(reinterpret_cast<const char*>(memory.GetPointerConst()), memory.GetSize());
    if (length >= 48) {
      ASSERT_EQ(written.size(), length);
    }
    written.resize(length);
    QF::XorScramble(written.data(), written.size(), QF::kLogScrambleKey);
    EXPECT_EQ(written, text) << length;

    OvTest::TempDir dir;
    const std::string path = (dir / "crash.txt").string();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(log.WriteScrambledToDescriptor(fd));
    close(fd);
    std::string crash = OvTest::ReadFile(dir / "crash.txt");
    ASSERT_EQ(crash.size(), length);
    QF::XorScramble(crash.data(), crash.size(), QF::kLogScrambleKey);
    EXPECT_EQ(crash, text) << length;
  }
  log.Clear();
  ClearProfilerLog();
  EXPECT_EQ(log.GetText(), "");
}

}  // namespace
