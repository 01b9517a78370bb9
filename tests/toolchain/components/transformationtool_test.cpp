// The transformation tool on both hands of the shipped tool list (no GL): one- and two-handed
// moves, releasing one hand, picking by the projects' boxes and the lock, surfaces-only
// without meshes, the virtual display's forced release, the wrist selection, and the panel's
// point-set modes, its prompts and registration.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshset.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"
#include "toolchain/toolchain.h"

namespace {

using QFButton = QF::VR::IController::Button;

// A volume project with a placement of its own (box -1..1), without a file or GL.
class PlacedTestProject : public VoxelProject {
 public:
  // Replaces the placement with one at the given position, so that a test decides where the
  // project's box lies: at x = 5 it spans 4 to 6.
  PlacedTestProject(Core* core, bool attached, const glm::vec3& position)
      : VoxelProject(core, attached) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetWorldPosition(position);
    SetIsAttached(attached);
  }
};

// Builds a core, a toolchain and two fake hands for each test. Tests call the tools' handlers and
// updates directly, so nothing moves between the steps they write out.
class TransformationToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    ConfigManager::SetBoolVariable("demoMode", false);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_toolchain = std::make_shared<Toolchain>(m_core.get());
    m_toolchain->Init();
    m_core->GetMenuStateMachine()->SetToolchain(m_toolchain);
    m_core->GetVRSelector()->SetVR(m_vr);
    // Both hands are asked for before the events are dispatched, since Tool() later looks up the
    // active tool of each.
    m_vr->Left();
    m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
    // Handed to the core as a raw pointer and not deleted by the fixture; the same goes for the
    // attached projects the tests create.
    m_main = new PlacedTestProject(m_core.get(), false, glm::vec3(0.0f));
    m_core->SetProject(m_main);
  }
  void TearDown() override {
    // The menus the tests loaded themselves (the mounted ones are the menu manager's).
    for (GUIElement* menu : m_loaded) {
      // Events are unregistered before the delete, so that none can reach a destroyed menu, and
      // while the core still exists.
      menu->UnregisterEvents();
      delete menu;
    }
    // The toolchain was built on a raw pointer to the core, so it is detached from the menus and
    // released before the core goes.
    m_core->GetMenuStateMachine()->SetToolchain(nullptr);
    m_toolchain.reset();
    m_core.reset();
  }
  // The leading colons are needed: inside this class the plain name means this method, not the
  // type.
  std::shared_ptr<::Tool> Tool(bool right) {
    return m_toolchain->GetActiveTool(right ? QF::VR::IControllerPtr(m_vr->Right())
                                            : QF::VR::IControllerPtr(m_vr->Left()));
  }
  // Neither lookup is checked, so the hand must have the transformation tool active.
  TransformationTool& Logic(bool right) { return *Tool(right)->Find<TransformationTool>(); }
  TransformationToolMenuHandler& Menu(bool right) {
    return *dynamic_cast<TransformationToolMenuHandler*>(Tool(right)->GetMenuHandler());
  }
  const std::shared_ptr<OvTest::FakeController>& Hand(bool right) {
    return right ? m_vr->Right() : m_vr->Left();
  }
  // Tests that look up elements in a handler's menu have to call this first. The menu is
  // remembered for deletion in TearDown.
  void LoadMenu(bool right) { m_loaded.push_back(Menu(right).LoadMenu()); }
  // The button state is set before the handler runs, because the tool's Update also looks at the
  // state and not just at the press and release calls.
  void Press(bool right, QFButton button = QFButton::Trigger) {
    Hand(right)->SetButton(button, 3);
    Logic(right).OnButtonPress(Hand(right), Hand(!right), button);
  }
  void Release(bool right, QFButton button = QFButton::Trigger) {
    Hand(right)->SetButton(button, 0);
    Logic(right).OnButtonUnpress(Hand(right), Hand(!right), button);
  }
  // One frame of 0.01 s for both hands, the right one first.
  void Frame() {
    Logic(true).Update(0.01f);
    Logic(false).Update(0.01f);
  }
  ITransformation& Placement(VoxelProject* project) { return *project->GetTransformation(); }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<Toolchain> m_toolchain;
  PlacedTestProject* m_main = nullptr;
  std::vector<GUIElement*> m_loaded;
};

