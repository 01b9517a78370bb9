// Restoring a card into a started engine: the pose (the world turned and moved so that the
// head lands where the card was taken, the camera looking the same way, the placements and
// the frustum), cards without a pose, a live session that keeps the world still, the host's
// project-info callback, the narration's restoring flag, and the restore with a named
// project to attach.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "platform/csharpcallback.h"
#include "presentations/cardmanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "support/enginerun.h"
#include "support/gridproject.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Keeps the texts in order of arrival, so one comparison checks both their content and the number
// of calls.
class StringCallback : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class CardRestoreTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    // A fatal failure in SetUp keeps googletest from running the test body, so the pointers
    // fetched below are never used when the engine did not start.
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_core = m_driver.GetApp()->GetCore();
    m_cards = m_core->GetCardManager();
    m_world = m_core->GetVRWorldTransform();
    // Restoring finds a project through its library entry by name, so both the files and the entry
    // are needed.
    for (const char* name : {"deck", "second"}) {
      OvTest::GridProjectSpec spec;
      spec.blockSize = glm::ivec3(32);
      spec.height = 1;
      // The low eight bits of x + y: x = 200, y = 100 gives 300, stored as 44.
      spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + p.y) & 0xFFu; };
      OvTest::WriteGridProject(m_cwd->Path(), name, spec);
      VolumeLibrary::LibraryEntry entry;
      entry.name = name;
      entry.path = (m_cwd->Path() / name / (std::string(name) + ".ovg")).string();
      // "deck" gets the type "deck-type", the text the project-info test expects to hear.
      entry.dataType = std::string(name) + "-type";
      m_core->GetVolumeLibrary()->PutEntry(entry);
    }
    // The user somewhere in the room, looking along a direction turned 0.5 rad about z and
    // tilted down a little.
    m_world->SetRotationAngle(0.3f);
    m_world->SetPosition({1.0f, 2.0f, 0.0f});
    m_world->SetHeadPosition({0.2f, 0.1f, 1.6f});
    // The right-hand rotation acts first: 1.3 rad about x lifts the straight-down direction (0, 0,
    // -1) to about (0, 0.96, -0.27), then 0.5 rad about z turns it sideways.
    m_world->SetViewMatrix(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1)) *
                           glm::rotate(glm::mat4(1.0f), 1.3f, glm::vec3(1, 0, 0)));
  }
  // Runs the posted restore job.
  void RunJobs() {
    testing::internal::CaptureStdout();
    // RestoreState only posts its work, so nothing may be checked before this call. Output printed
    // by the job is captured and dropped.
    TaskManager::GetInstance()->Update();
    testing::internal::GetCapturedStdout();
  }
  static CardRecord PoseCard() {
    CardRecord card;
    card.m_projectName = "deck";
    card.m_projectName_2 = "\n";
    card.m_hasPose = true;
    card.m_currentFrame = 0;
    card.m_user_position = {3.0f, -1.0f, 1.7f};
    // Facing about 1.2 rad round z, looking down a little.
    card.m_user_rotation =
        glm::angleAxis(1.2f, glm::vec3(0, 0, 1)) * glm::angleAxis(1.4f, glm::vec3(1, 0, 0));
    card.m_scene_position = {0.5f, 0.25f, 1.0f};
    card.m_scene_rotation = glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
    // The same on all axes, because the placement reports its scale as a single number.
    card.m_scene_scale = glm::vec3(0.8f);
    return card;
  }
  void Connect() {
    ServerInfo server;
    // The loopback address, so connecting does not leave the machine.
    server.address = 0x7F000001;
    m_core->GetMultiplayerClient()->Connect(server, "");
  }

  // The driver holds the running engine; the raw pointers below are borrowed from it and are valid
  // only after Initialize.
  ExecutionDriver m_driver;
  Core* m_core = nullptr;
  CardManager* m_cards = nullptr;
  QF::VRWorldTransform* m_world = nullptr;
};

float Wrapped(float angle) {
  // Brings an angle into -pi to pi, so that a difference of a full turn counts as none: 6.2
  // becomes about -0.08.
  return std::remainder(angle, 2.0f * float(M_PI));
}

}  // namespace

