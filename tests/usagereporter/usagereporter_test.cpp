/*
 * Checks the usage log from both ends: what a reporter writes to disk, and what it sends to a
 * server when it starts. A reporter saves its own session from the constructor on, through queued
 * writes, so tests call WaitForWrites before they read the file. The file is read back without the
 * reporter's own parser: unscrambled here, then parsed by Python. The delivery tests first store a
 * log of earlier runs, point the base URL setting at a loopback peer, and construct a reporter to
 * set off the request.
 */
#include "usagereporter/usagereporter.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/webpeer.h"
#include "taskmanager/taskmanager.h"

namespace {

class UsageReporterTest : public OvTest::TempHomeTest {
 protected:
  // A file that can't be opened reads as an empty string, not as an error.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, std::string bytes) {
    // An ofstream creates no directories, and tests store a log before any reporter has run.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Unscrambled() {
    std::string text = ReadFile(UsageReporter::LogFilePath());
    // XOR with the same key undoes itself, so this one call serves here to unscramble and in
    // StoreLog to scramble.
    QF::XorScramble(text.data(), text.size(), UsageReporter::kLogKey);
    return text;
  }
  // The file as an independent reader sees it: unscrambled here, parsed by Debian's python3.
  static Json::Value ParsedByPython() {
    const std::string plain = (m_scratch / "plain.json").string();
    std::ofstream(plain, std::ios::binary) << Unscrambled();
    const std::string command =
        "/usr/bin/python3 -c 'import json,sys; "
        "print(json.dumps(json.load(open(sys.argv[1]))))' " +
        plain;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The pipe is read to its end before pclose waits for the child, so a long log can't stall it
    // on a full pipe. Invalid JSON makes Python exit with a non-zero status, which fails here.
    EXPECT_EQ(pclose(pipe), 0) << out;
    Json::Value value;
    std::istringstream(out) >> value;
    return value;
  }
  static void StoreLog(const Json::Value& log) {
    std::string text = Json::writeString(Json::StreamWriterBuilder(), log);
    QF::XorScramble(text.data(), text.size(), UsageReporter::kLogKey);
    WriteFile(UsageReporter::LogFilePath(), text);
  }
  // Static because the static ParsedByPython needs it; one directory serves the whole test
  // program, and plain.json is overwritten on each call.
  static inline OvTest::TempDir m_scratch;
};