TEST_F(TransformationToolTest, TwoHandsScaleAndTurnByHalfTheirAngle) {
  ASSERT_NE(Tool(true), nullptr);
  ASSERT_EQ(Tool(true)->GetName(), "transformTool");
  Hand(true)->SetPosition({0.5f, 0.0f, 0.0f});
  Hand(false)->SetPosition({-0.5f, 0.0f, 0.0f});
  Press(true);
  Press(false);
  EXPECT_EQ(Logic(true).GetGrabTarget(), TransformationTool::GrabMain);
  EXPECT_EQ(Logic(false).GetGrabTarget(), TransformationTool::GrabMain);
  // The distance between the hands grows from 1 to 2, so the scale doubles.
  Hand(true)->SetPosition({1.0f, 0.0f, 0.0f});
  Hand(false)->SetPosition({-1.0f, 0.0f, 0.0f});
  Frame();
  EXPECT_NEAR(Placement(m_main).GetScale(), 2.0f, 1e-4f);

  Release(true);
  Release(false);
  // Back to identity, or the scale of 2 from the first part would carry over into the checks
  // below.
  m_main->GetTransformation()->SetTransform(glm::mat4(1.0f));
  // Unit handle turned by 0.8 rad about z: the object turns 0.4.
  const float theta = 0.8f;
  Hand(true)->SetPosition({0.5f, 0.0f, 0.0f});
  Hand(false)->SetPosition({-0.5f, 0.0f, 0.0f});
  Press(true);
  Press(false);
  // The hands stay 1 apart and only their direction turns, so the scale has to remain 1.
  Hand(true)->SetPosition(0.5f * glm::vec3(std::cos(theta), std::sin(theta), 0.0f));
  Hand(false)->SetPosition(-0.5f * glm::vec3(std::cos(theta), std::sin(theta), 0.0f));
  Frame();
  const glm::mat4 turned = Placement(m_main).GetLocalTransform();
  // The first column is the turned x axis, so its angle in the xy plane is the rotation about z:
  // 0.4 for a theta of 0.8.
  EXPECT_NEAR(std::atan2(turned[0].y, turned[0].x), theta / 2.0f, 1e-4f);
  EXPECT_NEAR(Placement(m_main).GetScale(), 1.0f, 1e-4f);

  // Letting go of one hand leaves the object where it is; the other carries on from there.
  Release(false);
  // Taken after the release, so the next frame shows whether the remaining hand took a new
  // starting point. Measuring on from the two-handed grab would make the object jump.
  const glm::mat4 before = Placement(m_main).GetLocalTransform();
  Frame();
  const glm::mat4 after = Placement(m_main).GetLocalTransform();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(after[c][r], before[c][r], 1e-4f);
  // One hand moves the object one to one: 0.25 along z for the hand is 0.25 for the object.
  Hand(true)->SetPosition(Hand(true)->GetPosition() + glm::vec3(0.0f, 0.0f, 0.25f));
  Frame();
  EXPECT_NEAR(Placement(m_main).GetLocalTransform()[3].z - before[3].z, 0.25f, 1e-4f);
}

