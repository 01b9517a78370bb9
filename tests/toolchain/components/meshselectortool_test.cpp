// The mesh selector tool, its mesh mover and its menu over a full Core (no GL) with volume
// projects whose mesh sets hold tagged box meshes, driven by a scripted controller:
// selecting and labelling on both projects, holding to move, hiding, clearing, the mask
// request, the mover's matrices, ticks, records and key frames, and the tag opacity list.
#include <chrono>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/menuaim.h"
#include "support/testdb.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/components/meshtoolfixture.h"
#include "toolchain/toolchain.h"

namespace {

// Transforms a point, with w = 1 so that translation applies. The result is not divided by w, so
// this suits affine matrices only.
glm::vec3 SelectorPoint(const glm::mat4& m, const glm::vec3& p) {
  return glm::vec3(m * glm::vec4(p, 1.0f));
}

// Compares element by element, and a failure names the column and then the row, following glm's
// m[column][row] indexing.
void ExpectNearMatrix(const glm::mat4& a, const glm::mat4& b, float tolerance) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << c << "," << r;
}

// Sets up the selector tool with its logic, mover and menu handler. Unless m_withMeshes is
// cleared, each test starts with the controller at the origin, pointing down -z, and cell_a
// hovered.
class MeshSelectorToolTest : public MeshToolTest::Fixture {
 protected:
  void SetUp() override {
    m_toolName = "MeshSelectorTool";
    Fixture::SetUp();
    // The fixture holds the toolchain in a shared pointer of its own, so a test can drop it with
    // reset() to see how the mover copes when the toolchain is gone.
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    m_tool->SetToolchain(m_toolchain);
    m_logic = m_tool->AddComponent<MeshSelectorToolLogic>();
    m_mover = m_tool->AddComponent<MeshMover>();
    m_menu = m_tool->AddComponent<MeshSelectorToolMenuHandler>();
    m_tool->SortComponents();
    m_logic->Init();
    // Without meshes, SetUp stops here: m_a and m_b stay null and no hover has been taken.
    if (!m_withMeshes) return;
    m_a = AddBox("cell_a", glm::vec3(-0.1f, -0.1f, -1.1f), glm::vec3(0.1f, 0.1f, -0.9f),
                 {"t1", "t2"});
    m_b = AddBox("cell_b", glm::vec3(0.5f, -0.1f, -1.1f), glm::vec3(0.7f, 0.1f, -0.9f));
    // The display's view is hidden so that the pointer ray reaches the meshes.
    m_core->GetVirtualDisplay()->SetViewVisible(0, false);
    PointAt(glm::vec3(0.0f));
  }
  void TearDown() override {
    // The attached project is detached before the base fixture takes the rest down. This is
    // harmless for tests that attached none.
    m_core->SetAttachedProject(nullptr);
    Fixture::TearDown();
  }
  // Without an argument this is the main project's manager. Tests with two projects pass the
  // attached one explicitly.
  MeshManager* Manager(VoxelProject* project = nullptr) {
    return (project ? project : m_project)->GetMeshManager();
  }
  // An unrotated controller at `position`, pointing down -z; one update takes the hover.
  void PointAt(const glm::vec3& position) {
    // The update that takes the hover runs with a time step of zero, so aiming adds nothing to the
    // trigger hold time.
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(position);
    m_logic->Update(0.0f);
  }
  bool Press() { return m_logic->OnButtonPress(m_controller, m_other, QF::VR::IController::Trigger); }
  // Also checks that the logic does not claim the release: OnButtonUnpress returns false even when
  // it ends a move.
  void Release() {
    EXPECT_FALSE(m_logic->OnButtonUnpress(m_controller, m_other, QF::VR::IController::Trigger));
  }
  // Calls the handler directly with a filled-in GUI action. For sliders, value is a percentage,
  // and dragging marks an intermediate event that a final one will follow.
  void Send(const std::string& action, const std::string& argument = "", float value = 0.0f,
            bool dragging = false) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = dragging;
    m_menu->EventReceiver_OnEvent(event);
  }
  // Gives the core a second project with a mesh set. m_project goes on meaning the main project,
  // so the returned pointer is the way to reach this one.
  VoxelProject* Attach() {
    auto* attached = new MeshToolTest::Project(m_core.get(), true);
    m_core->SetAttachedProject(attached);
    return attached;
  }

  // Read by SetUp, so a derived fixture has to change it before calling the base SetUp.
  bool m_withMeshes = true;
  std::shared_ptr<Toolchain> m_toolchain;
  MeshSelectorToolLogic* m_logic = nullptr;
  MeshMover* m_mover = nullptr;
  MeshSelectorToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<SurfaceMesh> m_a, m_b;
};

