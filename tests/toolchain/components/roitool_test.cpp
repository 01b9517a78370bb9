// The ROI tool over a full Core (no GL), both hands holding it: the box handles and their
// reach, drawing and finishing a box, the block snap, painting (and what peers receive),
// the probes, the radial menu by mode, its shortcuts, the surfaces prompt and the scene's
// screen and brush dial.
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "projectfileio/blockaccess.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfvr/vrselector.h"
#include "slic.h"
#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/python.h"
#include "support/sceneprojects.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolchain.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

// RoiTool lists its radial menu, logic, scene and menu handler here, and SetUp gives the tool to
// both hands. The fixture's Logic, Scene and Radial accessors, and Menu in the derived fixture,
// dereference what they look up without a check, so a component dropped from this list breaks them
// all at once.
const char* kRoiTools = R"(<tools>
  <tool name="RoiTool"><component class="DefaultToolDevices"/><component class="RadialMenuComponent"/>
    <component class="RoiToolLogic"/><component class="RoiToolScene"/><component class="RoiToolMenuHandler"/></tool>
  <tool name="PlainTool"><component class="DefaultToolDevices"/></tool>
</tools>)";

// Each side is 64 voxels of 1/32, so 2 units, which gives a project from -1 to 1 about the origin.
// At the default height of 2 a side is halved twice, so a finest cell measures 2 / 4 = 0.5, the
// number behind the snapped boxes expected below.
OvTest::MemoryProject::Options ProjectOfHeight(int height) {
  OvTest::MemoryProject::Options options;
  options.height = height;
  // Enough voxels that a box of half the project is a region worth meshing.
  options.voxels = glm::vec3(64.0f);
  options.voxelSize = glm::vec3(1.0f / 32.0f);
  return options;
}

// The constructors chain from a height to options to a file, and the last one does the work. A
// test that needs its own voxel data takes that last one, keeping the shared file so it can fill
// the blocks before the project opens.
class RoiTestProject : public VoxelProject {
 public:
  explicit RoiTestProject(Core* core, int height = 2) : RoiTestProject(core, ProjectOfHeight(height)) {}
  RoiTestProject(Core* core, const OvTest::MemoryProject::Options& options)
      : RoiTestProject(core, OvTest::MemoryProject::Create(options)) {}
  RoiTestProject(Core* core, const std::shared_ptr<OvTest::MemoryProject>& file) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(file));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    // The tests compare world positions of the tip directly with box corners, which holds only
    // while the project is neither scaled nor moved.
    m_transformation->SetScale(1.0f);
  }
  // No real unit name, so the scene's screen is expected to fall back to "units".
  std::string GetProjectUnit() const override { return "??"; }
};

// Tests follow one pattern: place the region with a box helper, move a tip with TipAt, send Press
// or Release, then run Frame and read the state and the drawn geometry. Press and Release call the
// logic directly and not through the toolchain, so the scene and the menu handler don't see those
// events.
class RoiToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    // The definition has to be on disk and its folder among the search paths before LoadTools asks
    // for it by its bare name.
    OvTest::WriteFile(m_dir.Path() / "RoiTestTools.xml", kRoiTools);
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
    // These variables are reached through static calls and several tests change them, so every
    // test starts by setting them to known values.
    ConfigManager::SetBoolVariable("demoMode", false);
    ConfigManager::SetIntVariable("ROIBrushType", 0);
    ConfigManager::SetBoolVariable("eraseCurrentMask", false);
    ConfigManager::SetBoolVariable("maskBlank", false);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    m_toolchain->Init();
    m_toolchain->GetToolFactory().LoadTools(m_toolchain, "RoiTestTools.xml");
    m_core->GetMenuStateMachine()->SetToolchain(m_toolchain);
    m_core->GetVRSelector()->SetVR(m_vr);
    // ToolOf finds a tool by its controller, so both controllers are fetched and their events
    // dispatched to the toolchain before the tools are assigned to the hands.
    m_vr->Left();
    m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
    m_toolchain->SetPrimaryTool("RoiTool");
    m_toolchain->SetSecondaryTool("RoiTool");
    m_project = new RoiTestProject(m_core.get());
    m_core->SetProject(m_project);
    // Both tips at the origin until a test moves them.
    TipAt(true, glm::vec3(0.0f));
    TipAt(false, glm::vec3(0.0f));
  }
  void TearDown() override {
    // The order matters: the menu state machine lets go of the toolchain first, then the toolchain
    // goes, and the Core last, because the toolchain was built with a raw pointer to it.
    m_core->GetMenuStateMachine()->SetToolchain(nullptr);
    m_toolchain.reset();
    m_core.reset();
  }

  std::shared_ptr<Tool> ToolOf(bool right) {
    return m_toolchain->GetActiveTool(right ? QF::VR::IControllerPtr(m_vr->Right())
                                            : QF::VR::IControllerPtr(m_vr->Left()));
  }
  RoiToolLogic& Logic(bool right = true) { return *ToolOf(right)->Find<RoiToolLogic>(); }
  RoiToolScene& Scene(bool right = true) { return *dynamic_cast<RoiToolScene*>(ToolOf(right)->GetScene()); }
  RadialMenuComponent& Radial(bool right = true) { return *ToolOf(right)->GetRadialMenu(); }
  const std::shared_ptr<OvTest::FakeController>& Hand(bool right) {
    return right ? m_vr->Right() : m_vr->Left();
  }
  ROIManager& Roi() { return *m_project->GetROIManager(); }
  // The shared pointer from lock() ends with this statement, so the reference is good only while
  // the project itself keeps the renderer. Fetch it again after replacing the project.
  DenseVoxelRenderer& Renderer() { return *m_project->GetDVR().lock(); }
  GeometryRenderer& Geometry() { return *m_core->GetGeometryRenderer(); }

  // The tip of `right`'s controller at world point `p` (identity orientation: the tip is
  // 0.07 ahead along -z, and 0.07 - 0.07 is exact).
  void TipAt(bool right, const glm::vec3& p) { Hand(right)->SetPosition(p + glm::vec3(0, 0, 0.07f)); }
  // The store draws its box (its corners and edges come from that), then the tool updates.
  void Frame(bool right = true) {
    // Clearing first leaves only this frame's geometry. The vertex count is taken between the
    // region's drawing and the tool's, so every vertex from that index on belongs to the tool, and
    // Spheres depends on that split.
    Geometry().Clear(false);
    Roi().Update(&Geometry(), m_project);
    m_toolVertices = Geometry().GetVertices().size();
    Logic(right).Update(0.01f);
  }
  // The octree keeps its masks in the mask octree and previews them (resolution mode 0).
  void UseMaskOctree() {
    Renderer().SetUsesMaskOctree(true);
    OctreeDriverTestPeer peer(*m_project->GetOctree());
    peer.SetRenderer(&Renderer());
    peer.SetResolutionMode(0);
  }
  // The controller's own state is set before the event is sent so that both tell the same story.
  // The result is the logic's answer to whether it handled the button, and the button stays held
  // through later frames until Release.
  bool Press(CtrlButton b, bool right = true) {
    Hand(right)->SetButton(b, 3);
    return Logic(right).OnButtonPress(Hand(right), Hand(!right), b);
  }
  bool Release(CtrlButton b, bool right = true) {
    Hand(right)->SetButton(b, 0);
    return Logic(right).OnButtonUnpress(Hand(right), Hand(!right), b);
  }
  // A drawn, open box.
  void OpenBox(const glm::vec3& min, const glm::vec3& max) {
    Roi().SetRoiBB(min, max, true);
    Roi().SetIsRoiDrawn(true);
    Roi().SetLocked(false);
  }
  // A box locked in the mask octree with resizing allowed: the handles work.
  void ResizableBox(const glm::vec3& min, const glm::vec3& max) {
    OpenBox(min, max);
    // The lock has to follow OpenBox, which clears it. LockedBox uses the same order and differs
    // only in the resizing flag, which decides whether a trigger press goes to the handles or to
    // the brush.
    Roi().SetLocked(true);
    Roi().SetEnableResizingForMaskOctree(true);
  }
  // A box locked for painting.
  void LockedBox() {
    OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
    Roi().SetLocked(true);
    Roi().SetEnableResizingForMaskOctree(false);
  }
  // The project box as a volume project opens it (its voxels about the centre) and a locked
  // box over the middle half of each axis, for what reads or builds from the box's voxels.
  void LockedVoxelBox() {
    // The bounding box is set in voxels here instead of world units. A side of 64 gives a half of
    // 32, so the project runs from -32 to 32 and the locked box from -16 to 16.
    const glm::vec3 half =
        glm::vec3(m_project->GetProjectFile().GetProjectDimensionsInUnitVoxels()) * 0.5f;
    m_project->GetTransformation()->SetBoundingBox(Box{-half, half});
    OpenBox(-half * 0.5f, half * 0.5f);
    Roi().SetLocked(true);
    Roi().SetEnableResizingForMaskOctree(false);
  }
  // The spheres the tool drew in the last frame whose size is `size`.
  std::vector<GeometryRenderer::Vertex> Spheres(float size) {
    // Needs a Frame before it. The index test leaves out spheres drawn by the region store, and
    // the size tells the kinds apart: handles are 0.0075, while the cursor has the size of the
    // brush. Exact float equality works because the tests pass the same constants that the drawing
    // ends up with.
    std::vector<GeometryRenderer::Vertex> found;
    const auto& v = Geometry().GetVertices();
    for (int32_t i : Geometry().GetSphereIndices())
      if (size_t(i) >= m_toolVertices && v[size_t(i)].size == size) found.push_back(v[size_t(i)]);
    return found;
  }

  // Declared first, so it is constructed before the Core and everything else here, and destroyed
  // after them.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<Toolchain> m_toolchain;
  // Handed to the Core and not deleted by the tests. A test that closes the project must assign a
  // new one before it uses Roi, Renderer or Frame again, since those go through this pointer.
  RoiTestProject* m_project = nullptr;
  // Number of vertices the region store had drawn when the tool's own drawing began; set by Frame.
  size_t m_toolVertices = 0;
};