TEST_F(TransformationToolTest, BoxesPickWhatMovesAndTheLockMovesBoth) {
  auto* attached = new PlacedTestProject(m_core.get(), true, glm::vec3(5.0f, 0.0f, 0.0f));
  m_core->SetAttachedProject(attached);
  struct Case {
    glm::vec3 at;
    bool lock;
    bool mainMoves, attachedMoves;
  };
  // The main box spans -1 to 1 around the origin and the attached one 4 to 6 in x. A hand inside
  // one box moves that project; at (0, 3, 0) it is in neither and moves both. With the lock, both
  // move although the hand is in the main box alone.
  const Case cases[] = {{{0.0f, 0.0f, 0.0f}, false, true, false},
                        {{5.0f, 0.0f, 0.0f}, false, false, true},
                        {{0.0f, 3.0f, 0.0f}, false, true, true},
                        {{0.0f, 0.0f, 0.0f}, true, true, true}};
  for (const Case& c : cases) {
    // The lock is static, so it applies to both hands and not to one tool.
    TransformationTool::SetProjectLock(c.lock);
    // Read afresh for each case, since the earlier cases leave the projects shifted by 0.1 in z.
    const glm::vec3 mainAt = Placement(m_main).GetWorldPosition();
    const glm::vec3 attachedAt = Placement(attached).GetWorldPosition();
    Hand(true)->SetPosition(c.at);
    Press(true);
    Hand(true)->SetPosition(c.at + glm::vec3(0.0f, 0.0f, 0.1f));
    Logic(true).Update(0.01f);
    Release(true);
    EXPECT_NEAR(Placement(m_main).GetWorldPosition().z - mainAt.z, c.mainMoves ? 0.1f : 0.0f, 1e-5f)
        << c.at.x << c.at.y << c.lock;
    EXPECT_NEAR(Placement(attached).GetWorldPosition().z - attachedAt.z,
                c.attachedMoves ? 0.1f : 0.0f, 1e-5f)
        << c.at.x << c.at.y << c.lock;
  }
}

TEST_F(TransformationToolTest, SurfacesOnlyWithoutMeshesSaysSo) {
  Logic(true).ToggleSurfacesOnly();
  // The request is refused rather than stored: the flag stays off and the user gets a message for
  // one second.
  EXPECT_FALSE(m_main->GetMoveMeshOnly());
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Project doesn't contain Meshes");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 1000);
}

TEST_F(TransformationToolTest, VirtualDisplayTriggerUpEndsTheGrabAndBadWristTextIsIgnored) {
  Press(true);
  EXPECT_NE(Logic(true).GetGrabTarget(), TransformationTool::GrabNone);
  m_core->GetVRSelector()->SetCurrentState(2);
  // Only the state changes here; OnButtonUnpress is not called. Update itself has to notice that
  // the trigger is up and end the grab.
  Hand(true)->SetButton(QFButton::Trigger, 0);
  Logic(true).Update(0.01f);
  EXPECT_EQ(Logic(true).GetGrabTarget(), TransformationTool::GrabNone);
  // The selector goes back to state 0 so that the next press starts under the same conditions as
  // the first.
  m_core->GetVRSelector()->SetCurrentState(0);

  Press(true);
  // The trigger is still down, yet no grab may remain after a selection, whatever its text:
  // letters, nothing, a fraction, a number too big for 64 bits, or a plain 3.
  for (const char* text : {"abc", "", "1.5", "99999999999999999999", "3"}) {
    Logic(true).OnWristSelection(text);
    EXPECT_EQ(Logic(true).GetGrabTarget(), TransformationTool::GrabNone) << text;
  }
}

TEST_F(TransformationToolTest, ChoosingAModeResetsTheOtherHandsMode) {
  auto* attached = new PlacedTestProject(m_core.get(), true, glm::vec3(5.0f, 0.0f, 0.0f));
  m_core->SetAttachedProject(attached);
  LoadMenu(true);
  LoadMenu(false);
  // The event's text is the option index: "1" selects Surfaces and "2" Projects.
  Menu(false).EventReceiver_OnEvent({"enable_point_set", "2", 0, 0.0f});
  EXPECT_EQ(Logic(false).GetPointSetMode(), TransformationTool::Projects);
  Menu(true).EventReceiver_OnEvent({"enable_point_set", "1", 0, 0.0f});
  EXPECT_EQ(Logic(true).GetPointSetMode(), TransformationTool::Surfaces);
  // The left hand's mode is checked after its own menu has had an update, in which the radio
  // button also has to return to index 0, the option for None.
  Menu(false).Update(0.01f);
  EXPECT_EQ(Logic(false).GetPointSetMode(), TransformationTool::None);
  auto* options =
      dynamic_cast<RadioButton*>(Menu(false).menu->FindElement("point_set_radio_button"));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetSelectedIndex(), 0);
  // Text values that are no option index change nothing.
  for (const char* bad : {"", "abc", "7", "-1"})
    Menu(true).EventReceiver_OnEvent({"enable_point_set", bad, 0, 0.0f});
  EXPECT_EQ(Logic(true).GetPointSetMode(), TransformationTool::Surfaces);
}

