// The frame update of a started engine: the monitor's text lines, the server and user lists,
// the TCP warning, the transformation sync against damaged shared matrices, avatar labels by
// distance and seating, the received-update flag, the learning module held still through a
// key-frame capture, and that a frame allocates nothing once warm.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "executiondriver.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/enginerun.h"
#include "support/loopbacksession.h"
#include "support/newhook.h"
#include "support/octreedriverpeer.h"
#include "support/serverports.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// Allocations made by the thread that counts, while it counts; the rest of the program
// allocates as usual.
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;

void CountOnThisThread(size_t) {
  if (t_counting) ++t_allocations;
}

class AllocationCount {
 public:
  AllocationCount() : m_hook(CountOnThisThread) {
    t_allocations = 0;
    t_counting = true;
  }
  ~AllocationCount() { t_counting = false; }
  size_t Allocations() const { return t_allocations; }

 private:
  OvTest::ScopedNewHook m_hook;
};

const char kWelcome[] = "\n<b>Welcome to Orvanta!</b>";
const char kDemoNotice[] =
    "\n<b><c#FF3333FF>Demo Mode</c></b>\n<c#FF4444FF>No annotations will save.</c>"
    "\n<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>";
const char kHelp[] =
    "\n<n>\nPress the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu "
    "button is the <b>CTRL</b> button.\nLaunch VR mode at the bottom-right corner of this "
    "screen,<n>or move around with the <b>WASD</b> or <b>Arrow</b> keys and mouse. ";

// A placement whose matrix is whatever it was last given.
class SettableTransformation : public OvTest::FixedTransformation {
 public:
  using FixedTransformation::FixedTransformation;
  void SetTransform(const glm::mat4& transform) override { SetModel(transform); }
};

// A volume project placed by a model matrix.
class PlacedProject : public VoxelProject {
 public:
  explicit PlacedProject(const glm::mat4& model) {
    m_transformation =
        std::make_unique<SettableTransformation>(Box{glm::vec3(-1.0f), glm::vec3(1.0f)}, model);
  }
};

glm::mat4 ReadMatrix(const StateSync::WorldState& state, uint32_t offset) {
  const auto elements = state.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], elements.data(), sizeof m);
  return m;
}

void WriteMatrix(StateSync::WorldState& state, uint32_t offset, const glm::mat4& m) {
  std::array<float, 16> elements;
  std::memcpy(elements.data(), &m[0][0], sizeof m);
  state.SetField(offset, elements);
}

// A desktop exercise that counts its updates.
class FrameCountingExercise : public IExercise {
 public:
  void Init(Core* core) override { InitCommon(core); }
  void Update(float) override { ++updates; }
  bool GetIsFailable() override { return false; }
  bool RequiresVR() override { return false; }
  int updates = 0;
};

class FrameUpdateTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_core = m_driver.GetApp()->GetCore();
  }
  std::string Frame() {
    m_driver.Update();
    return m_core->GetRoom()->GetShownText();
  }
  // Joins the client to a session on the loopback address whose server reports `slots`.
  void Connect(uint32_t slots) {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    OvTest::JoinLoopbackSession(*client, slots);
    ASSERT_EQ(client->GetClientSlots(), slots);
  }

  ExecutionDriver m_driver;
  Core* m_core = nullptr;
};

TEST_F(FrameUpdateTest, TheWelcomeTextWithAndWithoutDemoMode) {
  EXPECT_EQ(Frame(), std::string(kWelcome) + kHelp);
  EXPECT_EQ(Frame(), std::string(kWelcome) + kHelp);  // pushed anew every frame
  ConfigManager::SetBoolVariable("demoMode", true);
  EXPECT_EQ(Frame(), std::string(kWelcome) + "\n<n>" + kDemoNotice + kHelp);

  // An open project: the demo notice alone.
  m_core->SetProject(new PlacedProject(glm::mat4(1.0f)));
  EXPECT_EQ(Frame(), std::string(kDemoNotice) + "\n<n>");
  ConfigManager::SetBoolVariable("demoMode", false);
  EXPECT_EQ(Frame(), "");
}

