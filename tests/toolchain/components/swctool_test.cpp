// The SWC tool over a full Core (no GL) and a volume project of in-memory frames, driven by a
// scripted controller: the state path, the radial layouts, the radius dial, the helper-graph
// job and its previews (also while the project or the tool goes away), refused nodes of a
// failed patch analysis, and the menu's actions and tabs.
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "desktopaim.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "hud/hud.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swctool.h"
#include "toolchain/radialmenucomponent.h"

namespace {

using Button = QF::VR::IController::Button;

class SwcToolProject : public VoxelProject {
 public:
  explicit SwcToolProject(Core* core) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

class SWCToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    ConfigManager::SetStringVariable("swcTypes", "3:Dendrite;1:Soma;3:Apical");
    ConfigManager::SetIntVariable("shollRadiusInterval", 10);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_project = new SwcToolProject(m_core.get());
    m_core->SetProject(m_project);
    MakeTool();
  }
  void TearDown() override {
    DropTool();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  void MakeTool() {
    m_tool = std::make_shared<Tool>(m_core.get(), "SWCTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<SWCToolLogic>();
    m_scene = m_tool->AddComponent<SWCToolScene>();
    m_menu = m_tool->AddComponent<SWCToolMenuHandler>();
    m_tool->SortComponents();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
    m_logic->Init();
  }
  void DropTool() {
    if (m_menu && m_menu->menu) {
      m_menu->menu->UnregisterEvents();
      delete m_menu->menu;
      m_menu->menu = nullptr;
    }
    m_tool.reset();
    m_logic = nullptr;
    m_scene = nullptr;
    m_menu = nullptr;
  }
  SWCManager& Swc() { return *m_project->GetSWCManager(); }
  glm::vec3 ToWorld(const glm::vec3& p) { return m_project->GetTransformation()->ModelToWorld(p); }
  // Puts the tool tip at project position `p`.
  void TipAt(const glm::vec3& p) {
    m_controller->SetPosition(ToWorld(p) - m_logic->GetControllerTipPosition(m_controller) +
                              m_controller->GetPosition());
  }
  void Frame(float seconds = 0.01f) {
    m_scene->Update(seconds);
    m_logic->Update(seconds);
    TaskManager::GetInstance()->Update();
  }
  void Press() { m_logic->OnButtonPress(m_controller, nullptr, Button::Trigger); }
  void Release() { m_logic->OnButtonUnpress(m_controller, nullptr, Button::Trigger); }
  void Grip(bool down) { m_controller->SetButton(Button::Grip, down ? 3 : 0); }
  // The job ends within a bound; its posted menu update runs at the next frame.
  void WaitForJob() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_logic->IsJobRunning() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(m_logic->IsJobRunning());
  }
  // Counting points along x, `spacing` apart.
  void AddCountingPoints(int count, float spacing) {
    for (int i = 0; i < count; ++i)
      m_project->GetCountingPointManager()->InsertPoint(glm::vec3(spacing * float(i), 0, 0), 0);
  }
  // A cube of 3,000 points 1 apart, joined within 4.5: a job of about a million edges.
  void AddDenseCountingPoints() {
    for (int i = 0; i < 3000; ++i)
      m_project->GetCountingPointManager()->InsertPoint(
          glm::vec3(float(i % 15), float((i / 15) % 15), float(i / 225)), 0);
    Swc().SetHelperGraphRadius(4.5f);
  }
  std::string Label(int button) { return m_tool->GetRadialMenu()->GetButtonLabel(button); }
  // The tracing's links as its adjacency export writes them: each node's neighbours.
  std::map<int64_t, std::set<int64_t>> Links() {
    OvTest::TempDir folder;
    const std::string path = (folder / "links.csv").string();
    EXPECT_TRUE(Swc().DumpAdjListCSV(path));
    std::map<int64_t, std::set<int64_t>> links;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      int64_t id = 0, neighbour = 0;
      char comma = 0;
      fields >> id;
      while (fields >> comma >> neighbour) links[id - 1].insert(neighbour - 1);
    }
    return links;
  }
  std::string LastMessage() { return m_core->GetHUD()->GetLastMessage().text; }
  // The project distance of the hover's reach (0.01 in the world).
  float Reach() { return 0.01f / m_project->GetTransformation()->GetScale(); }
  const glm::vec3 kEmpty{100.0f, 100.0f, 100.0f};

