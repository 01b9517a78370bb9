// The drawing tool over a full Core (no GL): the brush dial, painting and its one-unit
// spacing, the grip eraser, the radial labels, the brush previews and the menu actions.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/drawing/drawingcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

// Sets up m_transformation in the constructor, which World, FrameAt and the size conversions in
// these tests depend on.
class DrawTestProject : public VoxelProject {
 public:
  explicit DrawTestProject(Core* core) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options())));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
  }
};

// Input goes straight to the logic: FrameAt moves the tip and runs one update, while Press and
// Release change the polled button and send its event. Tests that need a lost release call
// SetButton alone. The logic also draws the brush previews and sets the radial labels, so both are
// current only after a FrameAt.
class DrawingToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = std::make_shared<Tool>(m_core.get(), "DrawingTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<DrawingToolLogic>();
    m_menu = m_tool->AddComponent<DrawingToolMenuHandler>();
    m_tool->SortComponents();
    // Only the logic is started; the menu test loads its menu explicitly.
    m_logic->Start();
    m_controller = std::make_shared<OvTest::FakeController>();
    // The tests pass `true` to the manager's colour and brush calls, which goes with this
    // right-hand controller.
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
    m_project = new DrawTestProject(m_core.get());
    m_core->SetProject(m_project);
  }
  void TearDown() override {
    // Done while m_tool still keeps the menu handler alive, with the events unregistered before
    // the menu they refer to is deleted.
    if (m_menu->menu) {
      m_menu->menu->UnregisterEvents();
      delete m_menu->menu;
      m_menu->menu = nullptr;
    }
    // The tool holds a pointer to the core, so it must go first.
    m_tool.reset();
    m_core.reset();
  }
  DrawingManager& Manager() { return *m_project->GetDrawingManager(); }
  // The world point whose project coordinates are `p`.
  glm::vec3 World(const glm::vec3& p) { return m_project->GetTransformation()->ModelToWorld(p); }
  // One frame with the tip at project point `p`.
  void FrameAt(const glm::vec3& p) {
    // The tip lies 0.07 below the controller on z, so this offset brings the tip, not the
    // controller, onto `p`.
    m_controller->SetPosition(World(p) + glm::vec3(0, 0, 0.07f));
    m_logic->Update(0.01f);
  }
  void Press(CtrlButton b) {
    m_controller->SetButton(b, 3);
    m_logic->OnButtonPress(m_controller, nullptr, b);
  }
  void Release(CtrlButton b) {
    m_controller->SetButton(b, 0);
    m_logic->OnButtonUnpress(m_controller, nullptr, b);
  }
  RadialMenuComponent& Radial() { return *m_tool->GetRadialMenu(); }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  // Both component pointers come from AddComponent and belong to the tool, so they are invalid
  // once m_tool is reset.
  DrawingToolLogic* m_logic = nullptr;
  DrawingToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
  DrawTestProject* m_project = nullptr;
};

TEST_F(DrawingToolTest, TheDialSetsTheBrushSizeInDetentsOfAFiveThousandth) {
  FrameAt({0, 0, 0});
  EXPECT_FLOAT_EQ(m_logic->GetBrushSize(), 0.02f);
  float angle = 0.0f;
  // The thumb goes down at angle 0, matching the starting value of `angle`, so the first sweep
  // step is measured from there.
  m_controller->SetAxis({0.9f, 0.0f});
  m_logic->OnButtonTouch(m_controller, nullptr, CtrlButton::Pad);
  // One detent is 2 pi / 20 of dial, 2.5 times that of thumb.
  auto sweep = [&](float thumb) {
    // Steps of at most 0.05 rad keep the thumb's movement per frame small, so that a sweep of
    // several turns is followed as continuous rotation. One of 1.2 detents is about 0.94 rad and
    // takes 19 frames. `angle` carries on from one sweep to the next.
    const int steps = int(std::ceil(std::fabs(thumb) / 0.05f));
    for (int i = 0; i < steps; ++i) {
      angle += thumb / float(steps);
      m_controller->SetAxis(0.9f * glm::vec2(std::cos(angle), std::sin(angle)));
      FrameAt({0, 0, 0});
    }
  };
  const float detent = 2.5f * 2.0f * 3.14159265f / 20.0f;
  // The extra 0.2 puts the thumb clearly past the first detent, so rounding cannot leave it just
  // short.
  sweep(1.2f * detent);
  EXPECT_EQ(m_logic->GetDial().index[0], 1);
  // The size was 0.02 before the dial moved, and the first detent sets 0.01 rather than adding to
  // it: index 1 gives 0.005 + 1 * 0.005.
  EXPECT_FLOAT_EQ(m_logic->GetBrushSize(), 0.01f);
  EXPECT_FLOAT_EQ(m_logic->GetPreviewSize(), 0.01f);
  // Thirty detents would go beyond the largest size, and the forty back beyond the smallest. The
  // size stops at 0.1 and 0.005 instead of wrapping round.
  sweep(30.0f * detent);
  EXPECT_FLOAT_EQ(m_logic->GetBrushSize(), 0.1f);
  sweep(-40.0f * detent);
  EXPECT_FLOAT_EQ(m_logic->GetBrushSize(), 0.005f);
}