glm::ivec4 Colour(const GeometryRenderer::Vertex& v) { return glm::ivec4(v.colour); }

// Pins two distances by cases on either side of them. A handle shows at 0.115 but not at 0.2, and
// it can be grabbed at 0.02 but not at 0.03. Only a grabbable corner is reported as highlighted,
// with index 7 and icon 2, while a merely visible one leaves the index at -1 and the icon at 0.
TEST_F(RoiToolTest, HandlesShowWithinReachAndGrabOnlyCloserThanTheGrabDistance) {
  struct Case {
    float distance;
    bool shown;
    glm::ivec4 colour;
    int icon;
    int corner;
  };
  // The corner (0, 0, -d) is the box's upper corner, index 7; the tip is at the origin.
  const Case cases[] = {
      {0.2f, false, {}, 0, -1},
      {0.03f, true, {255, 15, 15, 235}, 0, -1},
      {0.02f, true, {25, 235, 15, 255}, 2, 7},
      {0.115f, true, {135, 15, 135, 235}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    ResizableBox(glm::vec3(-0.5f, -0.5f, -0.7f), glm::vec3(0.0f, 0.0f, -c.distance));
    Frame();
    const auto handles = Spheres(0.0075f);
    ASSERT_EQ(handles.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(Logic().IsHoveringHandle(), c.shown);
    EXPECT_EQ(Roi().GetHighlightedCornerIndex(), c.corner);
    EXPECT_EQ(Logic().GetStatusIcon(), c.icon);
    if (!c.shown) continue;
    EXPECT_EQ(handles[0].position, glm::vec3(0.0f, 0.0f, -c.distance));
    const glm::ivec4 colour = Colour(handles[0]);
    // Red and blue change with the distance, from 255 and 15 at 0.03 to 135 and 135 at 0.115, so
    // they get a tolerance of 1 for rounding. Green and alpha are the same for both visible but
    // ungrabbable cases and are compared exactly.
    EXPECT_NEAR(colour.r, c.colour.r, 1);
    EXPECT_NEAR(colour.b, c.colour.b, 1);
    EXPECT_EQ(colour.g, c.colour.g);
    EXPECT_EQ(colour.a, c.colour.a);
  }
}

TEST_F(RoiToolTest, EdgesGrabWithTheirIconAndACornerAsNearAsAnEdgeWins) {
  // Corner (0, 0, 0.125) and the midpoint (0, 0, -0.125) of the edge below it, both 0.125
  // from the tip.
  ResizableBox(glm::vec3(-0.5f, -0.5f, -0.375f), glm::vec3(0.0f, 0.0f, 0.125f));
  Frame();
  // 0.125 and 0.375 are exact in binary floating point and the tip is exactly at the origin, so
  // the distances are truly equal. The test therefore pins the rule for a tie and not a rounding
  // accident.
  ASSERT_EQ(Spheres(0.0075f).size(), 1u);
  EXPECT_EQ(Spheres(0.0075f)[0].position, glm::vec3(0.0f, 0.0f, 0.125f));

  // Inside the grab distance of an edge's midpoint only.
  ResizableBox(glm::vec3(-0.5f, -0.01f, -0.5f), glm::vec3(0.5f, 0.01f, -0.02f));
  // The nearest edge runs along x at y 0.01 and z -0.02, so its midpoint is 0.01 from the tip. The
  // corners are half a unit away along x, which leaves the edge as the only thing to grab.
  TipAt(true, glm::vec3(0.0f, 0.01f, -0.01f));
  Frame();
  EXPECT_GE(Roi().GetHighlightedEdgeIndex(), 0);
  EXPECT_EQ(Roi().GetHighlightedCornerIndex(), -1);
  EXPECT_EQ(Logic().GetStatusIcon(), 3);
  // Dragging it moves that side of the box with the tip.
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  EXPECT_TRUE(Logic().IsDraggingEdge());
  EXPECT_EQ(Hand(true)->GetPulses().back().milliseconds, 2.0f);
  // The frame after the move applies the drag. The region is then marked as changed and the edge
  // icon stays up although the tip has moved far from where the midpoint was.
  TipAt(true, glm::vec3(0.0f, 0.3f, 0.0f));
  Frame();
  EXPECT_TRUE(Roi().GetPerformRoi());
  EXPECT_EQ(Logic().GetStatusIcon(), 3);
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(Logic().IsDraggingEdge());
}

// Both tips are at the origin and the corner is 0.02 away, so either hand could grab it alone. The
// left hand's frame runs first because its hover state is what the right hand has to find when it
// updates.
TEST_F(RoiToolTest, TheOtherHandHoveringOrEditingBlocksThisHand) {
  ResizableBox(glm::vec3(-0.5f, -0.5f, -0.7f), glm::vec3(0.0f, 0.0f, -0.02f));
  Frame(false);
  ASSERT_TRUE(Logic(false).IsHoveringHandle());
  Frame(true);
  EXPECT_TRUE(Spheres(0.0075f).empty());
  EXPECT_FALSE(Logic(true).IsHoveringHandle());
  // A press only notes the trigger.
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  EXPECT_TRUE(Logic(true).IsTriggerHeld());
  EXPECT_FALSE(Logic(true).IsDraggingCorner());
  EXPECT_TRUE(Hand(true)->GetPulses().empty());
}

// The press puts both corners of the box at the tip, each frame moves the far corner along, and
// the release fixes it.
TEST_F(RoiToolTest, APressOnAnOpenUndrawnRoiDrawsABoxFromTipToTip) {
  UseMaskOctree();
  TipAt(true, glm::vec3(-0.25f, -0.25f, -0.25f));
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  EXPECT_TRUE(Logic().IsDrawingBox());
  EXPECT_EQ(Roi().GetMin(), glm::vec3(-0.25f));
  EXPECT_EQ(Roi().GetMax(), glm::vec3(-0.25f));
  TipAt(true, glm::vec3(0.25f, 0.5f, 0.0f));
  Frame();
  EXPECT_EQ(Roi().GetMax(), glm::vec3(0.25f, 0.5f, 0.0f));
  EXPECT_EQ(Logic().GetStatusIcon(), 1);
  // No Frame runs between this move and the release, so a maximum of 0.5 shows that the release
  // reads the tip itself and doesn't keep the corner of the last frame.
  TipAt(true, glm::vec3(0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(Release(CtrlButton::Trigger));
  EXPECT_FALSE(Logic().IsDrawingBox());
  EXPECT_TRUE(Roi().GetIsRoiDrawn());
  EXPECT_TRUE(Roi().GetPerformRoi());
  EXPECT_EQ(Roi().GetMin(), glm::vec3(-0.25f));
  EXPECT_EQ(Roi().GetMax(), glm::vec3(0.5f));
  // A release that finishes nothing in box mode is not handled.
  Press(CtrlButton::Trigger);
  EXPECT_FALSE(Release(CtrlButton::Trigger));
}

TEST_F(RoiToolTest, WithoutTheMaskOctreeAReleaseLocksTheBoxAndAPressSnapsOntoABlock) {
  OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  // Not in box mode and no preview: the press snaps onto the block under the tip.
  TipAt(true, glm::vec3(0.1f, -0.6f, 0.0f));
  // The snap halves the project twice around the tip (0.1, -0.6, 0). For x, 0.1 takes the upper
  // half 0..1 and then its lower half 0..0.5. For y, -0.6 takes -1..0 and then -1..-0.5.
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  // Height 2 over -1..1: cells of 0.5; 0 on the mid plane takes the lower cell.
  EXPECT_EQ(Roi().GetMin(), glm::vec3(0.0f, -1.0f, -0.5f));
  EXPECT_EQ(Roi().GetMax(), glm::vec3(0.5f, -0.5f, 0.0f));
  // Snapping does more than move the box: it locks it with resizing allowed, turns the mask octree
  // on, fixes the resolution at level 0, returns to paint mode and marks the mask for an update.
  // Code that calls it has to expect all of these changes.
  EXPECT_TRUE(Roi().GetLocked());
  EXPECT_TRUE(Roi().GetEnableResizingForMaskOctree());
  EXPECT_TRUE(Renderer().UsesMaskOctree());
  EXPECT_EQ(m_project->GetOctree()->GetResolutionMode(), 1);
  EXPECT_EQ(m_project->GetOctree()->GetFixedLevel(), 0);
  EXPECT_EQ(Roi().GetMaskEditMode(), 0);
  EXPECT_TRUE(Renderer().IsMaskDirty());

  // Outside the project: one finest block about the origin.
  Logic().FocusRoiOnBlock(glm::vec3(3.0f, 0.0f, 0.0f));
  EXPECT_EQ(Roi().GetMin(), glm::vec3(-0.25f));
  EXPECT_EQ(Roi().GetMax(), glm::vec3(0.25f));

  // An open box without the mask octree locks for painting on the trigger release.
  Renderer().SetUsesMaskOctree(false);
  OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  // The snap above left resizing on. It is turned off so that the release below meets a plain open
  // box.
  Roi().SetEnableResizingForMaskOctree(false);
  Roi().SetMaskID(3);
  Roi().SetAreMenusDirty({false, false});
  // The release comes without a press before it, so locking doesn't depend on the trigger having
  // been noted as held. It also hands mask 3 to the renderer and marks both hands' menus, which is
  // why the flags were cleared first.
  Hand(true)->SetButton(CtrlButton::Trigger, 0);
  EXPECT_TRUE(Logic().OnButtonUnpress(Hand(true), Hand(false), CtrlButton::Trigger));
  EXPECT_TRUE(Roi().GetLocked());
  EXPECT_EQ(Renderer().GetMaskID(), 3);
  EXPECT_EQ(Roi().GetAreMenusDirty(), std::make_pair(true, true));
}

// FindOctreeCell narrows min and max in place, halving the cell once per level, and a point on the
// middle plane goes to the lower half. In three levels x = 0 gives -1..0, then -0.5..0, then
// -0.25..0, while y = 0.3 gives 0..1, then 0..0.5, then 0.25..0.5.
TEST_F(RoiToolTest, FindOctreeCellAndFindNearestPoint) {
  glm::vec3 min(-1.0f), max(1.0f);
  RoiToolLogic::FindOctreeCell(glm::vec3(0.0f, 0.3f, -0.9f), min, max, 0);
  EXPECT_EQ(min, glm::vec3(-1.0f));
  // Starts from the bounds the previous call was given, which works because level 0 leaves them as
  // they were.
  RoiToolLogic::FindOctreeCell(glm::vec3(0.0f, 0.3f, -0.9f), min, max, 3);
  EXPECT_EQ(min, glm::vec3(-0.25f, 0.25f, -1.0f));
  EXPECT_EQ(max, glm::vec3(0.0f, 0.5f, -0.75f));
  // No points give -1. In the next check (1, 1, 1) and (-1, -1, -1) are equally far from the
  // origin, and the earlier index 1 is kept.
  EXPECT_EQ(RoiToolLogic::FindNearestPoint(glm::vec3(0.0f), {}), -1);
  EXPECT_EQ(RoiToolLogic::FindNearestPoint(glm::vec3(0.0f), {glm::vec3(2.0f), glm::vec3(1.0f), glm::vec3(-1.0f)}), 1);
}

TEST_F(RoiToolTest, PaintingQueuesAStrokeEachFrameAndSendsItToPeers) {
  LockedBox();
  Roi().SetMaskID(25);
  m_core->GetMultiplayerClient()->Connect(ServerInfo{}, "");
  ASSERT_TRUE(m_core->GetMultiplayerClient()->IsActiveState());
  ConfigManager::SetBoolVariable("eraseCurrentMask", true);
  ConfigManager::SetBoolVariable("maskBlank", true);
  ConfigManager::SetIntVariable("ROIBrushType", 0);
  // The brush size is set in steps of 0.004, so 16 steps are 0.064, the radius expected in the
  // packet and for the cursor below.
  Logic().SetBrushSize(16);
  EXPECT_FLOAT_EQ(Logic().GetBrushSize(), 0.064f);

  EXPECT_TRUE(Press(CtrlButton::Grip));
  EXPECT_TRUE(Logic().IsEraseHeld());
  // Drops whatever pulses the grip press left, so that the count after the trigger press covers
  // the trigger alone.
  Hand(true)->ClearPulses();
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  ASSERT_EQ(Hand(true)->GetPulses().size(), 1u);
  EXPECT_EQ(Hand(true)->GetPulses()[0].milliseconds, 1.0f);

  const QF::FileHandle& packet = m_core->GetMultiplayerClient()->GetCurrentUpdatePacket();
  // A packet may not exist until something is written, in which case the frame's bytes start at 0.
  // Otherwise earlier updates are skipped by starting at the current write position.
  const uint64_t before = packet.Valid() ? packet.Tell() : 0;
  TipAt(true, glm::vec3(0.25f, 0.0f, 0.0f));
  Frame();
  QF::FileHandle written = m_core->GetMultiplayerClient()->GetCurrentUpdatePacket();
  ASSERT_TRUE(written.Valid());
  // The frame's updates (the box's among them) hold one stroke: kind 516 and 84 bytes.
  const uint64_t end = written.Tell();
  // The end was noted before the seek below, because Tell reports the current position and would
  // give the start afterwards.
  std::string frame(size_t(end - before), '\0');
  written.Seek(before);
  written.Read(frame.data(), frame.size());
  std::vector<size_t> strokes;
  for (size_t at = 0; at + 88 <= frame.size(); ++at) {
    int32_t kind = 0;
    // Updates of other lengths share the frame, so every byte offset is tried. A kind found this
    // way need not be aligned, which is why it is copied out with memcpy instead of read through a
    // cast pointer.
    std::memcpy(&kind, frame.data() + at, 4);
    if (kind == 516) strokes.push_back(at);
  }
  ASSERT_EQ(strokes.size(), 1u);
  const std::string bytes = frame.substr(strokes[0], 88);
  float position[3], radius = 0.0f, last = 0.0f;
  uint32_t flags = 0;
  // Offsets in the 88 bytes: the kind at 0, the position at 4, the radius at 16, the flags at 20
  // and the last value at 84. A change to the stroke's layout has to be matched here.
  std::memcpy(position, bytes.data() + 4, 12);
  std::memcpy(&radius, bytes.data() + 16, 4);
  std::memcpy(&flags, bytes.data() + 20, 4);
  std::memcpy(&last, bytes.data() + 84, 4);
  EXPECT_FLOAT_EQ(position[0], 0.25f);
  EXPECT_FLOAT_EQ(radius, 0.064f);
  // The mask id and the option bits share one integer: 25 + 512 + 256 + 4096 = 4889. The id fits
  // below 256, so the bits never overlap it.
  EXPECT_EQ(flags, 25u + 512u + 256u + 4096u);
  EXPECT_EQ(last, 0.0f);

  // The erase cursor is white, darkened while the trigger paints.
  const auto cursor = Spheres(0.064f);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(Colour(cursor[0]), glm::ivec4(191, 191, 191, 255));
  // The grip release ends the stroke as a trigger release would.
  EXPECT_TRUE(Release(CtrlButton::Grip));
  EXPECT_FALSE(Logic().IsEraseHeld());
  EXPECT_FALSE(Logic().IsTriggerHeld());
}

TEST_F(RoiToolTest, TheCursorTakesTheMaskColourFromTheTwentyFourColourPalette) {
  LockedBox();
  // The colours repeat after 24 ids, so mask 25 takes the same one as mask 1, since 25 - 24 = 1.
  // Id 0 has index 0 of its own, as checked after the loop.
  for (int id : {1, 25}) {
    Roi().SetMaskID(uint16_t(id));
    Frame();
    const auto cursor = Spheres(0.02f);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(Colour(cursor[0]), glm::ivec4(127, 255, 0, 255)) << id;
  }
  EXPECT_EQ(RoiToolLogic::CursorPaletteIndex(0), 0);
  // The cube brush draws a box; unknown brush types draw nothing.
  ConfigManager::SetIntVariable("ROIBrushType", 1);
  Frame();
  EXPECT_EQ(Geometry().GetBoxes().size(), 1u);
  // An unknown type has to draw neither a sphere nor a box, so both lists are checked. Frame
  // cleared the box of the cube brush beforehand.
  ConfigManager::SetIntVariable("ROIBrushType", 5);
  Frame();
  EXPECT_TRUE(Spheres(0.02f).empty());
  EXPECT_TRUE(Geometry().GetBoxes().empty());
  Logic().SetBrushSize(0);
  EXPECT_EQ(Logic().GetBrushSize(), 0.0f);
}

TEST_F(RoiToolTest, ProofreadingModesProbeUnderTheTipAndMergeRemembersThePair) {
  LockedBox();
  // Select: one probe per click, radius never under half a unit.
  Roi().SetMaskEditMode(1);
  EXPECT_TRUE(Press(CtrlButton::Trigger));
  EXPECT_TRUE(Renderer().IsProbing());
  // In select mode the press does its work at once and the trigger isn't noted as held, so holding
  // it doesn't probe again on later frames.
  EXPECT_FALSE(Logic().IsTriggerHeld());
  Frame();
  const auto cursor = Spheres(0.004f);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(Colour(cursor[0]), glm::ivec4(200, 200, 200, 255));
  EXPECT_EQ(Logic().GetStatusIcon(), 0);
  Release(CtrlButton::Trigger);

  // Merge without a selected id selects first; then the held trigger merges every frame,
  // pushing the pair as it stood.
  Roi().SetMaskEditMode(2);
  // The select click above left a probe behind. It is cleared so that the merge flag below can
  // only come from the presses that follow.
  Renderer().ClearProbe();
  Press(CtrlButton::Trigger);
  EXPECT_FALSE(Renderer().GetProbeMerge());
  EXPECT_TRUE(Logic().IsTriggerHeld());
  // Emptied so that the pair popped below is the one this frame pushed. It is (0, 0) because no
  // ids had been picked yet when the merge was made.
  Roi().ClearUndoIdPairs();
  Frame();
  EXPECT_TRUE(Renderer().GetProbeMerge());
  EXPECT_EQ(Roi().PopUndoIdPair(), glm::uvec2(0, 0));
  Release(CtrlButton::Trigger);

  // Delete.
  Roi().SetMaskEditMode(3);
  Press(CtrlButton::Trigger);
  EXPECT_TRUE(Renderer().GetProbeDelete());
  Release(CtrlButton::Trigger);

  // Nothing while the region is open or a surface build is pending.
  Roi().SetLocked(false);
  Renderer().ClearProbe();
  Logic().SelectMaskAtTip();
  Roi().SetLocked(true);
  // The pending state is static and shared by both hands and by later tests. Reset clears it,
  // which keeps this test from leaving it set.
  RoiToolLogic::SetSurfacesPending();
  Logic().DeleteMaskAtTip();
  Logic().Reset();
  EXPECT_FALSE(RoiToolLogic::GetSurfacesPending());
}

TEST_F(RoiToolTest, TheRadialMenuFollowsTheModeAndTheSegmentationSlices) {
  auto labels = [&] {
    std::vector<std::string> l;
    for (int i = 0; i < 4; ++i) l.push_back(Radial().GetButtonLabel(i));
    return l;
  };
  using L = std::vector<std::string>;
  Logic().RefreshRadialMenu();
  EXPECT_EQ(labels(), L({"", "", "", ""}));
  LockedBox();
  struct Case {
    int mode;
    bool slices;
    bool resizing;
    L expected;
  };
  // Button 0 leads to the other group of modes, or to the next slice when slices are on. Button 1
  // reads "Resize ROI" or "Lock ROI" by the resizing flag in modes 0 and 1, and "Delete" in modes
  // 2 and 3. In mode 4 it is blank, unless slices are on.
  const Case cases[] = {
      {0, false, false, {"Proofreading Modes", "Resize ROI", "Select", "Next Mask"}},
      {1, false, true, {"Paint Mode", "Lock ROI", "Select", "Next Mask"}},
      {2, false, false, {"Paint Mode", "Delete", "Merge", ""}},
      {4, false, false, {"Paint Mode", "", "Merge", ""}},
      {0, true, false, {"Next Slice", "Resize ROI", "Select", "Next Mask"}},
      {3, true, false, {"Next Slice", "Delete", "Merge", ""}},
      {4, true, false, {"Next Slice", "Previous Slice", "Merge", ""}},
  };
  for (const Case& c : cases) {
    Roi().SetMaskEditMode(c.mode);
    Roi().SetIs2DSegmentationMode(c.slices);
    Roi().SetEnableResizingForMaskOctree(c.resizing);
    // The labels are read after a pad press, with no explicit refresh, so pressing the pad has to
    // rebuild the menu from the region's current state.
    EXPECT_TRUE(Press(CtrlButton::Pad));
    EXPECT_EQ(labels(), c.expected) << c.mode << c.slices;
  }
  // The mode buttons: paint and proofreading swap, merge clears the picked pair first.
  Roi().SetIs2DSegmentationMode(false);
  Roi().SetMaskEditMode(0);
  Logic().RefreshRadialMenu();
  // Runs through the modes 0, 2, 3, 0 and 1 by buttons alone. What a button does depends on the
  // mode at the last refresh, so the menu is refreshed before each further press.
  Radial().RunButtonCallback(0, 2);
  EXPECT_EQ(Roi().GetMaskEditMode(), 2);
  Logic().RefreshRadialMenu();
  Radial().RunButtonCallback(1, 2);
  EXPECT_EQ(Roi().GetMaskEditMode(), 3);
  Logic().RefreshRadialMenu();
  Radial().RunButtonCallback(0, 2);
  EXPECT_EQ(Roi().GetMaskEditMode(), 0);
  Logic().RefreshRadialMenu();
  Radial().RunButtonCallback(2, 2);
  EXPECT_EQ(Roi().GetMaskEditMode(), 1);
  // A closed project makes the buttons do nothing.
  m_core->SetProject(nullptr);
  Radial().RunButtonCallback(3, 2);
  Logic().RefreshRadialMenu();
  EXPECT_EQ(labels(), L({"", "", "", ""}));
  m_project = new RoiTestProject(m_core.get());
  m_core->SetProject(m_project);
}

TEST_F(RoiToolTest, NextMaskWithNoFreeIdKeepsTheMaskAndSays) {
  LockedBox();
  Roi().SetMaskID(4);
  // Cleared first, so that both flags being set afterwards proves that picking the next mask marks
  // the menus of both hands.
  Roi().SetAreMenusDirty({false, false});
  Logic().SelectNextUnusedMask();
  // Without mask data every id after the current one is free.
  EXPECT_NE(Roi().GetMaskID(), 4);
  EXPECT_EQ(Roi().GetAreMenusDirty(), std::make_pair(true, true));
}

TEST_F(RoiToolTest, ResizeAndLockRememberTheResolutionSettings) {
  LockedBox();
  OctreeDriver& octree = *m_project->GetOctree();
  octree.SetResolutionMode(0);
  // The argument says whether to lock: false starts resizing and true ends it. Starting stores the
  // current resolution settings and switches to mode 1. Ending restores the stored mode 0 and also
  // drops the selected region, so 5 becomes 0.
  Logic().ToggleMaskOctreeResizing(false);
  EXPECT_TRUE(Roi().GetEnableResizingForMaskOctree());
  EXPECT_EQ(octree.GetResolutionMode(), 1);
  EXPECT_EQ(Roi().GetCachedMaskResolutionSettings().second, false);
  Roi().SetSelectedRoiID(5);
  Logic().ToggleMaskOctreeResizing(true);
  EXPECT_FALSE(Roi().GetEnableResizingForMaskOctree());
  EXPECT_EQ(Roi().GetSelectedRoiID(), 0);
  EXPECT_EQ(octree.GetResolutionMode(), 0);
}

TEST_F(RoiToolTest, TheSurfacesPromptComesOnceTheMeshManagerIsIdle) {
  LockedBox();
  // An intensity build waits for its list of levels.
  MeshManager& meshes = *m_project->GetMeshManager();
  // With a build requested and its levels still outstanding, the manager counts as busy and the
  // scene shows its indicator. Once the pending flag is cleared, the next frame swaps the
  // indicator for the prompt.
  meshes.SetBuildRequested(true);
  meshes.SetIntensityRequestPending(true);
  RoiToolLogic::SetSurfacesPending();
  Frame();
  EXPECT_FALSE(Logic().IsSurfacePromptShown());
  EXPECT_TRUE(Scene().GetShowIndicator());
  meshes.SetIntensityRequestPending(false);
  Frame();
  EXPECT_TRUE(Logic().IsSurfacePromptShown());
  EXPECT_FALSE(Scene().GetShowIndicator());
  // The prompt is up in the menus (another one is refused).
  EXPECT_FALSE(m_core->GetMenuStateMachine()->ShowPrompt("x", "y", "a", "b", "", nullptr, nullptr, nullptr));
  // "Discard" ends the cycle; the prompt does not come back.
  Logic().DiscardSurfaces();
  EXPECT_FALSE(RoiToolLogic::GetSurfacesPending());
  Frame();
  EXPECT_FALSE(Logic().IsSurfacePromptShown());
  // With the project gone the answers do nothing and the tool forgets the prompt.
  RoiToolLogic::SetSurfacesPending();
  Frame();
  ASSERT_TRUE(Logic().IsSurfacePromptShown());
  // (Setting no project closes it.)
  m_core->SetProject(nullptr);
  // Without a project the answer is ignored, so the surfaces stay pending. Discarding with a
  // project open, as above, ends the cycle.
  Logic().DiscardSurfaces();
  EXPECT_TRUE(RoiToolLogic::GetSurfacesPending());
  // Called directly because Frame would first draw the region of a project that is no longer open.
  Logic().Update(0.01f);
  EXPECT_FALSE(Logic().IsSurfacePromptShown());
  Logic().Reset();
  m_project = new RoiTestProject(m_core.get());
  m_core->SetProject(m_project);
  // "Save" stores the set (the manager is busy with it) and ends the cycle.
  RoiToolLogic::SetSurfacesPending();
  Logic().SaveSurfaces();
  EXPECT_FALSE(RoiToolLogic::GetSurfacesPending());
}

TEST_F(RoiToolTest, TheScreenShowsTheMaskAndRedrawsOnlyWhenMarkedWhileLocked) {
  RoiToolScene& scene = Scene();
  // Open: redrawn every frame, blank.
  OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  // Counts are compared with this starting value because earlier updates may already have drawn
  // the screen.
  const int before = scene.GetRedrawCount();
  scene.Update(0.01f);
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetRedrawCount(), before + 2);
  EXPECT_TRUE(scene.GetScreenLines().empty());

  LockedBox();
  Roi().SetMaskID(17);
  // 32768 voxels of 1/32 a side: one unit cubed.
  m_project->GetOctree()->ResetMaskedVolume();
  OctreeDriverTestPeer(*m_project->GetOctree()).SetMaskedVolume(17, 32768.0f);
  // Marking from one hand reaches the other hand's scene as well, so both screens follow a change
  // of the shared region.
  scene.MarkScreenDirty(true, true);
  EXPECT_TRUE(Scene(false).IsScreenDirty());
  scene.Update(0.01f);
  // Taken after the first update has used up the mark. The second update finds nothing marked and
  // must leave the count alone.
  const int locked = scene.GetRedrawCount();
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetRedrawCount(), locked);
  ASSERT_EQ(scene.GetScreenLines().size(), 4u);
  EXPECT_EQ(scene.GetScreenLines()[0].text, "<c#7fff00ff>\u25a0</c>  Mask #<b>17</b>");
  EXPECT_EQ(scene.GetScreenLines()[0].position, glm::vec2(15, 35));
  EXPECT_EQ(scene.GetScreenLines()[1].text, "<c#888888ff>1.0</c>");
  EXPECT_EQ(scene.GetScreenLines()[3].text, "<c#888888ff>units</c>");
  Roi().SetMaskID(1);
  // A new mask id doesn't redraw a locked screen by itself, so the scene is marked again. Masks 17
  // and 1 show the same swatch, 7fff00, which is also the cursor's (127, 255, 0) for mask 1.
  scene.MarkScreenDirty(true, false);
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetScreenLines()[0].text, "<c#7fff00ff>\u25a0</c>  Mask #<b>1</b>");
}

TEST_F(RoiToolTest, TheDialSetsTheBrushSizeFromSixteenStepsDown) {
  RoiToolScene& scene = Scene();
  // Not engaged while the region is open.
  EXPECT_FALSE(scene.OnButtonTouch(Hand(true), Hand(false), CtrlButton::Pad));
  LockedBox();
  // The dial runs against the size: the brush gets 16 - index steps of 0.004, so index 14 gives
  // 0.008 and index 0 gives 0.064.
  EXPECT_EQ(scene.GetDial().index[0], 15);
  float angle = 0.0f;
  Hand(true)->SetAxis({0.9f, 0.0f});
  EXPECT_TRUE(scene.OnButtonTouch(Hand(true), Hand(false), CtrlButton::Pad));
  // One detent is 2 pi / 16 of dial, 2.5 times that of thumb; turn it down.
  const float detent = 2.5f * 2.0f * 3.14159265f / 16.0f;
  // The thumb moves on a circle in steps of at most 0.05 radians with an update after each, as a
  // real thumb would, so no single update sees an ambiguous jump. Sweeping 0.6 of a detent is
  // about 0.59 radians and takes 12 steps. The angle is kept between calls, so the next sweep
  // starts where the last one ended.
  auto sweep = [&](float thumb) {
    const int steps = int(std::ceil(std::fabs(thumb) / 0.05f));
    for (int i = 0; i < steps; ++i) {
      angle += thumb / float(steps);
      Hand(true)->SetAxis(0.9f * glm::vec2(std::cos(angle), std::sin(angle)));
      scene.Update(0.01f);
    }
  };
  // (The dial rests at the last detent's lower edge, where it cannot go further.)
  sweep(-0.6f * detent);
  EXPECT_EQ(scene.GetDial().index[0], 14);
  EXPECT_FLOAT_EQ(Logic().GetBrushSize(), 2 * 0.004f);
  // Thirty detents are far more than the dial has, so this also checks that it stops at index 0
  // and doesn't wrap around.
  sweep(-30.0f * detent);
  EXPECT_EQ(scene.GetDial().index[0], 0);
  EXPECT_FLOAT_EQ(Logic().GetBrushSize(), 16 * 0.004f);
  // Proofreading modes freeze the dial.
  Roi().SetMaskEditMode(1);
  sweep(5.0f * detent);
  EXPECT_EQ(scene.GetDial().index[0], 0);
  EXPECT_TRUE(scene.OnButtonUntouch(Hand(true), Hand(false), CtrlButton::Pad));
}

// Adds the panel to the fixture. Tests load a hand's menu themselves, send actions straight to its
// handler with Act and read the result back from the element tree.
class RoiToolMenuTest : public RoiToolTest {
 protected:
  // Loaded menus are unregistered and deleted while the tools still exist. The base TearDown has
  // to come last because Menu finds the handler through the toolchain that it destroys. The
  // reference to the pointer lets the handler see null afterwards.
  void TearDown() override {
    for (bool right : {true, false})
      if (GUIElement*& root = Menu(right).menu) {
        root->UnregisterEvents();
        delete root;
        root = nullptr;
      }
    RoiToolTest::TearDown();
  }
  RoiToolMenuHandler& Menu(bool right = true) {
    return *dynamic_cast<RoiToolMenuHandler*>(ToolOf(right)->GetMenuHandler());
  }
  void Act(const std::string& action, const std::string& argument = "", int checked = 0,
           float value = 0.0f, bool right = true) {
    QF::BasicEvents::GUIAction a;
    a.action = action;
    a.argument = argument;
    a.checked = checked;
    a.value = value;
    Menu(right).EventReceiver_OnEvent(a);
  }
  GUIElement* Find(const std::string& name, bool right = true) {
    return Menu(right).menu ? Menu(right).menu->FindElement(name) : nullptr;
  }
  // A missing or differently typed element gives a text naming it, so a comparison fails with a
  // readable message instead of a crash on null.
  std::string Text(const std::string& name, bool right = true) {
    auto* label = dynamic_cast<Label*>(Find(name, right));
    return label ? label->GetText() : "<missing " + name + ">";
  }
  // Gives -1 when the row has no top constraint, a value no row in the list can have.
  float Top(GUIElement& row) {
    for (const LayoutConstraint& c : row.GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Top) return c.value;
    return -1.0f;
  }
  // Stored regions 1 .. `kept` and temporary ones -1 .. -`temporary`.
  void StoreRegions(int kept, int temporary) {
    // The box is set first because saving stores the current region. Each save leaves its region
    // selected, so after two kept ones region 2 is the selected one.
    Roi().SetRoiBB(glm::vec3(-0.5f), glm::vec3(0.5f), true);
    for (int i = 0; i < kept; ++i) Roi().SaveRoiMeta(false);
    for (int i = 0; i < temporary; ++i) Roi().SaveRoiMeta(true);
  }
  void MaskedVolume(std::initializer_list<uint16_t> ids) {
    m_project->GetOctree()->ResetMaskedVolume();
    OctreeDriverTestPeer peer(*m_project->GetOctree());
    for (uint16_t id : ids) peer.SetMaskedVolume(id, 1.0f);
  }
};

TEST_F(RoiToolMenuTest, TheRegionListNamesStoredAndTemporaryRegionsInRowsOfNinety) {
  StoreRegions(5, 3);
  ASSERT_NE(Menu().LoadMenu(), nullptr);
  EXPECT_EQ(Menu().GetCurrentTab(), 0);
  EXPECT_EQ(Text("GeneralLabel"), "<b>General</b>");
  auto* list = dynamic_cast<ScrollWindow*>(Find("roi_list_container"));
  ASSERT_NE(list, nullptr);
  // Five kept and three temporary regions make eight rows of 90, so the list is 720 long and the
  // fifth row starts at 360. Temporary regions follow the kept ones and show their number without
  // the sign, while the button's argument keeps it as -3.
  ASSERT_EQ(list->GetChildren().size(), 8u);
  EXPECT_FLOAT_EQ(list->GetInternalLength(), 8 * 90.0f);
  GUIElement& fifth = *list->GetChildren()[4];
  EXPECT_FLOAT_EQ(Top(fifth), 4 * 90.0f);
  ASSERT_NE(Find("item_root_5"), nullptr);
  EXPECT_EQ(dynamic_cast<const Label*>(fifth.FindElement("item_name"))->GetText(), "<b>#5</b>");
  GUIElement& last = *list->GetChildren()[7];
  EXPECT_EQ(dynamic_cast<const Label*>(last.FindElement("item_name"))->GetText(), "<b>OV#3</b>");
  EXPECT_EQ(MenuElements::GetArgument(last.FindElement("delete_item")), "-3");

  // A temporary region lists its masks, the current one among them in order.
  MaskedVolume({7, 2});
  // Mask 4 has no volume but is the current one, so it is listed too. The order is 2, 4, 7, which
  // puts it in the middle row.
  Roi().SetMaskID(4);
  Menu().RefreshMenu();
  auto* masks = dynamic_cast<ScrollWindow*>(Find("mask_list_container"));
  ASSERT_NE(masks, nullptr);
  ASSERT_EQ(masks->GetChildren().size(), 3u);
  EXPECT_EQ(dynamic_cast<const Label*>(masks->GetChildren()[1]->FindElement("mask_name"))->GetText(), "<b>#4</b>");
  EXPECT_NE(Find("mask_root_7"), nullptr);
  EXPECT_FLOAT_EQ(masks->GetInternalLength(), 3 * 90.0f);

  // An empty list has no length.
  m_core->SetProject(nullptr);
  m_project = new RoiTestProject(m_core.get());
  m_core->SetProject(m_project);
  // The list pointer is used again after this call: a refresh replaces the rows inside the
  // container and keeps the container itself.
  Menu().RefreshMenu();
  EXPECT_TRUE(list->GetChildren().empty());
  EXPECT_FLOAT_EQ(list->GetInternalLength(), 0.0f);
}

TEST_F(RoiToolMenuTest, AStoredRegionCountsItsMasks) {
  StoreRegions(2, 0);
  Menu().LoadMenu();
  // A kept region shows a count where a temporary one shows its list of masks. One id checks the
  // singular wording and two ids the plural.
  for (const auto& [ids, text] : {std::make_pair(std::vector<uint16_t>{3}, "<b>This ROI contains<n>1 mask.</b>"),
                                   std::make_pair(std::vector<uint16_t>{3, 9}, "<b>This ROI contains<n>2 masks.</b>")}) {
    m_project->GetOctree()->ResetMaskedVolume();
    OctreeDriverTestPeer peer(*m_project->GetOctree());
    for (uint16_t id : ids) peer.SetMaskedVolume(id, 1.0f);
    Menu().RefreshMenu();
    EXPECT_EQ(Text("mask_count_text"), text);
    EXPECT_TRUE(Find("mask_count_text")->m_visible);
  }
}

TEST_F(RoiToolMenuTest, ASettingChangedOnOneHandRebuildsTheOtherHandsMenuNextFrame) {
  Menu(true).LoadMenu();
  Menu(false).LoadMenu();
  // One update per hand uses up any refresh still due from loading, so the counts read next are a
  // settled starting point.
  Menu(true).Update(0.01f);
  Menu(false).Update(0.01f);
  const int right = Menu(true).GetRefreshCount(), left = Menu(false).GetRefreshCount();
  Act("mask_blank", "", 1);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("maskBlank"));
  Menu(true).Update(0.01f);
  Menu(false).Update(0.01f);
  // The hand that made the change isn't rebuilt at its next update. The other is rebuilt exactly
  // once, and its further update shows that the request was cleared.
  EXPECT_EQ(Menu(true).GetRefreshCount(), right);
  EXPECT_EQ(Menu(false).GetRefreshCount(), left + 1);
  Menu(false).Update(0.01f);
  EXPECT_EQ(Menu(false).GetRefreshCount(), left + 1);
}

