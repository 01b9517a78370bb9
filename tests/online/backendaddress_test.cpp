#include "online/backendaddress.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"

namespace {

TEST(BackendAddress, AcceptsHttpsAndLoopbackOnly) {
  const struct {
    const char* address;
    bool accepted;
  } cases[] = {
      {"https://example.org", true},
      {"https://example.org/api/", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3/x", true},
      {"http://localhost:99/", true},
      {"http://[::1]:80", true},
      {"http://example.org", false},
      {"http://127.evil.example/", false},
      {"http://127.0.0.1.example/", false},
      {"http://localhost.example/", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"HTTPS://example.org", false},
      {"127.0.0.1", false},
      // The host is the one libcurl sends to: user information before it is refused.
      {"http://127.0.0.1:1@192.0.2.1", false},
      {"http://127.0.0.1@192.0.2.1/", false},
      {"http://user@localhost", false},
      {"http://:pw@localhost/", false},
      {"https://user:pw@example.org", false},
      {"http://[::1]/", true},
      {"http://[::1]:8080/api/", true},
      {"http://[::2]/", false},
      {"http://LocalHost:99/", true},
      {"http://127.0.0.1/a@192.0.2.1", true},
      {"http://127.0.0.1#@192.0.2.1", true},
      {"http://127.0.0.1 @192.0.2.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Online::IsAcceptedBaseAddress(c.address), c.accepted) << c.address;
}

TEST(BackendAddress, NormalisesTheTrailingSlash) {
  for (const char* value : {"https://a.org/base", "https://a.org/base/", "https://a.org/base//"})
    EXPECT_EQ(Online::CheckedBackendAddress("x", value), "https://a.org/base/") << value;
}

TEST(BackendAddress, UnsetWarnsOncePerRunAndRefusedErrsEveryTime) {
  OvTest::DefaultSettings settings;
  Online::ResetBackendAddressWarnings();
  OvTest::LogCapture capture;
  EXPECT_EQ(Online::BackendAddress("usageReportBaseUrl"), "");
  EXPECT_EQ(Online::BackendAddress("usageReportBaseUrl"), "");
  EXPECT_EQ(Online::BackendAddress("conciergeBaseUrl"), "");
  ConfigManager::SetStringVariable("roomDirectoryBaseUrl", "http://example.org");
  EXPECT_EQ(Online::BackendAddress("roomDirectoryBaseUrl"), "");
  EXPECT_EQ(Online::BackendAddress("roomDirectoryBaseUrl"), "");
  ConfigManager::SetStringVariable("accountBaseUrl", "http://127.0.0.1:4000/");
  EXPECT_EQ(Online::BackendAddress("accountBaseUrl"), "http://127.0.0.1:4000/");
  ConfigManager::SetStringVariable("accountBaseUrl", "http://127.0.0.1:PASS-51e2@192.0.2.1");
  EXPECT_EQ(Online::BackendAddress("accountBaseUrl"), "");

  std::vector<std::string> expected = {"W: usageReportBaseUrl is not set",
                                       "W: conciergeBaseUrl is not set",
                                       "E: roomDirectoryBaseUrl must be an https address",
                                       "E: roomDirectoryBaseUrl must be an https address",
                                       "E: accountBaseUrl must not hold user information"};
  std::vector<std::string> lines;
  for (const std::string& line : capture.Lines())
    if (!line.empty() && line.find("config") == std::string::npos) lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

}  // namespace
