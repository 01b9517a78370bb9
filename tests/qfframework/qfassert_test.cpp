// Assertions and boxes: the exact log sequence, the box text, Ignore per site, truncation,
// and Ask's option-count check.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// Holds one element per hook call, so a test can check how a message is split across calls as well
// as its joined text.
std::vector<std::string> g_log;
int g_dumps = 0;
struct Box {
  QF::MessageBoxKind kind;
  std::string caption, text;
  std::vector<std::string> labels;
};
std::vector<Box> g_boxes;
// Zero-based index of the button the handler reports as pressed. In an assertion box, 2 is the
// third label, "Continue".
int g_answer = 2;

// vsnprintf cuts anything beyond 8191 characters, which still leaves room for the 3000-character
// message used below.
void Hook(const char* format, va_list args) {
  char buffer[8192];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  g_log.push_back(buffer);
}
void Dump() { ++g_dumps; }
int BoxHandler(QF::MessageBoxKind kind, const std::string& caption, const std::string& text,
               const std::vector<std::string>& labels) {
  g_boxes.push_back({kind, caption, text, labels});
  return g_answer;
}

class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook is global and outlives the fixture, so the old value is kept here and put back in
    // TearDown.
    m_savedHook = LoggingFunc.load();
    LoggingFunc = Hook;
    DumpLog = Dump;
    QF::SetMessageBoxHandler(BoxHandler);
    g_log.clear();
    g_boxes.clear();
    g_dumps = 0;
    g_answer = 2;
  }
  void TearDown() override {
    LoggingFunc = m_savedHook;
    // Unlike the hook, the dump callback and the box handler go back to null, not to whatever was
    // set before the test.
    DumpLog = nullptr;
    QF::SetMessageBoxHandler(nullptr);
  }
  LoggingFuncType m_savedHook = nullptr;
};

// __LINE__ is read on the same source line as the assertion because the expected texts contain
// that number. Splitting the two statements would make every location check fail, hence the
// formatter is switched off there.
TEST_F(AssertTest, FailedAssertionLogsInOrderDumpsAndShowsTheBox) {
  // clang-format off
  int line = __LINE__; OVASSERT(false, "x %d", 5);
  // clang-format on
  const std::string file = __FILE__;
  const std::string where = "File:" + file + "\nline:" + std::to_string(line) + "\n";
  // Eight hook calls are expected: prefix, location with expression, newline and where-block, then
  // the same four steps again with the formatted message in place of the location.
  EXPECT_EQ(g_log, (std::vector<std::string>{"W: ", file + "(" + std::to_string(line) + "): false",
                                             "\n", where, "W: ", "x 5", "\n", where}));
  EXPECT_EQ(g_dumps, 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].kind, QF::MessageBoxKind::Assertion);
  EXPECT_EQ(g_boxes[0].caption, "OVASSERT failed at: " + file + "(" + std::to_string(line) + ")");
  EXPECT_EQ(g_boxes[0].text, "x 5\nfalse - is false\n");
  EXPECT_EQ(g_boxes[0].labels, (std::vector<std::string>{"Debug", "Ignore", "Continue"}));
  // The location names the repository-relative source, the same on every machine.
  EXPECT_EQ(file.rfind("tests/", 0), 0u) << file;
}

// The assertion sits in a function so that repeated calls reach the same site; writing the macro
// out again would create a new one. Counting from 0, the incremented value is never below 0, so
// each call in the test fails and also counts the evaluation.
void SiteA(int& evaluations) { OVASSERT(++evaluations < 0, "site A"); }
void SiteB() { OVASSERT(false, "site B"); }

TEST_F(AssertTest, IgnoreSilencesOnlyThatSiteButTheConditionStillRuns) {
  int evaluations = 0;
  g_answer = 1;  // Ignore
  SiteA(evaluations);
  EXPECT_EQ(g_boxes.size(), 1u);
  g_answer = 2;
  SiteA(evaluations);
  SiteA(evaluations);
  EXPECT_EQ(g_boxes.size(), 1u);
  // A silenced site skips the dump as well as the box: three failures, one dump.
  EXPECT_EQ(g_dumps, 1);
  EXPECT_EQ(evaluations, 3);  // side effects of the condition happen at a silenced site too
  SiteB();                    // Continue: reported each time
  SiteB();
  // One box from the first SiteA call plus two from SiteB, which shows that ignoring one site
  // leaves the other alone.
  EXPECT_EQ(g_boxes.size(), 3u);
  g_answer = 0;  // Debug without a debugger carries on
  SiteB();
  EXPECT_EQ(g_boxes.size(), 4u);
}