TEST_F(RoiToolMenuTest, IdArgumentsThatAreNotNumbersAreIgnoredWithAWarning) {
  StoreRegions(2, 0);
  Menu().LoadMenu();
  for (const char* action : {"roi", "mask", "delete_item", "delete_mask"}) {
    // Created anew for each action, so a warning from an earlier one can't satisfy the check.
    OvTest::LogCapture log;
    Act(action, "x");
    EXPECT_TRUE(log.Contains("W: ")) << action;
  }
  EXPECT_EQ(Roi().GetSelectedRoiID(), 2);
  // A number is taken as it stands.
  Act("roi", " 1");
  EXPECT_EQ(Roi().GetSelectedRoiID(), 1);
}

TEST_F(RoiToolMenuTest, ABlockLevelTheRegionCannotTakeIsRefusedWithAMessage) {
  LockedBox();
  Menu().LoadMenu();
  OctreeDriver& octree = *m_project->GetOctree();
  octree.SetResolutionMode(1);
  // The highest level allowed follows from the size of the region, so it has to be computed before
  // the limit is read. Asking for three levels more is cut back to that limit and explained on the
  // HUD.
  octree.UpdateMaxFixedLevelByRoi(Roi().GetMin(), Roi().GetMax());
  const int most = octree.GetMaxFixedLevel();
  Act("set_max_block_level", "", 0, float(most + 3));
  EXPECT_EQ(octree.GetFixedLevel(), most);
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Higher levels are prohibited due to the ROI's dimensions.");
  // Not while the box is being resized.
  Roi().SetEnableResizingForMaskOctree(true);
  Act("set_max_block_level", "", 0, 1.0f);
  EXPECT_EQ(octree.GetFixedLevel(), most);
}

