// UsageReporter: how the product is used, one session per run, kept until delivered.
//
// The session of this run (build, UTC start, run time, named time counters and event
// counts) is saved with the sessions of earlier, undelivered runs into "metrics.json" in the
// per-user ProgramData folder: the usage log as styled JSON text, scrambled as a whole with
// `kLogKey` (obfuscation against a casual look, not protection), written 0600 through a
// replacement file. The constructor reads an earlier log, queues its delivery to the
// setting "usageReportBaseUrl" (a 200 reply empties the log and deletes the file; anything
// else keeps both for the next start) and saves at once; `Update` saves again whenever more
// than 30 s of frame time have passed since the last save. A log that could not be read as
// JSON is not sent.
//
// Saving snapshots the session on the calling thread and queues the file write on the
// shared task pool. The write composes the kept log as it stands when it runs with that
// snapshot, so a delivery that emptied the log before the write cannot bring delivered runs
// back; a write overtaken by a newer save is skipped.
// At most `kMaxKeptRuns` runs are kept on file (the oldest go first).
//
// Thread safety: `Update` runs on the frame thread; `LogEvent` and `UpdateLogTime` may be
// called from any thread (they take the reporter's mutex, which also guards the log and the
// file). Queued writes and the delivery's reply hold the shared log, not the reporter, so
// the reporter may go first; its destructor still waits (bounded) for its queued writes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "online/urlrequest.h"

class UsageReporter {
 public:
  struct Session {
    int32_t buildNumber = 0;
    float runTime = 0.0f;
    std::string startTimeStamp;
    std::map<std::string, float> logTimes;
    std::map<std::string, int32_t> events;
  };

  // The scrambling key of "metrics.json": fixed so that the next run can read the file.
  static constexpr const char kLogKey[] = "Uz4q8Ltm";
  static constexpr const char kLogFileName[] = "metrics.json";
  // Seconds of frame time between saves (a save happens once strictly more have passed).
  static constexpr float kSaveInterval = 30.0f;
  // Runs kept on file: this run and at most kMaxKeptRuns - 1 undelivered earlier ones.
  static constexpr size_t kMaxKeptRuns = 1000;
  // A log file larger than this is not read (nor sent).
  static constexpr uint64_t kMaxLogFileBytes = 16u << 20;

  // "local" gives build -1, otherwise the build string's leading decimal number (0 when it
  // has none). Reads an earlier log when there is one, then saves this run.
  explicit UsageReporter(const std::string& buildString);
  // Waits for this reporter's queued writes.
  ~UsageReporter();
  UsageReporter(const UsageReporter&) = delete;
  UsageReporter& operator=(const UsageReporter&) = delete;

  // Adds the frame time to the run time; saves when more than 30 s passed since the last
  // save. Allocates nothing unless it saves.
  void Update(float dt);
  // Counts one more occurrence of `name`.
  void LogEvent(const std::string& name);
  // Adds `seconds` to the counter `name`.
  void UpdateLogTime(const std::string& name, float seconds);

  // Snapshots the session and queues the write of the log plus this run.
  void SaveSession();

  // The session as it stands (a copy, taken under the mutex).
  Session GetSession() const;
  // The build string as given.
  const std::string& GetBuildNumber() const { return m_buildString; }
  // The earlier runs' sessions read at start and not yet delivered (a copy).
  Json::Value GetKeptLog() const;
  // True when the log read at start could be parsed and may be delivered.
  bool HasDeliverableLog() const;
  // Blocks until every write queued so far has run (tests, shutdown), at most `seconds`.
  bool WaitForWrites(double seconds) const;
  // The delivery's request (tests wait for it); never queued when nothing was sent.
  const WebUtils::UrlRequest& GetDeliveryRequest() const { return m_delivery; }

  // The build number a build string stands for.
  static int32_t ParseBuildNumber(const std::string& buildString);
  // The session as a log entry: "build", "timestamp", "runtime", "logtimes", "events".
  static Json::Value SessionToJson(const Session& session);
  // The absolute path of "metrics.json".
  static std::string LogFilePath();

 private:
  // The log and the file, shared with queued writes and the delivery's reply.
  struct Shared;

  // Reads the earlier log into the kept log; the file's unscrambled text ("" when it could
  // not be read), which is what a delivery sends.
  std::string ReadLog();
  // Queues the delivery of `body` when the log read at start may be delivered.
  void SendLog(const std::string& body);

  std::string m_buildString;
  Session m_session;  // its maps are guarded by m_shared->mutex (other threads count events)
  float m_secondsSinceSave = 0.0f;
  std::shared_ptr<Shared> m_shared;
  WebUtils::UrlRequest m_delivery;
};