  OvTest::DefaultSettings m_settings;
  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  SwcToolProject* m_project = nullptr;  // owned by the core
  std::shared_ptr<Tool> m_tool;
  SWCToolLogic* m_logic = nullptr;
  SWCToolScene* m_scene = nullptr;
  SWCToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
};

TEST_F(SWCToolTest, TheInitialTypeIsTheFirstValidEntryOfTheTypeList) {
  EXPECT_EQ(m_logic->GetCurrentType(), 3);
  for (const auto& [types, expected] :
       std::vector<std::pair<std::string, int>>{{"", 0}, {"x:Bad;7:Axon", 7}, {"garbage", 0}}) {
    ConfigManager::SetStringVariable("swcTypes", types);
    SWCToolLogic logic(m_tool.get());
    EXPECT_EQ(logic.GetCurrentType(), expected) << types;
  }
}

TEST_F(SWCToolTest, TracingMovesThroughTheStatesAsTheTriggerAndGripSay) {
  TipAt(kEmpty);
  Frame();
  ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
  // A press on empty space places a node and extends from it.
  Press();
  EXPECT_EQ(Swc().GetVertexCount(), 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Extend);
  EXPECT_EQ(m_logic->GetActiveNode(), 0);
  // Held for a second: the segment ends, and a frame later the move begins. The trigger is
  // read after each frame, so a frame counts once the next one found it still down.
  Frame(0.6f);
  Frame(0.6f);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Extend) << "seen down for 0.6 s";
  Frame();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NodeHovered);
  EXPECT_EQ(m_logic->GetActiveNode(), -1);
  Frame();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::MoveNode);
  // The hovered node follows the tip until the release, which starts afresh.
  const glm::vec3 moved = kEmpty + glm::vec3(0.3f * Reach(), 0, 0);
  TipAt(moved);
  Frame();
  EXPECT_LT(glm::distance(Swc().GetVertex(0).second, moved), 1e-4f);
  Release();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);

  // The grip is a temporary delete mode; the trigger then deletes what it touches.
  Frame();
  ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NodeHovered);
  Grip(true);
  Frame();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Delete);
  Grip(false);
  Frame();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NodeHovered) << "back to the state before";
  Grip(true);
  Frame();
  Press();
  Frame();
  EXPECT_EQ(Swc().GetVertexCount(), 0);
  Release();
  Grip(false);
  // Back in state 1 with nothing left to hover, the same frame returns to 0.
  Frame();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
}

TEST_F(SWCToolTest, ExtendingLinksToAHoveredNodeOrPlacesANewOne) {
  const glm::vec3 step(5.0f * Reach(), 0, 0);
  const int64_t far = Swc().InsertPoint(kEmpty + 2.0f * step, 0.0f, 1);
  TipAt(kEmpty);
  Frame();
  Press();
  Release();
  const int64_t first = m_logic->GetActiveNode();
  // A second press elsewhere adds a node linked to the first.
  TipAt(kEmpty + step);
  Frame();
  Press();
  Release();
  const int64_t second = m_logic->GetActiveNode();
  EXPECT_NE(second, first);
  EXPECT_EQ(Swc().GetVertexCount(), 3);
  // A press on the far node links to it without a new node and continues from it.
  TipAt(kEmpty + 2.0f * step);
  Frame();
  ASSERT_EQ(m_logic->GetHoveredNode(), far);
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), 3);
  EXPECT_EQ(m_logic->GetActiveNode(), far);
  EXPECT_FALSE(Swc().IsLeaf(second)) << "the second node has both neighbours";
}

