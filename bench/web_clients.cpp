// Back-end clients against their bare building blocks: blocking room look-ups against the
// same POSTs through the request service, and the usage save against writing the same
// document by hand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <json/writer.h>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/requestservice.h"
#include "platform/filereplace.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "support/httpsstub.h"
#include "support/tempdir.h"
#include "support/webpeer.h"
#include "usagereporter/usagereporter.h"

namespace {

// One round of either side makes 200 look-ups in sequence, so its time covers 200 round trips, not
// one.
constexpr int kLookups = 200;
constexpr int kStoredRuns = 1000;

// Started on the first call and kept until the process ends, so repeated runs of the benchmark
// share one server and its start is not timed.
OvTest::WebPeer& Peer() {
  // Quiet: it records nothing, so that no unread log can stall it.
  static OvTest::WebPeer peer(OvTest::WebPeer::Mode::QuietHttps);
  return peer;
}

void BM_FindPrivateRoom(benchmark::State& state) {
  OvTest::WebPeer& peer = Peer();
  if (!peer.Ready()) {
    state.SkipWithError("the web peer did not start");
    return;
  }
  ConfigManager::m_variables.SetStringVariable("webCaBundle", OvTest::GetTestCertificates().caFile);
  ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", peer.Url("/status/404"));
  // Must stay the path that a look-up of abc123 asks for under the base URL set above, or the two
  // sides would time different requests.
  const std::string url = peer.Url("/status/404/serverApp/findPrivateInstance/abc123/");
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (int i = 0; i < kLookups; ++i)
          benchmark::DoNotOptimize(ServerSecretaryRelay::FindPrivateRoom("abc123"));
      },
      [&] {
        for (int i = 0; i < kLookups; ++i) {
          WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
          request.SetMethod(WebUtils::UrlRequest::POST);
          request.SetUrl(url);
          benchmark::DoNotOptimize(WebUtils::Service::GetInstance()->Perform(request, 60));
        }
      });
}
BENCHMARK(BM_FindPrivateRoom)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds 999 runs, one short of kStoredRuns: the peer appends the current session to them and so
// writes 1000.
Json::Value StoredLog() {
  Json::Value log(Json::objectValue);
  for (int i = 0; i < kStoredRuns - 1; ++i) {
    UsageReporter::Session run;
    run.buildNumber = i;
    run.runTime = 1234.5f;
    run.startTimeStamp = "2026-12-17T16:02:11Z";
    run.logTimes["volume"] = 12.5f;
    run.events["open"] = 3;
    log["sessions"].append(UsageReporter::SessionToJson(run));
  }
  return log;
}

void BM_UsageSave(benchmark::State& state) {
  OvTest::TempDir home;
  setenv("HOME", home.Str().c_str(), 1);
  // By the XDG convention a set XDG_STATE_HOME overrides the default below HOME, so it is cleared
  // to let the temporary home decide. Both variables have to be settled before the log's path is
  // first asked for.
  unsetenv("XDG_STATE_HOME");
  const Json::Value stored = StoredLog();
  {
    std::string text = Json::writeString(Json::StreamWriterBuilder(), stored);
    QF::XorScramble(text.data(), text.size(), UsageReporter::kLogKey);
    std::filesystem::create_directories(
        std::filesystem::path(UsageReporter::LogFilePath()).parent_path());
    Platform::ReplaceFileContent(UsageReporter::LogFilePath(), text, 0600);
  }
  ConfigManager::m_variables.SetStringVariable("usageReportBaseUrl", "");
  UsageReporter reporter("1");
  // A write still pending from construction is waited for here, so that it does not run into the
  // first round.
  reporter.WaitForWrites(30);
  const std::string peerPath = (home / "peer.json").string();
  OvBench::CompareWithPeer(
      state,
      [&] {
        reporter.SaveSession();
        // The wait puts the write itself inside the measured time, to match the peer, which writes
        // on this thread.
        reporter.WaitForWrites(30);
      },
      [&] {
        // A fresh copy each round keeps the document at 999 + 1 sessions; appending to one shared
        // log would make it longer every round.
        Json::Value log = stored;
        log["sessions"].append(UsageReporter::SessionToJson(reporter.GetSession()));
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "   ";
        std::string text = Json::writeString(builder, log) + "\n";
        QF::XorScramble(text.data(), text.size(), UsageReporter::kLogKey);
        Platform::ReplaceFileContent(peerPath, text, 0600);
      });
}
BENCHMARK(BM_UsageSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