TEST(UsageReporterKey, ScramblesAsPinned) {
  // The key must never change: earlier runs' files are read with it.
  std::string bytes = "{\"sessions\":[]}\n";
  QF::XorScramble(bytes.data(), bytes.size(), UsageReporter::kLogKey);
  std::string hex;
  // The unsigned type matters: a negative char would be widened with its sign and print as more
  // than two digits.
  for (unsigned char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  // The 16 bytes of text give 32 hex digits; a change to the key or to the scrambling shows up
  // here.
  EXPECT_EQ(hex, "0bdeff26c9a13fd2495c148802d51396");
}

TEST(UsageReporterBuild, BuildStrings) {
  const struct {
    const char* text;
    // Only the exact text "local" gives -1. Other texts give their leading digits, so "77abc" is
    // 77, and 0 if they have none.
    int32_t number;
  } cases[] = {{"local", -1}, {"1234", 1234}, {"Local", 0}, {"", 0}, {"77abc", 77}};
  for (const auto& c : cases)
    EXPECT_EQ(UsageReporter::ParseBuildNumber(c.text), c.number) << c.text;
}

TEST_F(UsageReporterTest, FirstRunSavesOneSessionWithOwnerOnlyMode) {
  UsageReporter reporter("1234");
  ASSERT_TRUE(reporter.WaitForWrites(5));
  const Json::Value log = ParsedByPython();
  ASSERT_EQ(log["sessions"].size(), 1u);
  const Json::Value& run = log["sessions"][0];
  EXPECT_EQ(run["build"].asInt(), 1234);
  EXPECT_EQ(run["runtime"].asDouble(), 0.0);
  EXPECT_EQ(run["timestamp"].asString(), reporter.GetSession().startTimeStamp);
  EXPECT_EQ(run["timestamp"].asString().size(), 20u);  // 2026-12-17T16:02:11Z
  EXPECT_TRUE(run["events"].isObject() && run["logtimes"].isObject());
  struct stat info {};
  ASSERT_EQ(stat(UsageReporter::LogFilePath().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UsageReporterTest, SavesOnlyAfterMoreThanThirtySeconds) {
  UsageReporter reporter("local");
  for (int i = 0; i < 3; ++i) reporter.LogEvent("open");
  reporter.UpdateLogTime("volume", 1.5f);
  reporter.UpdateLogTime("volume", 2.0f);
  // 10.0 and its sums are exact in a float, so the total is 30.0 with no rounding and tests the
  // strict comparison. The file still holds the constructor's save, with runtime 0.
  for (int i = 0; i < 3; ++i) reporter.Update(10.0f);  // exactly 30.0: no save
  ASSERT_TRUE(reporter.WaitForWrites(5));
  EXPECT_EQ(ParsedByPython()["sessions"][0]["runtime"].asDouble(), 0.0);

  reporter.Update(0.25f);
  ASSERT_TRUE(reporter.WaitForWrites(5));
  const Json::Value run = ParsedByPython()["sessions"][0];
  EXPECT_EQ(ParsedByPython()["sessions"].size(), 1u);  // replaced, not repeated
  EXPECT_EQ(run["build"].asInt(), -1);
  EXPECT_FLOAT_EQ(run["runtime"].asFloat(), 30.25f);
  EXPECT_EQ(run["events"]["open"].asInt(), 3);
  EXPECT_FLOAT_EQ(run["logtimes"]["volume"].asFloat(), 3.5f);
}

TEST_F(UsageReporterTest, EarlierRunsAreKeptAndTheOldestDroppedPastTheBound) {
  Json::Value log(Json::objectValue);
  // 1005 stored runs and the reporter's own make 1006, six more than the 1000 kept. Builds 0 to 5
  // go, so index 0 holds 6, index 998 holds 1004 and index 999 the new run.
  for (int i = 0; i < 1005; ++i) {
    UsageReporter::Session run;
    run.buildNumber = i;
    log["sessions"].append(UsageReporter::SessionToJson(run));
  }
  StoreLog(log);
  // The capture must exist before the reporter, which reads the old log and reports the dropped
  // runs as it starts.
  OvTest::LogCapture capture;
  UsageReporter reporter("9");
  ASSERT_TRUE(reporter.WaitForWrites(5));
  EXPECT_TRUE(reporter.HasDeliverableLog());
  const Json::Value sessions = ParsedByPython()["sessions"];
  ASSERT_EQ(sessions.size(), UsageReporter::kMaxKeptRuns);
  EXPECT_EQ(sessions[0]["build"].asInt(), 6);  // runs 0..5 dropped
  EXPECT_EQ(sessions[998]["build"].asInt(), 1004);
  EXPECT_EQ(sessions[999]["build"].asInt(), 9);
  EXPECT_TRUE(capture.Contains("I: Usage log: 6 oldest undelivered runs dropped"));
}

TEST_F(UsageReporterTest, DamagedLogsWarnAreNotDeliverableAndAreReplaced) {
  // The first case is valid JSON stored plain, so unscrambling turns it into garbage. The last is
  // one byte over 16 MiB.
  const struct {
    const char* name;
    std::string bytes;
    bool scramble;
  } cases[] = {
      {"not scrambled JSON", "{\"sessions\":[]}", false},
      {"scrambled garbage", "sessions: [1, 2", true},
      {"JSON of another shape", "[1,2,3]", true},
      {"sessions not an array", "{\"sessions\": 5}", true},
      {"larger than 16 MiB", std::string((16u << 20) + 1, ' '), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    if (c.scramble) QF::XorScramble(bytes.data(), bytes.size(), UsageReporter::kLogKey);
    WriteFile(UsageReporter::LogFilePath(), bytes);
    OvTest::LogCapture capture;
    UsageReporter reporter("5");
    ASSERT_TRUE(reporter.WaitForWrites(5));
    // An object at the top level is enough to parse without a warning and to count as deliverable,
    // even if "sessions" is no array. Its content is still replaced by the new run alone, as in
    // the other cases.
    const bool shapeOnly = std::string(c.name) == "sessions not an array";
    EXPECT_EQ(reporter.HasDeliverableLog(), shapeOnly);
    if (!shapeOnly) {
      EXPECT_TRUE(capture.Contains("W: Failed to parse log file: "));
      EXPECT_TRUE(capture.Contains("W: Any existing log data has been lost"));
      EXPECT_TRUE(capture.Contains("usagereporter.cpp"));
    }
    const Json::Value sessions = ParsedByPython()["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["build"].asInt(), 5);
  }
}

TEST_F(UsageReporterTest, EventsFromAnotherThreadAreCounted) {
  UsageReporter reporter("1");
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) reporter.LogEvent("tick");
  });
  for (int i = 0; i < 1000; ++i) {
    reporter.LogEvent("tick");
    // 1000 updates of 0.1 s add up to about 100 s, so the 30 s save comes due several times while
    // the other thread may be logging.
    reporter.Update(0.1f);
  }
  other.join();
  // Saving after the join puts all 2000 events into the last write.
  reporter.SaveSession();
  ASSERT_TRUE(reporter.WaitForWrites(5));
  EXPECT_EQ(ParsedByPython()["sessions"][0]["events"]["tick"].asInt(), 2000);
}

// Delivery at start against a recording loopback server.
class UsageDeliveryTest : public UsageReporterTest {
 protected:
  void SetUp() override {
    // The base class sets up the temporary home first; StoreLog below writes to the log path and
    // needs it in place.
    UsageReporterTest::SetUp();
    ASSERT_TRUE(m_peer.Ready());
    Json::Value log(Json::objectValue);
    for (int build : {101, 102}) {
      UsageReporter::Session run;
      run.buildNumber = build;
      log["sessions"].append(UsageReporter::SessionToJson(run));
    }
    StoreLog(log);
  }
  void TearDown() override {
    ConfigManager::m_variables.SetStringVariable("usageReportBaseUrl", "");
  }
  void Deliver(int status) {
    // The reporter appends its own path to this base, so the status asked of the peer stays
    // visible in the recorded request path.
    ConfigManager::m_variables.SetStringVariable("usageReportBaseUrl",
                                                 m_peer.Url("/status/" + std::to_string(status)));
  }
  static bool WaitForRequests() {
    // The deadline turns a request that never finishes into a failed assertion instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!WebUtils::Service::GetInstance()->Finished()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static std::vector<int> Builds() {
    const Json::Value log = ParsedByPython();
    std::vector<int> builds;
    for (const Json::Value& run : log["sessions"]) builds.push_back(run["build"].asInt());
    return builds;
  }
  OvTest::WebPeer m_peer;
};

TEST_F(UsageDeliveryTest, AnsweredDeliveryEmptiesTheLogOthersKeepIt) {
  // Read before the first reporter starts, since its save rewrites the file.
  const std::string sent = Unscrambled();
  // The order matters: the refused delivery must leave the runs in place for the accepted one to
  // send.
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    Deliver(status);
    UsageReporter reporter("7");
    ASSERT_TRUE(WaitForRequests());
    const auto request = m_peer.NextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["method"].asString(), "POST");
    EXPECT_EQ((*request)["path"].asString(),
              "/status/" + std::to_string(status) + "/serverApp/reportUsage/");
    reporter.SaveSession();
    ASSERT_TRUE(reporter.WaitForWrites(5));
    if (status == 500) {
      // The body is the unscrambled text, byte for byte as it was stored.
      EXPECT_EQ((*request)["body"].asString(), sent);
      EXPECT_EQ(Builds(), (std::vector<int>{101, 102, 7}));
    } else {
      // The 7 is the second reporter's own run. The first reporter's 7 was part of the delivered
      // log and went with 101 and 102.
      EXPECT_EQ(Builds(), (std::vector<int>{7}));
      EXPECT_FALSE(reporter.HasDeliverableLog());
    }
  }
}