// A click is a press and, one reading of the trigger later, its release: however long the
// frame between them took (a busy machine draws a frame in seconds), it is a click, not a
// held trigger, and four clicks make one chain of four nodes.
TEST_F(SWCToolTest, ClicksLinkIntoOneChainHoweverLongTheFrameBetweenPressAndRelease) {
  const glm::vec3 step(5.0f * Reach(), 0, 0);
  int64_t first = 0;
  for (const float seconds : {0.01f, 1.5f, 30.0f}) {
    SCOPED_TRACE(seconds);
    const glm::vec3 start = kEmpty + glm::vec3(0, 20.0f * seconds * Reach(), 0);
    for (int i = 0; i < 4; ++i) {
      TipAt(start + float(i) * step);
      Frame();
      Press();
      Frame(seconds);
      EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Extend) << "click " << i;
      Release();
      Frame();
      EXPECT_EQ(m_logic->GetActiveNode(), first + i) << "click " << i;
    }
    ASSERT_EQ(Swc().GetVertexCount(), first + 4);
    EXPECT_TRUE(Swc().IsLeaf(first));
    EXPECT_FALSE(Swc().IsLeaf(first + 1));
    EXPECT_FALSE(Swc().IsLeaf(first + 2));
    EXPECT_TRUE(Swc().IsLeaf(first + 3));
    m_logic->FinishCurrentSegment();
    TipAt(kEmpty - step);
    Frame();
    ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
    first += 4;
  }
}

// At the monitor the cursor jumps to the next object and the click comes with that pose,
// often before a frame has run the hover test there (a busy machine draws a frame a second).
// The press acts on what lies under its own tip: four clicks on four places are one chain of
// four, however the frames fall; a press moved onto a node goes on from it, one moved off a
// node starts a tree.
TEST_F(SWCToolTest, APressActsOnWhatIsUnderItsOwnTipNotOnTheLastFramesHover) {
  const glm::vec3 step(5.0f * Reach(), 0, 0);
  for (const float seconds : {0.01f, 1.5f, 30.0f}) {
    SCOPED_TRACE(seconds);
    const int64_t first = Swc().GetVertexCount();
    const glm::vec3 start = kEmpty + glm::vec3(0, 20.0f * seconds * Reach(), 0);
    for (int i = 0; i < 4; ++i) {
      TipAt(start + float(i) * step);
      Press();
      Frame(seconds);
      Release();
      Frame(seconds);
      EXPECT_EQ(m_logic->GetActiveNode(), first + i) << "click " << i;
    }
    ASSERT_EQ(Swc().GetVertexCount(), first + 4);
    const std::map<int64_t, std::set<int64_t>> links = Links();
    for (int64_t i = 0; i < 4; ++i) {
      std::set<int64_t> expected;
      if (i > 0) expected.insert(first + i - 1);
      if (i < 3) expected.insert(first + i + 1);
      EXPECT_EQ(links.count(first + i) ? links.at(first + i) : std::set<int64_t>{}, expected)
          << "node " << first + i;
    }
    m_logic->FinishCurrentSegment();
    Frame();
  }
  // Finished on a node (state 1), the HUD names the node under the cursor and what a click
  // does with it; the next press is on empty space: a new tree begins there.
  const int64_t before = Swc().GetVertexCount();
  ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NodeHovered);
  EXPECT_EQ(LastMessage(),
            "Node " + std::to_string(before - 1) + " under the cursor: a click goes on from it");
  TipAt(kEmpty - 3.0f * step);
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), before + 1);
  EXPECT_EQ(m_logic->GetActiveNode(), before);
  EXPECT_EQ(LastMessage(), "New tree started at node " + std::to_string(before));
  // From the new tree's node the press moves onto an old node, clicked before any frame:
  // the link goes to it, no node is stacked on it, and the HUD says so. A frame over it
  // first says what the click will do.
  TipAt(kEmpty);
  Frame();
  EXPECT_EQ(LastMessage(), "Node 0 under the cursor: a click links to it");
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), before + 1);
  EXPECT_EQ(m_logic->GetActiveNode(), 0);
  EXPECT_EQ(Links()[before], std::set<int64_t>{0});
  EXPECT_EQ(LastMessage(), "Linked to node 0, going on from it");
  // A second click on the node the segment is at links nothing (no link to itself).
  Frame();
  Press();
  Release();
  EXPECT_EQ(Links()[0], (std::set<int64_t>{1, before}));
  EXPECT_EQ(m_logic->GetActiveNode(), 0);
  // Ended over empty space (state 0), a press moved onto a node goes on from it.
  m_logic->FinishCurrentSegment();
  TipAt(kEmpty - 6.0f * step);
  Frame();
  ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
  TipAt(kEmpty + step);
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), before + 1);
  EXPECT_EQ(m_logic->GetActiveNode(), 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Extend);
  EXPECT_EQ(LastMessage(), "Going on from node 1");
}

