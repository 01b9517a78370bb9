// Wildcard comparison: the documented cases, agreement with the plain recursive walk on
// every short text and pattern over a small alphabet, and bounded stack and time on long texts.
#include "qfframework/wildcmp.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <string>

namespace {

// Runs `body` on a thread with a 64 KiB stack and waits for it.
template <typename Body>
void OnSmallStack(Body body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<Body*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

struct MatchCase {
  const char* text;
  const char* pattern;
  bool match;
};

template <size_t N>
void ExpectMatches(bool (*matcher)(const char*, const char*), const MatchCase (&cases)[N]) {
  for (const MatchCase& c : cases)
    EXPECT_EQ(matcher(c.text, c.pattern), c.match) << '"' << c.text << "\" vs \"" << c.pattern << '"';
}

// The recursive definition the loop must agree with (only used on short inputs).
bool RecursiveWalk(const char* t, const char* p) {
  if (*p == '\0') return *t == '\0';
  if (*p == '?') return *t != '\0' && RecursiveWalk(t + 1, p + 1);
  if (*p == '*') return RecursiveWalk(t, p + 1) || (*t != '\0' && RecursiveWalk(t + 1, p));
  return *t == *p && RecursiveWalk(t + 1, p + 1);
}

TEST(WildCmp, DocumentedCases) {
  const MatchCase cases[] = {
      {"abc", "a*c", true},   {"ac", "a*c", true},      {"abc", "a?", false},
      {"", "*", true},        {"a", "", false},         {"", "", true},
      {"abc", "a?c", true},   {"ac", "a?c", false},     {"abbc", "a?c", false},
      {"x.png", "*.png", true}, {"x.pngx", "*.png", false}, {"x.PNG", "*.png", false},
      {"a", "**", true},      {"", "?", false},         {"ab", "*?", true},
      {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*ppx", false},
      {"\xfc.txt", "?.txt", true},
  };
  ExpectMatches(&WildCmp, cases);
}

// Every text up to 5 characters over {a, b} against every pattern up to 4 characters over
// {a, b, ?, *}: the backtracking loop must give the recursive walk's answer for all of them.
TEST(WildCmp, AgreesWithRecursiveWalkExhaustively) {
  auto all = [](const std::string& alphabet, size_t maxLen) {
    std::vector<std::string> out{""};
    for (size_t begin = 0, len = 1; len <= maxLen; ++len) {
      size_t end = out.size();
      for (size_t i = begin; i < end; ++i)
        for (char c : alphabet) out.push_back(out[i] + c);
      begin = end;
    }
    return out;
  };
  const auto texts = all("ab", 5);
  const auto patterns = all("ab?*", 4);
  int checked = 0;
  for (const auto& p : patterns)
    for (const auto& t : texts) {
      ASSERT_EQ(WildCmp(t.c_str(), p.c_str()), RecursiveWalk(t.c_str(), p.c_str()))
          << '"' << t << "\" vs \"" << p << '"';
      ++checked;
    }
  EXPECT_GT(checked, 10000);
}

// A 1 MiB text against a pattern that makes the recursive walk explode must finish quickly
// and fit on a 64 KiB thread stack.
TEST(WildCmp, LongTextOnSmallStackIsFast) {
  std::string text(1 << 20, 'a');
  bool result = true;
  double seconds = 0;
  OnSmallStack([&] {
    auto t0 = std::chrono::steady_clock::now();
    result = WildCmp(text.c_str(), "*a*a*a*b") || !WildCmp(text.c_str(), "*a*a*a*a");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
  EXPECT_FALSE(result);
  EXPECT_LT(seconds, 2.0);
}

// WildDigit: a star takes only digits and "?" is an ordinary character.
TEST(WildDigit, StarsTakeDigitsOnly) {
  const MatchCase cases[] = {
      {"img012.tif", "img*.tif", true}, {"imgx.tif", "img*.tif", false},
      {"img.tif", "img*.tif", true},    {"frame12.png", "frame*.png", true},
      {"frameAB.png", "frame*.png", false}, {"a?", "a?", true},
      {"ab", "a?", false},              {"", "*", true},
      {"a", "", false},                 {"12", "*", true},
      {"1a2", "*a*", true},             {"1ab2", "*a*", false},
      {"0042", "*42", true},            {"x1", "*", false},
  };
  bool (*plain)(const char*, const char*) = &WildDigit;
  ExpectMatches(plain, cases);
}

// The capturing forms answer as the plain ones and record where star n matched.
TEST(WildCmp, CapturingFormsRecordTheRunOfStarN) {
  struct Case {
    bool digits;
    const char* text;
    const char* pattern;
    int n;
    bool match;
    int begin;  // offsets into the text; -1: left null
    int end;
  } cases[] = {
      {false, "xaya", "*a*", 1, true, 2, 4},   // the second star took "ya"
      {false, "xaya", "*a*", 0, true, 0, 1},   // the first star took "x"
      {false, "abc", "a*c", 0, true, 1, 2},
      {false, "abc", "a?c", 0, true, -1, -1},  // no star: nothing recorded
      {false, "abc", "*", 3, true, -1, -1},    // no fourth star
      {false, "ab", "a?c", 0, false, -1, -1},
      {true, "img012.tif", "img*.tif", 0, true, 3, 6},
      {true, "imgx.tif", "img*.tif", 0, false, 3, 3},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    char* begin = nullptr;
    char* end = nullptr;
    const bool match = c.digits ? WildDigit(text.data(), c.pattern, c.n, begin, end)
                                : WildCmp(text.data(), c.pattern, c.n, begin, end);
    const std::string what = std::string(c.text) + " vs " + c.pattern + " n=" + std::to_string(c.n);
    EXPECT_EQ(match, c.match) << what;
    EXPECT_EQ(match, c.digits ? WildDigit(c.text, c.pattern) : WildCmp(c.text, c.pattern)) << what;
    EXPECT_EQ(begin ? int(begin - text.data()) : -1, c.begin) << what;
    EXPECT_EQ(end ? int(end - text.data()) : -1, c.end) << what;
  }
}

// The recursive walk goes one level per star, not per character: a long run fits a small
// stack.
TEST(WildDigit, LongDigitRunOnSmallStack) {
  std::string text(1 << 20, '7');
  text += ".raw";
  bool result = false;
  OnSmallStack([&] { result = WildDigit(text.c_str(), "*.raw"); });
  EXPECT_TRUE(result);
}

}  // namespace