TEST_F(DrawingToolTest, NodesComeMoreThanOneProjectUnitApartAndStillClicksMakeNoStroke) {
  FrameAt({0, 0, 0});
  Press(CtrlButton::Trigger);
  FrameAt({0, 0, 0});
  // The tip has moved only 0.5 units, so no node is made, and the release neither adds a stroke
  // nor raises the counter.
  FrameAt({0.5f, 0, 0});
  Release(CtrlButton::Trigger);
  EXPECT_TRUE(Manager().GetLocalStrokes().empty());
  EXPECT_EQ(m_logic->GetStrokeCounter(), 0);

  Press(CtrlButton::Trigger);
  // Spacing is measured from the last kept point, which is still 0 although the trigger was
  // pressed at 0.5. So 1.0 is exactly one unit away and is skipped, while 1.01 is kept. Then 1.5
  // is too near, 2.02 is 1.01 further on, 2.5 is too near and 3.1 is 1.08 further on.
  for (float x : {1.0f, 1.01f, 1.5f, 2.02f, 2.5f, 3.1f}) FrameAt({x, 0, 0});
  ASSERT_EQ(m_logic->GetPendingStroke().size(), 3u);  // 1.01, 2.02 and 3.1
  EXPECT_EQ(m_logic->GetPendingStroke()[1].position, glm::vec3(2.02f, 0, 0));
  EXPECT_EQ(m_logic->GetPendingStroke()[0].kind, 1);
  // The brush size is in world units and a node's size in project units, hence the division by the
  // scale.
  EXPECT_FLOAT_EQ(m_logic->GetPendingStroke()[0].size, 0.02f / m_project->GetTransformation()->GetScale());
  Release(CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetLocalStrokes().size(), 1u);
  EXPECT_EQ(m_logic->GetStrokeCounter(), 1);

  // A lost trigger release still hands the stroke over.
  Press(CtrlButton::Trigger);
  // This is 1.9 units past the last node at 3.1, so the new stroke gets a node and is not dropped
  // as empty.
  FrameAt({5, 0, 0});
  // No release event is sent; the next update must see the polled value and finish the stroke.
  m_controller->SetButton(CtrlButton::Trigger, 0);
  FrameAt({5, 0, 0});
  EXPECT_EQ(Manager().GetLocalStrokes().size(), 2u);
  EXPECT_TRUE(m_logic->GetPendingStroke().empty());
}

TEST_F(DrawingToolTest, TheGripErasesEveryStrokeWithinReachAndRestoresTheColour) {
  Manager().SetColorIndex(3, true);
  // Three strokes near the tip, one far away, and one whose node lies exactly at the reach.
  const float reach = 0.02f / m_project->GetTransformation()->GetScale();
  auto stroke = [](glm::vec3 p) {
    DrawingManager::DrawingNode node;
    node.position = p;
    node.kind = 1;
    return DrawingManager::Stroke{node};
  };
  // The first two strokes are neighbours in the list and both get erased, so a loop that skipped
  // an element after each removal would leave the second one behind.
  for (const glm::vec3& p : {glm::vec3(0), glm::vec3(0.5f * reach, 0, 0), glm::vec3(9, 9, 9),
                             glm::vec3(0, 0.9f * reach, 0), glm::vec3(0, 0, reach)})
    Manager().AddStroke(stroke(p));

  Press(CtrlButton::Grip);
  EXPECT_EQ(Manager().GetColorIndex(true), DrawingToolLogic::kEraserColor);
  Press(CtrlButton::Trigger);
  // The trigger is already down, so this update erases around the tip. Strokes at 0, 0.5 and 0.9
  // of the reach go; the one exactly at the reach stays, because the distance must be smaller. The
  // survivors keep their order.
  FrameAt({0, 0, 0});
  Release(CtrlButton::Trigger);
  ASSERT_EQ(Manager().GetLocalStrokes().size(), 2u);
  EXPECT_EQ(Manager().GetLocalStrokes()[0][0].position, glm::vec3(9, 9, 9));
  EXPECT_EQ(Manager().GetLocalStrokes()[1][0].position, glm::vec3(0, 0, reach));
  // Grip press put the eraser colour in place of 3, so the release has to bring back the colour in
  // use before it.
  Release(CtrlButton::Grip);
  EXPECT_EQ(Manager().GetColorIndex(true), 3);

  // A grip release that never arrived is caught by the update.
  Press(CtrlButton::Grip);
  m_controller->SetButton(CtrlButton::Grip, 0);
  FrameAt({0, 0, 0});
  EXPECT_EQ(Manager().GetColorIndex(true), 3);
}

