#include "usagereporter/usagereporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>

#include <json/reader.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qfjson.h"
#include "taskmanager/taskmanager.h"

struct UsageReporter::Shared {
  std::mutex mutex;  // the log, the file, the sequences and the session's maps
  Json::Value log{Json::objectValue};
  bool deliverable = false;
  uint64_t saveSequence = 0;     // the last save queued
  uint64_t writtenSequence = 0;  // the last save written (or skipped as overtaken)

  // Queued writes not yet run, so that the destructor can wait for them.
  std::mutex writesMutex;
  std::condition_variable writesDone;
  int pendingWrites = 0;

  // Writes the kept log plus `snapshot` unless a newer save was written. Under `mutex`.
  void WriteLocked(const Json::Value& snapshot, uint64_t sequence);
};

namespace {

std::string UtcTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  return text;
}

}  // namespace

int32_t UsageReporter::ParseBuildNumber(const std::string& buildString) {
  if (buildString == "local") return -1;
  int32_t number = 0;
  std::from_chars(buildString.data(), buildString.data() + buildString.size(), number);
  return number;
}

std::string UsageReporter::LogFilePath() {
  return QF::FileSystem::GetAbsolutePath(kLogFileName, QF::Location::ProgramData).string();
}

Json::Value UsageReporter::SessionToJson(const Session& session) {
  Json::Value entry(Json::objectValue);
  entry["build"] = session.buildNumber;
  entry["timestamp"] = session.startTimeStamp;
  entry["runtime"] = session.runTime;
  Json::Value& logTimes = entry["logtimes"] = Json::Value(Json::objectValue);
  for (const auto& [name, seconds] : session.logTimes) logTimes[name] = seconds;
  Json::Value& events = entry["events"] = Json::Value(Json::objectValue);
  for (const auto& [name, count] : session.events) events[name] = count;
  return entry;
}

UsageReporter::UsageReporter(const std::string& buildString)
    : m_buildString(buildString), m_shared(std::make_shared<Shared>()) {
  m_session.buildNumber = ParseBuildNumber(buildString);
  m_session.startTimeStamp = UtcTimeStamp();
  if (std::filesystem::exists(LogFilePath())) SendLog(ReadLog());
  SaveSession();
}

UsageReporter::~UsageReporter() {
  if (!WaitForWrites(10.0)) PrintFunc(1, "Usage log write still pending at exit");
}

std::string UsageReporter::ReadLog() {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  Json::Value& log = m_shared->log;
  log = Json::Value(Json::objectValue);
  m_shared->deliverable = false;
  std::string text;
  bool tooLarge = false;
  std::string errors;
  bool parsed = false;
  if (Platform::ReadRegularFile(LogFilePath(), kMaxLogFileBytes, text, tooLarge)) {
    QF::XorScramble(text.data(), text.size(), kLogKey);
    parsed = QF::ParseJson(text, log, &errors);
  } else {
    errors = tooLarge ? "the file is larger than 16 MiB" : "the file could not be read";
  }
  if (parsed && !log.isObject()) {
    parsed = false;
    errors = "the log is not a JSON object";
  }
  // Whatever the reader built is kept only when it has the log's shape.
  if (!log.isObject()) log = Json::Value(Json::objectValue);
  if (log.isMember("sessions") && !log["sessions"].isArray()) log.removeMember("sessions");
  if (!parsed) {
    PRINTFUNC_LOCATED(1, "Failed to parse log file: %s", errors.c_str());
    PRINTFUNC_LOCATED(1, "Any existing log data has been lost");
    return text;
  }
  m_shared->deliverable = true;
  Json::Value& sessions = log["sessions"];
  if (!sessions.isArray()) sessions = Json::Value(Json::arrayValue);
  if (sessions.size() > kMaxKeptRuns - 1) {
    const Json::ArrayIndex drop = sessions.size() - Json::ArrayIndex(kMaxKeptRuns - 1);
    Json::Value kept(Json::arrayValue);
    for (Json::ArrayIndex i = drop; i < sessions.size(); ++i) kept.append(std::move(sessions[i]));
    sessions = std::move(kept);
    PrintFunc(0, "Usage log: %u oldest undelivered runs dropped", unsigned(drop));
  }
  return text;
}