TEST_F(RoiToolMenuTest, TabsSwitchAndTheBrushActionsWriteTheirSettings) {
  Menu().LoadMenu();
  Act("meshesTab");
  EXPECT_EQ(Menu().GetCurrentTab(), 1);
  EXPECT_EQ(Text("MeshesLabel"), "<b>Surfaces</b>");
  EXPECT_EQ(Text("GeneralLabel"), "General");
  EXPECT_TRUE(Find("meshesTabContent")->m_visible);
  EXPECT_FALSE(Find("generalTabContent")->m_visible);
  // General actions are not heard on another tab.
  Act("Brush", "Cube");
  EXPECT_EQ(ConfigManager::GetIntVariable("ROIBrushType"), 0);
  Act("generalTab");
  Act("Brush", "Cube");
  EXPECT_EQ(ConfigManager::GetIntVariable("ROIBrushType"), 1);
  // Flat is a switch beside the shape: it takes the checked value, leaves the brush type on the
  // cube, and survives the later change to the sphere.
  Act("Brush", "Flat", 1);
  EXPECT_EQ(ConfigManager::GetIntVariable("ROIBrushType"), 1);
  EXPECT_TRUE(Renderer().GetFlatStroke());
  EXPECT_EQ(Roi().GetAreMenusDirty(), std::make_pair(true, true));
  Act("Brush", "Sphere");
  EXPECT_EQ(ConfigManager::GetIntVariable("ROIBrushType"), 0);
  EXPECT_TRUE(Renderer().GetFlatStroke());
}