TEST_F(TransformationToolTest, ConfirmingProjectPairsMovesTheAttachedProjectOntoTheMain) {
  auto* attached = new PlacedTestProject(m_core.get(), true, glm::vec3(5.0f, 0.0f, 0.0f));
  m_core->SetAttachedProject(attached);
  LoadMenu(true);
  Menu(true).EventReceiver_OnEvent({"confirm_point_set", "", 0, 0.0f});
  ASSERT_EQ(Hand(true)->GetPulses().size(), 1u);  // mode None: the pulse only
  Menu(true).EventReceiver_OnEvent({"enable_point_set", "2", 0, 0.0f});
  // The four points don't lie in one plane, so the pairs settle the rotation in all three axes.
  const glm::vec3 points[4] = {
      {0.1f, 0.2f, 0.3f}, {0.5f, -0.2f, 0.1f}, {-0.4f, 0.3f, 0.6f}, {0.2f, 0.7f, -0.5f}};
  for (int i = 0; i < 3; ++i) {
    // Two calls make one pair. Both get the same coordinates, so a correct registration brings
    // equal model points of the two projects together.
    TransformationTool::PlacePoint(points[i]);
    TransformationTool::PlacePoint(points[i]);
  }
  Menu(true).EventReceiver_OnEvent({"confirm_point_set", "", 0, 0.0f});
  EXPECT_EQ(Hand(true)->GetPulses().size(), 2u);  // three pairs are too few
  TransformationTool::PlacePoint(points[3]);
  TransformationTool::PlacePoint(points[3]);
  Menu(true).EventReceiver_OnEvent({"confirm_point_set", "", 0, 0.0f});
  // With the fourth pair the confirmation goes through, and the mode falls back to None.
  EXPECT_EQ(Logic(true).GetPointSetMode(), TransformationTool::None);
  for (const glm::vec3& p : points) {
    // Before the registration the first point lay at x = 5.1 in the attached project and 0.1 in
    // the main one; afterwards the two have to coincide.
    const glm::vec3 a = Placement(attached).ModelToWorld(p);
    const glm::vec3 m = Placement(m_main).ModelToWorld(p);
    EXPECT_NEAR(glm::length(a - m), 0.0f, 1e-4f);
  }
}

