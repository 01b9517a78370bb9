#include "online/datasuppliers/presentationsdatasupplier.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "online/requestservice.h"
#include "support/boxcapture.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/webpeer.h"

namespace {

namespace fs = std::filesystem;

class PresentationsTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/presentation/": [{"status": 201}],
      "/v1/presentation/-3": [{"status": 404}],
      "/v1/presentation/1": [{"json": {"id": 1, "title": "T", "author": "A",
          "date_submitted": "2024-01-02", "description": "D", "hyperlink": "h",
          "thumbnailUrl": "u", "is_active": true, "dataSize": "12.5"}}],
      "/v1/presentation/2": [{"status": 204}],
      "/v1/presentation/3": [{"text": "not json"}],
      "/v1/presentation/4": [{"json": {"id": 4, "title": "T", "is_active": false}}],
      "/v1/presentation/5": [{"json": {"id": "x", "title": 7, "is_active": true,
                                       "dataSize": ""}}],
      "/v1/presentation/6": [{"json": {"id": 6, "is_active": "true"}}],
      "/v1/unpublishPresentation/7": [{"status": 200}],
      "/v1/publishPresentation/7": [{"status": 500}],
      "/v1/thumbs/a%20b%20c.png": [{"text": "\u0001\u00ff image bytes?>", "type": "image/png"}]
    })");
    m_stub = OvTest::StartTrustedStub(routes);
    ASSERT_TRUE(m_stub);
    ASSERT_TRUE(m_links.Ready());
    ConfigManager::m_variables.SetStringVariable("presentationsBaseUrl", m_stub->BaseUrl());
  }
  void TearDown() override {
    for (const char* name : {"presentationsBaseUrl", "webCaBundle", "supportEmail"})
      ConfigManager::m_variables.SetStringVariable(name, "");
  }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
  OvTest::WebPeer m_links;  // the data links: sizes, chunked replies, downloads
};

TEST_F(PresentationsTest, SubmissionsAnnounceTheLinksSize) {
  PresentationsDataSupplier supplier;
  OvTest::BoxCapture boxes;
  EXPECT_TRUE(supplier.CreateEntry(m_links.Url("/size/1500000"), "Title", "Author", "Desc",
                                   "me@x.org", "thumb.png"));
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Your presentation has been submitted for review.\n"});
  const Json::Value posted = m_stub->Requests().at(0);
  EXPECT_EQ(posted["method"].asString(), "POST");
  EXPECT_EQ(posted["path"].asString(), "/v1/presentation/");
  EXPECT_FALSE(posted["headers"].isMember("Authorization"));
  EXPECT_EQ(posted["body"].asString(),
            "{\"author\":\"Author\",\"contact\":\"me@x.org\",\"dataSize\":\"1.500000\","
            "\"description\":\"Desc\",\"hyperlink\":\"" +
                m_links.Url("/size/1500000") +
                "\",\"thumbnailUrl\":\"thumb.png\",\"title\":\"Title\"}\n");
}

TEST_F(PresentationsTest, LinksWithoutASizeSubmitNothing) {
  PresentationsDataSupplier supplier;
  const std::pair<std::string, std::string> cases[] = {
      {"", "Please contact your administrator for support."},
      {"help@example.org", "Please contact help@example.org for support."}};
  for (const auto& [support, message] : cases) {
    ConfigManager::m_variables.SetStringVariable("supportEmail", support);
    // No length, a length of 0, nobody listening.
    for (const std::string& link : {m_links.Url("/chunked/8000000"), m_links.Url("/bytes/0"),
                                    std::string("http://127.0.0.1:1/")}) {
      OvTest::BoxCapture boxes;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(supplier.CreateEntry(link, "T", "A", "D", "C", "U")) << link;
      // The chunked reply is not read to its end.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << link;
      EXPECT_TRUE(boxes.Contains("No data was found at the link provided. " + message)) << link;
    }
  }
  EXPECT_TRUE(m_stub->Requests().empty());
}

TEST_F(PresentationsTest, LookUpsGiveTheDefaultEntryUnlessActive) {
  PresentationsDataSupplier supplier;
  const PresentationEntry found = supplier.GetPresentation(1);
  EXPECT_EQ(found.id, 1);
  EXPECT_EQ(found.title, "T");
  EXPECT_EQ(found.author, "A");
  EXPECT_EQ(found.creationDateString, "2024-01-02");
  EXPECT_EQ(found.description, "D");
  EXPECT_EQ(found.dataURL, "h");
  EXPECT_EQ(found.thumbnailURL, "u");
  EXPECT_TRUE(found.published);
  EXPECT_FLOAT_EQ(found.dataSizeMB, 12.5f);

  // 404, 204, not JSON, inactive, is_active of the wrong type.
  for (int id : {-3, 2, 3, 4, 6}) {
    const PresentationEntry entry = supplier.GetPresentation(id);
    EXPECT_EQ(entry.id, 0) << id;
    EXPECT_TRUE(entry.title.empty() && entry.dataURL.empty()) << id;
    EXPECT_FALSE(entry.published) << id;
    EXPECT_EQ(entry.dataSizeMB, 0.0f) << id;
  }
  OvTest::LogCapture capture;
  const PresentationEntry odd = supplier.GetPresentation(5);
  EXPECT_EQ(odd.id, 0);
  EXPECT_EQ(odd.title, "7");
  EXPECT_EQ(odd.dataSizeMB, 0.0f);
  EXPECT_TRUE(capture.Contains("W: Presentations reply member \"id\" has an unexpected type"));
  EXPECT_EQ(m_stub->Paths().at(1), "/v1/presentation/-3");
}

