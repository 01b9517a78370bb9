// The configuration menu's Video tab: stepping the capture mode, resolution and frame rate
// (wrap-around, stored values outside the tables), the sliders and check boxes, what a
// running capture refuses, the resolution buttons' arguments and the tab's reset.
#include <gtest/gtest.h>

#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenutabtest.h"
#include "support/logcapture.h"

namespace {

// The fixture opens the Video tab before each test and lowers the capture flag after it. Tests
// drive the tab by action name through Act, then compare three things: the stored variable, the
// text or widget shown, and how many changes were announced.
class ConfigMenuVideoTest : public OvMenuTest::ConfigMenuTabTest {
 protected:
  void SetUp() override {
    ConfigMenuTabTest::SetUp();
    Act("button_captureTab");
    // Cleared after the tab has been opened, so a later count covers the test's own actions and
    // nothing that building the tab may have added.
    m_announced = 0;
  }
  void TearDown() override {
    // The refusal test and the reset test leave capturing on, so the flag is lowered here, before
    // the base class takes the fixture down.
    Capture(false);
    ConfigMenuTabTest::TearDown();
  }
  void Capture(bool on) { TheCore().GetKeyFrameManager()->SetIsCapturing(on); }
  // These three readers ask ConfigManager and not the menu, so a check through them proves what
  // was stored, whatever the labels show.
  static std::string Mode() { return ConfigManager::GetStringVariable("videoCaptureMode"); }
  static int Resolution() { return ConfigManager::GetIntVariable("videoCaptureResolution"); }
  static int FrameRate() { return ConfigManager::GetIntVariable("captureFrameRate"); }
};

// The values are written straight into the variable table, past the menu, and differ from one
// another so that a label fed from the wrong variable would show up.
TEST_F(ConfigMenuVideoTest, BuildingShowsTheStoredSettings) {
  ConfigManager::m_variables.SetFloatVariable("captureBitRateMbps", 42.25f);
  ConfigManager::m_variables.SetFloatVariable("cameraSmoothing", 3.0f);
  ConfigManager::m_variables.SetBoolVariable("useHighDataQuality", true);
  ConfigManager::m_variables.SetBoolVariable("useMSAA", false);
  ConfigManager::m_variables.SetBoolVariable("renderScaleBar", true);
  ConfigManager::m_variables.SetStringVariable("videoCaptureMode", "Stereo for PC");
  ConfigManager::m_variables.SetIntVariable("videoCaptureResolution", 5120);
  ConfigManager::m_variables.SetIntVariable("captureFrameRate", 45);
  // SetUp has already built the tab from the earlier values; opening it again makes it read the
  // ones just written.
  Act("button_captureTab");
  EXPECT_EQ(Text("VideoLabel"), "<b>Video</b>");
  // 42.25 is exact in binary and lies midway between 42.2 and 42.3. The one-decimal text ends on
  // the even digit, 42.2, while the slider keeps the full 42.25.
  EXPECT_EQ(Text("capture_bitRate_value"), "42.2 Mbps");
  // A value reads in the type of the title beside it (not the text engine's smallest).
  EXPECT_EQ(m_menu->FindAs<Label>("capture_bitRate_value")->m_fontStyle,
            m_menu->FindAs<Label>("bitrate_title")->m_fontStyle);
  EXPECT_FLOAT_EQ(SliderValue("BitRateSlider"), 42.25f);
  EXPECT_EQ(Text("camera_smoothing_value"), "3.0");
  EXPECT_FLOAT_EQ(SliderValue("CameraSmoothingSlider"), 3.0f);
  EXPECT_TRUE(Checked("check_dataQuality"));
  EXPECT_FALSE(Checked("check_msaa"));
  EXPECT_TRUE(Checked("scaleBar"));
  EXPECT_EQ(Text("label_current_capture_mode"), "Stereo for PC");
  EXPECT_EQ(Text("label_current_resolution"), "5120 x 5120");
  EXPECT_EQ(Text("label_current_framerate"), "45");
  // Stereo for PC has three square sizes; the stepping tests name them as 4096, 5120 and 5760.
  EXPECT_EQ(m_menu->GetResolutionPresets().size(), 3u);
  // Showing stored values is not a change, so building the tab must announce nothing.
  EXPECT_EQ(m_announced, 0);
}

// The modes form a ring: Normal, Stereo for PC, Stereo for Phone. An unknown mode acts as index 3,
// so a step up gives (3 + 1) mod 3 = 1, Stereo for PC, and a step down gives 2, Stereo for Phone.
TEST_F(ConfigMenuVideoTest, ModeStepsWrapAndPickTheModesFirstResolution) {
  const struct {
    const char* from;
    const char* action;
    const char* mode;
    int resolution;
    const char* label;
  } cases[] = {
      {"Normal", "vidcapture_increase_state", "Stereo for PC", 4096, "4096 x 4096"},
      {"Stereo for PC", "vidcapture_increase_state", "Stereo for Phone", 2048, "2048 x 2048"},
      {"Stereo for Phone", "vidcapture_increase_state", "Normal", 720, "1280 x 720"},
      {"Normal", "vidcapture_decrease_state", "Stereo for Phone", 2048, "2048 x 2048"},
      {"Stereo for PC", "vidcapture_decrease_state", "Normal", 720, "1280 x 720"},
      // A stored mode outside the table counts as one past its end.
      {"Foo", "vidcapture_increase_state", "Stereo for PC", 4096, "4096 x 4096"},
      {"Foo", "vidcapture_decrease_state", "Stereo for Phone", 2048, "2048 x 2048"},
  };
  for (const auto& c : cases) {
    ConfigManager::m_variables.SetStringVariable("videoCaptureMode", c.from);
    // A resolution of the square list, not its first: the label still shows the first.
    ConfigManager::m_variables.SetIntVariable("videoCaptureResolution", 5120);
    // Reset for each case, or the two announcements of the case before would be counted again.
    m_announced = 0;
    // The tab is not rebuilt after the variables are written, so the step has to start from the
    // stored mode and not from the mode the label still shows.
    Act(c.action);
    EXPECT_EQ(Mode(), c.mode) << c.from << " " << c.action;
    EXPECT_EQ(Resolution(), c.resolution) << c.from << " " << c.action;
    EXPECT_EQ(Text("label_current_capture_mode"), c.mode);
    EXPECT_EQ(Text("label_current_resolution"), c.label);
    // The preset list is exchanged together with the mode, so its first entry has to be the height
    // that was just stored.
    EXPECT_EQ(m_menu->GetResolutionPresets().front().height, c.resolution);
    // Mode and resolution, each stored and announced.
    EXPECT_EQ(m_announced, 2) << c.from << " " << c.action;
  }
}

// Mode names are matched with their case: "stereo for pc" is not "Stereo for PC". The label still
// shows the stored text as it is, while the resolutions come from the wide list of four, in which
// 1440 is found.
TEST_F(ConfigMenuVideoTest, AStoredModeOutsideTheTableShowsTheWideList) {
  ConfigManager::m_variables.SetStringVariable("videoCaptureMode", "stereo for pc");
  ConfigManager::m_variables.SetIntVariable("videoCaptureResolution", 1440);
  Act("button_captureTab");
  EXPECT_EQ(Text("label_current_capture_mode"), "stereo for pc");
  EXPECT_EQ(Text("label_current_resolution"), "2560 x 1440");
  EXPECT_EQ(m_menu->GetResolutionPresets().size(), 4u);
}

// The wide heights run 720, 1080, 1440, 2160. From 2160, index 3, a step up gives 4 mod 4 = 0,
// which is 720. The unmatched 999 acts as index 0, so up gives 1080 and down wraps to 2160.
TEST_F(ConfigMenuVideoTest, ResolutionStepsWrapWithinTheModesList) {
  const struct {
    const char* mode;
    int from;
    const char* action;
    int to;
    const char* label;
  } cases[] = {
      {"Normal", 2160, "vidcapture_increase_resolution", 720, "1280 x 720"},
      {"Normal", 2160, "vidcapture_decrease_resolution", 1440, "2560 x 1440"},
      {"Normal", 720, "vidcapture_decrease_resolution", 2160, "3840 x 2160"},
      {"Stereo for PC", 5760, "vidcapture_increase_resolution", 4096, "4096 x 4096"},
      {"Stereo for Phone", 2048, "vidcapture_increase_resolution", 2048, "2048 x 2048"},
      // A height no preset has counts as the first preset.
      {"Normal", 999, "vidcapture_increase_resolution", 1080, "1920 x 1080"},
      {"Normal", 999, "vidcapture_decrease_resolution", 2160, "3840 x 2160"},
  };
  for (const auto& c : cases) {
    ConfigManager::m_variables.SetStringVariable("videoCaptureMode", c.mode);
    ConfigManager::m_variables.SetIntVariable("videoCaptureResolution", c.from);
    // Opening the tab again loads the preset list that belongs to the mode just written, before
    // the step is taken in it.
    Act("button_captureTab");
    if (c.from == 999) {
      EXPECT_EQ(Text("label_current_resolution"), "1280 x 720");
    }
    m_announced = 0;
    Act(c.action);
    EXPECT_EQ(Resolution(), c.to) << c.mode << " " << c.from << " " << c.action;
    EXPECT_EQ(Text("label_current_resolution"), c.label);
    // This holds for the phone list too: its single entry steps from 2048 to 2048, and the
    // unchanged value is still announced once.
    EXPECT_EQ(m_announced, 1);
  }
}

// The rates start at 24 and 30 and end at 60. A rate outside the table acts as the first entry, so
// 50 goes up to 30 and down to 60, not to its numeric neighbours.
TEST_F(ConfigMenuVideoTest, FrameRateStepsWrapAndAnUnknownRateShowsItsNumber) {
  const struct {
    int from;
    const char* action;
    int to;
  } cases[] = {
      {60, "vidcapture_increase_framerate", 24}, {24, "vidcapture_decrease_framerate", 60},
      {30, "vidcapture_increase_framerate", 45}, {50, "vidcapture_increase_framerate", 30},
      {50, "vidcapture_decrease_framerate", 60},
  };
  for (const auto& c : cases) {
    ConfigManager::m_variables.SetIntVariable("captureFrameRate", c.from);
    Act("button_captureTab");
    // Unlike the resolution label, which falls back to the first preset, this one prints the
    // stored number even when the table lacks it, as with 50.
    EXPECT_EQ(Text("label_current_framerate"), std::to_string(c.from));
    m_announced = 0;
    Act(c.action);
    EXPECT_EQ(FrameRate(), c.to) << c.from << " " << c.action;
    EXPECT_EQ(Text("label_current_framerate"), std::to_string(c.to));
    EXPECT_EQ(m_announced, 1);
  }
}

// A drag event, with false as its last argument, changes the label and the slider. The release,
// with true, is what stores the variable and announces it.
TEST_F(ConfigMenuVideoTest, SlidersStoreOnReleaseAndShowEveryStep) {
  const float before = ConfigManager::GetFloatVariable("captureBitRateMbps");
  Act("captureBitRate", 0, 35.0f, false);
  EXPECT_EQ(Text("capture_bitRate_value"), "35.0 Mbps");
  EXPECT_FLOAT_EQ(SliderValue("BitRateSlider"), 35.0f);
  // The stored bit rate is compared with the value read at the start, because the drag to 35 must
  // not have reached it.
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("captureBitRateMbps"), before);
  EXPECT_EQ(m_announced, 0);
  Act("captureBitRate", 0, 36.0f, true);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("captureBitRateMbps"), 36.0f);
  EXPECT_EQ(m_announced, 1);

  Act("captureCameraSmoothing", 0, 2.5f, false);
  EXPECT_EQ(Text("camera_smoothing_value"), "2.5");
  // The counter is not reset between the two sliders: it stays at 1 through the smoothing drag and
  // becomes 2 on the release.
  EXPECT_EQ(m_announced, 1);
  Act("captureCameraSmoothing", 0, 2.5f, true);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cameraSmoothing"), 2.5f);
  EXPECT_EQ(m_announced, 2);
}