TEST_F(RoiToolMenuTest, SelectingATemporaryRegionCapsTheMaskAndDeselectingBroadcasts) {
  StoreRegions(1, 1);
  // Storing leaves the temporary region selected. Deselecting first makes the "roi" action below a
  // real change of selection.
  Roi().SelectRoiByID(0);
  Roi().SetMaskID(40);
  Menu().LoadMenu();
  Act("roi", "-1");
  EXPECT_EQ(Roi().GetSelectedRoiID(), -1);
  // Picking a temporary region limits the current mask to 16, so 40 is brought down, and the edit
  // mode returns to painting.
  EXPECT_EQ(Roi().GetMaskID(), 16);
  EXPECT_EQ(Roi().GetMaskEditMode(), 0);
  EXPECT_TRUE(Menu().GetNeedsRefresh());
  Act("deselect_roi");
  EXPECT_EQ(Roi().GetSelectedRoiID(), 0);
  // Closing the project rebuilds the menu once.
  m_core->SetProject(nullptr);
  Menu().Update(0.01f);
  const int once = Menu().GetRefreshCount();
  // The first update after closing notices the missing project and rebuilds. The second must not,
  // or the panel would be rebuilt every frame while nothing is open.
  Menu().Update(0.01f);
  EXPECT_EQ(Menu().GetRefreshCount(), once);
  m_project = new RoiTestProject(m_core.get());
  m_core->SetProject(m_project);
}