TEST_F(PresentationsTest, PublishingCarriesTheTokenOnlyWhenSet) {
  PresentationsDataSupplier supplier;
  EXPECT_TRUE(supplier.SetPublished(7, false));
  Json::Value request = m_stub->Requests().back();
  EXPECT_EQ(request["method"].asString(), "POST");
  EXPECT_EQ(request["path"].asString(), "/v1/unpublishPresentation/7");
  EXPECT_EQ(request["body"].asString(), "");
  EXPECT_FALSE(request["headers"].isMember("Authorization"));

  supplier.SetBearerToken("t");
  EXPECT_FALSE(supplier.SetPublished(7, true));  // answered 500
  request = m_stub->Requests().back();
  EXPECT_EQ(request["path"].asString(), "/v1/publishPresentation/7");
  EXPECT_EQ(request["headers"]["Authorization"].asString(), "Bearer t");

  EXPECT_FALSE(supplier.DeleteEntry(-3));  // 404
  request = m_stub->Requests().back();
  EXPECT_EQ(request["method"].asString(), "DELETE");
  EXPECT_EQ(request["path"].asString(), "/v1/presentation/-3");
  EXPECT_EQ(request["headers"]["Authorization"].asString(), "Bearer t");
}

TEST_F(PresentationsTest, ThumbnailsAreBase64OfTheImage) {
  PresentationsDataSupplier supplier;
  const std::string encoded = supplier.GetThumbnail(m_stub->BaseUrl() + "/thumbs/a b c.png");
  EXPECT_EQ(m_stub->Paths().back(), "/v1/thumbs/a%20b%20c.png");
  std::string out;
  ASSERT_EQ(OvTest::RunPython("import base64\nprint(base64.b64encode('\\u0001\\u00ff image "
                              "bytes?>'.encode()).decode())\n",
                              &out),
            0);
  EXPECT_EQ(encoded + "\n", out);
  EXPECT_EQ(supplier.GetThumbnail(m_stub->BaseUrl() + "/thumbs/missing%.png"), "");
  EXPECT_EQ(m_stub->Paths().back(), "/v1/thumbs/missing%.png");  // sent unchanged
}

TEST_F(PresentationsTest, DownloadsStreamIntoTheTarget) {
  PresentationsDataSupplier supplier;
  const fs::path target = Home() / "data.bin";
  std::atomic<bool> done{false};
  std::atomic<int> highest{0};
  std::thread watcher([&] {
    while (!done.load()) {
      highest.store(std::max(highest.load(), supplier.GetDownloadPercentage()));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const bool downloaded = supplier.DownloadPresentation(m_links.Url("/bytes/5242880"), target);
  done.store(true);
  watcher.join();
  ASSERT_TRUE(downloaded);
  EXPECT_GT(highest.load(), 0);
  EXPECT_EQ(supplier.GetDownloadPercentage(), 0);
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(target.string(), R"(
import sys
data = open(sys.argv[1], "rb").read()
block = bytes(range(256))
print(len(data), data == (block * (len(data) // 256 + 1))[:len(data)])
)",
                                &out),
            0)
      << out;
  EXPECT_EQ(out, "5242880 True\n");

  // A failure leaves the existing target as it was; an unwritable target is a failure.
  OvTest::WriteFile(target, "kept");
  EXPECT_FALSE(supplier.DownloadPresentation(m_links.Url("/status/404"), target));
  EXPECT_EQ(OvTest::ReadFile(target), "kept");
  EXPECT_FALSE(supplier.DownloadPresentation(m_links.Url("/bytes/100"),
                                             (Home() / "no" / "such" / "folder").string()));
  EXPECT_EQ(supplier.GetDownloadPercentage(), 0);
}

TEST_F(PresentationsTest, ADroppedDownloadEndsTheCall) {
  PresentationsDataSupplier supplier;
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WebUtils::Service::GetInstance()->CancelAll();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(supplier.DownloadPresentation(m_links.Url("/stall"), (Home() / "x").string()));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(Home() / "x"));
}

TEST_F(PresentationsTest, UnsetOrClearBaseAddressesSendNothing) {
  PresentationsDataSupplier supplier;
  OvTest::LogCapture capture;
  ConfigManager::m_variables.SetStringVariable("presentationsBaseUrl", "http://example.org");
  EXPECT_FALSE(supplier.CreateEntry(m_links.Url("/size/10"), "T", "A", "D", "C", "U"));
  EXPECT_FALSE(supplier.SetPublished(1, true));
  EXPECT_EQ(supplier.GetPresentation(1).id, 0);
  EXPECT_TRUE(capture.Contains("E: presentationsBaseUrl must be an https address"));
  ConfigManager::m_variables.SetStringVariable("presentationsBaseUrl", "");
  EXPECT_FALSE(supplier.DeleteEntry(1));
  EXPECT_TRUE(m_stub->Requests().empty());
  EXPECT_FALSE(m_links.NextRequest(200).has_value());  // no probe either
}

}  // namespace
