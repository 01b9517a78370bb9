// The key-frame manager over a full Core (no GL): the carried milliseconds, the total time,
// pausing, jumps, moving with the cursor, the intro flag on a camera reset while connected, and
// the capture's end rounding the time.
#include "keyframes/keyframemanager.h"

#include <gtest/gtest.h>

#include <memory>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivepointobject.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

class KeyFrameManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_keys = m_core->GetKeyFrameManager();
  }
  ITrack& User() { return *m_keys->GetKeyFrameTrack(1); }
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  KeyFrameManager* m_keys = nullptr;
};

TEST_F(KeyFrameManagerTest, PlayingCarriesFractionsAndLoopsAfterTheLastHold) {
  EXPECT_EQ(m_keys->GetKeyFrameTrack(2), nullptr);
  EXPECT_EQ(m_keys->GetEndTime(), 0);
  User().AddKeyFrame(0, 2000, true);
  m_keys->SetPlayKeyFrameSequence(true);
  EXPECT_TRUE(m_keys->GetAreKeyFramesActive());
  for (int i = 0; i < 3; ++i) m_keys->Update(0.0166f);
  EXPECT_EQ(m_keys->GetTime(), 49);
  // The first frame past the hold's end wraps.
  m_keys->SetTime(1980, false);
  m_keys->Update(0.0166f);
  EXPECT_GT(m_keys->GetTime(), 1990);
  EXPECT_LE(m_keys->GetTime(), 2000);
  m_keys->Update(0.0166f);
  EXPECT_EQ(m_keys->GetTime(), 0);
  m_keys->SetTime(1234, false);
  m_keys->SetPlayKeyFrameSequence(false);
  EXPECT_EQ(m_keys->GetTime(), 1200);
  m_keys->SetTime(-5, false);
  EXPECT_EQ(m_keys->GetTime(), 1200);
}

TEST_F(KeyFrameManagerTest, TheTotalTimeGrowsFivePercentPastTheLastKeyFrame) {
  EXPECT_EQ(m_keys->GetTotalTime(), 10000);
  User().AddKeyFrame(12000, 0, true);
  m_keys->SetAreMenusDirty(true, false);
  EXPECT_EQ(m_keys->GetTotalTime(), 12500);
  m_keys->SetAreMenusDirty(false, true);
  EXPECT_EQ(m_keys->GetTotalTime(), 12625);
  m_keys->SetAreMenusDirty(false, false);
  EXPECT_EQ(m_keys->GetTotalTime(), 12625);
  m_keys->ResetUserKeyFrames();
  EXPECT_EQ(m_keys->GetTotalTime(), 10000);
  EXPECT_EQ(m_keys->GetEndTime(), 0);
  EXPECT_EQ(m_keys->GetAreMenusDirty(), std::make_pair(true, true));
}

TEST_F(KeyFrameManagerTest, ClosingAProjectKeepsItsStoredKeyFrames) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  m_keys->InjectDB(db);
  User().AddKeyFrame(500, 100, true);
  m_keys->ResetUserKeyFrames();
  EXPECT_TRUE(User().GetKeyFrameTimes().empty());
  // Opened again: the key frame is back.
  m_keys->InjectDB(db);
  EXPECT_EQ(User().GetKeyFrameTimes(), (std::map<int, int>{{500, 100}}));
}