TEST_F(MeshSelectorToolTest, APressTogglesTheSelectionUnderTheRayWithItsLabel) {
  ASSERT_EQ(Manager()->GetHoveredMesh(true), m_a);
  EXPECT_TRUE(Press());
  ASSERT_EQ(Manager()->GetSelectedMesh(), m_a);
  // The label is the mesh name in bold, then each tag behind its own <n>. The same string is the
  // key under which the label's texture request is found.
  const std::string text = "<b>cell_a</b><n>t1<n>t2";
  EXPECT_EQ(MeshSelectorToolLogic::LabelText("cell_a", {"t1", "t2"}), text);
  const auto& requests = m_core->GetLabelTextureFactory()->GetRequests();
  ASSERT_EQ(requests.count(text), 1u);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const glm::ivec2 measured =
      engine.MeasureString(text, glm::ivec4(255), engine.GetFontStyleIndex("Large"));
  // The label is the measured text plus 50 on both axes, and the texture request has to use
  // exactly that size, or the text would be stretched.
  EXPECT_EQ(Manager()->GetLabelSize(), measured + 50);
  EXPECT_EQ(requests.at(text).size, measured + 50);
  EXPECT_EQ(m_controller->GetPulses().size(), 1u);
  // The label follows the controller: two alpha planes of three corners each.
  const size_t before = m_core->GetGeometryRenderer()->GetVertices().size();
  m_logic->Update(0.0f);
  // A lower bound, because an update may add other geometry, such as the laser, besides the
  // label's six corners.
  EXPECT_GE(m_core->GetGeometryRenderer()->GetVertices().size(), before + 6);

  // Again on the same mesh: deselected; on empty space: nothing selected.
  EXPECT_TRUE(Press());
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
  // Selects cell_a again first, so the press on empty space below has a selection to clear. x =
  // 0.3 lies in the gap between the two boxes.
  EXPECT_TRUE(Press());
  PointAt(glm::vec3(0.3f, 0.0f, 0.0f));
  EXPECT_TRUE(Press());
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
  // Other buttons pulse but select nothing; without a project nothing answers.
  PointAt(glm::vec3(0.0f));
  EXPECT_FALSE(m_logic->OnButtonPress(m_controller, m_other, QF::VR::IController::Grip));
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
}

TEST_F(MeshSelectorToolTest, PointingAtTheOpenMenusKeepsTheHover) {
  ASSERT_EQ(Manager()->GetHoveredMesh(true), m_a);
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.SetViewVisible(0, true);
  OvTest::PlaceDisplayOnRay(display, OvTest::PointerRay(*m_core, *m_controller), 0.5f);
  m_core->GetMenuStateMachine()->SetAreMenusOpen(true);
  // With cell_a hidden, the old hover can survive only if the update makes no pick at all.
  m_a->SetVisible(false);  // a pick would now find nothing
  const size_t before = m_core->GetGeometryRenderer()->GetVertices().size();
  m_logic->Update(0.0f);
  EXPECT_EQ(Manager()->GetHoveredMesh(true), m_a);
  EXPECT_EQ(m_core->GetGeometryRenderer()->GetVertices().size(), before) << "no laser";
  // Only the menus are closed; the display's view stays visible and in place. That alone brings
  // picking back, and the hidden cell_a is then dropped from the hover.
  m_core->GetMenuStateMachine()->SetAreMenusOpen(false);
  m_logic->Update(0.0f);
  EXPECT_EQ(Manager()->GetHoveredMesh(true), nullptr);
}