TEST_F(DrawingToolTest, RadialButtonsOfferUndoOnlyOutsideSharedEditing) {
  FrameAt({0, 0, 0});
  EXPECT_EQ(Radial().GetButtonLabel(0), "Swap Brush");
  EXPECT_EQ(Radial().GetButtonLabel(1), "Clear");
  EXPECT_EQ(Radial().GetButtonLabel(2), "Undo");
  EXPECT_EQ(Radial().GetButtonLabel(3), "Redo");
  m_core->GetNarrationPlayer()->SetState(1);
  // The labels are chosen in the update, so a frame is needed after each change of the narration
  // state.
  FrameAt({0, 0, 0});
  EXPECT_EQ(Radial().GetButtonLabel(2), "Prev Color");
  EXPECT_EQ(Radial().GetButtonLabel(3), "Next Color");
  // Prev Color from 0 reaches the eraser.
  Radial().RunButtonCallback(2, 2);
  EXPECT_EQ(Manager().GetColorIndex(true), 7);
  m_core->GetNarrationPlayer()->SetState(0);
  FrameAt({0, 0, 0});
  EXPECT_EQ(Radial().GetButtonLabel(2), "Undo");

  // Swap Brush: 1 gives 0, 0 gives 1, anything else 0.
  for (const auto& [from, to] : {std::pair{1, 0}, {0, 1}, {5, 0}}) {
    Manager().SetBrushType(from, true);
    Radial().RunButtonCallback(0, 2);
    EXPECT_EQ(Manager().GetBrushType(true), to) << from;
  }
}

TEST_F(DrawingToolTest, BrushPreviewsFollowTheBrushType) {
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  Manager().SetBrushType(1, true);
  FrameAt({0, 0, 0});
  ASSERT_EQ(renderer.GetBoxes().size(), 1u);
  const glm::mat4& box = renderer.GetBoxes()[0].transform;
  // 0.57735 is 1/√3, so a cube with this edge, about 0.0115, has a diagonal of 0.02: the brush
  // size spans the cube corner to corner. The lengths are world units, not divided by the scale.
  EXPECT_NEAR(glm::length(glm::vec3(box[0])), 0.02f * 0.57735056f, 1e-6f);
  EXPECT_NEAR(glm::distance(glm::vec3(box[3]), World({0, 0, 0})), 0.0f, 1e-5f);

  Manager().SetBrushType(0, true);
  FrameAt({0, 0, 0});
  ASSERT_FALSE(renderer.GetQuads().empty());
  // The test does not clear the renderer between the two frames, so it looks at the vertex added
  // last.
  EXPECT_FLOAT_EQ(renderer.GetVertices().back().size, 0.02f);
}

TEST_F(DrawingToolTest, MenuActionsSetColourAndBrushAndIgnoreNonNumbers) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  QF::BasicEvents::GUIAction action;
  action.action = "select_count_color";
  action.argument = "4";
  m_menu->EventReceiver_OnEvent(action);
  EXPECT_EQ(Manager().GetColorIndex(true), 4);
  EXPECT_EQ(Manager().GetSavedColorIndex(true), 4);
  // Only the second flag is raised, the side whose colour was changed.
  EXPECT_EQ(Manager().GetAreMenusDirty(), std::make_pair(false, true));
  action.action = "select_brush_type";
  action.argument = "1";
  m_menu->EventReceiver_OnEvent(action);
  EXPECT_EQ(Manager().GetBrushType(true), 1);
  EXPECT_EQ(m_menu->GetShownBrushType(), 1);

  OvTest::LogCapture log;
  // None of these yields an int: there are no digits in the first four, and the last exceeds the
  // 32-bit range. The action is still select_brush_type, so the brush must stay at 1.
  for (const char* bad : {"", "x", "-", " ", "99999999999"}) {
    action.argument = bad;
    m_menu->EventReceiver_OnEvent(action);
  }
  EXPECT_EQ(Manager().GetBrushType(true), 1);
  // Leading blanks and trailing text are as the menus have always sent them.
  action.argument = " 0 ";
  m_menu->EventReceiver_OnEvent(action);
  EXPECT_EQ(Manager().GetBrushType(true), 0);
  EXPECT_TRUE(log.Contains("W: The drawing menu's \"select_brush_type\" needs a whole number"));
}

}  // namespace