TEST_F(KeyFrameManagerTest, JumpsWrapAndMovesRippleTheLaterKeyFrames) {
  for (const auto& [time, hold] : {std::pair(0, 500), {1000, 500}, {3000, 0}})
    User().AddKeyFrame(time, hold, true);
  const struct {
    int from;
    bool forward;
    int to;
  } jumps[] = {{3500, true, 0}, {0, false, 3000}, {1200, true, 3000}, {1200, false, 1000}};
  for (const auto& j : jumps) {
    m_keys->SetTime(j.from, false);
    m_keys->JumpTimeToKeyFrame(1, j.forward);
    EXPECT_EQ(m_keys->GetTime(), j.to) << j.from << (j.forward ? " forward" : " back");
  }
  // With the cursor inside the second key frame's span, 200 ms later: it and the third move.
  m_keys->SetTime(1200, false);
  EXPECT_EQ(m_keys->GetKeyFrameTime(1), std::make_pair(1000, 500));
  m_keys->SetTimeAndMoveKeyFrame(1, 1400);
  EXPECT_EQ(User().GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {1200, 500}, {3200, 0}}));
  EXPECT_EQ(m_keys->GetTime(), 1400);
  // Back by 800 ms: onto the first key frame's hold, refused, and nothing moves.
  m_keys->SetTimeAndMoveKeyFrame(1, 600);
  EXPECT_EQ(User().GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {1200, 500}, {3200, 0}}));
  m_keys->SetTimeAndMoveKeyFrame(1, 1300);
  EXPECT_EQ(User().GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {1100, 500}, {3100, 0}}));
  m_keys->DeleteCurrentKeyFrame(1);
  EXPECT_EQ(User().GetKeyFrameTimes(), (std::map<int, int>{{0, 500}, {3100, 0}}));
  // Without a project only the region's reset is skipped.
  m_keys->DeleteAllKeyFrames();
  EXPECT_TRUE(User().GetKeyFrameTimes().empty());
  EXPECT_EQ(m_keys->GetTime(), 0);
}

TEST_F(KeyFrameManagerTest, ACameraResetOnTheDesktopFacesTheRoom) {
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetPosition(glm::vec3(3, 3, 3));
  m_keys->SetPlayIntroSequence(true);
  m_keys->ResetCameraTransformation();
  EXPECT_FALSE(m_keys->GetPlayIntroSequence());
  EXPECT_EQ(world->GetPosition(), glm::vec3(0.0f, -1.5f, 1.5f));
  EXPECT_EQ(world->GetRotationAngle(), 0.0f);
}

// In a session the person stays where the others see them: a headset started there stands
// on the room's floor at that place and heading (at the monitor's eye height its tracked head
// stood above the ceiling), and the monitor, back again, puts its eye at its height.
TEST_F(KeyFrameManagerTest, AHeadsetStartedInASessionStandsOnTheFloorWhereThePersonWas) {
  ConfigManager::SetIntVariable("localUDP", 0);
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  client.Init();
  ServerInfo server;
  server.address = 0x7f000001;
  client.Connect(server, "");
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotationAngle(0.5f);
  world->SetPosition(glm::vec3(1.0f, -2.0f, 1.5f));
  m_keys->StandInSession(true);
  EXPECT_EQ(world->GetPosition(), glm::vec3(1.0f, -2.0f, 0.0f));
  EXPECT_EQ(world->GetRotationAngle(), 0.5f);
  // The null back end again: the reset leaves a live session's world alone, the eye rises.
  m_core->GetVRSelector()->TrySetState(0);
  EXPECT_EQ(world->GetPosition(), glm::vec3(1.0f, -2.0f, 1.5f));
  EXPECT_EQ(world->GetRotationAngle(), 0.5f);
  client.Disconnect();
  // Outside a session nothing moves.
  world->SetPosition(glm::vec3(1.0f, -2.0f, 1.5f));
  m_keys->StandInSession(true);
  EXPECT_EQ(world->GetPosition(), glm::vec3(1.0f, -2.0f, 1.5f));
}

TEST_F(KeyFrameManagerTest, TheEndOfACaptureRoundsTheTime) {
  m_keys->SetTime(3777, false);
  m_keys->SetIsCapturing(true);
  EXPECT_TRUE(m_keys->GetIsCapturing());
  m_keys->SetIsCapturing(false);
  EXPECT_EQ(m_keys->GetTime(), 3700);
}

// A memory project of `frames` frames at rate index `rate` placed in the room, without GL.
class KeyFrameMovieProject : public VoxelProject {
 public:
  KeyFrameMovieProject(Core* core, int frames, int rate) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxels = glm::vec3(32.0f);
    options.frames = frames;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    SetFrameHzIndex(rate, false);
  }
};

