// Opening web pages: which addresses are handed out, the installed opener, and the default
// opener through the real xdg-open with a recording browser.
#include "platform/webpage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"

namespace {

// Waits (at most 10 s) for a file to hold something.
std::string WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = OvTest::ReadFile(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

}  // namespace

TEST(WebPage, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {{"https://example.org/a b", true},
               {"HTTP://example.org", true},
               {"http://", false},
               {"file:///etc/passwd", false},
               {"-h", false},
               {"", false},
               {"https://example.org/\n", false},
               {"javascript:alert(1)", false},
               {"/usr/share/applications/x.desktop", false}};
  std::vector<std::string> opened;
  Platform::SetWebPageOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::IsWebAddress(c.url), c.web) << c.url;
    EXPECT_EQ(Platform::OpenWebPage(c.url), c.web) << c.url;
  }
  Platform::SetWebPageOpener(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a b", "HTTP://example.org"}));
}

TEST(WebPage, XdgOpenHandsTheAddressToTheBrowser) {
  OvTest::TempDir dir;
  const std::filesystem::path out = dir.Path() / "opened.txt";
  const std::filesystem::path browser = dir.Path() / "browser.sh";
  OvTest::WriteFile(browser,
                    "#!/bin/sh\nprintf '%s' \"$1\" > " + OvTest::ShellQuote(out.string()) + "\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  OvTest::ScopedEnv env;
  env.Set("BROWSER", browser.string());
  // A plain desktop: xdg-open takes $BROWSER.
  env.Unset("XDG_CURRENT_DESKTOP");
  env.Unset("DESKTOP_SESSION");
  // In a folder of the test's own: a file "x" left in the shared working folder by another
  // test would pass for the shell having run the address.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const std::string url = "https://example.org/tutorials?topic=a&b=$(touch x)";
  const bool opened = Platform::OpenWebPage(url);
  const std::string handed = opened ? WaitForFile(out) : std::string();
  std::filesystem::current_path(before);
  ASSERT_TRUE(opened);
  EXPECT_EQ(handed, url);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x"));
}
