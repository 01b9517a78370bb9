// The mesh review tool over a full Core (no GL) and a volume project whose mesh set holds
// tagged box meshes, driven by a scripted controller: marker strokes and their spacing, the
// eraser, undo, grading from the radial menu, laser placement, the hint without review mode,
// the screen's lines and the menu's actions.
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshreviewpointmanager.h"
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/logcapture.h"
#include "support/menuaim.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/meshtoolfixture.h"

namespace {

// Counts the "meshReview_update" actions that reach subscribers and ignores every other GUI
// action. It is subscribed by raw pointer, so a test that keeps one on its stack has to
// unsubscribe it before returning.
class ReviewUpdates : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override {
    if (action.action == "meshReview_update") ++count;
  }
  int count = 0;
};

// Builds the tool with its logic, scene and menu handler, and leaves review mode on with tag "a"
// current, so a test can stroke or grade straight away. Tests of the inactive state switch review
// mode off themselves.
class MeshReviewToolTest : public MeshToolTest::Fixture {
 protected:
  void SetUp() override {
    m_toolName = "MeshReviewTool";
    Fixture::SetUp();
    m_logic = m_tool->AddComponent<MeshReviewToolLogic>();
    m_scene = m_tool->AddComponent<MeshReviewToolScene>();
    m_menu = m_tool->AddComponent<MeshReviewToolMenuHandler>();
    // The components are all added and sorted before the first Init. Only the logic and the scene
    // are initialised here; the tests drive the menu handler through LoadMenu and Send.
    m_tool->SortComponents();
    m_logic->Init();
    m_scene->Init();
    // Both boxes are 0.2 wide and centred on z = -1, at x = 0 and x = 0.6. That leaves a gap from
    // x = 0.1 to 0.5, which the laser test aims through.
    AddBox("cell_a", glm::vec3(-0.1f, -0.1f, -1.1f), glm::vec3(0.1f, 0.1f, -0.9f), {"a"});
    AddBox("cell_b", glm::vec3(0.5f, -0.1f, -1.1f), glm::vec3(0.7f, 0.1f, -0.9f), {"b"});
    Set().SetReviewMode(true);
    Set().SetCurrentTag(Manager()->GetOrAddTag("a"));
  }
  MeshReviewPointManager& Review() { return *m_project->GetMeshReviewPointManager(); }
  MeshManager* Manager() { return m_project->GetMeshManager(); }
  // Returns a copy of the tag's markers, so a list taken before a stroke does not change with it.
  // The tag is looked up by name on each call.
  std::vector<ReviewMarker> Markers(const std::string& tag = "a") {
    return Review().GetMarkers(Manager()->GetOrAddTag(tag));
  }
  bool Press() { return m_logic->OnButtonPress(m_controller, m_other, QF::VR::IController::Trigger); }
  bool Release() {
    return m_logic->OnButtonUnpress(m_controller, m_other, QF::VR::IController::Trigger);
  }
  // One stroke through the tip positions, an update at each.
  void Stroke(const std::vector<glm::vec3>& tips) {
    // The tip is put at the first position before the press, because spacing is measured from
    // where the stroke starts. The first update then happens at zero distance, so a stroke of one
    // position places no marker, though it can still erase.
    TipAt(tips.front());
    ASSERT_TRUE(Press());
    for (const glm::vec3& tip : tips) {
      TipAt(tip);
      m_logic->Update(0.016f);
    }
    ASSERT_TRUE(Release());
  }
  // Hands the action straight to the menu handler instead of sending it through the event manager,
  // so a test sees just the handler's own reaction.
  void Send(const std::string& action, const std::string& argument = "", bool checked = false) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    m_menu->EventReceiver_OnEvent(event);
  }

  MeshReviewToolLogic* m_logic = nullptr;
  MeshReviewToolScene* m_scene = nullptr;
  MeshReviewToolMenuHandler* m_menu = nullptr;
};