TEST_F(KeyFrameManagerTest, TheTimeLoadsTheMovieFrameOfEveryProject) {
  // 10 frames a second (index 4): 3.7 s is frame 37, of 25 frame 12.
  auto* main = new KeyFrameMovieProject(m_core.get(), 25, 4);
  m_core->SetProject(main);
  ASSERT_FLOAT_EQ(main->GetFrameHzValue(), 10.0f);
  m_keys->SetTime(3700, false);
  EXPECT_EQ(main->GetCurrentFrameId(), 12);
  // With an attached project both count frames modulo the larger count, 40.
  auto* attached = new KeyFrameMovieProject(m_core.get(), 40, 4);
  attached->SetIsAttached(true);
  m_core->SetAttachedProject(attached);
  m_keys->SetTime(3700, false);
  EXPECT_EQ(attached->GetCurrentFrameId(), 37);
  m_keys->SetTime(4500, false);
  EXPECT_EQ(attached->GetCurrentFrameId(), 5);
  EXPECT_EQ(main->GetCurrentFrameId(), 5);
}

TEST_F(KeyFrameManagerTest, TheRotationHandleFollowsTheSpinAndSetsItWhenLetGo) {
  auto* project = new KeyFrameMovieProject(m_core.get(), 1, 4);
  m_core->SetProject(project);
  const std::shared_ptr<InteractivePointObject>& handle = m_keys->GetRotationHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->m_enabled);
  m_keys->SetShowRotationHandle(true);
  EXPECT_TRUE(handle->m_enabled);
  // The key frames carry the spin's pivot and axis (the paused preview shows them).
  StateSync::WorldState& state = *m_core->GetWorldState();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->UpdateRotationPoint(glm::vec3(0.1f, 0.2f, 0.3f));
  // Exactly opposite the handle's rest axis: a half turn about x.
  client->UpdateRotationDirection(glm::vec3(0.0f, 0.0f, -1.0f));
  m_keys->SetAreKeyFramesActive(true);
  User().AddKeyFrame(0, 0, true);
  User().AddKeyFrame(2000, 0, true);

  // Not held: the handle stands at the shared pivot with the shared axis.
  m_keys->Update(0.0f);
  ITransformation* placement = project->GetTransformation();
  const glm::vec3 pivot = placement->ModelToWorld(glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_LT(glm::distance(handle->GetPosition(), pivot), 1e-5f);
  EXPECT_LT(glm::distance(m_keys->GetRotationDirection(), glm::vec3(0, 0, -1)), 1e-5f);

  // Held and moved, then let go: the pivot and axis go to the shared state and into the
  // key frame under the time.
  m_keys->SetTime(2000, false);
  handle->m_grabbed = true;
  const glm::vec3 moved = placement->ModelToWorld(glm::vec3(-0.2f, 0.0f, 0.1f));
  handle->SetTransform(glm::translate(glm::mat4(1.0f), moved) *
                       glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1, 0, 0)));
  m_keys->Update(0.0f);
  handle->m_grabbed = false;
  m_keys->Update(0.0f);
  const auto point = state.GetField<std::array<float, 3>>(StateSync::RecordOffset::RotationPoint);
  EXPECT_NEAR(point[0], -0.2f, 1e-5f);
  EXPECT_NEAR(point[2], 0.1f, 1e-5f);
  const auto axis = state.GetField<std::array<float, 3>>(StateSync::RecordOffset::RotationDirection);
  EXPECT_NEAR(axis[1], -1.0f, 1e-5f);
  const auto* world = dynamic_cast<WorldStateTrack*>(&User());
  const auto stored =
      world->Evaluate(2000).GetField<std::array<float, 3>>(StateSync::RecordOffset::RotationPoint);
  EXPECT_NEAR(stored[0], -0.2f, 1e-5f);
}

}  // namespace