// The action's name need not be the variable's: captureDataQuality writes useHighDataQuality and
// scaleBar writes renderScaleBar.
TEST_F(ConfigMenuVideoTest, CheckBoxesStoreTheirVariables) {
  const struct {
    const char* action;
    const char* variable;
  } cases[] = {{"captureDataQuality", "useHighDataQuality"},
               {"useMSAA", "useMSAA"},
               {"scaleBar", "renderScaleBar"}};
  for (const auto& c : cases) {
    // Checking first and unchecking after it makes at least one of the two events a real change,
    // whatever value the variable started with.
    for (int checked : {1, 0}) {
      m_announced = 0;
      Act(c.action, checked);
      EXPECT_EQ(ConfigManager::GetBoolVariable(c.variable), checked == 1) << c.action;
      EXPECT_EQ(m_announced, 1) << c.action;
    }
  }
}

TEST_F(ConfigMenuVideoTest, ResolutionButtonsStoreDecimalArgumentsOnly) {
  // Zero is neither of the heights sent below, so finding 1440 and 4096 later proves that the
  // actions stored them.
  ConfigManager::m_variables.SetIntVariable("captureResolution", 0);
  ConfigManager::m_variables.SetIntVariable("stereoResolution", 0);
  Act("captureResolution", 0, 0.0f, true, "1440");
  Act("stereoResolution", 0, 0.0f, true, "4096");
  EXPECT_EQ(ConfigManager::GetIntVariable("captureResolution"), 1440);
  EXPECT_EQ(ConfigManager::GetIntVariable("stereoResolution"), 4096);
  EXPECT_EQ(m_announced, 2);
  // "12abc" and "1e3" begin with digits, so a parser that stopped at the first other character
  // would store 12 or 1. The last text is too large for a 32-bit integer.
  for (const char* bad : {"abc", "", "12abc", "1e3", "99999999999"}) {
    // A new capture for each argument, so that a message about an earlier one cannot satisfy the
    // checks.
    OvTest::LogCapture log;
    Act("captureResolution", 0, 0.0f, true, bad);
    Act("stereoResolution", 0, 0.0f, true, bad);
    EXPECT_TRUE(log.Contains("captureResolution")) << bad << log.Text();
    EXPECT_TRUE(log.Contains("stereoResolution")) << bad;
  }
  EXPECT_EQ(ConfigManager::GetIntVariable("captureResolution"), 1440);
  EXPECT_EQ(ConfigManager::GetIntVariable("stereoResolution"), 4096);
  // The ten refused actions add nothing to the two announcements of the accepted ones.
  EXPECT_EQ(m_announced, 2);
}

