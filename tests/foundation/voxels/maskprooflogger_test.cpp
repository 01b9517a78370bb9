/*
 * Checks that MaskProofLogger records a session as a CSV file in the Documents location, one
 * time-stamped line per event and a block of totals at the end. Each test drives a logger through
 * BeginSession, the merge and delete calls and EndSession, then reads the file back through the
 * fixture's helpers. Calls outside that order must return false, log an error and leave the file
 * alone. The last test covers how a session name is turned into one file name component.
 */
#include "foundation/voxels/maskproofing/maskprooflogger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "qfframework/qffilesystem/qffilename.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

class MaskProofLoggerTest : public OvTest::TempHomeTest {
 protected:
  // Takes the name as it is on disk, without the extension; a session name that gets altered for
  // the file system would not be found here.
  std::string LogText(const std::string& name) {
    return OvTest::ReadFile(
        QF::FileSystem::GetAbsolutePath(name + ".csv", QF::Location::Documents).string());
  }
  // A newline at the end of the text adds no empty last entry, so the size equals the number of
  // records.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(MaskProofLoggerTest, SessionWritesRecordsAndTotals) {
  struct Case {
    uint16_t begin;
    int merges;
    int deletes;
    uint16_t end;
    const char* totalAdd;
  };
  // The expected additions are end - begin + merges + deletes: 9 - 10 + 2 + 1 = 2 in the first
  // case. The others show that the total can be negative and that it holds the full 16-bit range.
  for (const Case& c :
       {Case{10, 2, 1, 9, "2"}, Case{10, 0, 0, 5, "-5"}, Case{0, 0, 0, 65535, "65535"}}) {
    // Every case reuses the file name, so the line count below also depends on each session
    // replacing the file before it.
    MaskProofLogger logger;
    ASSERT_TRUE(logger.BeginSession("session", c.begin));
    EXPECT_TRUE(logger.GetIsSessionActive());
    for (int i = 0; i < c.merges; ++i) EXPECT_TRUE(logger.LogMerge(uint16_t(7 + i), 3));
    for (int i = 0; i < c.deletes; ++i) EXPECT_TRUE(logger.LogDelete(4));
    EXPECT_EQ(logger.GetDeleteCount(), uint32_t(c.deletes));
    ASSERT_TRUE(logger.EndSession(c.end));
    EXPECT_FALSE(logger.GetIsSessionActive());
    EXPECT_EQ(logger.GetSessionSeconds(), 0.0);
    EXPECT_EQ(std::to_string(logger.GetAdditionCount()), c.totalAdd);

    const std::vector<std::string> lines = Lines(LogText("session"));
    // BEGIN, one line per merge and delete, then END and three totals: 1 + 2 + 1 + 4 = 8 in the
    // first case.
    ASSERT_EQ(lines.size(), size_t(1 + c.merges + c.deletes + 4));
    std::vector<std::string> records;
    for (const std::string& line : lines) {
      // Every line opens with a UTC time stamp that strptime reads back whole.
      struct tm parsed {};
      // strptime returns the first character it did not consume, or null on a mismatch, so the
      // rest is the record with its leading comma.
      const char* rest = strptime(line.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed);
      ASSERT_NE(rest, nullptr) << line;
      records.push_back(rest);
    }
    EXPECT_EQ(records.front(), ",BEGIN," + std::to_string(c.begin));
    if (c.merges) {
      EXPECT_EQ(records[1], ",MERGE,7,3");
    }
    if (c.deletes) {
      // Records keep the order of the calls, so the first delete comes right after the merges.
      EXPECT_EQ(records[1 + c.merges], ",DELETE,4");
    }
    const size_t n = records.size();
    EXPECT_EQ(records[n - 4], ",END," + std::to_string(c.end));
    EXPECT_EQ(records[n - 3], ",TOTAL MERGE," + std::to_string(c.merges));
    EXPECT_EQ(records[n - 2], ",TOTAL DELETE," + std::to_string(c.deletes));
    EXPECT_EQ(records[n - 1], std::string(",TOTAL ADD,") + c.totalAdd);
  }
}

TEST_F(MaskProofLoggerTest, RefusalsChangeNothing) {
  OvTest::LogCapture log;
  MaskProofLogger logger;
  EXPECT_FALSE(logger.EndSession(1));
  EXPECT_FALSE(logger.LogMerge(1, 2));
  EXPECT_FALSE(logger.LogDelete(1));
  EXPECT_TRUE(
      log.Contains("E: Could not end MaskProofLogger session; no session is currently running."));
  EXPECT_TRUE(log.Contains("E: Could not log MERGE; no session is currently running."));
  EXPECT_TRUE(log.Contains("E: Could not log DELETE; no session is currently running."));
  EXPECT_TRUE(log.Contains("maskprooflogger.cpp"));

  ASSERT_TRUE(logger.BeginSession("first", 3));
  // Emptied so that the next check can only match a message from the refused second begin.
  log.Clear();
  EXPECT_FALSE(logger.BeginSession("second", 4));
  EXPECT_TRUE(log.Contains(
      "E: Could not begin MaskProofLogger session; another session is already running."));
  // The first session goes on in its own file; no second file was made.
  EXPECT_TRUE(logger.LogMerge(1, 2));
  EXPECT_TRUE(logger.EndSession(2));
  // BEGIN, one MERGE, END and three totals. The refused begin must not have added a line.
  EXPECT_EQ(Lines(LogText("first")).size(), 6u);
  EXPECT_FALSE(QF::FileSystem::IsFile("second.csv", QF::Location::Documents));
  // After the end nothing more is written.
  EXPECT_FALSE(logger.LogMerge(1, 2));
  EXPECT_EQ(Lines(LogText("first")).size(), 6u);

  // A second session on the same logger counts from zero and replaces a file of its name.
  ASSERT_TRUE(logger.BeginSession("first", 1));
  EXPECT_EQ(logger.GetDeleteCount(), 0u);
  EXPECT_TRUE(logger.EndSession(1));
  // The time stamp takes 20 characters, from the year to the closing Z, so the record starts at
  // offset 20.
  EXPECT_EQ(Lines(LogText("first")).back().substr(20), ",TOTAL ADD,0");
  // BEGIN, END and three totals; appending to the earlier file would have given 11 lines.
  EXPECT_EQ(Lines(LogText("first")).size(), 5u);
}

TEST_F(MaskProofLoggerTest, NamesStayInsideTheDocumentsFolder) {
  MaskProofLogger logger;
  ASSERT_TRUE(logger.BeginSession("../outside/x", 1));
  ASSERT_TRUE(logger.EndSession(1));
  // The first dot and both slashes become underscores while the second dot stays, so the name can
  // no longer lead to a parent folder.
  EXPECT_TRUE(QF::FileSystem::IsFile("_._outside_x.csv", QF::Location::Documents));
  EXPECT_FALSE(std::filesystem::exists(Home() / "outside"));

  struct Case {
    const char* in;
    const char* out;
  };
  // An empty name becomes an underscore, and only a leading dot is replaced. Slashes, backslashes,
  // colons and control characters, 0x7f included, are replaced one for one, while the bytes of a
  // UTF-8 letter pass unchanged.
  for (const Case& c :
       {Case{"", "_"}, Case{".", "_"}, Case{"..", "_."}, Case{"a:b\\c/d", "a_b_c_d"},
        Case{".hidden", "_hidden"}, Case{"tab\tnew\nline\x7f", "tab_new_line_"},
        Case{"\xce\xbcm", "\xce\xbcm"}})
    EXPECT_EQ(QF::OneFileNameComponent(c.in), c.out) << c.in;
}

}  // namespace