TEST_F(MeshReviewToolTest, AStrokePlacesMarkersOnlyPastTheSpacing) {
  // The spacing is 0.025 and has to be exceeded, not just reached. In the third case 0.026 places
  // a marker and becomes the new reference, 0.04 is only 0.014 further on, and 0.052 is 0.026
  // further on and places the second.
  struct Case {
    float scale;
    std::vector<float> xs;  // tip x positions of one stroke, in world units
    size_t markers;
  } cases[] = {
      {1.0f, {0.0f, 0.0f, 0.0f}, 0},                // held still
      {1.0f, {0.0f, 0.025f}, 0},                    // exactly the spacing
      {1.0f, {0.0f, 0.026f, 0.04f, 0.052f}, 2},     // past it, then past it again from there
      {2.0f, {0.0f, 0.024f, 0.026f}, 1},            // at scale 2: a marker per 0.025 world
  };
  for (const Case& c : cases) {
    m_project->GetTransformation()->SetScale(c.scale);
    // Markers pile up from case to case, so each case is judged by the growth in their number.
    const size_t before = Markers().size();
    std::vector<glm::vec3> tips;
    for (float x : c.xs) tips.push_back(glm::vec3(x, 0.0f, -1.0f));
    // Pulses are cleared before each stroke so that their count can be compared with that stroke's
    // markers: one pulse for each marker placed.
    m_controller->ClearPulses();
    Stroke(tips);
    EXPECT_EQ(Markers().size() - before, c.markers) << c.scale << " " << c.xs.size();
    EXPECT_EQ(m_controller->GetPulses().size(), c.markers);
  }
  // Back to scale 1, so the placement check below does not depend on the last case's scale.
  m_project->GetTransformation()->SetScale(1.0f);
  // Placed at the tip, in mesh-set space, without a direction, in the scene's colour.
  m_scene->SetReviewColor(3);
  const size_t before = Markers().size();
  // The tip jumps 0.05, twice the spacing, in one update. Just one marker results, at the new tip
  // position; the gap is not filled in.
  Stroke({glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 0.05f, -1.0f)});
  ASSERT_EQ(Markers().size(), before + 1);
  const ReviewMarker m = Markers().back();
  // Markers are stored in the mesh set's own space, so the world tip position goes through the
  // inverse of the set's world transform before the comparison.
  const glm::vec3 expected =
      glm::vec3(glm::inverse(Set().GetWorldTransform()) * glm::vec4(0.0f, 0.05f, -1.0f, 1.0f));
  EXPECT_LT(glm::distance(m.position, expected), 1e-6f);
  EXPECT_EQ(m.direction, glm::vec3(0.0f));
  EXPECT_EQ(m.color, 3);
}

TEST_F(MeshReviewToolTest, EraserTakesOnlyTheNearestMarkerInReachAndUndoTheLastStroke) {
  // The start of a stroke takes no marker, so this one leaves two, at x = 0.03 and 0.06, and the
  // next leaves one at 0.23. The jump from 0.06 to 0.2 between the strokes adds nothing, as each
  // press starts the spacing afresh.
  Stroke({glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.03f, 0.0f, -1.0f), glm::vec3(0.06f, 0.0f, -1.0f)});
  Stroke({glm::vec3(0.2f, 0.0f, -1.0f), glm::vec3(0.23f, 0.0f, -1.0f)});
  ASSERT_EQ(Markers().size(), 3u);
  // The second stroke goes on undo; the first stays.
  Choose(RadialDirection::Down);
  ASSERT_EQ(Markers().size(), 2u);
  EXPECT_NEAR(Markers()[1].position.x, 0.06f, 1e-6f);

  m_scene->SetReviewColor(MeshReviewToolLogic::kEraser);
  // Out of reach: nothing; a stroke with the eraser places nothing either.
  Stroke({glm::vec3(0.03f, 0.0f, -1.0f), glm::vec3(0.03f, 0.1f, -1.0f)});
  // The stroke began right on the marker at x = 0.03 and ended 0.1 away from it. The marker has to
  // survive, so passing over a marker during the stroke is not enough to erase it.
  EXPECT_EQ(Markers().size(), 2u);
  // Within 0.02 of both: only the nearer one goes.
  Stroke({glm::vec3(0.05f, 0.0f, -1.0f)});
  // The tip at x = 0.05 is 0.01 from the marker at 0.06 and 0.02 from the one at 0.03, so the one
  // at 0.06 goes. One stroke removes at most one marker.
  ASSERT_EQ(Markers().size(), 1u);
  EXPECT_NEAR(Markers()[0].position.x, 0.03f, 1e-6f);
  // With no marker near the tip nothing else goes.
  Stroke({glm::vec3(0.5f, 0.5f, -1.0f)});
  EXPECT_EQ(Markers().size(), 1u);
}