TEST_F(ConfigMenuVideoTest, ARunningCaptureRefusesChanges) {
  ConfigManager::m_variables.SetFloatVariable("captureBitRateMbps", 20.0f);
  ConfigManager::m_variables.SetBoolVariable("useHighDataQuality", false);
  ConfigManager::m_variables.SetIntVariable("captureResolution", 720);
  // The tab is built before capturing starts, so the widgets show 20 Mbps and an unchecked box;
  // those are the states a refusal must return them to.
  Act("button_captureTab");
  Capture(true);
  m_announced = 0;
  // Mode, resolution and frame rate are joined into one text, so a single comparison after the six
  // step actions covers them together.
  const std::string config = ConfigManager::GetStringVariable("videoCaptureMode") +
                             std::to_string(Resolution()) + std::to_string(FrameRate());
  for (const char* action : {"vidcapture_increase_state", "vidcapture_decrease_state",
                             "vidcapture_increase_resolution", "vidcapture_decrease_resolution",
                             "vidcapture_increase_framerate", "vidcapture_decrease_framerate"})
    Act(action);
  EXPECT_EQ(ConfigManager::GetStringVariable("videoCaptureMode") + std::to_string(Resolution()) +
                std::to_string(FrameRate()),
            config);
  // Each bit-rate event puts the slider back.
  for (bool final : {false, false, true}) {
    // 70 is offered twice as a drag and once as a release. The slider is read after each, as
    // restoring it only on the release would leave it wrong during the drag.
    Act("captureBitRate", 0, 70.0f, final);
    EXPECT_FLOAT_EQ(SliderValue("BitRateSlider"), 20.0f);
  }
  EXPECT_EQ(Text("capture_bitRate_value"), "20.0 Mbps");
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("captureBitRateMbps"), 20.0f);
  // The data-quality click is undone.
  Act("captureDataQuality", 1);
  EXPECT_FALSE(Checked("check_dataQuality"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useHighDataQuality"));
  // With a capture running, the readable 1080 is refused just like the unreadable text, and 720
  // stays.
  Act("captureResolution", 0, 0.0f, true, "abc");
  Act("captureResolution", 0, 0.0f, true, "1080");
  EXPECT_EQ(ConfigManager::GetIntVariable("captureResolution"), 720);
  EXPECT_EQ(m_announced, 0);
  // Smoothing and the other boxes stay free.
  Act("captureCameraSmoothing", 0, 1.5f, true);
  Act("useMSAA", 1);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cameraSmoothing"), 1.5f);
  // One announcement for the smoothing release and one for the anti-aliasing box; the refused
  // actions before them added none.
  EXPECT_EQ(m_announced, 2);
}

// The variables to be restored are first given values other than their defaults, so a reset that
// skipped one would be noticed. useMSAA and the two button resolutions are the three that must
// survive.
TEST_F(ConfigMenuVideoTest, ResetRestoresSevenVariablesAndKeepsThree) {
  ConfigManager::m_variables.SetFloatVariable("captureBitRateMbps", 77.0f);
  ConfigManager::m_variables.SetFloatVariable("cameraSmoothing", 4.0f);
  ConfigManager::m_variables.SetBoolVariable("useHighDataQuality", true);
  ConfigManager::m_variables.SetBoolVariable("renderScaleBar", true);
  ConfigManager::m_variables.SetIntVariable("captureFrameRate", 60);
  ConfigManager::m_variables.SetStringVariable("videoCaptureMode", "Stereo for Phone");
  ConfigManager::m_variables.SetIntVariable("videoCaptureResolution", 2048);
  ConfigManager::m_variables.SetBoolVariable("useMSAA", true);
  ConfigManager::m_variables.SetIntVariable("captureResolution", 1440);
  ConfigManager::m_variables.SetIntVariable("stereoResolution", 5120);
  // The reset is allowed while capturing.
  Capture(true);
  Act("video_resetDefaults");
  // The reset action is followed by a question; option 2 accepts it, and the variables are read
  // only after that answer.
  Quiet([&] { Answer(2); });
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("captureBitRateMbps"), 20.0f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cameraSmoothing"), 0.0f);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useHighDataQuality"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("renderScaleBar"));
  EXPECT_EQ(FrameRate(), 30);
  EXPECT_EQ(Mode(), "Normal");
  // 1080 is the second wide preset. The reset stores this default of its own, whereas stepping to
  // Normal would have chosen the first, 720.
  EXPECT_EQ(Resolution(), 1080);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useMSAA"));
  EXPECT_EQ(ConfigManager::GetIntVariable("captureResolution"), 1440);
  EXPECT_EQ(ConfigManager::GetIntVariable("stereoResolution"), 5120);
  // Rebuilt from the defaults; no callback.
  EXPECT_EQ(Text("label_current_capture_mode"), "Normal");
  EXPECT_EQ(Text("label_current_resolution"), "1920 x 1080");
  EXPECT_EQ(Text("capture_bitRate_value"), "20.0 Mbps");
  EXPECT_TRUE(Checked("check_msaa"));
  EXPECT_EQ(m_announced, 0);
}

}  // namespace
