// The real desktop file chooser: zenity is driven with xdotool, which types a path and Return
// (accepted, the whole path returned) or presses Escape (not accepted). The dialog gets an X
// server of its own, so no window or keyboard grab another test left on the shared display
// can take its keys, and a session bus that cannot be reached at once, so the toolkit never
// waits on one. Every step is bounded: a dialog still open after a few tries, or one whose
// window never showed, is ended (TERM, then KILL), so a failure never leaves the test waiting.
#include "platform/filechooser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/peerprocess.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

// An X server of the test's own on the first free display number from `first`; Started()
// is false when none came up within 30 s.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::filesystem::path& folder, int first) {
    for (int number = first; number < first + 20 && !m_server; ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (Exists(socket) || Exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      auto server = std::make_unique<OvTest::PeerProcess>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-nolisten", "tcp",
                                   "-screen", "0", "1024x768x24"},
          (folder / "xvfb.log").string());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (server->Running() && !Exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Another server took the number meanwhile, or this one never came up: try the next.
      if (!server->Running() || !Exists(socket)) continue;
      m_server = std::move(server);
      m_name = ":" + std::to_string(number);
    }
  }
  bool Started() const { return m_server != nullptr; }
  const std::string& Name() const { return m_name; }

 private:
  static bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }
  std::unique_ptr<OvTest::PeerProcess> m_server;
  std::string m_name;
};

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

// Signals the chooser's zenity, found by its title, which holds this test's process id ("[z]"
// keeps the pattern from matching the shell that runs pkill).
void SignalChooser(const std::string& title, const char* signal) {
  OvTest::RunCommand(std::string("pkill -") + signal + " -f -- " +
                     OvTest::ShellQuote("[z]enity --file-selection.*--title=" + title) +
                     " 2>/dev/null");
}

// Runs the chooser while `drive` works the dialog. Under load a dialog can take the keys
// before its widgets are ready, or take seconds to act on them, so `drive` runs again while
// the dialog stays open, each time given a load-stretched while to close, until a
// load-stretched deadline; a dialog still open after that is ended.
bool Choose(const Platform::FileChooserRequest& request, std::string& path,
            const std::function<void(const std::string&)>& drive) {
  auto result =
      std::async(std::launch::async, [&] { return Platform::ZenityFileChooser(request, path); });
  const std::string window = WaitForWindow(request.title);
  EXPECT_FALSE(window.empty()) << "no dialog window appeared";
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + OvTest::Scaled(std::chrono::seconds(60));
  for (int attempt = 0;
       !window.empty() && !closed && (attempt < 4 || std::chrono::steady_clock::now() < deadline);
       ++attempt) {
    drive(window);
    closed = result.wait_for(OvTest::Scaled(std::chrono::seconds(4))) == std::future_status::ready;
  }
  if (!closed) {
    if (!window.empty()) ADD_FAILURE() << "the dialog did not close";
    SignalChooser(request.title, "TERM");
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      SignalChooser(request.title, "KILL");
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
  PrivateDisplay display(folder.Path(), 600 + int(::getpid() % 300));
  ASSERT_TRUE(display.Started()) << OvTest::ReadFile(folder / "xvfb.log");
  OvTest::ScopedEnv env;
  env.Set("DISPLAY", display.Name());
  env.Unset("XAUTHORITY");
  // The toolkit reaches for a session bus (settings, accessibility, volume monitors); one that
  // answers slowly or never stalls the dialog's start for its calls' time-outs. A bus address
  // that cannot exist fails at once, and settings stay in memory.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
  env.Set("NO_AT_BRIDGE", "1");
  env.Set("GSETTINGS_BACKEND", "memory");
  env.Set("GIO_USE_VFS", "local");
  env.Set("GIO_USE_VOLUME_MONITOR", "unix");
  env.Set("GTK_USE_PORTAL", "0");
  Platform::FileChooserRequest request;
  request.title = "Open dialog " + std::to_string(::getpid());
  request.filters = {{"Project file (*.json)", "*.json"}};

  std::string path;
  const bool accepted = Choose(request, path, [&](const std::string& window) {
    OvTest::RunCommand(
        "sleep 0.5; timeout 10 xdotool windowfocus --sync " + window +
        " key --delay 100 ctrl+l; sleep 0.5; timeout 10 xdotool key ctrl+a; timeout 20 xdotool "
        "type --delay 20 " +
        OvTest::ShellQuote(file) + "; sleep 0.3; timeout 10 xdotool key Return");
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(path, file);

  path = "kept";
  const bool escaped = Choose(request, path, [&](const std::string& window) {
    OvTest::RunCommand("sleep 0.5; timeout 10 xdotool windowfocus --sync " + window +
                       " key Escape");
  });
  EXPECT_FALSE(escaped);
  EXPECT_EQ(path, "kept");
}