// The desktop headset puts the tip at the hand's reach when the cursor shows nothing of the
// volume: a click there stores no node, starting a tree or in the middle of one, and says so;
// the segment goes on at the next click on something.
TEST_F(SWCToolTest, AClickWithNothingUnderTheDesktopCursorPlacesNothingAndSaysSo) {
  SetDesktopAimCore(m_core.get());
  const Platform::OpenVR::DesktopRuntime::Aim aim = DesktopCurrentAim();
  // A ray that leaves the volume's box behind: the aim finds nothing.
  aim(glm::vec3(0.0f, -1000.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f));
  ASSERT_TRUE(DesktopTipOnNothing());
  const glm::vec3 step(5.0f * Reach(), 0, 0);
  TipAt(kEmpty);
  Frame();
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), 0);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
  EXPECT_EQ(LastMessage(),
            "Nothing of the volume under the cursor: no node placed (point at what to trace)");
  EXPECT_TRUE(m_core->GetHUD()->IsMessageActive());
  // A tree under way keeps its end where it was.
  ClearDesktopAimCore(m_core.get());
  EXPECT_FALSE(DesktopTipOnNothing()) << "no desktop headset aiming: a real headset's tip";
  Press();
  Release();
  ASSERT_EQ(Swc().GetVertexCount(), 1);
  SetDesktopAimCore(m_core.get());
  DesktopCurrentAim()(glm::vec3(0.0f, -1000.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f));
  TipAt(kEmpty + step);
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Extend);
  EXPECT_EQ(m_logic->GetActiveNode(), 0);
  // A node under the cursor is something to click on, in the air or not: the link is made.
  const int64_t other = Swc().InsertPoint(kEmpty + 2.0f * step, 0.0f, 1);
  TipAt(kEmpty + 2.0f * step);
  Press();
  Release();
  EXPECT_EQ(Links()[0], std::set<int64_t>{other});
  ClearDesktopAimCore(m_core.get());
}

TEST_F(SWCToolTest, AnEmptyTracingHasNothingToHoverAtTheVolumesCentre) {
  TipAt(glm::vec3(0.0f));
  Frame();
  EXPECT_EQ(m_logic->GetHoveredNode(), -1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
  Press();
  EXPECT_EQ(Swc().GetVertexCount(), 1) << "the press places a node instead of joining a phantom";
}

TEST_F(SWCToolTest, ARadiusThatIsNotFiniteCreatesNoNode) {
  ConfigManager::SetIntVariable("assistedTracingCh.R", 1);
  ConfigManager::SetFloatVariable("patchSizeR", 0.1f);
  TipAt(kEmpty);
  Frame();
  m_logic->TakeAssistedResult(kEmpty, std::numeric_limits<float>::quiet_NaN());
  Press();
  Release();
  EXPECT_EQ(Swc().GetVertexCount(), 0);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
  // A later frame's finite answer places the node where the analysis put it.
  const glm::vec3 snapped = kEmpty + glm::vec3(0.01f, 0, 0);
  m_logic->TakeAssistedResult(snapped, 0.012f);
  Press();
  ASSERT_EQ(Swc().GetVertexCount(), 1);
  EXPECT_LT(glm::distance(Swc().GetVertex(0).second, snapped), 1e-5f);
  EXPECT_NEAR(Swc().GetVertex(0).first, 0.012f, 1e-6f);
}

TEST_F(SWCToolTest, TheShollDragSnapsTheShellStepToTheInterval) {
  const int64_t origin = Swc().InsertPoint(kEmpty, 0.001f, 1);
  Swc().InsertEdge(Swc().InsertPoint(kEmpty + glm::vec3(50, 0, 0), 0.001f, 1), origin);
  // The shipped interval 0 has no shells to snap to: the step stays as it was.
  for (const auto& [interval, step] : std::vector<std::pair<int, float>>{{0, 0.0f}, {10, 30.0f}}) {
    ConfigManager::SetIntVariable("shollRadiusInterval", interval);
    m_logic->SetState(SWCToolLogic::Sholl);
    TipAt(kEmpty);
    Frame();
    Press();
    EXPECT_EQ(Swc().GetShollOrigin().id, origin);
    m_controller->SetButton(Button::Trigger, 3);
    TipAt(kEmpty + glm::vec3(25, 0, 0));
    Frame();
    EXPECT_EQ(Swc().GetShollRadius(), step) << interval;
    m_controller->SetButton(Button::Trigger, 0);
    m_logic->OnButtonUnpress(m_controller, nullptr, Button::Grip);
    m_logic->FinishCurrentSegment();
  }
}

TEST_F(SWCToolTest, EachStateLaysOutTheRadialMenu) {
  struct Layout {
    int state;
    const char* labels[4];
  };
  const Layout layouts[] = {
      {SWCToolLogic::NewSegment,
       {"Hide SWCs", "", "Enable Linking Mode", "Finish Current Segment"}},
      {SWCToolLogic::Linking, {"Hide Graph", "", "Disable Linking Mode", ""}},
      {SWCToolLogic::LinkingPath,
       {"Enable Direct Linking", "Undo Trace Step", "Delete Current Trace ",
        "Accept Current Trace"}},
      {SWCToolLogic::Hidden, {"Show SWCs", "", "", ""}},
      // Button 1 keeps what it showed.
      {SWCToolLogic::Delete, {"", "", "", ""}},
      {SWCToolLogic::Sholl, {"Hide SWCs", "", "Enable Linking Mode", "Finish Current Segment"}},
  };
  EXPECT_EQ(Label(4), "Cancel");
  for (const Layout& layout : layouts) {
    m_logic->SetState(layout.state);
    WaitForJob();
    EXPECT_EQ(m_logic->GetState(), layout.state);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(Label(b), layout.labels[b]) << layout.state << " " << b;
  }
  // The toggles relabel button 0 at once.
  m_logic->SetState(SWCToolLogic::LinkingPath);
  m_logic->ToggleDirectLinking();
  EXPECT_EQ(Label(0), "Disable Direct Linking");
  EXPECT_TRUE(Swc().GetIsDirectLinkingEnabled());
  m_logic->SetState(SWCToolLogic::Linking);
  m_logic->ToggleGraph();
  EXPECT_EQ(Label(0), "Show Graph");
  // Hiding the skeleton and showing it again returns to the linking family.
  m_logic->ToggleSWCs();
  EXPECT_FALSE(Swc().GetShowSWC());
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Hidden);
  m_logic->ToggleSWCs();
  EXPECT_TRUE(Swc().GetShowSWC());
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Linking);
}

