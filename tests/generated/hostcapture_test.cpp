// The key-frame, capture and drone-camera exports over a full Core (no GL), called as the
// managed host calls them: receivers carried by holders that each keep a share, the
// receiver's operations reaching its own overrides, frames shared rather than copied, the
// values answered as new objects, and null arguments refused before anything changes.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "core.h"
#include "generated/hostrecorder.h"
#include "keyframes/keyframemanager.h"
#include "support/defaultsettings.h"

extern "C" {
// C linkage matches these declarations to the exports by name alone, and the pointers cross as
// void*. A changed parameter list still links, so each declaration must be kept in step with its
// export by hand.
void* CSharp_new_CaptureManager(void* core);
void CSharp_delete_CaptureManager(void* manager);
void CSharp_CaptureManager_SetReciever(void* manager, void* receiver);
void* CSharp_CaptureManager_GetCaptureReceiver(void* manager);
void CSharp_CaptureManager_PushAudioBuffer(void* manager, void* data, int size);
void* CSharp_CaptureManager_GetLastRaster(void* manager);
void CSharp_CaptureManager_Update(void* manager, float seconds);
void* CSharp_CaptureManager_GetAreMenusDirty(void* manager);
void CSharp_CaptureManager_SetAreMenusDirty(void* manager, void* dirty);
unsigned int CSharp_CaptureManager_GetIsThumbnailCapture(void* manager);
void CSharp_CaptureManager_SetIsThumbnailCapture(void* manager, unsigned int on);
void CSharp_delete_CaptureReciever(void* receiver);
void CSharp_CaptureReciever_PushFrame(void* receiver, void* raster);
void CSharp_CaptureReciever_PushAudioBuffer(void* receiver, void* data, int size);
void CSharp_CaptureReciever_Update(void* receiver, float seconds);
unsigned int CSharp_CaptureReciever_IsFrameNeeded(void* receiver);
unsigned int CSharp_CaptureReciever_IsDone(void* receiver);
unsigned int CSharp_CaptureReciever_IsOffscreen(void* receiver);
unsigned int CSharp_CaptureReciever_IsAlphaNeeded(void* receiver);
void* CSharp_CaptureReciever_GetSize(void* receiver);
float CSharp_CaptureReciever_GetFOV(void* receiver);
float CSharp_CaptureReciever_GetNextFrameTime(void* receiver);
void CSharp_CaptureReciever_SetEndTime(void* receiver, int seconds);
void CSharp_CaptureReciever_PreRender(void* receiver, void* core);
void CSharp_CaptureReciever_PostRender(void* receiver, void* core);

// Managers answered by a Core are borrowed: the tests below never delete them. Those from the
// CSharp_new_ exports belong to the caller and go back through the matching delete.
void* CSharp_Core_GetKeyFrameManager(void* core);
void* CSharp_Core_GetCaptureManager(void* core);
void* CSharp_Core_GetDroneCamera(void* core);
void* CSharp_KeyFrameManager_GetKeyFrameTime(void* keys, int track);
void* CSharp_KeyFrameManager_GetKeyFrameTrack(void* keys, int track);
void CSharp_KeyFrameManager_SetTime(void* keys, int milliseconds, unsigned int apply);
int CSharp_KeyFrameManager_GetTime(void* keys);
int CSharp_KeyFrameManager_ResetUserKeyFrames(void* keys);
void CSharp_KeyFrameManager_InjectDB(void* keys, void* db);
void* CSharp_KeyFrameManager_GetAreMenusDirty(void* keys);
void* CSharp_new_KeyFrameManager(void* core);
void* CSharp_new_DroneCamera(void* core);
void CSharp_delete_KeyFrameManager(void* keys);
void CSharp_delete_ITrackPtr(void* track);

void* CSharp_DroneCamera_GetCaptureReceiver(void* drone);
void CSharp_DroneCamera_SetDroneEnabled(void* drone, unsigned int enabled);
void CSharp_DroneCamera_SetFocusPoint(void* drone, void* point);
void* CSharp_DroneCamera_GetFocusPoint(void* drone);
void CSharp_DroneCamera_SetDronePosition(void* drone, void* position);
void CSharp_DroneCamera_SetCaptureSize(void* drone, void* size);
void CSharp_DroneCamera_SetAreMenusDirty(void* drone, void* dirty);
void* CSharp_DroneCamera_GetTransform(void* drone);

// Values answered as new objects come back as void*, which has lost its type, so each must be
// freed by the delete export of its own type.
void CSharp_delete_IntPair(void* pair);
void CSharp_delete_BoolPair(void* pair);
void CSharp_delete_ivec2(void* vector);
void CSharp_delete_vec3(void* vector);
void CSharp_delete_mat4(void* matrix);
void CSharp_delete_Raster(void* raster);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;
using BoolPair = std::pair<bool, bool>;
using IntPair = std::pair<int, int>;

// A receiver of the host's side of the test: counts what reaches it.
class RecordingReceiver : public CaptureReciever {
 public:
  void Update(float seconds) override { updated += seconds; }
  // Moving the by-value Raster keeps the handle that arrived, so a test can compare its pixel
  // address with the sender's.
  void PushFrame(Raster frame) override { frames.push_back(std::move(frame)); }
  void PushAudioBuffer(const void* data, int size) override {
    // The size is passed along because the samples are raw bytes: they need no terminator and may
    // hold zeros.
    audio.append(static_cast<const char*>(data), size);
  }
  bool IsFrameNeeded() const override { return true; }
  bool IsDone() const override { return false; }
  bool IsOffscreen() const override { return false; }
  // Width and height differ, so swapped components would show up in the comparison.
  glm::ivec2 GetSize() const override { return {48, 32}; }
  bool IsAlphaNeeded() const override { return true; }
  float GetNextFrameTime() const override { return 1.5f; }
  void SetEndTime(int seconds) override { endTime = seconds; }
  float GetFOV() const override { return 42.0f; }
  // The pointer is stored and never followed, which is what lets a test pass an address with no
  // Core behind it.
  void PreRender(Core* core) override { preRendered = core; }
  void PostRender(Core* core) override { postRendered = core; }

  float updated = 0.0f;
  std::vector<Raster> frames;
  std::string audio;
  int endTime = 0;
  Core* preRendered = nullptr;
  Core* postRendered = nullptr;
};

// The holder the host receives for a receiver: a share of it.
void* Holder(const std::shared_ptr<CaptureReciever>& receiver) {
  // The new shared_ptr adds one to the use count until CSharp_delete_CaptureReciever frees it. Its
  // static type has to be the base type: Held casts the void* back to exactly
  // std::shared_ptr<CaptureReciever>, so the address of a shared_ptr to a derived class must not
  // be passed instead.
  return new std::shared_ptr<CaptureReciever>(receiver);
}
CaptureReciever* Held(void* holder) {
  // Answers a plain pointer and takes no share, so it is good only while some share remains. A
  // holder of nothing gives null, but the holder itself must not be null.
  return static_cast<std::shared_ptr<CaptureReciever>*>(holder)->get();
}

Raster Frame(int width, int height) {
  return Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
}

// Managers of the host's own, over a core of the host's shape.
class HostCaptureManager : public ::testing::Test {
 protected:
  // The fixture's members are complete before SetUp runs and are still alive in TearDown, so the
  // manager is made after its core and freed before it.
  void SetUp() override { m_manager = CSharp_new_CaptureManager(&m_core); }
  void TearDown() override { CSharp_delete_CaptureManager(m_manager); }
  OvTest::DefaultSettings m_settings;
  HostRecorder m_recorder;
  Core m_core;
  void* m_manager = nullptr;
};

// Follows the use count through the exports: 1 from make_shared, 2 with the holder, 1 after the
// reset, 2 once the manager has its share, and 1 again when the holder is freed. The manager's
// share alone then keeps the receiver alive.
TEST_F(HostCaptureManager, AReceiverLivesOnInTheManagerAfterItsHolderIsFreed) {
  void* manager = m_manager;
  EXPECT_EQ(CSharp_CaptureManager_GetCaptureReceiver(manager), nullptr);
  // Before any frame the answer is still a Raster object, only one that is not valid, and it has
  // to be freed like the others.
  void* empty = CSharp_CaptureManager_GetLastRaster(manager);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(static_cast<Raster*>(empty)->Valid());
  CSharp_delete_Raster(empty);

  auto receiver = std::make_shared<RecordingReceiver>();
  // A weak pointer watches the receiver without adding a share, so the use count shows only the
  // holders and the manager.
  std::weak_ptr<RecordingReceiver> alive = receiver;
  void* holder = Holder(receiver);
  // The test gives up its own share here; if it kept it, the expiry check further down could not
  // succeed.
  receiver.reset();
  CSharp_CaptureManager_SetReciever(manager, holder);
  CSharp_delete_CaptureReciever(holder);
  ASSERT_FALSE(alive.expired());

  // Frames still arrive, and the last one is shared with the host, not copied.
  Raster frame = Frame(48, 32);
  static_cast<CaptureManager*>(manager)->DeliverFrame(frame);
  // The share taken by lock() is a temporary that ends with the statement, so these checks do not
  // prolong the receiver's life.
  EXPECT_EQ(alive.lock()->frames.size(), 1u);
  void* last = CSharp_CaptureManager_GetLastRaster(manager);
  // Equal addresses for the first scan line mean both Rasters refer to the same pixels; a deep
  // copy would have its own address.
  EXPECT_EQ(static_cast<Raster*>(last)->GetScanLinePtr(0, 0), frame.GetScanLinePtr(0, 0));
  CSharp_delete_Raster(last);
  char samples[] = {1, 2, 3, 4};
  CSharp_CaptureManager_PushAudioBuffer(manager, samples, 4);
  EXPECT_EQ(alive.lock()->audio, std::string(samples, 4));

  // A new holder each time, each freed on its own.
  void* first = CSharp_CaptureManager_GetCaptureReceiver(manager);
  // Both holders are alive at once, so their addresses must differ even though they lead to one
  // receiver.
  void* second = CSharp_CaptureManager_GetCaptureReceiver(manager);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(Held(first), alive.lock().get());
  CSharp_delete_CaptureReciever(first);
  CSharp_delete_CaptureReciever(second);
  CSharp_delete_CaptureReciever(nullptr);

  // Null removes it: the manager's share was the last.
  CSharp_CaptureManager_SetReciever(manager, nullptr);
  // This holds only because both holders above were freed first; either of them would still carry
  // a share and keep the receiver alive.
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(CSharp_CaptureManager_GetCaptureReceiver(manager), nullptr);
  // With no receiver set, audio and updates are accepted and raise nothing, as the empty exception
  // list below confirms.
  CSharp_CaptureManager_PushAudioBuffer(manager, samples, 4);
  CSharp_CaptureManager_Update(manager, 0.1f);
  CSharp_delete_CaptureManager(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Each manager serves a core.
  EXPECT_EQ(CSharp_new_CaptureManager(nullptr), nullptr);
  // Each refusal is checked straight after its call, so that a raise is matched to the export that
  // caused it.
  ExpectRaisedNull("Attempt to dereference null Core");
  EXPECT_EQ(CSharp_new_KeyFrameManager(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
  EXPECT_EQ(CSharp_new_DroneCamera(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
}

// Needs neither a Core nor a manager: the exports go from the holder to the receiver's virtual
// methods. The test keeps its own share in order to read what the overrides recorded.
TEST(HostCaptureReceiver, TheReceiversOperationsReachItsOverrides) {
  HostRecorder recorder;
  auto receiver = std::make_shared<RecordingReceiver>();
  void* holder = Holder(receiver);
  EXPECT_TRUE(CSharp_CaptureReciever_IsFrameNeeded(holder));
  EXPECT_FALSE(CSharp_CaptureReciever_IsDone(holder));
  EXPECT_FALSE(CSharp_CaptureReciever_IsOffscreen(holder));
  EXPECT_TRUE(CSharp_CaptureReciever_IsAlphaNeeded(holder));
  EXPECT_EQ(CSharp_CaptureReciever_GetFOV(holder), 42.0f);
  EXPECT_EQ(CSharp_CaptureReciever_GetNextFrameTime(holder), 1.5f);
  void* size = CSharp_CaptureReciever_GetSize(holder);
  EXPECT_EQ(*static_cast<glm::ivec2*>(size), glm::ivec2(48, 32));
  CSharp_delete_ivec2(size);
  CSharp_CaptureReciever_Update(holder, 0.25f);
  CSharp_CaptureReciever_SetEndTime(holder, 12);
  // A made-up address that is only passed on and compared. Following it would be undefined, so a
  // receiver whose render hooks use the core cannot be tested with it.
  Core* core = reinterpret_cast<Core*>(0x1000);
  CSharp_CaptureReciever_PreRender(holder, core);
  CSharp_CaptureReciever_PostRender(holder, core);
  char bytes[] = {7, 8};
  CSharp_CaptureReciever_PushAudioBuffer(holder, bytes, 2);
  // Update adds up its arguments, so this also shows that it ran once. 0.25 is exact in binary,
  // which allows a plain equality check.
  EXPECT_EQ(receiver->updated, 0.25f);
  EXPECT_EQ(receiver->endTime, 12);
  EXPECT_EQ(receiver->preRendered, core);
  EXPECT_EQ(receiver->postRendered, core);
  EXPECT_EQ(receiver->audio, std::string(bytes, 2));

  Raster frame = Frame(4, 4);
  // The export is given the address of the test's own Raster, and the receiver gets a handle by
  // value. The frame therefore stays with the test, while both refer to the same pixels.
  CSharp_CaptureReciever_PushFrame(holder, &frame);
  ASSERT_EQ(receiver->frames.size(), 1u);
  EXPECT_EQ(receiver->frames[0].GetScanLinePtr(0, 0), frame.GetScanLinePtr(0, 0));
  CSharp_CaptureReciever_PushFrame(holder, nullptr);
  ExpectRaisedNull("Attempt to dereference null Raster");
  // Still 1: the null Raster was refused before the receiver's override was reached.
  EXPECT_EQ(receiver->frames.size(), 1u);
  // Here the holder itself is null, so the message names the holder's type and not the receiver's.
  // The answer is ignored; only the raise matters.
  CSharp_CaptureReciever_IsDone(nullptr);
  ExpectRaisedNull("Attempt to dereference null CaptureRecieverPtr");
  CSharp_delete_CaptureReciever(holder);
  // Back to the test's own share, so none of the calls above left an extra one behind.
  EXPECT_EQ(receiver.use_count(), 1);
}

TEST_F(HostCaptureManager, TheFlagsCrossAsValues) {
  void* manager = m_manager;
  // The two flags differ, so an exchange of first and second on the way in or out would be
  // noticed.
  std::pair<bool, bool> dirty{true, false};
  CSharp_CaptureManager_SetAreMenusDirty(manager, &dirty);
  void* answered = CSharp_CaptureManager_GetAreMenusDirty(manager);
  EXPECT_EQ(*static_cast<BoolPair*>(answered), dirty);
  CSharp_delete_BoolPair(answered);
  CSharp_CaptureManager_SetAreMenusDirty(manager, nullptr);
  ExpectRaisedNull("std::pair< bool,bool > const & type is null");
  // The flags are read from the C++ object after the refused call, and still hold the pair set
  // earlier.
  EXPECT_EQ(static_cast<CaptureManager*>(manager)->GetAreMenusDirty(), dirty);
  // Flags cross as unsigned int and any non-zero value counts as true, so 2 must switch this on
  // just as 1 would.
  CSharp_CaptureManager_SetIsThumbnailCapture(manager, 2);
  EXPECT_TRUE(CSharp_CaptureManager_GetIsThumbnailCapture(manager));
}

// Uses the managers a Core makes for itself, unlike the fixture above, which creates its own. The
// Core is built in SetUp, once the settings and the recorder exist, and is destroyed before them
// because it is declared after them.
class HostKeyFramesAndDrone : public ::testing::Test {
 protected:
  void SetUp() override {
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_keys = CSharp_Core_GetKeyFrameManager(m_core.get());
    m_drone = CSharp_Core_GetDroneCamera(m_core.get());
  }
  OvTest::DefaultSettings m_settings;
  HostRecorder m_recorder;
  std::unique_ptr<Core> m_core;
  // Both pointers are borrowed from m_core, so they are not freed here and must not be used once
  // it is gone.
  void* m_keys = nullptr;
  void* m_drone = nullptr;
};

TEST_F(HostKeyFramesAndDrone, TheKeyFrameSpanAndTracksAreNewObjects) {
  void* span = CSharp_KeyFrameManager_GetKeyFrameTime(m_keys, 1);
  ASSERT_NE(span, nullptr);
  // With no key frame on the track the answer is still a new pair, filled with -1 twice, and not a
  // null pointer.
  EXPECT_EQ(*static_cast<IntPair*>(span), (IntPair(-1, -1)));
  CSharp_delete_IntPair(span);

  void* track = CSharp_KeyFrameManager_GetKeyFrameTrack(m_keys, 1);
  ASSERT_NE(track, nullptr);
  // Copying the shared_ptr takes a share of its own, so the track stays usable whatever happens to
  // the holder, which is freed further down.
  const std::shared_ptr<ITrack> user = *static_cast<std::shared_ptr<ITrack>*>(track);
  ASSERT_NE(user, nullptr);
  // Only the holder is new: the track inside is the very one the manager uses, so the key frame
  // added next is seen by the manager too.
  EXPECT_EQ(user, static_cast<KeyFrameManager*>(m_keys)->GetKeyFrameTrack(1));
  user->AddKeyFrame(500, 100, true);
  CSharp_KeyFrameManager_SetTime(m_keys, 550, 0);
  span = CSharp_KeyFrameManager_GetKeyFrameTime(m_keys, 1);
  // With the time at 550, the pair carries the 500 and 100 given to AddKeyFrame in place of the
  // earlier -1 values.
  EXPECT_EQ(*static_cast<IntPair*>(span), (IntPair(500, 100)));
  CSharp_delete_IntPair(span);
  CSharp_delete_ITrackPtr(track);
  // A track number without a track still answers a holder, of nothing.
  void* none = CSharp_KeyFrameManager_GetKeyFrameTrack(m_keys, 2);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ((*static_cast<std::shared_ptr<ITrack>*>(none)), nullptr);
  CSharp_delete_ITrackPtr(none);
  CSharp_delete_ITrackPtr(nullptr);

  CSharp_KeyFrameManager_SetTime(m_keys, -5, 0);
  // The negative time was ignored without a raise, so the 550 set earlier remains.
  EXPECT_EQ(CSharp_KeyFrameManager_GetTime(m_keys), 550);
  // The reset answers 10000 and also moves the time back to 0, which is why the time is read again
  // after it.
  EXPECT_EQ(CSharp_KeyFrameManager_ResetUserKeyFrames(m_keys), 10000);
  EXPECT_EQ(CSharp_KeyFrameManager_GetTime(m_keys), 0);
  void* dirty = CSharp_KeyFrameManager_GetAreMenusDirty(m_keys);
  EXPECT_EQ(*static_cast<BoolPair*>(dirty), (BoolPair(true, true)));
  CSharp_delete_BoolPair(dirty);
  CSharp_KeyFrameManager_InjectDB(m_keys, nullptr);
  ExpectRaisedNull("Attempt to dereference null ProjectIO::DBAccessor");
  // The list is empty although InjectDB has just raised, because the check above takes the
  // recorded exception away.
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // A second manager over the same core, with a time of its own. The test made it, so it must free
  // it, and does so while the core is alive.
  void* own = CSharp_new_KeyFrameManager(m_core.get());
  EXPECT_EQ(CSharp_KeyFrameManager_GetTime(own), 0);
  CSharp_delete_KeyFrameManager(own);
  CSharp_delete_KeyFrameManager(nullptr);
}

// The drone differs from the capture manager here. Without a receiver the capture manager answers
// a null pointer, while the drone answers a holder of nothing, so a caller has to look inside it
// and still free it.
TEST_F(HostKeyFramesAndDrone, TheDronesReceiverIsAHolderEvenBeforeItIsEnabled) {
  void* before = CSharp_DroneCamera_GetCaptureReceiver(m_drone);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Held(before), nullptr);
  CSharp_delete_CaptureReciever(before);

  CSharp_DroneCamera_SetDroneEnabled(m_drone, 1);
  void* drone = CSharp_DroneCamera_GetCaptureReceiver(m_drone);
  void* capture = CSharp_Core_GetCaptureManager(m_core.get());
  void* installed = CSharp_CaptureManager_GetCaptureReceiver(capture);
  ASSERT_NE(installed, nullptr);
  // The holders are separate objects, so the receivers inside are compared. Equality shows that
  // enabling the drone also installed its receiver in the Core's capture manager.
  EXPECT_EQ(Held(drone), Held(installed));
  EXPECT_EQ(CSharp_CaptureReciever_GetFOV(installed), 75.0f);
  EXPECT_TRUE(CSharp_CaptureReciever_IsOffscreen(installed));
  CSharp_delete_CaptureReciever(drone);
  CSharp_delete_CaptureReciever(installed);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostKeyFramesAndDrone, TheDronesValuesAreCopiedAndNullOnesRefused) {
  glm::vec3 focus(1.0f, 2.0f, 3.0f);
  CSharp_DroneCamera_SetFocusPoint(m_drone, &focus);
  // Changing the caller's vector after the call tells a copy from a kept pointer: the answer must
  // still have x at 1, not 9.
  focus.x = 9.0f;
  void* answered = CSharp_DroneCamera_GetFocusPoint(m_drone);
  EXPECT_EQ(*static_cast<glm::vec3*>(answered), glm::vec3(1.0f, 2.0f, 3.0f));
  CSharp_delete_vec3(answered);
  void* transform = CSharp_DroneCamera_GetTransform(m_drone);
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(*static_cast<glm::mat4*>(transform),
            static_cast<DroneCamera*>(m_drone)->GetTransform());
  CSharp_delete_mat4(transform);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Taken before the refused calls, so the last check can tell whether any of them altered the
  // flags.
  const std::pair<bool, bool> dirty = static_cast<DroneCamera*>(m_drone)->GetAreMenusDirty();
  struct Case {
    // The four setters share one signature, the drone and a pointer, so plain function pointers
    // are enough for the table. The messages are listed one by one because their wording differs
    // from setter to setter.
    void (*call)(void*, void*);
    const char* message;
  };
  const std::vector<Case> cases = {
      {CSharp_DroneCamera_SetFocusPoint, "Attempt to dereference null glm::vec3"},
      {CSharp_DroneCamera_SetDronePosition, "glm::vec3 const & type is null"},
      {CSharp_DroneCamera_SetCaptureSize, "Attempt to dereference null QF::ScreenBufferSizes"},
      {CSharp_DroneCamera_SetAreMenusDirty, "Attempt to dereference null std::pair< bool,bool >"},
  };
  for (const Case& c : cases) {
    c.call(m_drone, nullptr);
    ExpectRaisedNull(c.message);
  }
  EXPECT_EQ(static_cast<DroneCamera*>(m_drone)->GetFocusPoint(), glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(static_cast<DroneCamera*>(m_drone)->GetAreMenusDirty(), dirty);
}

}  // namespace
