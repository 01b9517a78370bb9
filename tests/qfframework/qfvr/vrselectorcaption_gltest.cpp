// The open project's caption over the monitor view, as the window draws it: white text that
// hangs from the top-left corner, away from the overlay's buttons along the bottom, and that
// fades out once it has shown for a while.
#include "qfframework/qfvr/vrselector.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr int kMonitorDPI = 92;

class CaptionTest : public OvTest::FrameAppTest {
 protected:
  // The overlay drawn `seconds` after the caption started, as the window draws it, into a
  // black target: RGBA rows from the bottom.
  std::vector<uint8_t> Drawn(float seconds) {
    VRSelector* selector = App().GetCore()->GetVRSelector();
    QF::FBO target;
    EXPECT_EQ(target.Init(kWidth, kHeight, false, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    selector->Update(QF::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight}, glm::vec2(1.0f),
                     seconds);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    TextEngine::GetInstance().SetScreenSize(glm::ivec2(kWidth, kHeight));
    TextEngine::GetInstance().SetDPI(glm::ivec2(kMonitorDPI));
    selector->Draw(kMonitorDPI);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    target.BindRead();
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }
  // For each row from the top, whether the left half holds a bright pixel.
  std::vector<bool> BrightRows(float seconds) {
    const std::vector<uint8_t> pixels = Drawn(seconds);
    std::vector<bool> rows(kHeight, false);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        if (p[0] > 60 && p[1] > 60 && p[2] > 60) rows[size_t(kHeight - 1 - y)] = true;
      }
    return rows;
  }
};

TEST_F(CaptionTest, TheProjectsCaptionHangsFromTheTopLeftCornerAndFades) {
  OvTest::TempDir data;
  OpenBrightBlockInView(data.Path());
  // The caption starts with the project.
  const std::vector<bool> rows = BrightRows(0.0f);
  int first = -1;
  for (int y = 0; y < kHeight; ++y)
    if (rows[size_t(y)]) {
      if (first < 0) first = y;
    }
  ASSERT_GE(first, 0) << "no caption";
  // Its top about 2.5 % below the window's top, the whole name in the top tenth; nothing
  // else bright down to the middle.
  EXPECT_GE(first, 2);
  EXPECT_LE(first, kHeight / 15);
  for (int y = kHeight / 10; y < kHeight / 2; ++y) EXPECT_FALSE(rows[size_t(y)]) << "row " << y;
  // Two seconds on it has faded out.
  const std::vector<bool> later = BrightRows(2.0f);
  for (int y = 0; y < kHeight / 10; ++y) EXPECT_FALSE(later[size_t(y)]) << "row " << y;
  App().GetCore()->CloseProjects();
}

// The prompt line over the buttons (bottom 100 points, right-aligned 20 points from the
// right edge, the overlay's points being the window's pixels here) shows in the window: white
// "Select VR device:" once the headset button is pressed, red "No oculus detected" when the
// Oculus button finds none, nothing once VR is off again.
TEST_F(CaptionTest, ThePromptShowsOverTheButtons) {
  VRSelector* selector = App().GetCore()->GetVRSelector();
  struct Case {
    const char* action;
    const char* message;
    bool red;
  } cases[] = {{"vr_enable", "Select VR device:", false},
               {"vr_oculus", "No oculus detected", true},  // no Oculus runtime here
               {"vr_enable", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    QF::BasicEvents::GUIAction action;
    action.action = c.action;
    selector->EventReceiver_OnEvent(action);
    ASSERT_EQ(selector->GetMessage(), c.message);
    const std::vector<uint8_t> pixels = Drawn(0.0f);
    int inBand = 0, outside = 0, right = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
        const bool text = c.red ? p[0] > 120 && p[1] < 80 && p[2] < 80
                                : p[0] > 150 && p[1] > 150 && p[2] > 150;
        if (!text) continue;
        const int fromTop = kHeight - 1 - y;
        // The prompt's box: 40 points high, its bottom 100 points above the window's.
        if (fromTop >= kHeight - 150 && fromTop < kHeight - 90) {
          ++inBand;
          right = std::max(right, x);
        } else if (c.red && fromTop < kHeight - 90) {
          ++outside;
        }
      }
    if (*c.message == '\0') {
      EXPECT_EQ(inBand, 0);
      continue;
    }
    EXPECT_GT(inBand, 40) << "the prompt is not in the window";
    EXPECT_EQ(outside, 0);
    // Right-aligned at its box's right edge, 20 points from the window's.
    EXPECT_LE(right, kWidth - 20);
    EXPECT_GE(right, kWidth - 40);
  }
}

}  // namespace