TEST_F(TransformationToolTest, PromptsAskFirstAndResetUsesTheModeOfTheirOpening) {
  auto* attached = new PlacedTestProject(m_core.get(), true, glm::vec3(5.0f, 0.0f, 0.0f));
  m_core->SetAttachedProject(attached);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  // The prompt panel read by the helpers below belongs to these layouts, so they are loaded before
  // any prompt opens.
  menus->LoadToolLayouts(m_core->GetEventManager());
  LoadMenu(true);
  // A missing label gives "(none)", so the comparison fails with a readable text instead of a null
  // access.
  const auto text = [&](const char* name) {
    auto* label =
        dynamic_cast<Label*>(menus->GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : std::string("(none)");
  };
  const auto shown = [&](const char* name) {
    return menus->GetPanel(MenuStateMachine::kPrompt)->FindElement(name)->m_visible;
  };
  // Answers the open prompt as its panel does; the option runs in the next frame.
  const auto answer = [&](const char* option) {
    menus->EventReceiver_OnEvent(QF::BasicEvents::GUIAction{option, "", 0, 0.0f});
    TaskManager::GetInstance()->Update();
  };
  struct Case {
    const char* action;
    const char* title;
    const char* text;
    const char* second;
  };
  const Case cases[] = {{"clear_point_set", "Clear point set?",
                         "This will undo the placement of registration points.", "Clear"},
                        {"reset_transformation", "Reset mesh transformation?",
                         "This will reset to the default mesh transformation.", "Reset"}};
  for (const Case& c : cases) {
    Menu(true).EventReceiver_OnEvent({c.action, "", 0, 0.0f});
    // Stops the test if no prompt is up, since the texts and buttons below would then say nothing
    // about this action.
    ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7)) << c.action;
    EXPECT_EQ(text("promptTitle"), c.title);
    EXPECT_EQ(text("promptLabel"), c.text);
    EXPECT_EQ(text("option1Label"), "Cancel");
    EXPECT_EQ(text("option2Label"), c.second);
    EXPECT_TRUE(shown("Option2Button"));
    EXPECT_FALSE(shown("Option3Button")) << c.action;
    EXPECT_FALSE(shown("Icon")) << c.action;
    // Cancels, so that the next case starts without an open prompt.
    answer("promptOption1");
  }

  // "Clear" empties the point set; "Cancel" left it.
  for (int i = 0; i < 4; ++i) TransformationTool::PlacePoint(glm::vec3(float(i)));
  Menu(true).EventReceiver_OnEvent({"clear_point_set", "", 0, 0.0f});
  answer("promptOption1");
  // Four points fill two pairs, and the list keeps an empty one at its end for the next point: 2 +
  // 1 = 3. After clearing, just that empty pair is left.
  EXPECT_EQ(TransformationTool::GetPointPairs().size(), 3u);
  Menu(true).EventReceiver_OnEvent({"clear_point_set", "", 0, 0.0f});
  answer("promptOption2");
  EXPECT_EQ(TransformationTool::GetPointPairs().size(), 1u);

  // "Reset" acts by the mode of when the prompt opened, whatever was chosen since.
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.0f, 0.0f));
  // Each round opens the prompt in one mode and switches to the other before answering, so using
  // the current mode would reset the wrong thing.
  for (const auto& [opened, later] : {std::pair{"1", "2"}, std::pair{"2", "1"}}) {
    for (VoxelProject* p :
         {static_cast<VoxelProject*>(m_main), static_cast<VoxelProject*>(attached)}) {
      p->GetMeshSetPtr()->SetTransform(moved);
      p->GetTransformation()->SetWorldPosition(glm::vec3(0.0f, 7.0f, 0.0f));
      // Cleared so that a set flag afterwards can come from the reset alone.
      p->SetIsTransformationDirty(false);
    }
    Menu(true).EventReceiver_OnEvent({"enable_point_set", opened, 0, 0.0f});
    Menu(true).EventReceiver_OnEvent({"reset_transformation", "", 0, 0.0f});
    Menu(true).EventReceiver_OnEvent({"enable_point_set", later, 0, 0.0f});
    answer("promptOption2");
    const bool surfaces = std::string(opened) == "1";
    for (VoxelProject* p :
         {static_cast<VoxelProject*>(m_main), static_cast<VoxelProject*>(attached)}) {
      // Opened with "1", the mesh transform returns to identity and the placement keeps its height
      // of 7. Opened with "2", the mesh transform stays and the placement is reset and marked as
      // changed. Both projects are affected either way.
      EXPECT_EQ(p->GetMeshSetPtr()->GetTransform(), surfaces ? glm::mat4(1.0f) : moved) << opened;
      EXPECT_EQ(p->GetTransformation()->GetWorldPosition().y == 7.0f, surfaces) << opened;
      EXPECT_EQ(p->GetIsTransformationDirty(), !surfaces) << opened;
    }
    // The reset also ends the mode chosen in between, and the menu has to show that.
    EXPECT_EQ(Logic(true).GetPointSetMode(), TransformationTool::None) << opened;
    auto* options =
        dynamic_cast<RadioButton*>(Menu(true).menu->FindElement("point_set_radio_button"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetSelectedIndex(), 0) << opened;
  }
}

}  // namespace