TEST_F(MeshReviewToolTest, RadialGradesAndSkipsMoveToTheNextUngradedTag) {
  ReviewUpdates updates;
  m_core->GetEventManager()->Subscribe<QF::BasicEvents::GUIAction>(&updates, 4);
  // The dirty flag is cleared first, so that finding it set later proves the menu choice set it.
  Review().SetDirty(false);
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(RadialDirection::Right), "Good");
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(RadialDirection::Left), "Bad");
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(RadialDirection::Up), "Skip");
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(RadialDirection::Down), "Undo");
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(RadialDirection::Center), "Cancel");
  Choose(RadialDirection::Right);
  EXPECT_EQ(Manager()->GetOrAddTag("a")->grade, 1);
  // Grading "a" moves the review on to "b", the only tag still without a grade.
  EXPECT_EQ(Set().GetCurrentTag(), Manager()->GetOrAddTag("b"));
  EXPECT_TRUE(Review().IsDirty());
  EXPECT_EQ(updates.count, 1);
  // Skip: no grade, the update still goes out.
  Review().SetDirty(false);
  // "b" is current here and stays so after the skip, since "a" already has its grade. That is why
  // the Left choice further down grades "b" again and not "a".
  Choose(RadialDirection::Up);
  EXPECT_EQ(Manager()->GetOrAddTag("b")->grade, 0);
  EXPECT_TRUE(Review().IsDirty());
  EXPECT_EQ(updates.count, 2);
  Choose(RadialDirection::Left);
  EXPECT_EQ(Manager()->GetOrAddTag("b")->grade, 2);
  // Review mode off: the commands change nothing.
  Set().SetReviewMode(false);
  // "a" already holds grade 1, and Left would turn it into 2 if the command got through. The
  // update count also has to stay at the three from the earlier choices.
  Set().SetCurrentTag(Manager()->GetOrAddTag("a"));
  Choose(RadialDirection::Left);
  EXPECT_EQ(Manager()->GetOrAddTag("a")->grade, 1);
  EXPECT_EQ(updates.count, 3);
  // The counter lives on this test's stack, so it must leave the event manager before the test
  // returns.
  m_core->GetEventManager()->Unsubscribe<QF::BasicEvents::GUIAction>(&updates);
}