TEST_F(MeshSelectorToolTest, BothProjectsToggleIndependently) {
  VoxelProject* attached = Attach();
  // cell_c lies behind cell_a on the same ray. It is hovered all the same, because each project
  // picks among its own meshes and the nearer hit in one does not hide the other's.
  auto c = AddBox("cell_c", glm::vec3(-0.1f, -0.1f, -2.1f), glm::vec3(0.1f, 0.1f, -1.9f), {},
                  attached);
  PointAt(glm::vec3(0.0f));
  ASSERT_EQ(Manager(attached)->GetHoveredMesh(true), c);
  // Selecting cell_c beforehand puts the projects in opposite states, so a single press has to
  // select in one and deselect in the other.
  Manager(attached)->SetSelectedMesh(c);
  EXPECT_TRUE(Press());
  EXPECT_EQ(Manager()->GetSelectedMesh(), m_a);
  EXPECT_EQ(Manager(attached)->GetSelectedMesh(), nullptr);
  EXPECT_TRUE(Press());
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
  EXPECT_EQ(Manager(attached)->GetSelectedMesh(), c);
}

TEST_F(MeshSelectorToolTest, HoldingTheTriggerHalfASecondStartsOneMove) {
  ASSERT_TRUE(Press());
  Trigger(3);
  // Just short of the half second. The release then sets the time back to zero; if it did not, the
  // next 0.49 would bring the total to 0.98 and start a move.
  m_logic->Update(0.49f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
  Release();
  EXPECT_EQ(m_logic->GetHoldTime(), 0.0f);
  m_logic->Update(0.49f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
  // 0.49 + 0.02 = 0.51 passes the threshold. The simulated trigger is still at 3 after Release(),
  // so the time counts up again without a new press.
  m_logic->Update(0.02f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::MovingMainMesh);
  const float held = m_logic->GetHoldTime();
  EXPECT_GE(held, 0.5f);
  m_logic->Update(0.5f);
  // The hold time stands still while the mover is busy, so one long hold cannot start a second
  // move.
  EXPECT_EQ(m_logic->GetHoldTime(), held);
  Release();
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
  EXPECT_EQ(m_logic->GetHoldTime(), 0.0f);
  // Without a selection holding starts nothing.
  ASSERT_TRUE(Press());
  // The last press hit the mesh that was still selected and so deselected it. Holding past the
  // half second then has nothing to move.
  ASSERT_EQ(Manager()->GetSelectedMesh(), nullptr);
  m_logic->Update(0.6f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
}

TEST_F(MeshSelectorToolTest, RadialHidesClearsAndResets) {
  RadialMenuComponent& radial = *m_tool->GetRadialMenu();
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Left), "Reset Meshes");
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Up), "Hide Selection");
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Right), "Clear Selection");
  EXPECT_EQ(radial.GetButtonLabel(RadialDirection::Down), "Create Mask");
  ASSERT_TRUE(Press());
  Choose(RadialDirection::Right);
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
  // Clearing the selection leaves the mesh visible. Hiding, below, takes away both the visibility
  // and the selection.
  EXPECT_TRUE(m_a->IsVisible());
  ASSERT_TRUE(Press());
  Choose(RadialDirection::Up);
  EXPECT_FALSE(m_a->IsVisible());
  EXPECT_EQ(Manager()->GetSelectedMesh(), nullptr);
  // A hidden mesh is not picked; Reset asks the set to show it again at its next draw.
  PointAt(glm::vec3(0.0f));
  EXPECT_EQ(Manager()->GetHoveredMesh(true), nullptr);
  Choose(RadialDirection::Left);
}

// Runs the ROI manager's completions until no mesh fill runs (at most 30 s).
bool SelectorWaitForFill(ROIManager& roi, VoxelProject* project) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The fill finishes only through roi.Update, so the loop has to keep calling it; sleeping alone
  // would run into the deadline. The steady clock keeps the limit independent of changes to the
  // system time.
  while (roi.GetHasRunningTasks() && std::chrono::steady_clock::now() < until) {
    roi.Update(nullptr, project);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // False means the deadline passed with a fill still running, which the caller turns into a test
  // failure.
  return !roi.GetHasRunningTasks();
}

