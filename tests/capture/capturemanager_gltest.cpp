// The capture manager over the started application: what each kind of receiver is rendered,
// a one-shot capture taking exactly one frame, the last frame it keeps, the stereo switch,
// pacing the players to a video's clock and the end of a video capture (told in a later frame,
// to no Core gone by then). The renders come from a fake application that records which of
// its three picture calls ran.
#include "capture/capturemanager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "capture/dronecamera.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "statesync/worldstate.h"
#include "support/frameapp.h"
#include "taskmanager/taskmanager.h"

namespace {

// A receiver whose answers a test sets; it records what it is given.
class CaptureTestReceiver : public CaptureReciever {
 public:
  void Update(float) override { ++updates; }
  void PushFrame(Raster frame) override { frames.push_back(frame); }
  void PushAudioBuffer(const void*, int bytes) override { audioBytes += bytes; }
  bool IsFrameNeeded() const override { return needed; }
  bool IsDone() const override { return done; }
  bool IsOffscreen() const override { return offscreen; }
  glm::ivec2 GetSize() const override { return glm::ivec2(24, 16); }
  bool IsAlphaNeeded() const override { return alpha; }
  float GetNextFrameTime() const override { return nextTime; }
  float GetFOV() const override { return 75.0f; }
  void PreRender(Core*) override { calls += "pre "; }
  void PostRender(Core*) override { calls += "post "; }

  bool needed = true, done = false, offscreen = true, alpha = false;
  float nextTime = -1.0f;
  int updates = 0, audioBytes = 0;
  std::string calls;
  std::vector<Raster> frames;
};

// Answers every picture call with a small picture and says which call it was.
class CaptureFakeApp : public ovApplication {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool withAlpha, float) override {
    calls.push_back("render");
    return Raster::ConstructEmpty(withAlpha ? Raster::RGBA8 : Raster::RGB8, glm::ivec3(size, 1));
  }
  Raster OffScreenRenderStereoVR(int size) override {
    calls.push_back("stereo");
    return Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size, size, 1));
  }
  Raster GrabScreen(glm::ivec2 size, bool withAlpha) override {
    calls.push_back("grab");
    return Raster::ConstructEmpty(withAlpha ? Raster::RGBA8 : Raster::RGB8, glm::ivec3(size, 1));
  }
  std::vector<std::string> calls;
};

class CaptureManagerTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_mode = ConfigManager::GetStringVariable("videoCaptureMode");
  }
  void TearDown() override {
    KeyFrameManager* keys = m_core->GetKeyFrameManager();
    keys->SetIsCapturing(false);
    keys->SetShouldStartCapture(false);
    keys->SetTime(0, false);
    keys->SetAreMenusDirty(false, false);
    // A narration the test played is stopped as the person stops it, which also tells the
    // session client that none plays (else it writes nothing into the shared state after).
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    if (narration->GetState() == NarrationPlayer::Playing ||
        narration->GetState() == NarrationPlayer::Paused)
      narration->StopPlaying();
    m_core->GetMultiplayerClient()->SetIsNarrationPlaying(false);
    narration->SetState(0);
    m_core->GetNarrationPlayer()->SetElapsedSeconds(0.0);
    m_core->GetNarrationPlayer()->SetHasAppliedViewerPosition(false);
    m_core->GetPresentationManager()->StopPlaying();
    m_core->GetWorldState()->SetField(StateSync::RecordOffset::HeadTransform,
                                      std::array<float, 16>{});
    ConfigManager::SetStringVariable("videoCaptureMode", m_mode);
    TaskManager::GetInstance()->Update();
    OvTest::FrameAppTest::TearDown();
  }
  void SetHead(glm::vec3 position) {
    std::array<float, 16> head{};
    head[0] = head[5] = head[10] = head[15] = 1.0f;
    head[12] = position.x, head[13] = position.y, head[14] = position.z;
    m_core->GetWorldState()->SetField(StateSync::RecordOffset::HeadTransform, head);
  }
  Core* m_core = nullptr;
  std::string m_mode;
};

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
    m_core->GetKeyFrameManager()->SetIsCapturing(false);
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

TEST_F(CaptureManagerTest, WithoutAReceiverNothingHappens) {
  CaptureManager capture(m_core);
  CaptureFakeApp app;
  const int16_t samples[4] = {1, 2, 3, 4};
  capture.DoOffScreenRender(&app);
  capture.OnScreenRenderDone(&app);
  capture.PushAudioBuffer(samples, sizeof samples);
  capture.Update(0.1f);
  EXPECT_TRUE(app.calls.empty());
  EXPECT_FALSE(capture.GetLastRaster().Valid());
  EXPECT_EQ(m_core->GetKeyFrameManager()->GetTime(), 0);

  // With one, the audio goes through as it came.
  auto receiver = std::make_shared<CaptureTestReceiver>();
  capture.SetReciever(receiver);
  capture.PushAudioBuffer(samples, sizeof samples);
  EXPECT_EQ(receiver->audioBytes, 8);
}

