// The request service against the HTTPS stub and the recording server: callbacks run
// exactly once (cancelled ones too), running requests refuse changes, redirects stay on
// https, two workers share the queue, blocking requests wait for their callback, and the
// library is initialised once.
#include "online/requestservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/webpeer.h"

namespace {

using WebUtils::Service;
using WebUtils::UrlRequest;
using WebUtils::UrlResponse;
using WebUtils::UrlResponsePtr;

Json::Value J(const std::string& text) {
  return OvTest::JsonOf(text);
}

// Counts the callbacks of one request and keeps its last response.
struct Outcome {
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;
  UrlResponsePtr response;

  UrlRequest::Callback Callback() {
    return [this](UrlResponsePtr r) {
      std::lock_guard<std::mutex> lock(mutex);
      ++calls;
      response = r;
      called.notify_all();
    };
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return called.wait_for(lock, std::chrono::seconds(30), [this] { return calls > 0; });
  }
};

UrlRequest Get(const std::string& url, Outcome& outcome) {
  UrlRequest request = UrlRequest::Create();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(url);
  request.SetCallback(outcome.Callback());
  return request;
}

class RequestServiceTest : public ::testing::Test {
 protected:
  OvTest::DefaultSettings m_settings;
  void SetUp() override {
    ASSERT_TRUE(OvTest::GetTestCertificates().ok);
    ConfigManager::m_variables.SetStringVariable("webCaBundle",
                                                 OvTest::GetTestCertificates().caFile);
    Json::Value answers;
    answers["routes"] = J(R"({
      "/v1/fast": [{"json": {"ok": true}}],
      "/v1/slow": [{"delay": 3, "json": {"ok": true}}],
      "/v1/plain": [{"text": "{\"ok\": true}"}],
      "/v1/to-http": [{"status": 302, "headers": {"Location": "http://127.0.0.1:1/v1/fast"}}],
      "/v1/to-https": [{"status": 302, "headers": {"Location": "/v1/fast"}}]
    })");
    m_stub = std::make_unique<OvTest::HttpsStub>(answers);
    ASSERT_TRUE(m_stub->Ready()) << m_stub->Output();
  }
  void TearDown() override { ConfigManager::m_variables.SetStringVariable("webCaBundle", ""); }

  std::string Url(const std::string& path) const { return m_stub->BaseUrl() + path; }

  std::unique_ptr<OvTest::HttpsStub> m_stub;
  OvTest::LogCapture m_log;
};