TEST_F(SWCToolTest, TheDialSetsTheRadiusInStepsUnlessTheRadiusIsLocked) {
  EXPECT_EQ(m_scene->GetRadiusStep(), 1);
  // The dial's first update keeps the step it starts at.
  m_controller->SetButton(Button::Pad, 1);
  Frame();
  EXPECT_EQ(m_scene->GetRadiusStep(), 1);
  EXPECT_NEAR(m_logic->GetRadius(), 0.003f, 1e-6f);
  for (const auto& [step, radius] :
       std::vector<std::pair<int, float>>{{1, 0.003f}, {50, 0.15f}, {80, 0.15f}}) {
    m_scene->SetRadiusStep(step);
    Frame();
    EXPECT_NEAR(m_logic->GetRadius(), radius, 1e-6f) << step;
  }
  // A touch turns the dial only after 0.3 s.
  m_scene->OnButtonTouch(m_controller, nullptr, Button::Pad);
  Frame(0.2f);
  EXPECT_FALSE(m_scene->IsDialing());
  Frame(0.2f);
  EXPECT_TRUE(m_scene->IsDialing());
  m_scene->OnButtonUntouch(m_controller, nullptr, Button::Pad);
  EXPECT_FALSE(m_scene->IsDialing());

  // Locked: no dial, and the detent stays where it is.
  ConfigManager::SetBoolVariable("lockRadiusR", true);
  m_scene->SetRadiusStep(10);
  EXPECT_EQ(m_scene->GetRadiusStep(), 10);
  m_scene->OnButtonTouch(m_controller, nullptr, Button::Pad);
  Frame(0.5f);
  Frame(0.5f);
  EXPECT_FALSE(m_scene->IsDialing());
  EXPECT_EQ(m_scene->GetRadiusStep(), 10);
}

