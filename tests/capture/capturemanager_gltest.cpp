// The capture manager over the started application: what each kind of receiver is rendered,
// a one-shot capture taking exactly one frame, and the last frame it keeps.
#include "capture/capturemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keyframes/keyframecapturereceiver.h"
#include "support/frameapp.h"

namespace {

// A receiver whose answers a test sets; it records what it is given.
class CaptureTestReceiver : public CaptureReciever {
 public:
  void Update(float) override { ++updates; }
  void PushFrame(Raster frame) override { frames.push_back(frame); }
  bool IsFrameNeeded() const override { return needed; }
  bool IsDone() const override { return done; }
  bool IsOffscreen() const override { return offscreen; }
  glm::ivec2 GetSize() const override { return glm::ivec2(24, 16); }
  bool IsAlphaNeeded() const override { return alpha; }
  float GetFOV() const override { return 75.0f; }
  void PreRender(Core*) override { calls += "pre "; }
  void PostRender(Core*) override { calls += "post "; }

  bool needed = true, done = false, offscreen = true, alpha = false;
  int updates = 0;
  std::string calls;
  std::vector<Raster> frames;
};

class CaptureManagerTest : public OvTest::FrameAppTest {};

TEST_F(CaptureManagerTest, OnlyAnOffScreenReceiverThatNeedsAFrameIsRendered) {
  CaptureManager capture(App().GetCore());
  capture.DoOffScreenRender(&App());
  capture.Update(0.1f);
  EXPECT_TRUE(App().renderSizes.empty());
  EXPECT_FALSE(capture.GetLastRaster().Valid());

  const struct {
    const char* name;
    bool needed, offscreen, alpha;
    bool rendered;
    Raster::DataType type;  // of the frame
  } cases[] = {{"wanted", true, true, false, true, Raster::RGB8},
               {"with alpha", true, true, true, true, Raster::RGBA8},
               {"not needed", false, true, false, false, Raster::RGB8},
               {"grabbed from the screen", true, false, false, false, Raster::RGB8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App().renderSizes.clear();
    auto receiver = std::make_shared<CaptureTestReceiver>();
    receiver->needed = c.needed, receiver->offscreen = c.offscreen, receiver->alpha = c.alpha;
    capture.SetReciever(receiver);
    capture.DoOffScreenRender(&App());
    if (!c.rendered) {
      EXPECT_TRUE(App().renderSizes.empty());
      EXPECT_TRUE(receiver->frames.empty());
      EXPECT_EQ(receiver->calls, "");
      continue;
    }
    EXPECT_EQ(App().renderSizes, std::vector<glm::ivec2>{glm::ivec2(24, 16)});
    EXPECT_EQ(receiver->calls, "pre post ");
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(receiver->frames[0].GetDataType(), c.type);
    EXPECT_EQ(receiver->frames[0].GetSize(), glm::ivec3(24, 16, 1));
    // The last frame is the one handed over (the same pixels).
    EXPECT_EQ(capture.GetLastRaster().GetScanLinePtr(0, 0),
              receiver->frames[0].GetScanLinePtr(0, 0));
    // Running until done, then removed.
    capture.Update(0.1f);
    EXPECT_EQ(receiver->updates, 1);
    receiver->done = true;
    capture.DoOffScreenRender(&App());
    EXPECT_EQ(receiver->frames.size(), 1u);
    capture.Update(0.1f);
    EXPECT_EQ(receiver->updates, 1);
    EXPECT_EQ(capture.GetCaptureReceiver(), nullptr);
  }
}

TEST_F(CaptureManagerTest, ACallbackCaptureTakesOneFrame) {
  CaptureManager capture(App().GetCore());
  std::vector<Raster> delivered;
  capture.SetReciever(std::make_shared<CallbackCaptureReciever>(
      glm::ivec2(40, 30), [&](const Raster& frame) { delivered.push_back(frame); }));
  // Two draws before the update that removes it: still one frame.
  capture.DoOffScreenRender(&App());
  capture.DoOffScreenRender(&App());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].GetSize(), glm::ivec3(40, 30, 1));
  EXPECT_EQ(delivered[0].GetDataType(), Raster::RGB8);
  EXPECT_EQ(App().renderSizes.size(), 1u);
  capture.Update(0.1f);
  EXPECT_EQ(capture.GetCaptureReceiver(), nullptr);
  EXPECT_EQ(capture.GetLastRaster().GetSize(), glm::ivec3(40, 30, 1));

  // The key-frame video's receiver encodes nothing yet and asks for no frame.
  auto video = std::make_shared<KeyFrameCaptureReceiver>("out", glm::ivec2(64, 36), 1000, nullptr);
  capture.SetReciever(video);
  capture.DoOffScreenRender(&App());
  capture.Update(0.1f);
  EXPECT_EQ(App().renderSizes.size(), 1u);
  EXPECT_EQ(capture.GetCaptureReceiver(), video);
}

}  // namespace