TEST_F(AssertTest, LongMessageIsCutButKeepsTheExpressionLine) {
  std::string longText(3000, 'm');
  OVASSERT(1 == 2, "%s", longText.c_str());
  ASSERT_EQ(g_boxes.size(), 1u);
  const std::string& text = g_boxes[0].text;
  // The message is cut to 2047 characters and a newline makes 2048, so the expression line starts
  // at offset 2048 and isn't shortened by the cut.
  EXPECT_EQ(text.substr(0, 2048), std::string(2047, 'm') + "\n");
  EXPECT_EQ(text.substr(2048), "1 == 2 - is false\n");
}

TEST_F(AssertTest, AskChecksTheOptionCountAndMapsAnswers) {
  // With one or four options the box still appears, but the count is logged and the result is -1
  // even though the handler answered 0. With a valid count, an answer that is an index into the
  // options comes back unchanged and anything else becomes -1.
  struct Case {
    std::vector<std::string> options;
    int handlerAnswer;
    int expected;
    bool reportsCount;
  } cases[] = {
      {{"a"}, 0, -1, true},
      {{"a", "b", "c", "d"}, 0, -1, true},
      {{"a", "b"}, 1, 1, false},
      {{"a", "b"}, 2, -1, false},  // a two-button box has no third answer
      {{"a", "b", "c"}, 2, 2, false},
      {{"a", "b", "c"}, -1, -1, false},
  };
  for (const auto& c : cases) {
    g_boxes.clear();
    g_log.clear();
    g_answer = c.handlerAnswer;
    EXPECT_EQ(Ask(c.options, "Q %d?", 1), c.expected);
    bool reported = false;
    // Matches a whole logged piece, so the text must reach the hook in a single call without
    // additions.
    for (const auto& l : g_log) reported |= l == "Should be 2 or 3";
    EXPECT_EQ(reported, c.reportsCount);
    // Calling back() on an empty vector is undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(g_boxes.empty());
    EXPECT_EQ(g_boxes.back().caption, "Question");
    EXPECT_EQ(g_boxes.back().text, "Q 1?\n");
    EXPECT_EQ(g_boxes.back().labels, c.options);
  }
}

TEST_F(AssertTest, ErrorAndNotificationDifferOnlyInCaption) {
  ErrorMessage("bad %s", "thing");
  NotificationMessage("bad %s", "thing");
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].caption, "Error");
  EXPECT_EQ(g_boxes[1].caption, "Notification");
  EXPECT_EQ(g_boxes[0].text, "bad thing\n");
  EXPECT_EQ(g_boxes[1].text, g_boxes[0].text);
}

// Every kind of box copies itself to stdout until a host turns the copy off; the handler
// sees the box either way.
TEST_F(AssertTest, TheStdoutCopyOfBoxesCanBeTurnedOff) {
  for (const bool copy : {true, false}) {
    SetBoxCopyToStandardOutput(copy);
    g_boxes.clear();
    testing::internal::CaptureStdout();
    // SetUp left the answer at 2, so this site isn't ignored in the first round and shows its box
    // again in the second.
    OVASSERT(false, "asserted");
    ErrorMessage("an error");
    NotificationMessage("a notice");
    Ask({"Yes", "No"}, "a question");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_boxes.size(), 4u) << copy;
    for (const char* text : {"asserted", "an error", "a notice", "a question"})
      EXPECT_EQ(out.find(text) != std::string::npos, copy) << text << ": " << out;
  }
  // The setting is global; without this, the false from the last round would carry over into later
  // tests.
  SetBoxCopyToStandardOutput(true);
}

// Uses no fixture, so it clears the handler and hook itself and must restore the hook at the end.
TEST(AssertDefaults, WithoutHandlersAFailedAssertionCarriesOn) {
  QF::SetMessageBoxHandler(nullptr);
  LoggingFuncType saved = LoggingFunc.load();
  LoggingFunc = nullptr;
  int after = 0;
  OVASSERT(false, "nobody listens");
  after = 1;
  EXPECT_EQ(after, 1);
  LoggingFunc = saved;
}

}  // namespace