// A Y traced as a person does at the monitor, in a window that draws five frames a second:
// the trunk, the radial menu opened (the pad pressed and held a second, the dial not turned)
// to finish the segment, a click on the junction to go on from it, the second branch. Every
// node has the radius of the first; so does a trace that goes on from a node placed at
// another step.
TEST_F(SWCToolTest, ATraceKeepsItsRadiusThroughTheRadialMenuAndItsBranches) {
  Swc().SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 2.0f, 1.0f)));
  const float slow = 0.2f;
  const auto click = [&](glm::vec3 p) {
    TipAt(p);
    Frame(slow);
    Press();
    Frame(slow);
    Release();
    Frame(slow);
  };
  const auto radialMenu = [&] {
    m_controller->SetButton(Button::Pad, 3);
    m_scene->OnButtonTouch(m_controller, nullptr, Button::Pad);
    for (int i = 0; i < 5; ++i) Frame(slow);
    m_controller->SetButton(Button::Pad, 0);
    m_scene->OnButtonUntouch(m_controller, nullptr, Button::Pad);
    Frame(slow);
  };
  for (int i = 0; i < 4; ++i) click(glm::vec3(0, 4 * i, 0));
  for (int i = 1; i < 3; ++i) click(glm::vec3(4 * i, 12 + 4 * i, 0));
  radialMenu();
  m_logic->FinishCurrentSegment();
  click(glm::vec3(0, 12, 0));
  ASSERT_EQ(m_logic->GetActiveNode(), 3);
  for (int i = 1; i < 3; ++i) click(glm::vec3(-4 * i, 12 + 4 * i, 0));
  radialMenu();
  ASSERT_EQ(Swc().GetVertexCount(), 8);
  const float first = Swc().GetVertex(0, true).first;
  for (int64_t id = 0; id < Swc().GetVertexCount(); ++id)
    EXPECT_FLOAT_EQ(Swc().GetVertex(id, true).first, first) << "node " << id;
  EXPECT_EQ(m_scene->GetRadiusStep(), 1);

  // A node of step 7 (as the dial sets it): going on from it, the next node has step 7 too.
  m_logic->FinishCurrentSegment();
  m_scene->SetRadiusStep(7);
  click(glm::vec3(30, 0, 0));
  const float seven = Swc().GetVertex(8, true).first;
  EXPECT_NEAR(seven, 7.0f * first, 1e-3f * seven);
  m_logic->FinishCurrentSegment();
  m_scene->SetRadiusStep(1);
  click(glm::vec3(30, 0, 0));
  EXPECT_EQ(m_scene->GetRadiusStep(), 7);
  click(glm::vec3(30, 8, 0));
  EXPECT_FLOAT_EQ(Swc().GetVertex(9, true).first, seven);
}

TEST_F(SWCToolTest, SelectingANodeSetsTheDialToItsRadiusUnlessLocked) {
  m_controller->SetButton(Button::Pad, 1);
  Frame();
  m_controller->SetButton(Button::Pad, 0);
  // A node radius of 10.4 steps in the world: the nearest step is 10.
  const float s = m_project->GetTransformation()->GetScale();
  const int64_t node = Swc().InsertPoint(kEmpty, 0.0312f / s, 1);
  for (const bool locked : {true, false}) {
    ConfigManager::SetBoolVariable("lockRadiusR", locked);
    m_logic->SetState(SWCToolLogic::NewSegment);
    TipAt(kEmpty);
    Frame();
    ASSERT_EQ(m_logic->GetState(), SWCToolLogic::NodeHovered);
    Press();
    Release();
    EXPECT_EQ(m_logic->GetActiveNode(), node);
    m_controller->SetButton(Button::Pad, 1);
    Frame();
    m_controller->SetButton(Button::Pad, 0);
    EXPECT_EQ(m_scene->GetRadiusStep(), locked ? 1 : 10) << locked;
  }
}