TEST_F(UsageDeliveryTest, AWriteHeldBackPastTheDeliveryWritesNoDeliveredRun) {
  Deliver(200);
  // Every pool worker waits, so that the constructor's save is still queued when the
  // delivery is answered.
  std::mutex mutex;
  std::condition_variable release;
  bool open = false;
  // One blocking task per worker; a single free worker could run the save before the delivery is
  // answered.
  const size_t workers = TaskManager::GetInstance()->GetThreadIds().size();
  for (size_t i = 0; i < workers; ++i)
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([&] {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate lets a worker that starts late, after the release, pass without waiting for
      // a notification.
      release.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }));
  UsageReporter reporter("8");
  ASSERT_TRUE(WaitForRequests());
  EXPECT_FALSE(reporter.HasDeliverableLog());
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  release.notify_all();
  ASSERT_TRUE(reporter.WaitForWrites(5));
  // The queued write must leave out what was delivered after it was queued; 101 or 102 here would
  // mean they get sent again.
  EXPECT_EQ(Builds(), (std::vector<int>{8}));
}

TEST_F(UsageDeliveryTest, ADamagedOrUnsetLogIsNotSent) {
  WriteFile(UsageReporter::LogFilePath(), "not scrambled, not JSON");
  Deliver(200);
  { UsageReporter reporter("1"); }
  ConfigManager::m_variables.SetStringVariable("usageReportBaseUrl", "");
  {
    // A readable log, but nowhere to send it: kept without a word, since an unset address
    // is how a site without a usage server runs.
    Online::ResetBackendAddressWarnings();
    OvTest::LogCapture log;
    { UsageReporter reporter("2"); }
    EXPECT_FALSE(log.Contains("usageReportBaseUrl")) << log.Text();
  }
  ASSERT_TRUE(WaitForRequests());
  EXPECT_FALSE(m_peer.NextRequest(300));
  // Run 1 replaced the damaged log, and run 2 was added to it because nothing had been delivered.
  // No WaitForWrites is called, so this relies on each reporter's write being done once the
  // reporter is gone.
  EXPECT_EQ(Builds(), (std::vector<int>{1, 2}));
}

}  // namespace