TEST_F(CaptureManagerTest, OffScreenAndGrabbedFramesNeverMix) {
  CaptureManager capture(m_core);
  for (const bool offscreen : {true, false}) {
    SCOPED_TRACE(offscreen ? "off screen" : "grabbed");
    CaptureFakeApp app;
    auto receiver = std::make_shared<CaptureTestReceiver>();
    receiver->offscreen = offscreen;
    capture.SetReciever(receiver);
    capture.DoOffScreenRender(&app);
    capture.OnScreenRenderDone(&app);
    EXPECT_EQ(app.calls, std::vector<std::string>{offscreen ? "render" : "grab"});
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(capture.GetLastRaster().GetScanLinePtr(0, 0),
              receiver->frames[0].GetScanLinePtr(0, 0));
  }
}

TEST_F(CaptureManagerTest, StereoPanoramasOnlyForExactModesWhileCapturing) {
  const struct {
    const char* mode;
    bool capturing;
    const char* call;
  } cases[] = {{"Stereo for PC", true, "stereo"},  {"Stereo for Phone", true, "stereo"},
               {"Stereo for PC ", true, "render"}, {"Stereo", true, "render"},
               {"Stereo for PC", false, "render"}, {"Normal", true, "render"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.mode + "'" + (c.capturing ? " capturing" : ""));
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    m_core->GetKeyFrameManager()->SetIsCapturing(c.capturing);
    CaptureManager capture(m_core);
    CaptureFakeApp app;
    auto receiver = std::make_shared<CaptureTestReceiver>();
    capture.SetReciever(receiver);
    capture.DoOffScreenRender(&app);
    EXPECT_EQ(app.calls, std::vector<std::string>{c.call});
    ASSERT_EQ(receiver->frames.size(), 1u);
    // The panorama is square, of the receiver's width.
    EXPECT_EQ(receiver->frames[0].GetSize(),
              std::string(c.call) == "stereo" ? glm::ivec3(24, 24, 1) : glm::ivec3(24, 16, 1));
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

  // A receiver made without a callback drops its frame and is done, nothing thrown.
  CaptureFakeApp app;
  auto empty = std::make_shared<CallbackCaptureReciever>(glm::ivec2(8, 8), true, nullptr);
  capture.SetReciever(empty);
  EXPECT_NO_THROW(capture.DoOffScreenRender(&app));
  EXPECT_TRUE(empty->IsDone());
  EXPECT_TRUE(empty->IsAlphaNeeded());
  EXPECT_EQ(capture.GetLastRaster().GetDataType(), Raster::RGBA8);
}

TEST_F(CaptureManagerTest, AOneShotCaptureGivesTheDroneItsReceiverBack) {
  CaptureManager* capture = m_core->GetCaptureManager();
  DroneCamera* drone = m_core->GetDroneCamera();
  drone->SetDroneEnabled(true);
  ASSERT_NE(drone->GetCaptureReceiver(), nullptr);
  EXPECT_EQ(capture->GetCaptureReceiver(), drone->GetCaptureReceiver());
  CaptureFakeApp app;
  int frames = 0;
  capture->SetReciever(std::make_shared<CallbackCaptureReciever>(glm::ivec2(12, 12), false,
                                                                 [&](Raster) { ++frames; }));
  capture->DoOffScreenRender(&app);
  capture->DoOffScreenRender(&app);
  capture->Update(0.1f);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(capture->GetCaptureReceiver(), drone->GetCaptureReceiver());
  drone->SetDroneEnabled(false);
  EXPECT_EQ(capture->GetCaptureReceiver(), nullptr);
}

TEST_F(CaptureManagerTest, ACaptureStartsOnTheFrameAfterItWasAskedFor) {
  KeyFrameManager* keys = m_core->GetKeyFrameManager();
  CaptureManager capture(m_core);
  CaptureFakeApp app;
  auto receiver = std::make_shared<CaptureTestReceiver>();
  capture.SetReciever(receiver);
  keys->SetShouldStartCapture(true);
  capture.DoOffScreenRender(&app);
  EXPECT_TRUE(app.calls.empty());
  EXPECT_TRUE(keys->GetIsCapturing());
  EXPECT_FALSE(keys->GetShouldStartCapture());
  // Paced: the key frames go to the receiver's clock, truncated to milliseconds.
  receiver->nextTime = 1.2345f;
  capture.Update(0.5f);
  EXPECT_EQ(keys->GetTime(), 1234);
  // A narration is stepped by what its clock lacks instead.
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  PresentationFile::Narration playing;  // one frame, long after the capture's time
  playing.narrationRecording = NewMemoryFileHandle();
  const double frameTime = 100.0;
  const int32_t frameLength = 0;
  playing.narrationRecording.Write(&frameTime, sizeof frameTime);
  playing.narrationRecording.Write(&frameLength, sizeof frameLength);
  ASSERT_TRUE(narration->PlayPresentation(playing));
  narration->SetElapsedSeconds(1.0);
  capture.Update(0.5f);
  EXPECT_NEAR(narration->GetElapsedSeconds(), 1.2345, 1e-5);
  EXPECT_EQ(keys->GetTime(), 1234);
}

TEST_F(CaptureManagerTest, NarrationFramesBeforeTheViewerIsPlacedArriveEmpty) {
  KeyFrameManager* keys = m_core->GetKeyFrameManager();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  keys->SetIsCapturing(true);
  narration->SetState(2);
  const struct {
    const char* name;
    glm::vec3 head;
    bool applied;
    bool empty;
  } cases[] = {{"no head yet", glm::vec3(0.0f), true, true},
               {"viewer not placed", glm::vec3(1.0f, 2.0f, 3.0f), false, true},
               {"placed", glm::vec3(1.0f, 2.0f, 3.0f), true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No narrator's head has arrived while its whole translation column is zero.
    if (c.head == glm::vec3(0.0f))
      m_core->GetWorldState()->SetField(StateSync::RecordOffset::HeadTransform,
                                        std::array<float, 16>{});
    else
      SetHead(c.head);
    narration->SetHasAppliedViewerPosition(c.applied);
    CaptureManager capture(m_core);
    CaptureFakeApp app;
    auto receiver = std::make_shared<CaptureTestReceiver>();
    capture.SetReciever(receiver);
    capture.DoOffScreenRender(&app);
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_EQ(receiver->frames[0].Valid(), !c.empty);
    EXPECT_EQ(capture.GetLastRaster().Valid(), !c.empty);
  }
}

TEST_F(CaptureManagerTest, TheEndOfAVideoResetsTheKeyFramesUnlessANarrationPlays) {
  KeyFrameManager* keys = m_core->GetKeyFrameManager();
  for (const bool narrationPlays : {false, true}) {
    SCOPED_TRACE(narrationPlays ? "with a narration" : "key frames only");
    keys->SetIsCapturing(true);
    keys->SetTime(4200, false);
    keys->SetAreMenusDirty(false, false);
    m_core->GetNarrationPlayer()->SetState(narrationPlays ? 2 : 0);
    CaptureManager capture(m_core);
    auto receiver = std::make_shared<CaptureTestReceiver>();
    receiver->done = true;
    capture.SetReciever(receiver);
    capture.Update(0.1f);
    EXPECT_EQ(capture.GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(keys->GetIsCapturing());
    EXPECT_EQ(keys->GetTime(), narrationPlays ? 4200 : 0);
    EXPECT_EQ(keys->GetAreMenusDirty(), std::make_pair(!narrationPlays, !narrationPlays));
    TaskManager::GetInstance()->Update();
  }
}

// A full Core in pages of its own that nobody may read once it went, so that a pointer to it
// followed afterwards faults instead of reading freed memory that still holds its old values.
class GuardedCore {
 public:
  GuardedCore() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    m_bytes = (sizeof(Core) + page - 1) / page * page;
    void* base = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    m_base = base;
    m_core = new (m_base) Core(glm::ivec2(72, 72), true);
  }
  ~GuardedCore() {
    Destroy();
    if (m_base) munmap(m_base, m_bytes);
  }
  GuardedCore(const GuardedCore&) = delete;
  GuardedCore& operator=(const GuardedCore&) = delete;
  Core* Get() const { return m_core; }
  // Destroys the Core; its pages stay unreadable until this goes.
  void Destroy() {
    if (!m_core) return;
    m_core->~Core();
    m_core = nullptr;
    mprotect(m_base, m_bytes, PROT_NONE);
  }

 private:
  void* m_base = nullptr;
  size_t m_bytes = 0;
  Core* m_core = nullptr;
};

TEST_F(CaptureManagerTest, TheEndOfAVideoToldInALaterFrameReachesNoCoreGoneMeanwhile) {
  // A second Core of the process ends a video capture, which tells the menus in the next
  // frame of the shared pool; with the Core there the menus show it, and a Core gone before
  // that frame is not reached.
  for (const bool coreGoes : {false, true}) {
    SCOPED_TRACE(coreGoes ? "the Core goes first" : "the Core stays");
    GuardedCore guarded;
    Core* core = guarded.Get();
    ASSERT_NE(core, nullptr);
    core->GetKeyFrameManager()->SetIsCapturing(true);
    auto receiver = std::make_shared<CaptureTestReceiver>();
    receiver->done = true;
    core->GetCaptureManager()->SetReciever(receiver);
    core->GetCaptureManager()->Update(0.1f);
    EXPECT_FALSE(core->GetKeyFrameManager()->GetIsCapturing());
    if (coreGoes) {
      guarded.Destroy();
      TaskManager::GetInstance()->Update();
      continue;
    }
    core->GetMenuStateMachine()->SetNotificationTimer(0.0f);
    TaskManager::GetInstance()->Update();
    EXPECT_FLOAT_EQ(core->GetMenuStateMachine()->GetNotificationTimer(), 1.0f);
  }
}

}  // namespace