TEST_F(SWCToolTest, LinkingJoinsHelperNodesAlongTheShortestPath) {
  // Three counting points 5 apart; at radius 6 only neighbours are joined.
  AddCountingPoints(3, 5.0f);
  Swc().SetHelperGraphRadius(6.0f);
  m_logic->ToggleLinkingMode();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Linking);
  EXPECT_TRUE(m_logic->GetLinkingMode());
  WaitForJob();
  Frame();
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text,
            "Calculation complete. Found 4 connections between 3 nodes.");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 5000);

  // Press on helper node 0: the path starts there.
  TipAt(glm::vec3(0.0f));
  Frame();
  ASSERT_EQ(m_logic->GetHoveredNode(), 0);
  Press();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::LinkingPath);
  Release();
  EXPECT_EQ(m_logic->GetPathNodes(), std::vector<int64_t>{0}) << "one node changes nothing";
  // Hovering node 2 previews the path in the background; a release there adds the step.
  TipAt(glm::vec3(10, 0, 0));
  Frame();
  m_logic->WaitForPathPreviews();
  EXPECT_EQ(Swc().GetOnTheFlyTrace().size(), 3u);
  EXPECT_FALSE(m_logic->GetPathNotFound());
  Press();
  Release();
  EXPECT_EQ(Swc().GetTempTrace().size(), 3u);
  // A release on empty space commits the trace.
  TipAt(kEmpty);
  Frame();
  Press();
  Release();
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Linking);
  EXPECT_EQ(Swc().GetVertexCount(), 3);
  EXPECT_TRUE(Swc().IsTempTraceEmpty());
}

TEST_F(SWCToolTest, AProjectOfHalfUnitVoxelsIsTracedInItsPhysicalUnits) {
  // The project is shown in voxels of half a unit: the tracing is shown twice as large.
  Swc().SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  TipAt(glm::vec3(10, 4, 0));
  Frame();
  Press();
  Release();
  ASSERT_EQ(Swc().GetVertexCount(), 1);
  EXPECT_EQ(Swc().GetVertex(0, true).second, glm::vec3(10, 4, 0));

  // Kept at (5, 2, 0); a Sholl drag of 25 voxels from it is a shell step of 12.5 units, 10 at
  // the interval of 10.
  m_logic->FinishCurrentSegment();
  m_logic->SetState(SWCToolLogic::Sholl);
  Frame();
  Press();
  const SWCP::Vertex origin = Swc().GetShollOrigin();
  EXPECT_EQ(glm::dvec3(origin.x, origin.y, origin.z), glm::dvec3(5, 2, 0));
  m_controller->SetButton(Button::Trigger, 3);
  TipAt(glm::vec3(35, 4, 0));
  Frame();
  EXPECT_EQ(Swc().GetShollRadius(), 10.0f);
  m_controller->SetButton(Button::Trigger, 0);
  Release();
  m_logic->FinishCurrentSegment();
  m_logic->SetState(SWCToolLogic::NewSegment);

  // Counting points where the project shows them become helper nodes where the tracing keeps
  // them, and the one under the tip is the one hovered.
  AddCountingPoints(3, 20.0f);
  Swc().SetHelperGraphRadius(15.0f);
  m_logic->ToggleLinkingMode();
  WaitForJob();
  EXPECT_EQ(Swc().GetVertex(1, false).second, glm::vec3(10, 0, 0));
  TipAt(glm::vec3(20, 0, 0));
  Frame();
  EXPECT_EQ(m_logic->GetHoveredNode(), 1);
}

TEST_F(SWCToolTest, AStateChangeDuringTheJobIsDropped) {
  // Enough points that the job is still running when the change comes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_project->GetCountingPointManager()->EraseAllPoints();
    AddDenseCountingPoints();
    m_logic->ResetHelperGraph();
    m_logic->SetState(SWCToolLogic::Linking);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_logic->IsComputing() && m_logic->IsJobRunning() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    const bool before = m_logic->IsComputing();
    m_logic->SetState(SWCToolLogic::NewSegment);
    const bool after = m_logic->IsComputing();
    if (before && after) {
      EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Linking);
      WaitForJob();
      Frame();
      m_logic->SetState(SWCToolLogic::NewSegment);
      EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
      return;
    }
    WaitForJob();
  }
  ADD_FAILURE() << "the job never ran long enough to meet a state change";
}

TEST_F(SWCToolTest, ClosingTheProjectOrTheToolWhileTheJobAndPreviewsRunIsClean) {
  AddCountingPoints(3, 5.0f);
  Swc().SetHelperGraphRadius(6.0f);
  m_logic->ToggleLinkingMode();
  WaitForJob();
  TipAt(glm::vec3(0.0f));
  Frame();
  Press();
  Release();
  AddDenseCountingPoints();
  m_logic->ResetHelperGraph();
  m_logic->SetState(SWCToolLogic::Linking);
  // The project goes while the job runs; the tool goes with previews possibly under way.
  m_core->SetProject(nullptr);
  m_project = nullptr;
  Frame();
  DropTool();
  TaskManager::GetInstance()->Update();
  // A new project and tool work as before.
  m_project = new SwcToolProject(m_core.get());
  m_core->SetProject(m_project);
  MakeTool();
  TipAt(kEmpty);
  Frame();
  Press();
  EXPECT_EQ(Swc().GetVertexCount(), 1);
}