TEST_F(FrameUpdateTest, TheLocalServersClientsAreListedAsPlainText) {
  MultiplayerServer* server = m_core->GetLocalServer();
  server->SetManualTicks(true);
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(*server, "lab %d"));
  // Two clients that heard 40 of the server's packets, one acknowledging all, one none: the
  // loss column reads 0 and 100, the lines in key order (same address: the lower port first).
  OvTest::UdpTestSocket acknowledging, silent;
  acknowledging.Send(server->GetUDPPort(), OvTest::Datagram(100, 1, 40, 0xFFFFFFFFu));
  silent.Send(server->GetUDPPort(), OvTest::Datagram(100, 1, 40));
  // A datagram may still be on its way through the manager's receive worker.
  for (int tick = 0; tick < 200 && server->GetClientInfo().size() < 2; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server->Update(0.02);
  }
  const std::string a = "\n127.0.0.1:" + std::to_string(acknowledging.Port()) + " \t loss: 0% \t ";
  const std::string b = "\n127.0.0.1:" + std::to_string(silent.Port()) + " \t loss: 100% \t ";
  const std::string frame = Frame();
  server->Stop();
  EXPECT_EQ(frame, std::string(kWelcome) + kHelp + "\n<b>Running server: lab %d</b>\nUsers:" +
                       (acknowledging.Port() < silent.Port() ? a + b : b + a));
}

TEST_F(FrameUpdateTest, TheTcpWarningIsShownOncePerRequest) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetShowTCPWarning(true);
  Frame();
  Frame();
  HUD* hud = m_core->GetHUD();
  EXPECT_EQ(hud->GetLastMessage().text, "Check Firewall (TCP)");
  EXPECT_EQ(hud->GetLastMessage().milliseconds, 5000);
  EXPECT_TRUE(hud->IsWarningActive());
  EXPECT_FALSE(client->GetShowTCPWarning());
  // Once per request: a later message is not replaced by the warning again.
  hud->ShowMessage("later", 10);
  Frame();
  EXPECT_EQ(hud->GetLastMessage().text, "later");
}

TEST_F(FrameUpdateTest, DamagedSharedMatricesTakeTheLocalOnes) {
  const glm::mat4 local = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  auto* project = new PlacedProject(local);
  project->SetProjectName("placed");
  m_core->SetProject(project);
  StateSync::WorldState* shared = m_core->GetWorldState();
  // The session names the open project, so the received update keeps it open.
  shared->WriteSection(0, std::string("placed"));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    glm::mat4 damaged(1.0f);
    damaged[2][1] = bad;
    WriteMatrix(*shared, Offset::ProjectTransformation, damaged);
    WriteMatrix(*shared, Offset::MeshTransformation, damaged);
    shared->SetChanged(true);
    Frame();
    EXPECT_EQ(ReadMatrix(*shared, Offset::ProjectTransformation), local) << bad;
    // The mesh set's own transform (the identity) replaces the damaged one too.
    EXPECT_EQ(ReadMatrix(*shared, Offset::MeshTransformation), glm::mat4(1.0f)) << bad;
  }
  // The flag of a received update is cleared at the end of the frame.
  EXPECT_FALSE(shared->GetChanged());
  EXPECT_EQ(m_core->GetProject(), project);

  // A sound matrix received from the session places the project; a zero one does not.
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(-4, 5, 6));
  WriteMatrix(*shared, Offset::ProjectTransformation, moved);
  shared->SetChanged(true);
  Frame();
  EXPECT_EQ(project->GetTransformation()->GetTransform(), moved);
  WriteMatrix(*shared, Offset::ProjectTransformation, glm::mat4(0.0f));
  shared->SetChanged(true);
  Frame();
  EXPECT_EQ(project->GetTransformation()->GetTransform(), moved);
  // Without a received update the shared matrix is not read.
  WriteMatrix(*shared, Offset::ProjectTransformation, local);
  Frame();
  EXPECT_EQ(project->GetTransformation()->GetTransform(), moved);

  // An empty section 0 closes the project, unless a narration plays.
  shared->WriteSection(0, std::string());
  shared->SetChanged(true);
  Frame();
  EXPECT_EQ(m_core->GetProject(), nullptr);
}

