// The start-up picture on the test's X server (xvfb-run): decoding checked against pictures
// python3-pil writes, the window's placement against xwininfo, and the shipped picture
// against pngcheck.
#include "splashscreen/splashscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "platform/splashwindow.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/windowshot.h"

namespace {

// Gives each test a temporary directory of its own on the resource search path, so that a picture
// written there can be opened by its bare file name.
class SplashScreenTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so without a display the run ends
  // with the hint and not with X errors.
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
  }
  // Writes a picture with python3-pil: `mode` ("RGBA", "RGB", "P", "I;16") of w x h filled
  // with `fill`, with the one pixel (0, 0) set to `first`.
  std::string Picture(const std::string& name, const std::string& mode, int w, int h,
                      const std::string& fill, const std::string& first) {
    const std::string path = (m_dir.Path() / name).string();
    // `fill` and `first` are pasted in as Python source, so they must be literals that suit the
    // mode: a tuple for RGBA, a plain number for P. The other values travel as arguments.
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "im = Image.new(sys.argv[2], (int(sys.argv[3]), int(sys.argv[4])), " +
        fill +
        ")\n"
        "im.putpixel((0, 0), " +
        first + ")\nim.save(sys.argv[1])\n";
    // EXPECT, since ASSERT can't be used in a function that returns a value; after a failure the
    // path is still returned.
    EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                 OvTest::ShellQuote(path) + " " + OvTest::ShellQuote(mode) + " " +
                                 std::to_string(w) + " " + std::to_string(h)),
              0);
    return path;
  }
  // A file that can't be opened gives an empty vector, not an error.
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  OvTest::TempDir m_dir;
};

TEST_F(SplashScreenTest, PixelsArePremultipliedBGRA) {
  std::vector<uint8_t> bgra;
  int w = 0, h = 0;
  // Alpha 128 scales each colour: 200 * 128 / 255 is about 100, 100 becomes 50 and 50 becomes 25.
  // Stored blue first, that reads 25, 50, 100, 128.
  ASSERT_TRUE(SplashScreen::DecodePicture(
      Bytes(Picture("rgba.png", "RGBA", 3, 2, "(0, 0, 0, 0)", "(200, 100, 50, 128)")), bgra, w, h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin(), bgra.begin() + 8),
            (std::vector<uint8_t>{25, 50, 100, 128, 0, 0, 0, 0}));
  // Without an alpha channel the colours stay unscaled and alpha is filled in as 255. The outputs
  // still hold the first picture, so the call must replace them.
  ASSERT_TRUE(SplashScreen::DecodePicture(
      Bytes(Picture("rgb.png", "RGB", 2, 2, "(1, 2, 3)", "(200, 100, 50)")), bgra, w, h));
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin(), bgra.begin() + 8),
            (std::vector<uint8_t>{50, 100, 200, 255, 3, 2, 1, 255}));
}

TEST_F(SplashScreenTest, OtherFormatsShowNothingAndLogNothing) {
  Picture("palette.png", "P", 4, 4, "0", "1");
  Picture("sixteen.png", "I;16", 4, 4, "0", "7");
  // A correct PNG signature with rubbish behind it, so that the failure comes after the signature.
  std::ofstream(m_dir.Path() / "broken.png") << "\x89PNG\r\n\x1a\n broken";
  for (const char* name : {"palette.png", "sixteen.png", "broken.png", "missing.png"}) {
    SCOPED_TRACE(name);
    // Declared outside the inner block so that it also catches what the destructor of `splash`
    // might log.
    OvTest::LogCapture log;
    {
      SplashScreen splash(name);
      EXPECT_FALSE(splash.IsValid());
      EXPECT_EQ(splash.GetWindow(), nullptr);
      splash.Show();
      splash.Hide();
    }
    EXPECT_FALSE(log.Contains("SplashScreen")) << log.Text();
  }
}

TEST_F(SplashScreenTest, TheWindowIsCentredInTheWorkAreaAndHidesOnce) {
  Picture("splash.png", "RGBA", 200, 100, "(10, 20, 30, 255)", "(0, 0, 0, 0)");
  // Xvfb forgets the root's properties when its last client leaves: stay connected.
  Display* keep = OvTest::OpenXDisplay();
  ASSERT_NE(keep, nullptr);
  ASSERT_EQ(OvTest::RunCommand("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,40,1280,984"),
            0);
  // Lives outside the block because the geometry is checked after the window is gone and the root
  // property removed.
  std::string info;
  {
    OvTest::LogCapture log;
    SplashScreen splash("splash.png");
    ASSERT_TRUE(splash.IsValid());
    splash.Show();
    // Has to run between Show and Hide, while the window is up for xwininfo to describe.
    ASSERT_EQ(OvTest::RunCommand(
                  "xwininfo -id " + std::to_string(splash.GetWindow()->GetWindowId()), &info),
              0);
    std::string classes;
    OvTest::RunCommand(
        "xprop -id " + std::to_string(splash.GetWindow()->GetWindowId()) + " WM_CLASS", &classes);
    EXPECT_NE(classes.find("\"SplashWindow\""), std::string::npos) << classes;
    // The second call must do nothing: the first one already leaves the splash screen invalid, and
    // the log may hold the message just once.
    splash.Hide();
    splash.Hide();
    EXPECT_FALSE(splash.IsValid());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.find("Hide SplashScreen") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(log.Contains("Show SplashScreen"));
  }
  OvTest::RunCommand("xprop -root -remove _NET_WORKAREA");
  XCloseDisplay(keep);
  // The work area starts at 0,40 and measures 1280 x 984, so the 200 x 100 picture belongs at x =
  // 540 and y = 40 + 442 = 482. Centring on the whole screen would ignore the 40.
  EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string((1280 - 200) / 2)),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("Absolute upper-left Y:  " + std::to_string(40 + (984 - 100) / 2)),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("Width: 200"), std::string::npos) << info;
  // Depth 32 leaves room for an alpha channel beside the 24 bits of colour.
  EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
}

TEST_F(SplashScreenTest, TheShippedPicturePassesPngcheck) {
  std::string output;
  const std::string path = std::string(OV_GENERATED_RESOURCES_DIR) + "/SplashScreen.png";
  EXPECT_EQ(OvTest::RunCommand("pngcheck " + OvTest::ShellQuote(path), &output), 0) << output;
  std::vector<uint8_t> bgra;
  int w = 0, h = 0;
  // Passing pngcheck is not enough: palette and 16-bit files can be valid PNGs too, yet the splash
  // screen shows nothing for them.
  EXPECT_TRUE(SplashScreen::DecodePicture(Bytes(path), bgra, w, h));
}

}  // namespace