void UsageReporter::SaveSession() {
  Json::Value snapshot;
  uint64_t sequence;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    snapshot = SessionToJson(m_session);
    sequence = ++m_shared->saveSequence;
    m_secondsSinceSave = 0.0f;
  }
  {
    std::lock_guard<std::mutex> lock(m_shared->writesMutex);
    ++m_shared->pendingWrites;
  }
  // The ticket counts the write as done when the task goes, run or dropped by a stopping
  // pool, so that the destructor never waits for a write that will not come.
  std::shared_ptr<void> ticket(nullptr, [shared = m_shared](void*) {
    std::lock_guard<std::mutex> lock(shared->writesMutex);
    --shared->pendingWrites;
    shared->writesDone.notify_all();
  });
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([shared = m_shared, ticket = std::move(ticket),
                             snapshot = std::move(snapshot), sequence]() mutable {
        {
          std::lock_guard<std::mutex> lock(shared->mutex);
          shared->WriteLocked(snapshot, sequence);
        }
        ticket.reset();
      }));
}

void UsageReporter::Shared::WriteLocked(const Json::Value& snapshot, uint64_t sequence) {
  if (sequence <= writtenSequence) return;  // a newer save was written already
  writtenSequence = sequence;
  // The snapshot is appended to the kept log for the write and taken off again, which spares
  // copying a log of many runs.
  Json::Value& sessions = log["sessions"];
  if (!sessions.isArray()) sessions = Json::Value(Json::arrayValue);
  sessions.append(snapshot);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  std::string text = Json::writeString(builder, log);
  text += '\n';
  Json::Value removed;
  sessions.removeIndex(sessions.size() - 1, &removed);

  QF::XorScramble(text.data(), text.size(), kLogKey);
  const std::string path = LogFilePath();
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (!Platform::ReplaceFileContent(path, text, 0600))
    PrintFunc(1, "Usage log could not be written to %s", path.c_str());
}

void UsageReporter::SendLog(const std::string& body) {
  // A site without a usage server leaves the address unset: the log simply stays on file,
  // and there is nothing to warn a user about at every start.
  if (ConfigManager::GetStringVariable("usageReportBaseUrl").empty()) return;
  const std::string base = Online::BackendAddress("usageReportBaseUrl");
  if (base.empty() || !HasDeliverableLog()) return;
  m_delivery = WebUtils::UrlRequest::Create();
  m_delivery.SetMethod(WebUtils::UrlRequest::POST);
  m_delivery.SetUrl(base + WebUtils::JoinUrl("serverApp", "reportUsage"));
  m_delivery.SetData(body);
  m_delivery.SetCallback([shared = m_shared](WebUtils::UrlResponsePtr response) {
    if (!response || response->GetResponseCode() != 200) return;  // sent again next start
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->log = Json::Value(Json::objectValue);
    shared->deliverable = false;
    const std::string path = LogFilePath();
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  });
  WebUtils::Service::GetInstance()->AddRequest(m_delivery);
}

void UsageReporter::Update(float dt) {
  m_session.runTime += dt;
  m_secondsSinceSave += dt;
  if (m_secondsSinceSave > kSaveInterval) SaveSession();
}

void UsageReporter::LogEvent(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  ++m_session.events[name];
}

void UsageReporter::UpdateLogTime(const std::string& name, float seconds) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_session.logTimes[name] += seconds;
}

UsageReporter::Session UsageReporter::GetSession() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_session;
}

Json::Value UsageReporter::GetKeptLog() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->log;
}

bool UsageReporter::HasDeliverableLog() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->deliverable;
}

bool UsageReporter::WaitForWrites(double seconds) const {
  std::unique_lock<std::mutex> lock(m_shared->writesMutex);
  return m_shared->writesDone.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [&] { return m_shared->pendingWrites == 0; });
}