TEST_F(CardRestoreTest, APoseTurnsAndMovesTheWorldToTheCardsViewpoint) {
  const CardRecord card = PoseCard();
  // The view looks along -z, and w = 0 keeps any translation out. It has to be read before the
  // restore turns the world.
  const glm::vec4 v = m_world->GetRotatedViewMatrix() * glm::vec4(0, 0, -1, 0);
  // Column 2 of the matrix is the rotated z axis; its negative is the direction the card looks in.
  const glm::vec3 f = -glm::mat3_cast(card.m_user_rotation)[2];
  // The difference of the two headings in the xy plane. Tilt is left out, since the world may turn
  // only about the vertical axis.
  const float turn = std::atan2(f.y, f.x) - std::atan2(v.y, v.x);
  const float angleBefore = m_world->GetRotationAngle();
  // Switched on first, so that finding it off afterwards is the restore's doing.
  m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);

  m_cards->RestoreState(card, true);
  RunJobs();
  ASSERT_NE(m_core->GetProject(), nullptr);
  VoxelProject* volume = m_core->GetProject()->ToVoxelProject();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetProjectName(), "deck");

  // What is left after taking off the old angle and the expected turn must be zero, up to whole
  // turns.
  EXPECT_NEAR(Wrapped(m_world->GetRotationAngle() - angleBefore - turn), 0.0f, 1e-5f);
  const glm::vec3 head = m_world->GetHeadWorldPosition();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(head[i], card.m_user_position[i], 1e-4f) << i;
  // After the turn the user looks along the card's heading.
  const glm::vec4 now = m_world->GetRotatedViewMatrix() * glm::vec4(0, 0, -1, 0);
  EXPECT_NEAR(Wrapped(std::atan2(now.y, now.x) - std::atan2(f.y, f.x)), 0.0f, 1e-4f);
  // The camera is compared in all three axes, so unlike the world's heading it has to take over
  // the card's downward tilt as well.
  const glm::vec3 camera = m_core->GetCamera()->GetViewDirection();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera[i], glm::normalize(f)[i], 1e-4f) << i;

  // The placements the card keeps, its frustum, and no intro sequence.
  ITransformation* placement = volume->GetTransformation();
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(placement->GetWorldPosition()[i], card.m_scene_position[i], 1e-4f) << i;
  EXPECT_NEAR(placement->GetScale(), 0.8f, 1e-5f);
  EXPECT_TRUE(volume->GetIsFrustumShown());
  EXPECT_FALSE(m_core->GetKeyFrameManager()->GetPlayIntroSequence());
  EXPECT_EQ(m_core->GetMenuStateMachine()->GetWristMenuRequest(),
            std::make_pair(volume->GetChannelCount(), false));
  EXPECT_FALSE(m_cards->GetIsRestoringSharedCard().first);
}

TEST_F(CardRestoreTest, ALiveSessionOrACardWithoutPoseLeavesTheWorldAlone) {
  struct Case {
    const char* name;
    bool connected;
    bool hasPose;
  };
  const Case cases[] = {{"live session, pose", true, true}, {"no pose", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.connected) Connect();
    CardRecord card = PoseCard();
    card.m_hasPose = c.hasPose;
    // Noted before the restore and compared exactly afterwards, not within a tolerance: the world
    // must be untouched, not computed back to nearly the same place.
    const float angle = m_world->GetRotationAngle();
    const glm::vec3 offset = m_world->GetPosition();
    const glm::vec3 camera = m_core->GetCamera()->GetViewDirection();
    m_cards->RestoreState(card, true);
    RunJobs();
    ASSERT_NE(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_world->GetRotationAngle(), angle);
    EXPECT_EQ(m_world->GetPosition(), offset);
    EXPECT_EQ(m_core->GetCamera()->GetViewDirection(), camera);
    // The frustum follows the card's pose even in a live session, where the pose does not move the
    // world.
    EXPECT_EQ(m_core->GetProject()->GetIsFrustumShown(), c.hasPose);
    EXPECT_EQ(m_core->GetProject()->ToVoxelProject()->GetCurrentFrameId(), 0);
  }
}

TEST_F(CardRestoreTest, TheHostHearsTheProjectsTypeAndANarrationsStateIsReapplied) {
  StringCallback info;
  m_cards->SetRefreshProjectInfoCallback(&info);
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // The flag and the changed mark below start opposite to what is expected, so the checks cannot
  // pass on their initial values.
  narration->SetIsRestoringState(true);
  m_core->GetWorldState()->SetChanged(false);
  CardRecord card = PoseCard();
  card.m_hasPose = false;
  m_cards->RestoreState(card);
  RunJobs();
  EXPECT_EQ(info.texts, std::vector<std::string>{"deck-type"});
  EXPECT_FALSE(narration->GetIsRestoringState());
  EXPECT_TRUE(m_core->GetWorldState()->GetChanged());
  // `info` lives on this test's stack and goes before the fixture's engine does, so the manager
  // must let go of it here.
  m_cards->SetRefreshProjectInfoCallback(nullptr);
}

TEST_F(CardRestoreTest, TheNamedProjectIsAttachedAndBothAreAnnounced) {
  CardRecord card = PoseCard();
  // The card itself announces no second project, so "second" can only be attached because of the
  // argument.
  card.m_has_2 = false;
  // The std::string is spelled out because a bare literal converts to bool more readily, and would
  // pick the overload that takes a flag.
  m_cards->RestoreState(card, std::string("second"));
  RunJobs();
  ASSERT_NE(m_core->GetProject(), nullptr);
  ASSERT_NE(m_core->GetAttachedProject(), nullptr);
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "deck");
  std::string opened, attached;
  // Section 0 announces the opened project and section 1 the attached one.
  m_core->GetWorldState()->ReadSection(0, opened);
  m_core->GetWorldState()->ReadSection(1, attached);
  EXPECT_EQ(opened, "deck");
  EXPECT_EQ(attached, "second");

  // A project missing from the library: the menus are cleared, the waiting card stays.
  m_cards->SetIsRestoringSharedCard(true);
  // Has no library entry, so the job has no project to open.
  card.m_projectName = "absent";
  m_cards->RestoreState(card, std::string());
  RunJobs();
  EXPECT_TRUE(m_cards->GetIsRestoringSharedCard().first);
  EXPECT_EQ(m_core->GetMenuStateMachine()->GetStateTypes(), std::vector<uint8_t>({0}));
}