TEST_F(FrameUpdateTest, UserListAndAvatarLabels) {
  // Labels made before any frame (the flip menu's buttons) are not the avatars'.
  const size_t fixedLabels = m_core->GetLabelTextureFactory()->GetRequests().size();
  StateSync::WorldState* shared = m_core->GetWorldState();
  Connect(0b111u);
  shared->WriteSection(11, std::vector<std::string>{"Ada", std::string(30, 'x')});
  shared->WriteSection(12, std::vector<std::string>{"", "second line"});
  shared->SetField<uint32_t>(Offset::UserColors + 4, 0xFF336699u);
  Frame();
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadWorldPosition();

  struct Case {
    const char* name;
    float distance;  // of slot 1's avatar from the local head
    bool seated;
    size_t billboards;
  };
  const Case cases[] = {{"near", 0.49f, false, 0},
                        {"far enough", 0.5f, false, 1},
                        {"near but seated", 0.1f, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slots 0 and 2 stay where the head is (no label); slot 1 moves.
    for (uint32_t slot : {0u, 2u})
      WriteMatrix(*shared, Offset::HeadTransform + 64u * slot,
                  glm::translate(glm::mat4(1.0f), head));
    WriteMatrix(*shared, Offset::HeadTransform + 64u,
                glm::translate(glm::mat4(1.0f), head + glm::vec3(c.distance, 0, 0)));
    shared->SetField<uint8_t>(Offset::IsMirrorModeEnabled, c.seated ? 1 : 0);
    const std::string text = Frame();
    const size_t expected = c.seated ? 3 : c.billboards;  // seated: every other user
    EXPECT_EQ(m_core->GetGeometryRenderer()->GetBillboards().size(), expected);
    EXPECT_NE(text.find("<b>Connected to Orvanta Server:</b>"), std::string::npos) << text;
    // One line per occupied slot: its colour and its name cut to 24 characters; a slot
    // beyond the names has none.
    EXPECT_NE(text.find("\n<b><c#ddddddff>Ada </c></b>"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<b><c#336699ff>" + std::string(24, 'x') + " </c></b>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n<b><c#00000000> </c></b>"), std::string::npos) << text;
  }
  // Frames that are not drawn do not pile up labels.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(m_core->GetGeometryRenderer()->GetBillboards().size(), 3u);
  EXPECT_EQ(m_core->GetLabelTextureFactory()->GetRequests().size(), fixedLabels + 3u);
}

TEST_F(FrameUpdateTest, InDemoModeTheViewFollowsThePresenter) {
  ConfigManager::SetBoolVariable("demoMode", true);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  StateSync::WorldState* shared = m_core->GetWorldState();
  // In a session the presenter's slot is another person's.
  Connect(0b11u);
  Frame();
  // The eye looks along +y in the world's xy plane.
  world->SetViewMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)));
  struct Case {
    const char* name;
    glm::vec3 forward;  // the presenter's third column
    glm::vec3 position;
    float angle;  // the world's turn afterwards
  };
  const float half = glm::radians(90.0f);
  const Case cases[] = {
      {"facing +x", {1, 0, 0}, {1, 2, 3}, -half},
      {"facing -y", {0, -1, 0}, {-1, 0, 2}, float(M_PI)},
      // Looking straight up gives no heading: the turn stays, the place follows.
      {"facing up", {0, 0, 1}, {0, 5, 1}, float(M_PI)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glm::mat4 presenter(1.0f);
    presenter[2] = glm::vec4(c.forward, 0.0f);
    presenter[3] = glm::vec4(c.position, 1.0f);
    WriteMatrix(*shared, Offset::HeadTransform, presenter);
    Frame();
    EXPECT_NEAR(world->GetRotationAngle(), c.angle, 1e-5f);
    // The local head ends where the presenter's is.
    const glm::vec3 head = world->GetHeadWorldPosition();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(head[i], c.position[i], 1e-4f);
    // The same matrix again moves nothing, wherever the world went meanwhile.
    world->SetPosition(glm::vec3(9.0f));
    Frame();
    EXPECT_EQ(world->GetPosition(), glm::vec3(9.0f));
  }
  // Outside demo mode a new presenter pose is only remembered.
  ConfigManager::SetBoolVariable("demoMode", false);
  WriteMatrix(*shared, Offset::HeadTransform, glm::translate(glm::mat4(1.0f), glm::vec3(7, 7, 7)));
  Frame();
  EXPECT_EQ(world->GetPosition(), glm::vec3(9.0f));
}

// Outside a session the presenter's slot holds this engine's own head, as the draw writes it
// in every frame: demo mode then leaves the view where it is, frame after frame, rather than
// chasing its own head (which turned the room away from the volume for good).
TEST_F(FrameUpdateTest, InDemoModeOutsideASessionTheViewStays) {
  ConfigManager::SetBoolVariable("demoMode", true);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client->GetState(), MultiplayerClient::State::Connected);
  world->SetViewMatrix(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)));
  world->SetRotationAngle(0.3f);
  world->SetPosition(glm::vec3(0.0f, -1.5f, 1.5f));
  const glm::vec3 position = world->GetPosition();
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    const glm::mat4 own = glm::translate(glm::mat4(1.0f), world->GetHeadWorldPosition()) *
                          glm::rotate(glm::mat4(1.0f), world->GetRotationAngle(),
                                      glm::vec3(0, 0, 1)) *
                          world->GetViewMatrix();
    client->UpdateHeadTransform(own);
    Frame();
    EXPECT_FLOAT_EQ(world->GetRotationAngle(), 0.3f);
    EXPECT_EQ(world->GetPosition(), position);
  }
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(FrameUpdateTest, DuringAKeyFrameCaptureTheLearningModuleHoldsStill) {
  auto first = std::make_shared<FrameCountingExercise>();
  auto second = std::make_shared<FrameCountingExercise>();
  LearningModule module("M");
  for (const auto& exercise : {first, second})
    module.AddExercise({1, IExercise::PromptExercise, exercise});
  LearningModuleState* state = m_core->GetLearningModuleState();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  state->RunLearningModule(module);
  ASSERT_TRUE(first->GetIsStarted());

  keyFrames->SetIsCapturing(true);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(first->updates, 0);
  EXPECT_EQ(first->GetResults().elapsedTimeSeconds, 0.0f);
  first->Complete();
  Frame();
  EXPECT_FALSE(second->GetIsStarted()) << "a completed exercise moved on during the capture";
  EXPECT_EQ(second->updates, 0);
  EXPECT_TRUE(state->IsRunning());

  keyFrames->SetIsCapturing(false);
  Frame();
  EXPECT_TRUE(second->GetIsStarted());
  EXPECT_EQ(second->updates, 1);
  EXPECT_GT(second->GetResults().elapsedTimeSeconds, 0.0f);
  EXPECT_EQ(first->GetResults().elapsedTimeSeconds, 0.0f);
  state->Stop();
}

TEST_F(FrameUpdateTest, AWarmFrameAllocatesNothing) {
  for (int i = 0; i < 5; ++i) Frame();
  AllocationCount count;
  for (int i = 0; i < 20; ++i) m_driver.Update();
  EXPECT_EQ(count.Allocations(), 0u);
}

}  // namespace
