// The host program's window taking a real key: `orvanta view` runs on the test's X server,
// xdotool types O, and screenshots of the window (ImageMagick's import) show the demo-mode
// message across the centre, with the scene still drawn around it, until it goes again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/filechooser.h"
#include "support/hostrun.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // The largest difference of one channel at (x, y) against `other`; 255 when either is empty.
  int DifferenceAt(const Screenshot& other, int x, int y) const {
    if (rgb.empty() || other.rgb.empty() || other.width != width) return 255;
    int most = 0;
    for (int c = 0; c < 3; ++c) {
      const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c);
      most = std::max(most, std::abs(int(rgb[at]) - int(other.rgb[at])));
    }
    return most;
  }
};

// The window's picture through `import` as a binary PPM; empty when that fails.
Screenshot Capture(const std::string& window, const std::filesystem::path& file) {
  Screenshot shot;
  if (OvTest::RunCommand("import -window " + window + " -depth 8 ppm:" + OvTest::ShellQuote(file.string()) +
                         " 2>/dev/null") != 0)
    return shot;
  const std::string bytes = OvTest::ReadFile(file);
  // "P6\n<w> <h>\n255\n" then the pixels.
  int maxValue = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maxValue,
                  &consumed) != 3 ||
      maxValue != 255)
    return {};
  const size_t size = size_t(shot.width) * size_t(shot.height) * 3;
  if (bytes.size() < size_t(consumed) + 1 + size) return {};
  shot.rgb.assign(bytes.end() - std::ptrdiff_t(size), bytes.end());
  return shot;
}

class HostKeysTest : public OvTest::TempHomeTest {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      OvTest::RunCommand("timeout 10 tail --pid=" + std::to_string(m_pid) + " -f /dev/null");
    }
    OvTest::TempHomeTest::TearDown();
  }
  int m_pid = 0;
};

TEST_F(HostKeysTest, OShowsTheDemoMessageAtTheCentreForThreeSeconds) {
  if (Platform::FindOnPath("xdotool").empty() || Platform::FindOnPath("import").empty())
    GTEST_SKIP() << "xdotool or imagemagick missing (scripts/install-deps.sh)";
  const OvTest::HostRun sample =
      OvTest::RunHost("sample " + OvTest::ShellQuote((Home() / "s.ovg").string()));
  ASSERT_EQ(sample.status, 0) << sample.err;

  std::string pid;
  ASSERT_EQ(
      OvTest::RunCommand(OvTest::ShellQuote(OV_HOST_PROGRAM) + " view " +
                             OvTest::ShellQuote((Home() / "s" / "s.ovg").string()) + " >" +
                             OvTest::ShellQuote((Home() / "out").string()) + " 2>&1 & echo $!",
                         &pid),
      0);
  m_pid = std::atoi(pid.c_str());
  ASSERT_GT(m_pid, 0);
  std::string window;
  OvTest::RunCommand("timeout 60 xdotool search --sync --onlyvisible --pid " +
                         std::to_string(m_pid) + " 2>/dev/null | head -n 1",
                     &window);
  while (!window.empty() && (window.back() == '\n' || window.back() == '\r')) window.pop_back();
  ASSERT_FALSE(window.empty()) << OvTest::ReadFile(Home() / "out");

  // A settled picture first: the project streams in over the first frames (on a busy machine
  // for many seconds), and the picture counts as settled after three alike screenshots.
  const auto file = Home() / "shot.ppm";
  Screenshot before;
  int settled = 0;
  ASSERT_TRUE(OvTest::WaitUntil(
      [&] {
        Screenshot next = Capture(window, file);
        const bool same = !next.rgb.empty() && next.width == before.width && next.rgb == before.rgb;
        settled = same ? settled + 1 : 0;
        before = std::move(next);
        return settled >= 3;
      },
      std::chrono::seconds(60), {}, std::chrono::milliseconds(500)))
      << "the picture did not settle";
  const int cx = before.width / 2, cy = before.height / 2;

  ASSERT_EQ(OvTest::RunCommand("xdotool key --window " + window + " o"), 0);
  Screenshot shown;
  EXPECT_TRUE(OvTest::WaitUntil([&] {
    shown = Capture(window, file);
    return shown.DifferenceAt(before, cx, cy) > 8;
  }));
  ASSERT_GT(shown.DifferenceAt(before, cx, cy), 8) << "no message at the centre";
  // The message is a band across the centre; the panel around it lets the scene through.
  EXPECT_GT(shown.DifferenceAt(before, cx - before.width / 4, cy), 8);
  for (const int dy : {-before.height / 4, before.height / 4})
    EXPECT_LE(shown.DifferenceAt(before, cx, cy + dy), 8) << "the scene is hidden " << dy;

  // Its three seconds over, the message goes and the scene is whole again.
  Screenshot after;
  OvTest::WaitUntil(
      [&] {
        after = Capture(window, file);
        return after.DifferenceAt(before, cx, cy) <= 8;
      },
      OvTest::kWaitBound, {}, std::chrono::milliseconds(250));
  EXPECT_LE(after.DifferenceAt(before, cx, cy), 8) << "the message is still shown";
}

}  // namespace