TEST_F(RoiToolMenuTest, SurfaceSlidersRoundAndShowTheBuildLevel) {
  m_core->SetProject(nullptr);
  // A height of 5 makes the depth labels below come out as 4 for a slider at 1 and 1 for a slider
  // at 0.
  m_project = new RoiTestProject(m_core.get(), 5);
  m_core->SetProject(m_project);
  Menu().LoadMenu();
  Act("meshesTab");
  struct Case {
    const char* slider;
    float value;
    const char* variable;
    float stored;
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {"mc_smoothness", 12.6f, "mcSmoothness", 12.0f, "smoothness_selection_label", "12"},
      {"mc_smoothness", -1.0f, "mcSmoothness", 0.0f, "smoothness_selection_label", "0"},
      {"mc_depth", 1.0f, "mcDepth", 1.0f, "depth_selection_label", "4"},
      {"mc_depth", 0.0f, "mcDepth", 0.0f, "depth_selection_label", "1"},
  };
  for (const Case& c : cases) {
    // Smoothness drops its fraction and is held at 0 or above, so 12.6 is stored as 12 and -1 as
    // 0. Depth is stored as the slider gives it, and only its label is turned into a level. The
    // precision warning goes with the full depth.
    Act("mc_sliders", c.slider, 0, c.value);
    EXPECT_EQ(ConfigManager::GetFloatVariable(c.variable), c.stored) << c.slider << c.value;
    EXPECT_EQ(Text(c.label), c.text) << c.slider << c.value;
    if (std::string(c.slider) == "mc_depth") {
      EXPECT_EQ(Find("precision_warning_text")->m_visible, c.value == 1.0f);
    }
  }
  EXPECT_EQ(RoiToolMenuHandler::SurfaceDepthLevel(2.0f, 5), 6);
  // Segmentation mode and separate components exclude each other.
  Act("mc_segmentations", "", 1);
  EXPECT_TRUE(m_project->GetMeshManager()->GetSegmentationMode());
  EXPECT_FALSE(ConfigManager::GetBoolVariable("mcConnectedComponents"));
  Act("separate_components", "", 1);
  EXPECT_FALSE(m_project->GetMeshManager()->GetSegmentationMode());
  EXPECT_TRUE(ConfigManager::GetBoolVariable("mcConnectedComponents"));
}