TEST_F(MeshReviewToolTest, TheLaserPlacesOnMeshesOnly) {
  m_logic->SetLaserMode(true);
  // Pointing down -z from z = 0: the ray meets cell_a's face at z = -0.9.
  m_core->GetVirtualDisplay()->SetViewVisible(0, false);
  m_controller->SetOrientation(glm::mat4(1.0f));
  m_controller->SetPosition(glm::vec3(0.0f, 0.0f, 0.0f));
  // The stroke starts at the tip, so the first hit, far from it, takes a marker.
  ASSERT_TRUE(Press());
  m_logic->Update(0.016f);
  EXPECT_NEAR(m_logic->GetLaserHit().z, -0.9f, 1e-4f);
  ASSERT_EQ(Markers().size(), 1u);
  // Moving the controller by 0.05 moves the hit point on the face by the same amount, which is
  // past the 0.025 spacing, so a second marker is due.
  m_controller->SetPosition(glm::vec3(0.05f, 0.0f, 0.0f));
  m_logic->Update(0.016f);
  ASSERT_EQ(Markers().size(), 2u);
  EXPECT_NEAR(Markers()[1].position.x, 0.05f, 1e-4f);
  EXPECT_NEAR(Markers()[1].position.z, -0.9f, 1e-4f);
  // A marker placed by the laser carries a unit direction, while one placed at the tip has a zero
  // direction.
  EXPECT_NEAR(glm::length(Markers()[1].direction), 1.0f, 1e-5f);
  // Between the meshes the ray meets nothing: no hit point, no marker.
  m_controller->SetPosition(glm::vec3(0.3f, 0.0f, 0.0f));
  m_logic->Update(0.016f);
  // A zero vector is how the logic reports that there is no hit, so callers have to treat it as
  // "none" and not as a point at the origin.
  EXPECT_EQ(m_logic->GetLaserHit(), glm::vec3(0.0f));
  EXPECT_EQ(Markers().size(), 2u);
  ASSERT_TRUE(Release());
}

TEST_F(MeshReviewToolTest, TheLaserOnTheVirtualDisplayHasNoHit) {
  m_logic->SetLaserMode(true);
  m_controller->SetOrientation(glm::mat4(1.0f));
  m_controller->SetPosition(glm::vec3(0.0f));
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.SetViewVisible(0, true);
  // The display is put on the very ray the controller points along, and the menus are opened, so
  // the pointer is on the display although cell_a lies on the same line.
  OvTest::PlaceDisplayOnRay(display, OvTest::PointerRay(*m_core, *m_controller), 0.5f);
  m_core->GetMenuStateMachine()->SetAreMenusOpen(true);
  ASSERT_TRUE(Press());
  m_logic->Update(0.016f);
  EXPECT_EQ(m_logic->GetLaserHit(), glm::vec3(0.0f));
  // A shift of 0.05 would be enough for a marker if the ray still counted as hitting cell_a, so
  // the empty list shows that the display blocks placement.
  m_controller->SetPosition(glm::vec3(0.05f, 0.0f, 0.0f));
  m_logic->Update(0.016f);
  EXPECT_TRUE(Markers().empty());
  ASSERT_TRUE(Release());
  EXPECT_TRUE(Markers().empty());
}

TEST_F(MeshReviewToolTest, WithoutReviewModeOnlyTheHintShows) {
  Set().SetReviewMode(false);
  TipAt(glm::vec3(0.0f, 0.0f, -1.0f));
  EXPECT_FALSE(Press());
  EXPECT_FALSE(Release());
  m_logic->Update(0.016f);
  // The factory's requests are keyed by their text. Finding the hint there shows that Update asked
  // for it, without needing a GL context to draw it.
  const auto& requests = m_core->GetLabelTextureFactory()->GetRequests();
  ASSERT_EQ(requests.count(MeshReviewToolLogic::kHint), 1u);
  EXPECT_EQ(requests.at(MeshReviewToolLogic::kHint).size, glm::ivec2(250, 20));
  EXPECT_TRUE(Markers().empty());
  // Without a project nothing answers at all and the tool stays available.
  m_core->SetProject(nullptr);
  EXPECT_FALSE(Press());
  EXPECT_FALSE(m_logic->IsUnavailable());
}

TEST_F(MeshReviewToolTest, UnavailableOnlyForAProjectWithoutMeshes) {
  EXPECT_FALSE(m_logic->IsUnavailable());
  m_core->SetProject(new MeshToolTest::Project(m_core.get(), false));
  EXPECT_TRUE(m_logic->IsUnavailable());
  // The new project is reached through the core, because m_project still points at the earlier
  // one. A mesh that is only pending already makes the tool available.
  m_core->GetCurrentProject()->GetMeshSetPtr()->AddPendingMesh("later");
  EXPECT_FALSE(m_logic->IsUnavailable());
}

