// The tool manager over a full Core and a fake back end: the slots after the controllers
// are reported, slot cycling, selection reports, usage keys, the other participants' tools
// and the tip of a controller.
#include "toolchain/toolchain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/plainproject.h"
#include "support/tempdir.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"
#include "usagereporter/usagereporter.h"
#include "virtualdisplay/flipmenu.h"
#include "virtualdisplay/virtualdisplay.h"
#include "virtualdisplay/wristwatch.h"

namespace {

using QFButton = QF::VR::IController::Button;
using Kind = OvTest::FakeVR::Kind;

class ToolchainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    ConfigManager::SetBoolVariable("demoMode", false);
    m_toolchain = std::make_shared<Toolchain>(&m_core);
    m_toolchain->Init();
    m_core.GetMenuStateMachine()->SetToolchain(m_toolchain);
    m_core.GetVRSelector()->Init(m_core.GetEventManager(), m_core.GetMenuStateMachine(),
                                 m_toolchain);
    m_core.GetVRSelector()->SetVR(m_vr);
    m_core.GetVRSelector()->SetCurrentState(3);
  }
  void TearDown() override { m_core.GetMenuStateMachine()->SetToolchain(nullptr); }
  // Reports both controllers.
  void Connect() {
    m_vr->Left();
    m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
  }
  std::vector<std::string> SlotNames(bool right) const {
    std::vector<std::string> names;
    for (size_t i = 0; i < 3; ++i) {
      const auto tool = m_toolchain->GetSlotTool(right, i);
      names.push_back(tool ? tool->GetName() : "");
    }
    return names;
  }
  // A press of `button` held `seconds` (frames of `seconds`), then released.
  void Click(const std::shared_ptr<OvTest::FakeController>& c, QFButton button, float seconds) {
    m_vr->Queue(Kind::Press, c, button);
    m_vr->DispatchEvents(*m_toolchain);
    m_toolchain->Update(seconds);
    m_vr->Queue(Kind::Unpress, c, button);
    m_vr->DispatchEvents(*m_toolchain);
  }

  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<Toolchain> m_toolchain;
};

// Counts the calls of the hook that keeps a tool's work in progress.
class KeepsWork : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  void FinishWorkInProgress() override { ++calls; }
  int calls = 0;
};

}  // namespace

TEST(ToolchainInit, NeedsSharedOwnership) {
  Core core(glm::ivec2(72, 72), true);
  Toolchain toolchain(&core);
  EXPECT_THROW(toolchain.Init(), std::bad_weak_ptr);
}

TEST(ToolchainInit, ReadsTheShippedToolList) {
  OvTest::AddShippedResources();
  // As the application has it: the data folders set, and the radial menu's layout read by
  // the menu manager before the tools clone it.
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  Core core(glm::ivec2(72, 72), true);
  ASSERT_NE(core.GetMenuStateMachine()->GetRadialMenuTemplate(), nullptr);
  OvTest::LogCapture log;
  auto toolchain = std::make_shared<Toolchain>(&core);
  toolchain->Init();
  // The remote pass before it builds the tools silently; their components may log what
  // they load.
  const std::vector<std::string> lines = log.Lines();
  const auto reading =
      std::find(lines.begin(), lines.end(), "I: Reading tools list: Toolchain.xml");
  ASSERT_NE(reading, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), *reading), 1);
  EXPECT_NE(
      std::find(reading, lines.end(),
                "I: Tools list loaded: " +
                    std::to_string(toolchain->GetToolFactory().GetToolList().size()) + " tools"),
      lines.end());
  for (const char* name : {"None", "transformTool", "CutplaneTool"}) {
    EXPECT_NE(toolchain->GetToolFactory().FindPrimaryTool(name), nullptr) << name;
    EXPECT_EQ(toolchain->GetToolFactory().GetRemoteTool("transformTool", false)->GetController(),
              toolchain->GetFakeController());
  }
  EXPECT_FALSE(log.Contains("E: "));
}

TEST_F(ToolchainTest, ControllersFillTheSlotsOnce) {
  Connect();
  const std::vector<std::string> expected = {"transformTool", "CutplaneTool", "None"};
  EXPECT_EQ(SlotNames(true), expected);
  EXPECT_EQ(SlotNames(false), expected);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 0u);
  EXPECT_TRUE(m_vr->Right()->GetIsRightHand());
  EXPECT_FALSE(m_vr->Left()->GetIsRightHand());
  const auto right = m_toolchain->GetActiveTool(m_vr->Right());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->GetController(), m_vr->Right());
  EXPECT_EQ(right->GetDevices()->GetRightController(), m_vr->Right());
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "transformTool");
  EXPECT_EQ(m_core.GetVirtualDisplay()->GetController(true), m_vr->Right());

  // The same pair again changes nothing.
  m_toolchain->SelectSlot(true, 1);
  m_toolchain->OnControllersChanged({}, m_vr->Left(), m_vr->Right());
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  EXPECT_EQ(right->GetDevices()->GetTrackedDevices().size(), 2u);
}