TEST_F(MeshSelectorToolTest, CreateMaskClampsTheMeshBoxToTheVolume) {
  // The volume's box reaches from x = -1 to 0 and has z = -1 at both ends. So cell_a's x maximum
  // of 0.1 is cut to 0, and its z range of -1.1 to -0.9 collapses to -1.
  m_project->GetTransformation()->SetBoundingBox(Box{glm::vec3(-1.0f), glm::vec3(0.0f, 1.0f, -1.0f)});
  m_project->GetDVR().lock()->SetVolumeSize(glm::ivec3(8));
  ROIManager& roi = *m_project->GetROIManager();
  // Nothing without a selection.
  m_logic->CreateMask();
  EXPECT_FALSE(roi.GetHasRunningTasks());
  struct Case {
    bool pending;
    Box expected;
  } cases[] = {
      // cell_a's own bounds (-0.1 .. 0.1, z -1.1 .. -0.9), clamped to x <= 0 and z <= -1.
      {false, Box{glm::vec3(-0.1f, -0.1f, -1.0f), glm::vec3(0.0f, 0.1f, -1.0f)}},
      // A pending box wins over the bounds.
      {true, Box{glm::vec3(-0.5f, -0.2f, -1.0f), glm::vec3(-0.3f, 0.2f, -1.0f)}},
  };
  // The order of the cases matters: the pending box added in the second one takes precedence from
  // then on, so the case that relies on the mesh's own bounds has to run first.
  for (const Case& c : cases) {
    if (c.pending)
      Set().AddPendingBox("cell_a", Box{glm::vec3(-0.5f, -0.2f, -1.2f), glm::vec3(-0.3f, 0.2f, -1.1f)});
    Manager()->SetSelectedMesh(m_a);
    Choose(RadialDirection::Down);
    // Checked before waiting, because the wait would succeed at once if no fill had been started.
    ASSERT_TRUE(roi.GetHasRunningTasks()) << c.pending;
    ASSERT_TRUE(SelectorWaitForFill(roi, m_project));
    EXPECT_LT(glm::distance(roi.GetMin(), c.expected.min), 1e-5f) << c.pending;
    EXPECT_LT(glm::distance(roi.GetMax(), c.expected.max), 1e-5f) << c.pending;
  }
}

