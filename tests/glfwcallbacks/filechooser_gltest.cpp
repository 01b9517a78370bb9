// The real desktop file chooser under the test's X server: zenity is driven with xdotool,
// which types a path and Return (accepted, the whole path returned) or presses Escape (not
// accepted). It lives with the typing tests, which run while no other test has windows on
// the display. Each run is bounded: a dialog still open after a few tries, or one whose window
// never showed, is closed, so a failure never leaves the chooser waiting.
#include "platform/filechooser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/tempdir.h"

namespace {

// The id of the window titled `title`, waited for at most 60 s (a cold toolkit start on a busy
// two-core machine took over 10 s); "" when none appeared.
std::string WaitForWindow(const std::string& title) {
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    OvTest::RunCommand("timeout 5 xdotool search --sync --onlyvisible --name " +
                           OvTest::ShellQuote("^" + title + "$") + " 2>/dev/null | head -n 1",
                       &id);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  }
  return id;
}

// Ends the chooser's zenity, found by its title, which holds this test's process id.
void CloseChooser(const std::string& title) {
  OvTest::RunCommand("pkill -TERM -f -- " + OvTest::ShellQuote("--title=" + title) +
                     " 2>/dev/null");
}

// Runs the chooser while `drive` works the dialog. Under load a dialog can take the keys
// before its widgets are ready, so `drive` runs again while the dialog stays open, up to
// four times; a dialog still open after that is ended.
bool Choose(const Platform::FileChooserRequest& request, std::string& path,
            const std::function<void(const std::string&)>& drive) {
  auto result =
      std::async(std::launch::async, [&] { return Platform::ZenityFileChooser(request, path); });
  const std::string window = WaitForWindow(request.title);
  EXPECT_FALSE(window.empty()) << "no dialog window appeared";
  bool closed = false;
  for (int attempt = 0; attempt < 4 && !window.empty() && !closed; ++attempt) {
    drive(window);
    closed = result.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
  }
  if (!closed) {
    CloseChooser(request.title);
    if (!window.empty()) ADD_FAILURE() << "the dialog did not close";
  }
  return result.get();
}

bool HaveTools() {
  return !Platform::FindOnPath("zenity").empty() && !Platform::FindOnPath("xdotool").empty();
}

}  // namespace

TEST(ZenityChooserTest, TypedPathIsAcceptedEscapeIsNot) {
  if (!HaveTools()) GTEST_SKIP() << "zenity or xdotool missing (scripts/install-deps.sh)";
  OvTest::TempDir folder;
  const std::string file = (folder / "chosen project.json").string();
  OvTest::WriteFile(file, "{}");
  // Without a session bus the toolkit's accessibility bridge can stall the dialog's start.
  OvTest::ScopedEnv env;
  env.Set("NO_AT_BRIDGE", "1");
  Platform::FileChooserRequest request;
  request.title = "Open dialog " + std::to_string(::getpid());
  request.filters = {{"Project file (*.json)", "*.json"}};

  std::string path;
  const bool accepted = Choose(request, path, [&](const std::string& window) {
    OvTest::RunCommand(
        "sleep 0.5; xdotool windowactivate --sync " + window +
        " 2>/dev/null; xdotool windowfocus --sync " + window +
        " key --delay 100 ctrl+l; sleep 0.5; xdotool key ctrl+a; xdotool type --delay 20 " +
        OvTest::ShellQuote(file) + "; sleep 0.3; xdotool key Return");
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(path, file);

  path = "kept";
  const bool escaped = Choose(request, path, [&](const std::string& window) {
    OvTest::RunCommand("sleep 0.5; xdotool windowfocus --sync " + window + " key Escape");
  });
  EXPECT_FALSE(escaped);
  EXPECT_EQ(path, "kept");
}
