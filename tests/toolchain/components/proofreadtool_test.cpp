// The proofread tool over a full Core (no GL) and a small contracted skeleton: hovering by
// the distance to a ready node's surface, trigger clicks that visit, touchpad clicks that
// jump, touchpad holds that undo, the hover sphere, and the scene's idle dial.
#include <memory>

#include <gtest/gtest.h>

#include "core.h"
#include "foundation/swcmanager/tracingfixture.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "toolchain/components/proofreadtool/proofreadtoolcomponents.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

class ProofTestProject : public VoxelProject {
 public:
  explicit ProofTestProject(Core* core) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options())));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
    SetProjectName("walk");
  }
};

class ProofreadToolTest : public TracingTest {
 protected:
  // 0 (root) - 1 - 2 (branch point) - 3 and 4 (ends), along x then y; the root visited.
  void SetUp() override {
    TracingTest::SetUp();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_project = new ProofTestProject(m_core.get());
    m_core->SetProject(m_project);
    SWCManager& s = Skeleton();
    s.InjectDB(m_db);
    const glm::vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, -1, 0}};
    for (const glm::vec3& p : positions) s.InsertPoint(p, 0.1f, 3);
    s.InsertEdge(1, 0);
    s.InsertEdge(2, 1);
    s.InsertEdge(3, 2);
    s.InsertEdge(4, 2);
    Access::SetRoots(s, {0});
    Access::ClearVisited(s);
    auto& nodes = Access::ContractedNodes(s);
    nodes[0] = {-1, -1, true, false};
    nodes[2] = {1, 0, false, false};
    nodes[3] = {2, 2, false, false};
    nodes[4] = {2, 2, false, false};
    s.SetVisited(0);

    m_tool = std::make_shared<Tool>(m_core.get(), "ProofreadTool");
    m_tool->SetIsPrimary(true);
    m_logic = m_tool->AddComponent<ProofreadToolLogic>();
    m_scene = m_tool->AddComponent<ProofreadToolScene>();
    m_tool->SortComponents();
    m_scene->Start();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    m_tool.reset();
    m_core.reset();
  }
  SWCManager& Skeleton() { return *m_project->GetSWCManager(); }
  bool Visited(int64_t id) {
    return Access::Graph(Skeleton()).vertices[size_t(Access::IdToIndex(Skeleton()).at(id))].visited;
  }
  void TipAt(const glm::vec3& p) {
    m_controller->SetPosition(m_project->GetTransformation()->ModelToWorld(p) +
                              glm::vec3(0, 0, 0.07f));
  }
  void Frame(float seconds = 0.01f) { m_logic->Update(seconds); }
  bool Press(CtrlButton b) { return m_logic->OnButtonPress(m_controller, nullptr, b); }
  bool Release(CtrlButton b) { return m_logic->OnButtonUnpress(m_controller, nullptr, b); }
  glm::vec3 Placement() { return m_project->GetTransformation()->GetWorldPosition(); }

  std::unique_ptr<Core> m_core;
  ProofTestProject* m_project = nullptr;  // owned by the core
  std::shared_ptr<Tool> m_tool;
  ProofreadToolLogic* m_logic = nullptr;
  ProofreadToolScene* m_scene = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
};

TEST_F(ProofreadToolTest, HoverIsMeasuredFromTheSurfaceOfAReadyNode) {
  struct Case {
    glm::vec3 tip;
    float scale;
    int64_t hovered;
  };
  // Node 2 at (2, 0, 0), radius 0.1, ready; node 3 within reach but not ready yet.
  for (const Case& c : {Case{{2, 0.105f, 0}, 1.0f, 2}, Case{{2, 0.111f, 0}, 1.0f, -1},
                        Case{{2, 0.104f, 0}, 2.0f, 2}, Case{{2, 0.106f, 0}, 2.0f, -1},
                        Case{{2, 1.0f, 0}, 1.0f, -1}}) {
    m_project->GetTransformation()->SetScale(c.scale);
    TipAt(c.tip);
    Frame();
    EXPECT_EQ(m_logic->GetHoveredNode(), c.hovered) << c.tip.y << " at " << c.scale;
  }

  // The hover sphere: colour (90, 20, 255, 255), size scale * r * 2.5 * the diagonal scale.
  m_project->GetTransformation()->SetScale(2.0f);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  TipAt({2, 0.102f, 0});
  Frame();
  ASSERT_EQ(m_logic->GetHoveredNode(), 2);
  ASSERT_EQ(renderer.GetSphereIndices().size(), 1u);
  const auto& v = renderer.GetVertices()[size_t(renderer.GetSphereIndices()[0])];
  EXPECT_EQ(v.colour, glm::u8vec4(90, 20, 255, 255));
  EXPECT_FLOAT_EQ(v.size, 2.0f * 0.1f * 2.5f);
  EXPECT_NEAR(v.position.x, m_project->GetTransformation()->ModelToWorld({2, 0, 0}).x, 1e-5);
}