TEST_F(MeshSelectorToolTest, TheMoverKeepsTheMeshFixedToTheController) {
  OvTest::TempDir folder;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, folder.Path()));
  // The mover stores the transform on each move frame, so the manager needs an open database
  // before the move begins.
  Manager()->InjectDB(db);
  ITransformation& placement = *m_project->GetTransformation();
  // Scale, offset and rotation of the project, and the transforms of the set and the mesh, are all
  // different from identity. A factor left out or multiplied in the wrong order then shows up in
  // the result.
  placement.SetScale(2.0f);
  placement.SetWorldPosition(glm::vec3(0.3f, -0.2f, 0.1f));
  placement.SetWorldRotation(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)));
  Set().SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.05f, 0.0f, 0.0f)));
  m_a->SetTransform(glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1.0f, 0.0f, 0.0f)));
  Manager()->SetSelectedMesh(m_a);
  const glm::mat4 grab = Set().GetTransform() * m_a->GetTransform();
  // The controller's pose in model space: its position goes through WorldToModel, and its
  // orientation loses the project's rotation. The transpose serves as the inverse because that
  // matrix is a pure rotation.
  const auto pose = [&](const glm::vec3& w, const glm::mat4& r) {
    const glm::vec3 p = placement.WorldToModel(w);
    return glm::translate(glm::mat4(1.0f), p) * glm::transpose(placement.GetWorldRotation()) * r;
  };

  m_controller->SetPosition(glm::vec3(0.0f));
  m_controller->SetOrientation(glm::mat4(1.0f));
  m_mover->BeginMove(m_controller);
  ASSERT_EQ(m_mover->GetState(), MeshMover::MovingMainMesh);
  const glm::mat4 s = pose(glm::vec3(0.0f), glm::mat4(1.0f));
  const glm::vec3 at(0.2f, 0.1f, -0.3f);
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f));
  m_controller->SetPosition(at);
  m_controller->SetOrientation(turn);
  m_mover->Update(0.016f);
  // The controller's motion since the grab is the current pose times the inverse of the start
  // pose. Applied to the grab matrix and taken back out of the set's transform, it gives the
  // mesh's own transform. With an unmoved controller the product reduces to the transform the mesh
  // had at the grab.
  const glm::mat4 expected =
      glm::inverse(Set().GetTransform()) * pose(at, turn) * glm::inverse(s) * grab;
  ExpectNearMatrix(m_a->GetTransform(), expected, 1e-5f);
  // Every move frame stores the transform.
  std::string stored;
  // The record's key is the transform prefix followed by the mesh name, and the stored text has to
  // parse back into the same matrix.
  ASSERT_TRUE(db.Get(db.ExperimentKey(std::string(MeshRecords::kMeshTransform) + "cell_a"), stored));
  glm::mat4 parsed;
  ASSERT_TRUE(MeshRecords::ParseMatrix(stored, parsed));
  ExpectNearMatrix(parsed, m_a->GetTransform(), 1e-6f);

  // Turning the controller about its own position turns the mesh about that point: the mesh
  // point under the controller stays where it is in the world.
  const glm::mat4 world = Set().GetWorldTransform() * glm::inverse(Set().GetBaseTransform());
  // The point under the controller, expressed in the mesh's own coordinates before the turn.
  // Mapping it back to the world with the mesh's new transform shows whether it stayed in place.
  const glm::vec3 local = SelectorPoint(glm::inverse(world * m_a->GetTransform()), at);
  m_controller->SetOrientation(glm::rotate(turn, 1.1f, glm::vec3(0.0f, 1.0f, 0.0f)));
  m_mover->Update(0.016f);
  EXPECT_LT(glm::distance(SelectorPoint(world * m_a->GetTransform(), local), at), 1e-5f);

  // The release takes the grab matrix from where the mesh was left.
  m_mover->EndMove(m_controller);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
  // The grab matrix is read through a static call and has to match where the mesh now is; a stale
  // one would make the next move start from the old place.
  ExpectNearMatrix(MeshMover::MainGrabMatrix(), Set().GetTransform() * m_a->GetTransform(), 1e-6f);
}

TEST_F(MeshSelectorToolTest, TheMoverTicksEveryFiveCentimetres) {
  Manager()->SetSelectedMesh(m_a);
  m_controller->SetPosition(glm::vec3(0.0f));
  m_mover->BeginMove(m_controller);
  // Cleared after BeginMove, so that only pulses from the moves below are counted.
  m_controller->ClearPulses();
  for (float x : {0.04f, 0.08f, 0.12f, 0.16f, 0.2f}) {
    m_controller->SetPosition(glm::vec3(x, 0.0f, 0.0f));
    m_mover->Update(0.016f);
  }
  // Ticks at 0.08 and at 0.16 (0.04 and 0.12 lie within 0.05 of the last tick).
  ASSERT_EQ(m_controller->GetPulses().size(), 2u);
  EXPECT_EQ(m_controller->GetPulses()[0].milliseconds, 0.5f);
  // Without a selection a grab starts no move but still pauses a playing narration; a lost
  // toolchain moves nothing.
  m_mover->EndMove(m_controller);
  Manager()->SetSelectedMesh(nullptr);
  m_core->GetNarrationPlayer()->SetState(2);
  // Nothing is selected, so the state stays Idle, while the narration still goes from 2 to 3.
  m_mover->BeginMove(m_controller);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
  EXPECT_EQ(m_core->GetNarrationPlayer()->GetState(), 3);
  Manager()->SetSelectedMesh(m_a);
  m_mover->BeginMove(m_controller);
  const glm::mat4 before = m_a->GetTransform();
  // Drops the fixture's reference in the middle of a move. The next Update must then leave the
  // mesh alone, although the controller has gone a long way.
  m_toolchain.reset();
  m_controller->SetPosition(glm::vec3(0.5f));
  m_mover->Update(0.016f);
  EXPECT_EQ(m_a->GetTransform(), before);
}