TEST_F(ToolchainTest, ShortPressCyclesSkippingNone) {
  Connect();
  const auto right = m_vr->Right();
  right->ClearPulses();
  Click(right, QFButton::Alternate, 0.25f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  // The last pulse is the cycle's (hovering the display's handle pulses too).
  ASSERT_FALSE(right->GetPulses().empty());
  EXPECT_FLOAT_EQ(right->GetPulses().back().milliseconds, 0.2f);
  EXPECT_EQ(right->GetPulses().back().axis, 0);
  Click(right, QFButton::Alternate, 0.1f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 0u);
  EXPECT_EQ(m_toolchain->GetActiveSlot(false), 0u);
}

TEST_F(ToolchainTest, NoCyclingWhenHeldInDemoModeOrWithTheTrigger) {
  Connect();
  const auto right = m_vr->Right();
  Click(right, QFButton::Alternate, 0.3f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 0u);
  // The hold time went back to 0: a short press now cycles.
  Click(right, QFButton::Alternate, 0.0f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);

  right->SetButton(QFButton::Trigger, 3);
  Click(right, QFButton::Alternate, 0.0f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  right->SetButton(QFButton::Trigger, 0);

  ConfigManager::SetBoolVariable("demoMode", true);
  Click(right, QFButton::Alternate, 0.0f);
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(ToolchainTest, GripCyclesOnlyWhereTheControllersAllowIt) {
  Connect();
  const auto left = m_vr->Left();
  const struct {
    int state;
    int family;
    bool cycles;
  } cases[] = {{3, 0, true}, {2, 0, false}, {3, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << "/" << c.family);
    m_toolchain->SelectSlot(false, 0);
    m_core.GetVRSelector()->SetCurrentState(c.state);
    m_vr->SetHardwareType(c.family);
    Click(left, QFButton::Grip, 0.0f);
    EXPECT_EQ(m_toolchain->GetActiveSlot(false), c.cycles ? 1u : 0u);
  }
}

TEST_F(ToolchainTest, UnknownToolKeepsTheSlot) {
  Connect();
  OvTest::LogCapture log;
  EXPECT_EQ(m_toolchain->SetPrimaryTool("NoSuchTool"), nullptr);
  EXPECT_TRUE(log.Contains("E: Unknown tool: NoSuchTool"));
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "transformTool");
}

TEST_F(ToolchainTest, UsageKeysNameBothHands) {
  UsageReporter reporter("test");
  m_toolchain->SetUsageReporter(&reporter);
  EXPECT_EQ(m_toolchain->GetUsageKey(), "NoToolR_NoToolL");
  Connect();
  EXPECT_EQ(m_toolchain->GetUsageKey(), "transformToolR_transformToolL");
  m_toolchain->Update(0.5f);
  EXPECT_FLOAT_EQ(reporter.GetSession().logTimes["transformToolR_transformToolL"], 0.5f);
  m_toolchain->SetUsageReporter(nullptr);
}

TEST_F(ToolchainTest, ScenesAreSetUpOnHandOutAndDrawnRightFirst) {
  Connect();
  const auto right = m_toolchain->GetActiveTool(m_vr->Right());
  ToolScene* scene = right->GetScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_FALSE(right->GetSceneInitPending());
  EXPECT_TRUE(scene->GetLoadedForPrimary());
  EXPECT_EQ(scene->GetMaterialFactory(), m_core.GetMaterialFactory());
  const int draws = scene->GetDrawCount();
  m_toolchain->Draw(m_core.GetCamera());
  EXPECT_EQ(scene->GetDrawCount(), draws + 1);
  // A new VR state asks for the set-up again.
  m_core.GetVRSelector()->SetCurrentState(2);
  EXPECT_TRUE(right->GetSceneInitPending());
}

TEST_F(ToolchainTest, AToolKeepsItsWorkWhenPutAwayOrWhenTheProjectCloses) {
  Connect();
  const auto transform = m_toolchain->GetActiveTool(m_vr->Right());
  KeepsWork* work = transform->AddComponent<KeepsWork>();
  // Another slot taken up puts it away; taken up again, it is not put away.
  m_toolchain->SelectSlot(true, 1);
  EXPECT_EQ(work->calls, 1);
  m_toolchain->SelectSlot(true, 0);
  EXPECT_EQ(work->calls, 1);
  // Another tool taken into its slot from the menus.
  m_core.GetMenuStateMachine()->SetHandTool(1, "None");
  EXPECT_EQ(work->calls, 2);
  m_core.GetMenuStateMachine()->SetHandTool(1, "transformTool");
  EXPECT_EQ(work->calls, 2);
  // Closing with no project open asks nothing; a project closing asks every slot's tool.
  m_core.CloseProjects();
  EXPECT_EQ(work->calls, 2);
  m_core.SetProject(new OvTest::PlainProject());
  EXPECT_EQ(work->calls, 2);
  m_core.CloseProjects();
  EXPECT_EQ(work->calls, 3);
}

TEST_F(ToolchainTest, ExhibitModeResetsBothHandsToTheTransformTool) {
  Connect();
  m_toolchain->SelectSlot(true, 1);
  m_core.GetScreenSaver()->SetToolchain(m_toolchain);
  m_core.GetScreenSaver()->SetIsExhibitMode(true);
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "transformTool");
  m_core.GetScreenSaver()->SetToolchain(nullptr);
}

TEST_F(ToolchainTest, WristDisplayFollowsTheWristHand) {
  Connect();
  // The camera reset puts the world in front of the user; these poses are in the room.
  m_core.GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
  ConfigManager::SetBoolVariable("isPrimaryWristHand", true);
  m_vr->Left()->SetPosition(glm::vec3(1, 2, 3));
  m_toolchain->UpdateWristDisplay();
  const glm::mat4 expected =
      glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), -1.5707964f,
                              glm::vec3(1, 0, 0)),
                  0.34906584f, glm::vec3(0, 1, 0));
  // The watch sits at its controller model's offset from the wrist; the flip menu on the watch.
  const Wristwatch& watch = *m_core.GetWristwatch();
  EXPECT_EQ(m_core.GetFlipMenu()->GetTransform(),
            glm::translate(expected, Wristwatch::GetWristOffset(watch.GetControllerModel(), true)));
}