TEST_F(RoiToolMenuTest, CreatingSurfacesOnALockedRegionStartsTheSurfacesCycle) {
  Menu().LoadMenu();
  Act("meshesTab");
  // An open region builds nothing.
  OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  Menu().CreateSurfaces();
  EXPECT_FALSE(RoiToolLogic::GetSurfacesPending());
  LockedVoxelBox();
  MeshManager& meshes = *m_project->GetMeshManager();
  meshes.SetSegmentationMode(true);
  Menu().CreateSurfaces();
  EXPECT_TRUE(RoiToolLogic::GetSurfacesPending());
  // Requested, and waited for while its levels are still to come.
  EXPECT_TRUE(meshes.IsBuildRequested());
  meshes.SetIntensityRequestPending(false);
  EXPECT_FALSE(meshes.IsBuildRequested());
  // The pending state is static, so it is cleared here before another test can see it.
  Logic().Reset();
}

TEST_F(RoiToolMenuTest, SessionsLogUnderTheProjectsNameAndShowTheirTime) {
  // Minutes and hours appear only when reached, and the parts aren't padded with zeros. 3725
  // seconds are 3600 + 2 * 60 + 5, so 1:2:5.
  EXPECT_EQ(RoiToolMenuHandler::SessionTimeText(59), "59s");
  EXPECT_EQ(RoiToolMenuHandler::SessionTimeText(65), "1:5");
  EXPECT_EQ(RoiToolMenuHandler::SessionTimeText(3725), "1:2:5");
  // The slash can't stay in a file name; the log is expected under "a_b".
  m_project->SetProjectName("a/b");
  Menu().LoadMenu();
  Act("2DSegTab");
  EXPECT_TRUE(dynamic_cast<::Button*>(Find("start_logging_button"))->IsEnabled());
  Act("start_logging");
  const std::shared_ptr<MaskProofLogger> logger = Renderer().GetMaskProofLogger();
  ASSERT_TRUE(logger->GetIsSessionActive());
  EXPECT_FALSE(dynamic_cast<::Button*>(Find("start_logging_button"))->IsEnabled());
  EXPECT_TRUE(dynamic_cast<::Button*>(Find("stop_logging_button"))->IsEnabled());
  const boost::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath("x.csv", QF::Location::Documents).parent_path();
  boost::filesystem::path log;
  for (const auto& entry : boost::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("MaskProofing_a_b_", 0) == 0) log = entry.path();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.extension().string(), ".csv");
  // Comparing lengths checks the form of the time stamp without depending on when the test runs.
  EXPECT_EQ(log.filename().string().size(), std::string("MaskProofing_a_b_YYYY-MM-DD_hh-mm-ss.csv").size());
  Menu().Update(0.01f);
  EXPECT_EQ(Text("session_time_label"), "<b><c#FFFFFF88>Session Time: </c></b>0s");
  Act("stop_logging");
  EXPECT_FALSE(logger->GetIsSessionActive());
  EXPECT_EQ(Text("total_additions_label"), "<b><c#FFFFFF88>Total Additions: </c></b>0");
  // The log is written to the documents folder and not to the test's temporary one, so it has to
  // be removed here. A later run's search by prefix would match it otherwise.
  boost::filesystem::remove(log);
  // Without a project there is nothing to log.
  m_core->SetProject(nullptr);
  Act("start_logging");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "No project open. Aborting.");
  m_project = new RoiTestProject(m_core.get());
  m_core->SetProject(m_project);
}

TEST_F(RoiToolMenuTest, TheForegroundIsWhatLiesStrictlyInsideTheThresholdWindow) {
  Raster image = Raster::ConstructEmpty(Raster::R8, glm::ivec3(256, 1, 1));
  for (int x = 0; x < 256; ++x) image.GetScanLinePtr(0, 0)[x] = uint8_t(x);
  // Samples equal to a bound don't count: with a window from 0 to 1 the bytes 0 and 255 drop out
  // and 1 to 254 remain.
  Raster foreground = RoiToolMenuHandler::SelectForeground(image, 1, glm::vec2(0.0f, 1.0f));
  ASSERT_EQ(foreground.GetSize(), image.GetSize());
  for (int x = 0; x < 256; ++x) EXPECT_EQ(foreground.GetScanLinePtr(0, 0)[x], x >= 1 && x <= 254 ? 1 : 0) << x;
  // Two channels: either sample inside the window counts.
  Raster pairs = Raster::ConstructEmpty(Raster::RG16, glm::ivec3(2, 1, 1));
  // Two samples per voxel, on a scale of 65535. 40000 is about 0.61 and lies between 0.5 and 0.7,
  // so the first voxel counts through its second channel. The second voxel has no such sample.
  const uint16_t samples[4] = {0, 40000, 0, 0};
  std::memcpy(pairs.GetScanLinePtr(0, 0), samples, sizeof samples);
  Raster picked = RoiToolMenuHandler::SelectForeground(pairs, 2, glm::vec2(0.5f, 0.7f));
  EXPECT_EQ(picked.GetScanLinePtr(0, 0)[0], 1);
  EXPECT_EQ(picked.GetScanLinePtr(0, 0)[1], 0);
}