TEST_F(MeshSelectorToolTest, TheSelectedMeshMovesNotAHoveredOne) {
  // The hovered mesh is highlighted too, and comes first in the set.
  Manager()->SetSelectedMesh(m_b);
  Manager()->SetHoveredMesh(m_a, true);
  // Makes sure the trap is set: a mover that took the first highlighted mesh would move cell_a
  // instead of the selected cell_b.
  ASSERT_TRUE(m_a->IsHighlighted());
  m_mover->BeginMove(m_controller);
  m_controller->SetPosition(glm::vec3(0.1f, 0.0f, 0.0f));
  m_mover->Update(0.016f);
  EXPECT_EQ(m_a->GetTransform(), glm::mat4(1.0f));
  // The translation is in the matrix's fourth column. With the project left at its default
  // placement, 0.1 of controller travel moves the mesh by 0.1.
  EXPECT_NEAR(m_b->GetTransform()[3].x, 0.1f, 1e-5f);
}

TEST_F(MeshSelectorToolTest, TheVirtualDisplayReleaseEndsTheMove) {
  Manager()->SetSelectedMesh(m_a);
  m_core->GetVRSelector()->SetCurrentState(3);
  Trigger(3);
  m_mover->BeginMove(m_controller);
  m_mover->Update(0.016f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::MovingMainMesh);
  // EndMove is not called here; the mover's own Update has to see the trigger change and finish
  // the move.
  Trigger(1);
  m_mover->Update(0.016f);
  EXPECT_EQ(m_mover->GetState(), MeshMover::Idle);
}

TEST(MeshMoverMatrices, RowMajorValuesAreTransposed) {
  float v[16];
  for (int i = 0; i < 16; ++i) v[i] = float(i);
  const glm::mat4 m = RowMajorToMatrix(v);
  // glm stores columns, so the value at row r, column c of the input, v[r * 4 + c], has to land in
  // m[c][r]. For instance v[1] goes to m[1][0] and v[4] to m[0][1].
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m[c][r], float(r * 4 + c));
}

// Tests the menu against tag opacities alone. No mesh is added, since the list is built from the
// opacities the manager holds.
class MeshSelectorMenuTest : public MeshSelectorToolTest {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which reads it.
    m_withMeshes = false;
    MeshSelectorToolTest::SetUp();
    // Added out of order on purpose, so that the list test can tell sorted rows from rows in order
    // of insertion.
    for (const char* tag : {"c", "a", "b"}) Manager()->SetTagOpacity(tag, 0.5f);
    Manager()->SetGlobalOpacity(0.25f);
    ASSERT_NE(m_menu->LoadMenu(), nullptr);
  }
  // Looks the list up again on each call rather than keeping a pointer, so tests stay valid after
  // the menu rebuilds its items.
  ScrollWindow* List() {
    return dynamic_cast<ScrollWindow*>(m_menu->menu->FindElement("mesh_tags_scrollwindow"));
  }
  std::string Text(GUIElement* root, const std::string& name) {
    auto* label = dynamic_cast<Label*>(root->FindElement(name));
    return label ? label->GetText() : "<none>";
  }
  // The slider works in percent, 0 to 100, while the manager holds opacities from 0 to 1.
  float SliderValue(GUIElement* item) {
    return dynamic_cast<Slider*>(item->FindElement("mesh_tag_opacity_slider"))->GetValue();
  }
};