TEST_F(ToolchainTest, ControllerTipIsAheadOfThePose) {
  Connect();
  // The camera reset puts the world in front of the user; these poses are in the room.
  m_core.GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
  const auto tool = m_toolchain->GetActiveTool(m_vr->Right());
  m_vr->Right()->SetPosition(glm::vec3(1, 2, 3));
  const glm::vec3 tip = tool->GetDevices()->GetControllerTipPosition(m_vr->Right());
  EXPECT_FLOAT_EQ(tip.x, 1.0f);
  EXPECT_FLOAT_EQ(tip.y, 2.0f);
  EXPECT_FLOAT_EQ(tip.z, 2.93f);
  EXPECT_EQ(tool->GetDevices()->GetControllerTipProjectPosition(m_vr->Right()), glm::vec3(0.0f));
}

// Another participant's hand is drawn where they hold it while the meeting room is merely
// shown, and moved to their seat only while the session sits round the table (mirror mode),
// as their head is: shown at a seat, a hand stood far from its owner's head.
TEST_F(ToolchainTest, AnotherParticipantsHandIsAtTheirHeadUnlessSeated) {
  namespace Offset = StateSync::RecordOffset;
  StateSync::WorldState& state = *m_core.GetWorldState();
  // The participant of a played narration (slot 0) stands at (1.3, -1.5), a transform tool in
  // the right hand (drawn last) half a metre ahead of the head.
  const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(1.3f, -1.5f, 1.5f));
  const glm::vec3 hand(1.1f, -1.0f, 1.3f);
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), hand);
  state.SetFieldBytes(Offset::HeadTransform, &head[0][0], sizeof head);
  state.SetFieldBytes(Offset::SecondHandTransform, &pose[0][0], sizeof pose);
  std::vector<std::string> right(32);
  right[0] = "transformTool";
  state.WriteSection(5, right);
  m_core.GetNarrationPlayer()->SetState(2);
  state.SetField(Offset::IsRoomOn, true);
  for (const bool seated : {false, true}) {
    SCOPED_TRACE(seated);
    state.SetField(Offset::IsMirrorModeEnabled, seated);
    m_toolchain->GetFakeController()->SetPosition(glm::vec3(-9.0f));
    m_toolchain->DrawRemoteTools(m_core.GetCamera());
    // The placeholder controller stands in the tracking space: back in the world.
    ASSERT_NE(m_toolchain->GetFakeController()->GetPosition(), glm::vec3(-9.0f))
        << "the hand was not drawn";
    const glm::vec3 drawn = m_core.GetVRWorldTransform()->TransformPointToWorld(
        m_toolchain->GetFakeController()->GetPosition());
    if (seated)
      EXPECT_GT(glm::distance(drawn, hand), 0.5f) << "not moved to the seat";
    else
      EXPECT_LT(glm::distance(drawn, hand), 1e-5f);
  }
  m_core.GetNarrationPlayer()->SetState(0);
}
