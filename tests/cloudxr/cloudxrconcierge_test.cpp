#include "cloudxr/cloudxrconcierge.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

class CloudXRConciergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/serverApp/acceptServerStatus/Ready/": [{"delay": 1, "status": 200}]
    })");
    m_stub = OvTest::StartTrustedStub(routes);
    ASSERT_TRUE(m_stub);
    ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", m_stub->BaseUrl() + "/");
  }
  void TearDown() override {
    WebUtils::Service::GetInstance()->CancelAll();
    ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", "");
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  }
  // The paths the stub saw once `count` requests arrived (at most 5 s).
  std::vector<std::string> PathsWhenSeen(size_t count) const {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (m_stub->Paths().size() < count && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_stub->Paths();
  }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
};

TEST_F(CloudXRConciergeTest, StatusWords) {
  CloudXRConcierge concierge;
  const std::pair<int32_t, const char*> cases[] = {{0, "Launching"}, {1, "Ready"}, {2, "Active"},
                                                   {3, "Stale"},     {7, "Stale"}, {-1, "Stale"}};
  for (const auto& [status, word] : cases) EXPECT_STREQ(CloudXRConcierge::StatusWord(status), word);
  // Sent one by one so that the stub's log keeps their order.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto start = Clock::now();
    concierge.AcceptServerStatus(CloudXRConcierge::ServerStatus(cases[i].first));
    // The stub answers "Ready" after 1 s; the call must not wait for it (half of that is
    // far from both, also on a busy machine).
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(PathsWhenSeen(i + 1).size(), i + 1);
    EXPECT_EQ(m_stub->Paths()[i],
              std::string("/v1/serverApp/acceptServerStatus/") + cases[i].second + "/");
    EXPECT_EQ(m_stub->Requests()[i]["method"].asString(), "POST");
  }
}

TEST_F(CloudXRConciergeTest, HardwareAddressOfTheFirstAdapter) {
  OvTest::TempDir tree;
  const struct {
    const char* name;
    const char* address;
    int index;
  } interfaces[] = {{"lo", "00:00:00:00:00:00", 1},
                    {"eth0", "00:1a:2b:3c:4d:5e", 2},
                    {"wlan0", "66:77:88:99:aa:bb", 3}};
  for (const auto& i : interfaces) {
    std::filesystem::create_directories(tree / i.name);
    std::ofstream(tree / i.name / "address") << i.address << "\n";
    std::ofstream(tree / i.name / "ifindex") << i.index << "\n";
  }
  OvTest::TempDir empty;
  CloudXRConcierge(tree.Str()).AcceptMacAddress();
  ASSERT_EQ(PathsWhenSeen(1).size(), 1u);
  CloudXRConcierge(empty.Str()).AcceptMacAddress();
  const std::vector<std::string> expected = {"/v1/serverApp/acceptMacAddress/00:1A:2B:3C:4D:5E/",
                                             "/v1/serverApp/acceptMacAddress//"};
  EXPECT_EQ(PathsWhenSeen(2), expected);
}

TEST_F(CloudXRConciergeTest, NothingIsSentWithoutAnHttpsAddress) {
  Online::ResetBackendAddressWarnings();
  OvTest::LogCapture capture;
  CloudXRConcierge concierge;
  ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", "");
  concierge.AcceptServerStatus(CloudXRConcierge::Ready);
  concierge.AcceptMacAddress();
  ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", "http://example.org");
  concierge.AcceptServerStatus(CloudXRConcierge::Ready);
  EXPECT_TRUE(capture.Contains("W: conciergeBaseUrl is not set"));
  EXPECT_TRUE(capture.Contains("E: conciergeBaseUrl must be an https address"));
  EXPECT_TRUE(WebUtils::Service::GetInstance()->Finished());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(m_stub->Paths().empty());
}

TEST(CloudXRConcierge, KeysAndErrorTexts) {
  OvTest::LogCapture capture;
  CloudXRConcierge concierge;
  concierge.ResetKey("");  // nothing set before: no report
  concierge.ResetKey("secret-key-7f3a");
  concierge.ResetKey("another");  // a new key never reports
  EXPECT_EQ(capture.Text().find("reset key"), std::string::npos);
  concierge.ResetKey("");
  EXPECT_TRUE(capture.Contains("E: reset key: ****ther"));
  EXPECT_FALSE(capture.Contains("another"));
  EXPECT_TRUE(capture.Contains("cloudxrconcierge.cpp"));
  EXPECT_EQ(concierge.GetKey(), "");
  concierge.ResetKey("k3y9");
  concierge.ResetKey("");
  EXPECT_TRUE(capture.Contains("E: reset key: ****\n"));
  EXPECT_FALSE(capture.Contains("k3y9"));

  concierge.SetErrorMessage("no GPU");
  concierge.SetErrorMessage(nullptr);
  EXPECT_TRUE(capture.Contains("I: setting error message - no GPU"));
  EXPECT_EQ(concierge.GetErrorMessage(), "");
}

}  // namespace