TEST_F(MeshReviewToolTest, VirtualDisplayReleaseClosesTheStroke) {
  m_core->GetVRSelector()->SetCurrentState(2);
  TipAt(glm::vec3(0.0f, 0.0f, -1.0f));
  Trigger(3);
  ASSERT_TRUE(Press());
  m_logic->Update(0.016f);
  EXPECT_TRUE(m_logic->GetTriggerHeld());
  // Release() is not called here. The next Update has to notice the changed trigger state by
  // itself and close the stroke.
  Trigger(1);
  m_logic->Update(0.016f);
  EXPECT_FALSE(m_logic->GetTriggerHeld());
}

TEST_F(MeshReviewToolTest, ScreenLinesAndMenuActions) {
  EXPECT_EQ(m_scene->ScreenActionLine(), "Action: <c#a0a010ff>Count</c>");
  EXPECT_EQ(m_scene->ScreenColorLine(), "Color: <c#a0a010ff>Red</c>");
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  for (const char* name : {"mesh_review_color_radio_button", "color_all_supervoxels", "laser_mode"})
    EXPECT_NE(m_menu->menu->FindElement(name), nullptr) << name;
  auto* options =
      dynamic_cast<RadioButton*>(m_menu->menu->FindElement("mesh_review_color_radio_button"));
  ASSERT_NE(options, nullptr);
  // The eight options match the accepted arguments 0 to 7, where 7 is the eraser.
  EXPECT_EQ(options->GetChildCount(), 8u);

  Send("select_review_color", "7");
  EXPECT_EQ(m_scene->GetReviewColor(), 7);
  EXPECT_EQ(m_scene->ScreenColorLine(), "<c#aa2222ff>ERASER MODE</c>");
  {
    OvTest::LogCapture log;
    // Each of these is refused and leaves the colour alone: not a number, empty, one past the end,
    // negative, a fraction, and a valid digit with a trailing space.
    for (const char* bad : {"x", "", "8", "-1", "2.5", "3 "}) Send("select_review_color", bad);
  }
  EXPECT_EQ(m_scene->GetReviewColor(), 7);
  Send("select_review_color", "5");
  EXPECT_EQ(m_scene->ScreenColorLine(), "Color: <c#a0a010ff>Blue</c>");

  Send("laser_mode", "", true);
  EXPECT_TRUE(m_logic->GetLaserMode());
  // The checkbox state goes straight into a configuration variable that is read statically and so
  // outlives the fixture. Switching it on and then off checks both directions and leaves it off.
  Send("color_all_supervoxels", "", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
  Send("color_all_supervoxels", "", false);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
}

TEST_F(MeshReviewToolTest, BeginReviewPopsToTheVolumeMenuOrTheEndOfTheStack) {
  MenuStateMachine& menus = *m_core->GetMenuStateMachine();
  Set().SetReviewMode(false);
  testing::internal::CaptureStdout();
  // With the stack emptied there is no volume menu to stop at, so the review state ends up as the
  // only one.
  menus.PopAllStates();
  Send("begin_mesh_review");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Set().IsReviewMode());
  ASSERT_EQ(menus.GetStateCount(), 1u);
  EXPECT_NE(dynamic_cast<MeshReviewMenuState*>(menus.GetCurrentState()), nullptr);
  // While meshes are still loading the review does not start.
  Set().SetReviewMode(false);
  Set().AddPendingMesh("later");
  testing::internal::CaptureStdout();
  Send("begin_mesh_review");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Set().IsReviewMode());
  // A refused start still pops the menus: the review state left by the first half is gone and
  // nothing replaces it.
  EXPECT_EQ(menus.GetStateCount(), 0u);
}

}  // namespace