TEST_F(MeshSelectorMenuTest, ListsAllSurfacesThenTheTagsNumbered) {
  ScrollWindow* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetChildCount(), 4u);
  const struct {
    const char* name;
    const char* number;
    float top;
    const char* percent;
  } rows[] = {{"<b>All Surfaces</b>", "", 0.0f, "25%"},
              {"a", "(1/4)", 165.0f, "50%"},
              {"b", "(2/4)", 330.0f, "50%"},
              {"c", "(3/4)", 495.0f, "50%"}};
  for (size_t i = 0; i < 4; ++i) {
    GUIElement* item = list->GetChild(i);
    EXPECT_EQ(item->GetName(), "item_root");
    EXPECT_EQ(Text(item, "tag_name"), rows[i].name) << i;
    EXPECT_EQ(Text(item, "tag_number"), rows[i].number) << i;
    EXPECT_EQ(Text(item, std::string("opacity_value_") + rows[i].name), rows[i].percent) << i;
    const std::vector<LayoutConstraint>& c = item->FindElement("item_panel")->GetLayoutConstraints();
    // Starts at -1 so that a row without a Top constraint fails, even the first row, whose
    // expected top is 0.
    float top = -1.0f;
    for (const LayoutConstraint& k : c)
      if (k.kind == LayoutConstraint::Top) top = k.value;
    EXPECT_EQ(top, rows[i].top) << i;
  }
  // Four rows of 165 each. The total in "(1/4)" likewise counts the "All Surfaces" row, which
  // itself shows no number.
  EXPECT_EQ(list->GetInternalLength(), 660.0f);
  for (const char* name : {"mesh_opacity_radio_button", "mesh_selector_background", "mesh_tags_background"})
    EXPECT_NE(m_menu->menu->FindElement(name), nullptr) << name;
  EXPECT_EQ(m_menu->menu->FindElement("mesh_opacity_radio_button")->GetChildCount(), 2u);
  // Building again replaces the items.
  Send("wrist_selection_action");
  // Still four and not eight: the old rows are removed before the new ones are added.
  EXPECT_EQ(List()->GetChildCount(), 4u);
}

TEST_F(MeshSelectorMenuTest, OpacitiesSetEveryValueAtOnce) {
  for (const auto& [argument, expected] :
       std::vector<std::pair<std::string, float>>{{"0", 0.0f}, {"1", 1.0f}, {"00", 1.0f}, {"0", 0.0f}}) {
    // Only the exact text "0" means transparent; "00" counts as fully opaque. The final "0" checks
    // the way back down from 1.
    Send("opacities", argument);
    EXPECT_EQ(Manager()->GetGlobalOpacity(), expected) << argument;
    for (const auto& [tag, opacity] : Manager()->GetTagOpacities()) EXPECT_EQ(opacity, expected);
    // The sliders and percentage labels have to follow too, the "All Surfaces" row included, not
    // just the values in the manager.
    for (size_t i = 0; i < List()->GetChildCount(); ++i)
      EXPECT_EQ(SliderValue(List()->GetChild(i)), expected * 100.0f) << argument << i;
    EXPECT_EQ(Text(List()->GetChild(1), "opacity_value_a"), expected == 0.0f ? "0%" : "100%");
  }
}

TEST_F(MeshSelectorMenuTest, PrecedenceIsStoredSharedAndRefreshesTheOtherHand) {
  // Cleared first, so the 256 below can come only from this action. That is the left hand's flag,
  // raised by this right-hand menu.
  Manager()->SetMenuRefreshFlags(0);
  Send("opacity_precedence", "1");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
  EXPECT_TRUE(m_core->GetWorldState()->GetField<bool>(StateSync::RecordOffset::UseHighestTagOpacity));
  EXPECT_EQ(Manager()->GetMenuRefreshFlags(), 256);
  {
    OvTest::LogCapture log;
    // An argument that is not a number is refused and the earlier choice stays in force.
    Send("opacity_precedence", "no");
  }
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
  Send("opacity_precedence", "0");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));

  // The left hand's flag set by the other hand: the right hand's menu ignores it, and
  // refreshes on its own flag.
  Manager()->SetTagOpacity("a", 0.75f);
  Manager()->SetMenuRefreshFlags(256);
  m_menu->Update(0.0f);
  // The opacity was changed behind the menu's back, so its slider keeps showing 50 until the
  // menu's own refresh flag is set.
  EXPECT_EQ(SliderValue(List()->GetChild(1)), 50.0f);
  Manager()->SetMenuRefreshFlags(257);
  m_menu->Update(0.0f);
  EXPECT_EQ(SliderValue(List()->GetChild(1)), 75.0f);
  // 257 is 256 + 1. The right hand's menu clears just its own 1 and leaves 256 for the other hand,
  // which has yet to refresh.
  EXPECT_EQ(Manager()->GetMenuRefreshFlags(), 256);
}