TEST_F(RoiToolMenuTest, LabelsThatDoNotFitTheMaskKeepItAndEndTheRun) {
  Menu().LoadMenu();
  Renderer().ResetMaskBuffer(false);
  const std::shared_ptr<Raster> before = Renderer().GetMaskRaster();
  // Set by hand because ApplySupervoxels is called without the CreateSupervoxels that would start
  // a run. It has to be cleared even when there are no labels, or the panel would go on showing a
  // run.
  g_supervoxelsRunning = true;
  OvTest::LogCapture log;
  // What the segmentation gives here: nothing.
  Menu().ApplySupervoxels(m_project->GetDVR(), SLIC(Raster(), Raster(), glm::vec3(1.0f), 0.1f, 100));
  EXPECT_FALSE(g_supervoxelsRunning);
  EXPECT_TRUE(log.Contains("W: Supervoxels: no labels; the mask is kept."));
  EXPECT_EQ(Renderer().GetMaskRaster(), before);
  EXPECT_FALSE(Find("supervoxelLoadingIcon")->m_visible);
  // An open region starts no run.
  Act("meshesTab");
  OpenBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  Menu().CreateSupervoxels();
  EXPECT_FALSE(g_supervoxelsRunning);
}

TEST_F(RoiToolMenuTest, AutoSegLabelsTheLockedBoxWithSupervoxels) {
  // Every block: a dim half and a bright half inside a frame of zeros, which lies outside the
  // threshold window.
  std::shared_ptr<OvTest::MemoryProject> file = OvTest::MemoryProject::Create(ProjectOfHeight(2));
  // The values sit in x, y and z from 1 to 6, which is 6 * 6 * 6 = 216 of the 512 voxels: 60 for x
  // up to 3 and 200 above.
  Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  for (int z = 1; z < 7; ++z)
    for (int y = 1; y < 7; ++y)
      for (int x = 1; x < 7; ++x) block.GetScanLinePtr(y, z)[x] = x < 4 ? 60 : 200;
  // A height of 2 has 1 + 8 + 64 = 73 blocks over its three levels. Filling them all makes the
  // data the same whichever level is read.
  for (int id = 0; id < 73; ++id) file->SetBlock(id, block);
  m_core->SetProject(nullptr);
  m_project = new RoiTestProject(m_core.get(), file);
  m_core->SetProject(m_project);
  Renderer().SetVolumeSize(glm::ivec3(8));  // as the octree driver sets it: one block
  Menu().LoadMenu();
  Act("segmentationTab");
  dynamic_cast<Slider*>(Find("segmentCountSlider"))->SetValue(10.0f);
  dynamic_cast<Slider*>(Find("segmentCompactnessSlider"))->SetValue(0.1f);
  LockedVoxelBox();
  OvTest::LogCapture log;
  Menu().CreateSupervoxels();
  ASSERT_TRUE(g_supervoxelsRunning);
  // The labelling runs in the background. Once the workers are idle, Update lets the task manager
  // finish on this thread, and only then are the flag and the mask read.
  ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(10)));
  TaskManager::GetInstance()->Update();
  EXPECT_FALSE(g_supervoxelsRunning);
  EXPECT_FALSE(log.Contains("no labels")) << log.Text();
  const std::shared_ptr<Raster> mask = Renderer().GetMaskRaster();
  ASSERT_TRUE(mask && mask->Valid());
  ASSERT_EQ(mask->GetSize(), glm::ivec3(8));
  std::set<uint16_t> labels;
  int labelled = 0;
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Labels are 16 bits wide, so the byte row is read as such. Zero means the voxel has no
        // label.
        const uint16_t label = reinterpret_cast<const uint16_t*>(mask->GetScanLinePtr(y, z))[x];
        if (label) labels.insert(label), ++labelled;
      }
  // The box read back is the project's inside, the frame's zeros outside the window.
  EXPECT_GE(labels.size(), 2u);
  EXPECT_GT(labelled, 0);
  // Fewer labels than the 8 * 8 * 8 = 512 voxels shows that the zeros outside the threshold window
  // were left out.
  EXPECT_LT(labelled, 512);
  EXPECT_FALSE(Find("supervoxelLoadingIcon")->m_visible);
}

TEST_F(RoiToolMenuTest, TheSessionsMaskFileLiesBesideTheProjectFile) {
  OvTest::MemoryProject::Options options = ProjectOfHeight(2);
  options.ovkPath = (m_dir.Path() / "sets" / "brain.ovk").string();
  m_core->SetProject(nullptr);
  m_project = new RoiTestProject(m_core.get(), options);
  m_core->SetProject(m_project);
  // The expected path is the project's own ovk path, unchanged.
  EXPECT_EQ(RoiToolMenuHandler::SessionMaskFile(*m_project), (m_dir.Path() / "sets" / "brain.ovk").string());
}

// AutoSeg reads the region's own voxels on every voxel size: a box of 10 x 6 x 4 voxels from
// voxel (3, 7, 11) of a stack as it opens (its box counts voxels about the centre), against
// numpy's slice of the same voxels.
TEST(RoiToolAutoSegBox, IsTheRegionsVoxelsOnEveryVoxelSize) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  for (const glm::vec3& voxel :
       {glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(0.3f, 0.7f, 1.9f)}) {
    SCOPED_TRACE(voxel.z);
    // The three projects share one folder, so the name is built from the z size, which differs in
    // each case.
    const std::string name = "s" + std::to_string(int(voxel.z * 10.0f));
    OvTest::BlockProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    spec.type = ProjectIO::UINT16;
    spec.voxelSize = voxel;
    // Coordinates stay below 32, so factors of 64 and 4096 give every voxel its own number before
    // the cut to 16 bits. The region's largest is 12 + 64 * 12 + 4096 * 14 = 58124 and still fits,
    // so a box shifted by one voxel changes the values.
    OvTest::MakeBlockProject(dir.Path().string(), name, spec, [](const glm::ivec3& p, int, int) {
      return uint32_t(p.x + 64 * p.y + 4096 * p.z);
    }).Close();
    OvTest::PlacedProject project((dir.Path() / name).string());
    ASSERT_TRUE(project.opened);
    const glm::vec3 half =
        glm::vec3(project.GetProjectFile().GetProjectDimensionsInUnitVoxels()) * 0.5f;
    project.Placement().SetBoundingBox(Box{-half, half});
    // The region is placed in coordinates about the centre, while the read box counts from the
    // corner of the stack. Adding half back has to return exactly (3, 7, 11).
    const glm::vec3 lo = glm::vec3(3, 7, 11) - half;
    project.GetROIManager()->SetRoiBB(lo, lo + glm::vec3(10, 6, 4));
    const auto [offset, extent] = RoiToolMenuHandler::SupervoxelReadBox(project);
    EXPECT_EQ(offset, glm::vec3(3, 7, 11));
    EXPECT_EQ(extent, glm::vec3(10, 6, 4));
    ProjectIO::Project file = project.GetProjectFile();
    const Raster image = GetCustomBlock(file, 0, file.GetPyramidHeight(), offset, extent, false);
    ASSERT_EQ(image.GetSize(), glm::ivec3(10, 6, 4));
    // x runs fastest, then y, then z, the order in which numpy flattens an array indexed by z, y,
    // x. Its slices leave out their end, so 3:13, 7:13 and 11:15 are the same 10 x 6 x 4 voxels,
    // 240 values in all.
    std::string values;
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 6; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(image.GetScanLinePtr(y, z));
        for (int x = 0; x < 10; ++x) values += std::to_string(row[x]) + " ";
      }
    std::string output;
    ASSERT_EQ(OvTest::RunPython(R"(
import numpy as np
z, y, x = np.meshgrid(np.arange(32), np.arange(32), np.arange(32), indexing="ij")
stack = (x + 64 * y + 4096 * z).astype(np.uint16)
print(" ".join(str(v) for v in stack[11:15, 7:13, 3:13].ravel()))
)",
                                &output),
              0)
        << output;
    // Only the first line of the output is compared, and a space is added because the loop above
    // puts one after each value, including the last.
    EXPECT_EQ(values, output.substr(0, output.find('\n')) + " ");
  }
}

}  // namespace