TEST_F(ProofreadToolTest, TriggerClicksVisitSaveAndLeaveFromALeaf) {
  // A click on a hovered branch point visits it and saves; no jump.
  TipAt({2, 0.1f, 0});
  Frame();
  ASSERT_EQ(m_logic->GetHoveredNode(), 2);
  const glm::vec3 before = Placement();
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  Frame(0.5f);
  EXPECT_TRUE(Release(CtrlButton::Trigger));
  EXPECT_TRUE(Visited(2));
  EXPECT_EQ(Placement(), before);
  const std::string file =
      QF::FileSystem::GetAbsolutePath("walk_proofread.json", QF::Location::LocalAppData).string();
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("jq -c .visitedNodes " + OvTest::ShellQuote(file), &out), 0);
  EXPECT_EQ(out, "[{\"id\":0},{\"id\":2}]\n");

  // A click held 1 s or more does nothing; a visited node is no longer hovered.
  TipAt({2, 1.1f, 0});
  Frame();
  ASSERT_EQ(m_logic->GetHoveredNode(), 3);
  Press(CtrlButton::Trigger);
  Frame(1.0f);
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(Visited(3));
  // A short click on the leaf visits it and moves the user on.
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  EXPECT_TRUE(Visited(3));
  EXPECT_NE(Placement(), before);
  Frame();
  EXPECT_EQ(m_logic->GetHoveredNode(), -1);

  // Without a project releases are not consumed, presses are.
  m_core->SetProject(nullptr);
  m_project = nullptr;
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  EXPECT_FALSE(Release(CtrlButton::Trigger));
  Frame();
  EXPECT_EQ(m_logic->GetHoveredNode(), -1);
}

TEST_F(ProofreadToolTest, TouchpadClickJumpsAndAHoldUndoesWithoutJumping) {
  Skeleton().SetVisited(2);
  Skeleton().SetVisited(3);
  ASSERT_TRUE(Visited(3));
  // Held 1.6 s: two undos, one pulse each, and the release does not jump.
  const glm::vec3 before = Placement();
  Press(CtrlButton::Pad);
  for (int i = 0; i < 16; ++i) Frame(0.1f);
  EXPECT_TRUE(m_logic->GetUndoDone());
  EXPECT_FALSE(Visited(3));
  EXPECT_FALSE(Visited(2));
  EXPECT_EQ(m_controller->GetPulses().size(), 2u);
  EXPECT_TRUE(Release(CtrlButton::Pad));
  EXPECT_EQ(Placement(), before);
  EXPECT_FALSE(m_logic->GetUndoDone());
  // A hold with nothing left to undo gives no pulse.
  Press(CtrlButton::Pad);
  for (int i = 0; i < 8; ++i) Frame(0.1f);
  Release(CtrlButton::Pad);
  EXPECT_EQ(m_controller->GetPulses().size(), 2u);

  // A short click jumps to the next node to check, hovered or not.
  Skeleton().SetVisited(2);
  TipAt({9, 9, 9});
  Press(CtrlButton::Pad);
  Frame(0.5f);
  Release(CtrlButton::Pad);
  EXPECT_NE(Placement(), before);
}

TEST_F(ProofreadToolTest, TheSceneDialIsSetUpButNeverEngaged) {
  const TouchpadDial<2>& dial = m_scene->GetDial();
  EXPECT_EQ(dial.detents, (std::array<int32_t, 2>{4, 50}));
  EXPECT_FLOAT_EQ(dial.value[1], 0.7853982f);
  EXPECT_EQ(dial.coast, (std::array<bool, 2>{true, false}));
  EXPECT_TRUE(dial.wrap);
  m_controller->SetAxis({0.0f, 1.0f});
  m_controller->SetButton(CtrlButton::Pad, 1);
  m_scene->OnButtonTouch(m_controller, nullptr, CtrlButton::Pad);
  for (int i = 0; i < 50; ++i) m_scene->Update(0.02f);
  EXPECT_FALSE(m_scene->GetDial().engaged);
  EXPECT_EQ(m_scene->GetDial().activeAxis, 0);
}

}  // namespace
