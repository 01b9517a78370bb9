// PUTs of a body streamed from a file through the request service: the exact bytes, the
// upload progress, a body sent again after a redirect, and files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "online/requestservice.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/webpeer.h"

namespace {

using WebUtils::UrlRequest;

// Members are destroyed in reverse order: the service goes first, then the peer it talks to and
// the folder whose files it reads, so keep it declared last.
class UrlUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_peer.Ready()); }
  // An empty file name skips SetUploadFile, which gives a PUT with no body source at all rather
  // than one with an unreadable path.
  UrlRequest Put(const std::string& path, const std::string& file) {
    UrlRequest request = UrlRequest::Create();
    request.SetMethod(UrlRequest::PUT);
    request.SetUrl(m_peer.Url(path));
    request.AddHeader("x-amz-acl", "public-read");
    if (!file.empty()) request.SetUploadFile(file);
    return request;
  }
  // The period 251 divides no power of two, so a block lost, repeated or swapped at a buffer
  // boundary shows: the byte at 4096 is 80, not 0 again. The text also holds zero bytes and bytes
  // above 0x7F.
  std::string Pattern(size_t bytes) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) text[i] = char(i % 251);
    return text;
  }
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  OvTest::WebPeer m_peer;
  WebUtils::Service m_service{1};
};

// The recorded body (latin-1 text) as the bytes sent.
std::string SentBytes(const Json::Value& request) {
  std::string bytes;
  const std::string text = request["body"].asString();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes += char(c);
    } else {  // two-byte UTF-8 of a latin-1 character
      // Byte 0xE9 is recorded as C3 A9: (0xC3 & 0x1F) << 6 is 0xC0, and 0xA9 & 0x3F adds 0x29,
      // giving 0xE9 again. The ++i consumes the second byte, so the loop doesn't read it as a
      // character.
      bytes += char(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  return bytes;
}

TEST_F(UrlUploadTest, TheFileIsSentWholeWithItsProgress) {
  const std::string bytes = Pattern(10000);  // its record must fit the pipe
  const std::filesystem::path file = m_dir / "body.bin";
  OvTest::WriteFile(file, bytes);
  UrlRequest request = Put("/echo", file.string());
  uint64_t lastTotal = 0, lastSent = 0;
  bool rising = true;
  request.SetUploadProgressCallback([&](uint64_t total, uint64_t sent) {
    // Equal values pass, since progress may be reported twice without new bytes; only a step back
    // fails.
    rising = rising && sent >= lastSent;
    lastTotal = total;
    lastSent = sent;
  });
  const WebUtils::UrlResponsePtr response = m_service.Perform(request, 30);
  EXPECT_TRUE(response->IsFinished());
  EXPECT_TRUE(rising);
  EXPECT_EQ(lastTotal, bytes.size());
  EXPECT_EQ(lastSent, bytes.size());
  const auto seen = m_peer.NextRequest();
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["method"].asString(), "PUT");
  EXPECT_EQ(OvTest::WebPeer::Header(*seen, "x-amz-acl"), "public-read");
  EXPECT_EQ(SentBytes(*seen), bytes);
}

TEST_F(UrlUploadTest, ARedirectedPutSendsItsBodyAgain) {
  const std::string bytes = Pattern(7000);
  const std::filesystem::path file = m_dir / "body.bin";
  OvTest::WriteFile(file, bytes);
  EXPECT_TRUE(m_service.Perform(Put("/redirect/1", file.string()), 30)->IsFinished());
  // One Perform makes two requests, and the peer hands them out in order of arrival. The second
  // must still be a PUT with the whole body, so the file has to be read from its start again.
  for (const char* path : {"/redirect/1", "/redirect/0"}) {
    const auto seen = m_peer.NextRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["path"].asString(), path);
    EXPECT_EQ((*seen)["method"].asString(), "PUT");
    EXPECT_EQ(SentBytes(*seen), bytes);
  }
}

TEST_F(UrlUploadTest, AFileThatDoesNotOpenSendsNothing) {
  OvTest::LogCapture log;
  // The second path exists but is a folder, so checking for existence alone would not catch it.
  for (const std::filesystem::path& path : {m_dir / "missing.bin", m_dir.Path()}) {
    const WebUtils::UrlResponsePtr response = m_service.Perform(Put("/echo", path.string()), 30);
    EXPECT_TRUE(response->IsError());
    EXPECT_EQ(response->GetResponseCode(), 0);
  }
  EXPECT_TRUE(log.Contains("Cannot read the upload body from"));
  // This must come before the PUT without a file below, whose request would otherwise be the one
  // found here.
  EXPECT_FALSE(m_peer.NextRequest(300));
  // Without a file a PUT sends an empty body.
  EXPECT_TRUE(m_service.Perform(Put("/echo", ""), 30)->IsFinished());
  const auto seen = m_peer.NextRequest();
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["body"].asString(), "");
}

}  // namespace
