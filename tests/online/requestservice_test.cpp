// The request service and its requests against the HTTPS stub: callbacks run exactly once
// (cancelled ones too), running requests refuse changes, redirects stay on https, and
// replies are read as JSON only when they say they are.
#include "online/requestservice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "configsettings/configmanager.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"

namespace {

using WebUtils::Service;
using WebUtils::UrlRequest;
using WebUtils::UrlResponse;
using WebUtils::UrlResponsePtr;

Json::Value J(const std::string& text) { return OvTest::JsonOf(text); }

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

TEST(UrlResponse, IsReadAsJsonOnlyWhenItSaysSo) {
  struct Case {
    const char* header;
    const char* type;
    bool parsed;
  };
  const Case cases[] = {
      {"Content-Type", "application/json; charset=utf-8", true},
      {"Content-type", "application/json", true},
      {"content-type", "application/vnd.api+json", true},
      {"Content-Type", "text/html", false},
      {"Content-Length", "11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    UrlResponse response;
    response.SetHeader(c.header, c.type);
    const std::string body = R"({"a": [1]})";
    response.Body().assign(body.begin(), body.end());
    const Json::Value value = response.ParseJson();
    EXPECT_EQ(value.isObject(), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(value["a"][0].asInt(), 1);
    }
  }
  UrlResponse broken;
  broken.SetHeader("Content-Type", "application/json");
  broken.Body() = {'{', '"'};
  EXPECT_TRUE(broken.ParseJson().isNull());
}

TEST(JoinUrlPath, WritesEveryPartFollowedByASlash) {
  EXPECT_EQ(WebUtils::JoinUrlPath("a", "b", "c"), "a/b/c/");
  EXPECT_EQ(WebUtils::JoinUrlPath(std::string("https://h/v1"), "collection"),
            "https://h/v1/collection/");
}

}  // namespace