TEST_F(RequestServiceTest, EveryQueuedRequestIsCalledBackExactlyOnce) {
  Service service(1);
  Outcome slow, queued, last;
  UrlRequest running = Get(Url("/slow"), slow);
  UrlRequest waiting = Get(Url("/fast"), queued);
  service.AddRequest(running);
  service.AddRequest(waiting);
  service.AddRequest(Get(Url("/fast"), last));
  // Wait until the only worker runs the slow one.
  for (int i = 0; i < 500 && running.GetState() != UrlRequest::RUNNING; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(running.GetState(), UrlRequest::RUNNING);
  EXPECT_FALSE(service.Finished());

  // Queued: removed and called back at once, as failed with code 0.
  EXPECT_FALSE(service.Cancel(waiting));
  ASSERT_TRUE(queued.Wait());
  EXPECT_TRUE(queued.response->IsError());
  EXPECT_EQ(queued.response->GetResponseCode(), 0);

  // Running: its transfer is aborted and it is called back from the worker.
  m_log.Clear();
  EXPECT_TRUE(service.Cancel(running));
  ASSERT_TRUE(slow.Wait());
  EXPECT_TRUE(slow.response->IsError());
  EXPECT_EQ(slow.response->GetResponseCode(), 0);
  EXPECT_TRUE(m_log.Contains("Request ended with error : [42]")) << m_log.Text();

  ASSERT_TRUE(last.Wait());
  EXPECT_TRUE(last.response->IsFinished());
  EXPECT_EQ(last.response->GetResponseCode(), 200);
  EXPECT_EQ(last.response->ParseJson()["ok"].asBool(), true);
  for (int i = 0; i < 500 && !service.Finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(service.Finished());
  for (Outcome* o : {&slow, &queued, &last}) EXPECT_EQ(o->calls, 1);
}

TEST_F(RequestServiceTest, AServiceThatGoesCallsBackWhatItStillHolds) {
  Outcome slow, queued;
  {
    Service service(1);
    UrlRequest running = Get(Url("/slow"), slow);
    service.AddRequest(running);
    service.AddRequest(Get(Url("/fast"), queued));
    for (int i = 0; i < 500 && running.GetState() != UrlRequest::RUNNING; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(slow.calls, 1);
  EXPECT_EQ(queued.calls, 1);
  EXPECT_TRUE(slow.response->IsError());
  EXPECT_TRUE(queued.response->IsError());
}

TEST_F(RequestServiceTest, ARunningRequestRefusesChanges) {
  Service service(1);
  Outcome slow;
  UrlRequest running = Get(Url("/slow"), slow);
  running.AddHeader("X-Test", "1");
  service.AddRequest(running);
  for (int i = 0; i < 500 && running.GetState() != UrlRequest::RUNNING; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m_log.Clear();
  running.SetMethod(UrlRequest::POST);
  running.SetUrl(Url("/fast"));
  running.AddHeader("X-Other", "2");
  EXPECT_EQ(running.GetMethod(), UrlRequest::GET);
  EXPECT_EQ(running.GetUrl(), Url("/slow"));
  EXPECT_EQ(running.GetHeaders(), (std::vector<std::string>{"X-Test: 1"}));
  const std::string log = m_log.Text();
  EXPECT_NE(log.find("Cannot modify method of a running request [" + Url("/slow") + "]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Cannot modify url of a running request"), std::string::npos);
  EXPECT_NE(log.find("Cannot modify headers of a running request"), std::string::npos);
  service.Cancel(running);
  ASSERT_TRUE(slow.Wait());
}

TEST_F(RequestServiceTest, RedirectsAreFollowedOnlyToHttps) {
  Service service(1);
  Outcome kept, left;
  service.AddRequest(Get(Url("/to-https"), kept));
  service.AddRequest(Get(Url("/to-http"), left));
  ASSERT_TRUE(kept.Wait());
  ASSERT_TRUE(left.Wait());
  EXPECT_TRUE(kept.response->IsFinished());
  EXPECT_EQ(kept.response->GetResponseCode(), 200);
  EXPECT_TRUE(left.response->IsError());
  EXPECT_TRUE(m_log.Contains("Request ended with error : [1]")) << m_log.Text();
}

// Records the callbacks of requests against the recording server.
class ServiceTest : public ::testing::Test {
 protected:
  OvTest::DefaultSettings m_settings;
  void SetUp() override { ASSERT_TRUE(m_peer.Ready()); }
  UrlRequest Get(const std::string& path, Outcome& outcome) {
    UrlRequest request = UrlRequest::Create();
    request.SetMethod(UrlRequest::GET);
    request.SetUrl(m_peer.Url(path));
    request.SetCallback(outcome.Callback());
    return request;
  }
  OvTest::LogCapture m_log;
  OvTest::WebPeer m_peer;
};

TEST_F(ServiceTest, TwoWorkersRunTwoRequestsAtOnce) {
  Service service(2);
  Outcome a, b, c;
  // Each reply is held for a second: the second request arrives within the first's second
  // only when two workers run, and the third only after one of them was answered, however
  // slowly a busy machine starts the workers.
  for (Outcome* o : {&a, &b, &c}) service.AddRequest(Get("/hold/1000", *o));
  EXPECT_FALSE(service.Finished());
  std::vector<double> arrivals;
  for (int i = 0; i < 3; ++i) {
    const auto request = m_peer.NextRequest();
    ASSERT_TRUE(request.has_value());
    arrivals.push_back((*request)["t"].asDouble());
  }
  std::sort(arrivals.begin(), arrivals.end());
  EXPECT_LT(arrivals[1] - arrivals[0], 0.95) << "the first two start together";
  EXPECT_GE(arrivals[2] - arrivals[0], 0.95) << "the third waits for one of them";
  for (Outcome* o : {&a, &b, &c}) {
    ASSERT_TRUE(o->Wait());
    EXPECT_TRUE(o->response->IsFinished());
  }
  for (int i = 0; i < 500 && !service.Finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(service.Finished());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (Outcome* o : {&a, &b, &c}) EXPECT_EQ(o->calls, 1);
}

TEST_F(ServiceTest, TheTokenHeaderIsSentEvenWhenEmpty) {
  Service service(1);
  service.SetToken("");
  UrlRequest request = service.NewRequest();
  request.SetMethod(UrlRequest::GET);
  request.SetUrl(m_peer.Url("/echo"));
  EXPECT_TRUE(service.Perform(request, 10)->IsFinished());
  const auto seen = m_peer.NextRequest();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(OvTest::WebPeer::Header(*seen, "token-authorization").value_or("(none)"), "");

  service.SetToken("t-1");
  UrlRequest second = service.NewRequest();
  second.SetUrl(m_peer.Url("/echo"));
  EXPECT_TRUE(service.Perform(second, 10)->IsFinished());
  const auto seenSecond = m_peer.NextRequest();
  ASSERT_TRUE(seenSecond.has_value());
  EXPECT_EQ(OvTest::WebPeer::Header(*seenSecond, "token-authorization").value_or(""), "t-1");
  EXPECT_EQ(m_log.Text().find("t-1"), std::string::npos) << "tokens are never logged";
}

TEST_F(ServiceTest, AConstructedServiceRunsWhatWasQueuedOnceItStarts) {
  Service service;
  Outcome early;
  service.AddRequest(Get("/echo", early));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(early.calls, 0);
  EXPECT_FALSE(service.Finished());
  service.Init(2, WebUtils::ConnectionSettings());
  ASSERT_TRUE(early.Wait());
  EXPECT_TRUE(early.response->IsFinished());
  service.Init(3, WebUtils::ConnectionSettings());
  EXPECT_TRUE(m_log.Contains("I: Request service already runs with 2 workers")) << m_log.Text();

  // After shutdown every request is called back at once, as cancelled.
  service.Shutdown();
  Outcome late;
  UrlResponsePtr response = service.AddRequest(Get("/echo", late));
  EXPECT_EQ(late.calls, 1);
  EXPECT_TRUE(response->IsError());
  EXPECT_EQ(response->GetResponseCode(), 0);
}

TEST_F(ServiceTest, PerformWaitsForTheCallbackAndEndsAtItsDeadline) {
  Service service(1);
  Outcome stalled;
  const auto start = std::chrono::steady_clock::now();
  UrlResponsePtr response = service.Perform(Get("/hold/10000", stalled), 1.0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  // Its deadline, not the reply held for 10 s, ended it (on a busy machine a while after 1 s).
  EXPECT_LT(waited, std::chrono::milliseconds(9000));
  EXPECT_TRUE(response->IsError());
  EXPECT_EQ(stalled.calls, 1) << "the callback has run when Perform returns";

  // On a request worker a blocking request is refused at once.
  Outcome outer, inner;
  UrlRequest nested = Get("/echo", outer);
  UrlResponsePtr innerResponse;
  nested.SetCallback([&](UrlResponsePtr r) {
    innerResponse = service.Perform(Get("/echo", inner), 5);
    outer.Callback()(r);
  });
  service.AddRequest(nested);
  ASSERT_TRUE(outer.Wait());
  ASSERT_TRUE(innerResponse);
  EXPECT_TRUE(innerResponse->IsError());
  EXPECT_EQ(inner.calls, 1);
  EXPECT_TRUE(m_log.Contains("E: Blocking request on a request worker")) << m_log.Text();
}

// The library is initialised by its first holder and cleaned up by its last: once in a
// process whose services come and go together. Run in a fresh process of its own, since
// the shared service may hold the library already.
TEST(CurlInstance, InitialisesOncePerProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OvTest::LogCapture log;
        {
          Service first;
          Service second(1);
          first.Init(1, WebUtils::ConnectionSettings());
        }
        size_t up = 0;
        size_t down = 0;
        for (const std::string& line : log.Lines()) {
          up += line == "I: Initialize Curl";
          down += line == "I: Destroy Curl";
        }
        std::exit(up == 1 && down == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