TEST_F(SWCToolTest, TheMenuStoresTheHandsSettingsAndSwitchesTheLogic) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  const auto act = [this](const char* name, const std::string& argument, int checked = 0,
                          float value = 0.0f) {
    QF::BasicEvents::GUIAction action;
    action.action = name;
    action.argument = argument;
    action.checked = checked;
    action.value = value;
    m_menu->EventReceiver_OnEvent(action);
  };
  act("swctool_snapping", "2");
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.R"), 2);
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.L"), 0);
  for (const char* bad : {"x", "2x", "", "9", "99999999999"}) {
    act("swctool_snapping", bad);
    EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.R"), 2) << bad;
  }
  act("swc_patch_size", "", 0, 0.25f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("patchSizeR"), 0.25f);
  act("swctool_cut", "", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("swcCutR"));
  act("select_swc_color", "1");
  EXPECT_EQ(m_logic->GetCurrentType(), 1);
  for (const char* bad : {"3", "-1", "one"}) {
    act("select_swc_color", bad);
    EXPECT_EQ(m_logic->GetCurrentType(), 1) << bad;
  }
  act("sholl_analysis", "", 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Sholl);
  auto* sholl = dynamic_cast<CheckBox*>(m_menu->menu->FindElement("sholl_analysis_checkbox"));
  ASSERT_NE(sholl, nullptr);
  // The linking box belongs to the other tab: ignored here.
  act("linker_type", "", 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Sholl);
  act("assistedTab", "");
  EXPECT_EQ(m_menu->GetCurrentTab(), 1);
  act("linker_type", "", 1);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::Linking);
  WaitForJob();
  act("set_knn_radius", "", 0, 12.7f);
  EXPECT_FLOAT_EQ(Swc().GetHelperGraphRadius(), 12.7f);

  // A reset turns assistance off for both hands and leaves the linking mode.
  ConfigManager::SetIntVariable("assistedTracingCh.L", 3);
  m_menu->Reset();
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.L"), 0);
  EXPECT_EQ(ConfigManager::GetIntVariable("assistedTracingCh.R"), 0);
  EXPECT_EQ(m_logic->GetState(), SWCToolLogic::NewSegment);
}

TEST_F(SWCToolTest, TheMenuListsChannelsAndTypesAndFollowsTheState) {
  // The repeated id selects its last entry.
  m_logic->SetCurrentType(3);
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  auto* types = dynamic_cast<RadioButton*>(m_menu->menu->FindElement("swc_color_radio_button"));
  auto* channels =
      dynamic_cast<RadioButton*>(m_menu->menu->FindElement("swc_channel_radio_button"));
  ASSERT_NE(types, nullptr);
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(types->m_optionCount, 3);
  EXPECT_EQ(types->GetSelectedIndex(), 2);
  EXPECT_EQ(channels->m_optionCount, m_project->GetChannelCount() + 1);
  auto* edit = dynamic_cast<CheckBox*>(m_menu->menu->FindElement("edit_node_type_checkbox"));
  ASSERT_NE(edit, nullptr);
  m_logic->SetState(SWCToolLogic::EditType);
  EXPECT_TRUE(edit->m_checked);
  m_logic->SetState(SWCToolLogic::NewSegment);
  EXPECT_FALSE(edit->m_checked);
  m_menu->SetControlsEnabled(false);
  EXPECT_FALSE(edit->m_enabled);
  m_menu->SetControlsEnabled(true);
  EXPECT_TRUE(edit->m_enabled);
  m_menu->menu->UnregisterEvents();
  delete m_menu->menu;
  m_menu->menu = nullptr;

  // Without a project the channel list offers only "None".
  m_core->SetProject(nullptr);
  m_project = nullptr;
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  channels = dynamic_cast<RadioButton*>(m_menu->menu->FindElement("swc_channel_radio_button"));
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(channels->m_optionCount, 1);
}

}  // namespace
