// The request service against bare libcurl: 500 GETs of 64 KiB over TLS from a python3
// ThreadingHTTPServer that keeps connections alive, through the service's two workers,
// against two threads each looping a reused libcurl handle over their half of the same
// URLs with the same verification.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "online/requestservice.h"
#include "printfunc.h"
#include "support/httpsstub.h"
#include "support/webpeer.h"

namespace {

constexpr int kRequests = 500;
// 500 bodies of 65536 bytes make 32,768,000 bytes per round and side.
constexpr int kBodyBytes = 65536;

void BM_HttpsGets(benchmark::State& state) {
  const OvTest::TestCertificates& certificates = OvTest::GetTestCertificates();
  OvTest::WebPeer server(OvTest::WebPeer::Mode::QuietHttps);
  if (!certificates.ok || !server.Ready()) {
    state.SkipWithError("no server");
    return;
  }
  // Logging is off during the measurement, and the old function is kept to be put back at the end.
  // The early return above comes before this and has nothing to restore; a return added below
  // would have to restore it.
  const LoggingFuncType saved = LoggingFunc.exchange(nullptr);
  ConfigManager::m_variables.SetStringVariable("webCaBundle", certificates.caFile);
  ConfigManager::m_variables.SetBoolVariable("webDebugLog", false);
  ConfigManager::m_variables.SetIntVariable("webMaxBodyBytes", 256 << 20);
  ConfigManager::m_variables.SetStringVariable("webUserAgent", "Orvanta");
  std::vector<std::string> urls;
  for (int i = 0; i < kRequests; ++i)
    urls.push_back(server.Url("/bytes/" + std::to_string(kBodyBytes) + "?n=" + std::to_string(i)));

  WebUtils::Service service(2);
  // Atomic because the service's callbacks and the peer's threads set it. It is never cleared, so
  // one bad request in any round marks the whole run.
  std::atomic<bool> failed{false};
  auto ours = [&] {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    for (const std::string& url : urls) {
      WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
      request.SetMethod(WebUtils::UrlRequest::GET);
      request.SetUrl(url);
      request.SetCallback([&](WebUtils::UrlResponsePtr response) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        response->GetData(data, size);
        // A body of the wrong length is a failure too. A failed request still counts as finished
        // below, so the count can reach 500.
        if (!response->IsFinished() || size != size_t(kBodyBytes)) failed = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (++finished == kRequests) done.notify_all();
      });
      service.AddRequest(request);
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait_for(lock, std::chrono::seconds(60), [&] { return finished == kRequests; });
  };

  // The same work as each of the service's workers does, on a handle of its own.
  struct Worker {
    CURL* handle = curl_easy_init();
    std::vector<uint8_t> body;
    ~Worker() { curl_easy_cleanup(handle); }
    // Static because libcurl takes a plain function pointer; the Worker arrives through
    // CURLOPT_WRITEDATA. Returning anything other than size * count would make libcurl abort the
    // transfer.
    static size_t Write(char* data, size_t size, size_t count, void* self) {
      auto& body = static_cast<Worker*>(self)->body;
      body.insert(body.end(), data, data + size * count);
      return size * count;
    }
  };
  Worker workers[2];
  for (Worker& worker : workers) {
    curl_easy_setopt(worker.handle, CURLOPT_CAINFO, certificates.caFile.c_str());
    curl_easy_setopt(worker.handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(worker.handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, as the handles run on several threads.
    curl_easy_setopt(worker.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(worker.handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(worker.handle, CURLOPT_WRITEFUNCTION, &Worker::Write);
    curl_easy_setopt(worker.handle, CURLOPT_WRITEDATA, &worker);
  }
  auto peer = [&] {
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        // Thread 0 takes 0, 2, ... 498 and thread 1 takes 1, 3, ... 499, 250 each. Each touches
        // only its own Worker, since two threads must not use one easy handle at once.
        for (int i = t; i < kRequests; i += 2) {
          // Drops the last body but keeps its capacity, so later bodies of the same size need no
          // new allocation.
          workers[t].body.clear();
          curl_easy_setopt(workers[t].handle, CURLOPT_URL, urls[size_t(i)].c_str());
          if (curl_easy_perform(workers[t].handle) != CURLE_OK) failed = true;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  OvBench::CompareWithPeer(state, ours, peer);
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  LoggingFunc.store(saved);
  if (failed) state.SkipWithError("a request failed");
}

}  // namespace

// Wall time is what counts here: the transfers run on other threads while this one mostly waits.
BENCHMARK(BM_HttpsGets)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