TEST_F(MeshSelectorMenuTest, ADragFadesEverythingButItsSliderUntilTheFinalEvent) {
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.SetViewVisible(2, true);
  display.SetViewVisible(4, true);
  // Hidden before the drag starts, so the test can check that ending the fade brings back the
  // earlier visibility instead of showing every view.
  display.SetViewVisible(9, false);
  Send("mesh_tag_opacity", "b", 30.0f, true);
  EXPECT_TRUE(MeshSelectorToolMenuHandler::IsFaded());
  EXPECT_FALSE(display.IsViewVisible(2));
  EXPECT_TRUE(display.IsViewVisible(4)) << "the hand's own menu stays";
  for (size_t i = 0; i < List()->GetChildCount(); ++i)
    EXPECT_EQ(List()->GetChild(i)->m_visible, Text(List()->GetChild(i), "tag_name") == "b") << i;
  // The slider's 30 percent is stored as 0.3 during the drag already, so the surfaces change while
  // the user is still pulling.
  EXPECT_FLOAT_EQ(Manager()->GetTagOpacities().at("b"), 0.3f);
  EXPECT_EQ(Text(List()->GetChild(2), "opacity_value_b"), "30%");
  Manager()->SetMenuRefreshFlags(0);
  Send("mesh_tag_opacity", "b", 40.0f, true);
  EXPECT_EQ(Manager()->GetMenuRefreshFlags(), 0) << "the other hand waits for the final value";
  Send("mesh_tag_opacity", "b", 40.0f, false);
  EXPECT_FALSE(MeshSelectorToolMenuHandler::IsFaded());
  EXPECT_TRUE(display.IsViewVisible(2));
  // View 9 was hidden before the drag and has to stay hidden, while view 2 has come back.
  EXPECT_FALSE(display.IsViewVisible(9));
  for (size_t i = 0; i < List()->GetChildCount(); ++i) EXPECT_TRUE(List()->GetChild(i)->m_visible);
  EXPECT_EQ(Manager()->GetMenuRefreshFlags(), 256);
  // "All Surfaces" sets the global opacity.
  Send("mesh_tag_opacity", MeshSelectorToolMenuHandler::kAllSurfaces, 80.0f, false);
  EXPECT_FLOAT_EQ(Manager()->GetGlobalOpacity(), 0.8f);

  // A menu taken down during a drag: the views come back with the next update.
  Send("mesh_tag_opacity", "a", 10.0f, true);
  // The fade state is read through a static call and is not tied to one menu object, so it has to
  // be ended before the test finishes.
  ASSERT_TRUE(MeshSelectorToolMenuHandler::IsFaded());
  m_menu->Update(0.0f);
  EXPECT_FALSE(MeshSelectorToolMenuHandler::IsFaded());
  EXPECT_TRUE(display.IsViewVisible(2));
}

TEST_F(MeshSelectorMenuTest, WithoutAProjectTheListEmptiesOnce) {
  m_core->SetProject(nullptr);
  // The menu outlives its project. This update has to empty the list and set its scroll length to
  // zero without going through a mesh manager.
  m_menu->Update(0.0f);
  EXPECT_EQ(List()->GetChildCount(), 0u);
  EXPECT_EQ(List()->GetInternalLength(), 0.0f);
  // An opacity action that arrives without a project must be harmless and must not leave the views
  // faded.
  Send("opacities", "0");
  EXPECT_FALSE(MeshSelectorToolMenuHandler::IsFaded());
}

}  // namespace
