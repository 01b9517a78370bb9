// The decorator tool over a full Core (no GL): two-click placement, the hold to cancel,
// selection and deletion, the mode switch, the scene's colours, size dial and previews, and
// the menu's actions and clear prompts.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/decorator/decoratorcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

// The constructor assigns m_transformation itself, so ModelToWorld works as soon as the project
// exists. The project file is a MemoryProject made with default options.
class DecoTestProject : public VoxelProject {
 public:
  explicit DecoTestProject(Core* core) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options())));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
  }
};

// The tests follow the logic through its state number: 0 and 2 are idle in arrow and box mode, 1
// and 3 have the first point placed, 4 and 5 are selection entered from arrow and box mode.
// Components are driven by direct calls, so a test decides when each update and button event
// happens.
class DecoratorToolTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = std::make_shared<Tool>(m_core.get(), "DecoratorTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<DecoratorToolLogic>();
    m_scene = m_tool->AddComponent<DecoratorToolScene>();
    m_menu = m_tool->AddComponent<DecoratorToolMenuHandler>();
    m_tool->SortComponents();
    // Start is called by hand for the scene and then the logic. The menu handler gets no Start
    // here; the menu test calls LoadMenu itself.
    m_scene->Start();
    m_logic->Start();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
    // Passed to the core as a raw pointer and never deleted by the fixture, which keeps it to
    // reach the manager and the transformation.
    m_project = new DecoTestProject(m_core.get());
    m_core->SetProject(m_project);
  }
  void TearDown() override {
    // The menu goes first, while m_tool still keeps m_menu alive. Its events are unregistered
    // before the delete so that no registration outlives it.
    if (m_menu->menu) {
      m_menu->menu->UnregisterEvents();
      delete m_menu->menu;
      m_menu->menu = nullptr;
    }
    // The tool was built on m_core.get(), so it is released before the core.
    m_tool.reset();
    m_core.reset();
  }
  DecoratorToolManager& Manager() { return *m_project->GetDecoratorToolManager(); }
  // Puts the tool's tip on project point `p`. The tip sits 0.07 below the controller on z, so the
  // controller is placed that much further along +z. Nothing reads the new position until an
  // update or a button event follows.
  void TipAt(const glm::vec3& p) {
    m_controller->SetPosition(m_project->GetTransformation()->ModelToWorld(p) + glm::vec3(0, 0, 0.07f));
  }
  // The logic runs before the scene, so a state change made in this frame is already in place when
  // the scene updates.
  void Frame(float dt = 0.01f) {
    m_logic->Update(dt);
    m_scene->Update(dt);
  }
  // Sets the polled value as well as sending the event, because the logic uses both: the event
  // starts an action, and Update polls the button to notice a grip that was let go.
  void Press(CtrlButton b) {
    m_controller->SetButton(b, 3);
    m_logic->OnButtonPress(m_controller, nullptr, b);
  }
  void Release(CtrlButton b) {
    m_controller->SetButton(b, 0);
    m_logic->OnButtonUnpress(m_controller, nullptr, b);
  }
  void Click() {
    Press(CtrlButton::Trigger);
    Release(CtrlButton::Trigger);
  }
  void Action(const char* name, const char* argument = "") {
    m_menu->EventReceiver_OnEvent({name, argument, 0, 0.0f});
  }

  // Declared first, so it is constructed before the members below and destroyed after them.
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  DecoratorToolLogic* m_logic = nullptr;
  DecoratorToolScene* m_scene = nullptr;
  DecoratorToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
  DecoTestProject* m_project = nullptr;
};

TEST_F(DecoratorToolTest, ANewSceneHasColourZeroAndSizeFromDetentTwentyFive) {
  EXPECT_EQ(m_scene->GetColor(), glm::ivec4(240, 0, 15, 255));
  EXPECT_EQ(m_scene->GetFillColor(), glm::ivec4(240, 0, 15, 100));
  EXPECT_FLOAT_EQ(m_scene->GetSize(), 0.0004f);
  // The dial's size is only taken over in an update: GetSize goes from 0.0004 to 0.0104 here, and
  // the same frame gives one pulse.
  Frame();
  EXPECT_FLOAT_EQ(m_scene->GetSize(), 0.0104f);
  EXPECT_EQ(m_controller->GetPulses().size(), 1u);
  // 7 keeps everything; 9 changes the index only.
  m_scene->SetColorIndex(3);
  m_scene->SetColorIndex(7);
  EXPECT_EQ(m_scene->GetColorIndex(), 3);
  EXPECT_EQ(m_scene->GetColor(), glm::ivec4(0, 240, 15, 255));
  // GetColor still returns the colour of index 3 after this, so colour and index are kept apart
  // and one cannot be inferred from the other.
  m_scene->SetColorIndex(9);
  EXPECT_EQ(m_scene->GetColorIndex(), 9);
  EXPECT_EQ(m_scene->GetColor(), glm::ivec4(0, 240, 15, 255));
}

TEST_F(DecoratorToolTest, TwoClicksPlaceAnArrowWithItsHeadAtTheFirst) {
  TipAt({1, 1, 1});
  Frame();
  Click();
  // The first click only fixes a point and starts the preview; the manager receives the arrow at
  // the second.
  EXPECT_EQ(m_logic->GetState(), 1);
  EXPECT_TRUE(m_scene->HasArrowPreview());
  EXPECT_TRUE(Manager().GetArrowContainer().empty());
  TipAt({2, 1, 1});
  Frame();
  Click();
  EXPECT_EQ(m_logic->GetState(), 0);
  EXPECT_FALSE(m_scene->HasArrowPreview());
  ASSERT_EQ(Manager().GetArrowContainer().size(), 1u);
  const DecoratorToolManager::Arrow arrow = Manager().GetArrowContainer()[0];
  // The first click ends up in `a` and the second in `b`, both with w = 1.
  EXPECT_EQ(arrow.a, glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(arrow.b, glm::vec4(2, 1, 1, 1));
  EXPECT_EQ(arrow.color, glm::ivec4(240, 0, 15, 255));
  EXPECT_FLOAT_EQ(arrow.bRadius, m_scene->GetSize());
}

TEST_F(DecoratorToolTest, HoldingTheSecondPressCancelsWithAPulse) {
  TipAt({1, 1, 1});
  Frame();
  Click();
  // Frames before this one can pulse too, so the list is emptied to make the single pulse counted
  // below belong to the cancel.
  m_controller->ClearPulses();
  Press(CtrlButton::Trigger);
  // 74 frames of 0.01 make 0.74 s, still short of the limit; the 0.02 s frame below brings it to
  // 0.76 s and cancels. Staying clear on both sides keeps rounding in the summed time from
  // deciding the result. State 1 during the hold also shows that the press alone does not place
  // the arrow.
  for (int i = 0; i < 74; ++i) Frame(0.01f);
  EXPECT_EQ(m_logic->GetState(), 1);
  Frame(0.02f);
  EXPECT_EQ(m_logic->GetState(), 0);
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_FLOAT_EQ(m_controller->GetPulses()[0].milliseconds, 2.0f);
  // The release that ends a cancelled hold must not count as the second click, or an arrow would
  // appear here.
  Release(CtrlButton::Trigger);
  EXPECT_TRUE(Manager().GetArrowContainer().empty());
}

TEST_F(DecoratorToolTest, TheGripSelectsAndATriggerDeletesArrowsAndBoxesTogether) {
  Manager().PushArrow({0, 0, 0, 1}, {0, 0, 10, 1}, 1.0f, {1, 1, 1, 1});
  Manager().PushArrow({5, 5, 5, 1}, {6, 6, 6, 1}, 0.1f, {1, 1, 1, 1});
  Manager().PushBox({-1, -1, 4, 1}, {1, 1, 6, 1}, 0.1f, {2, 2, 2, 2});
  Manager().PushBox({8, 8, 8, 1}, {9, 9, 9, 1}, 0.1f, {2, 2, 2, 2});
  // From box mode the selection state is 5, and releasing returns to box mode.
  m_logic->SetBoxMode(true);
  EXPECT_EQ(m_logic->GetState(), 2);
  Press(CtrlButton::Grip);
  EXPECT_EQ(m_logic->GetState(), 5);
  EXPECT_TRUE(m_tool->GetEraseMode());
  // This point is 0.5 from the axis of the first arrow, whose radius is 1, and inside the first
  // box, which spans z 4 to 6. The second arrow and box are far away and must survive.
  TipAt({0.5f, 0, 5});
  Frame();
  Press(CtrlButton::Trigger);
  // Checked before the release: the press itself deletes, and one press takes both kinds.
  EXPECT_EQ(Manager().GetArrowContainer().size(), 1u);
  EXPECT_EQ(Manager().GetBoxContainer().size(), 1u);
  Release(CtrlButton::Trigger);
  Release(CtrlButton::Grip);
  EXPECT_EQ(m_logic->GetState(), 2);
  EXPECT_FALSE(m_tool->GetEraseMode());

  // A grip press while an arrow is started drops it; a grip found released leaves selection.
  m_logic->SetBoxMode(false);
  Click();
  EXPECT_EQ(m_logic->GetState(), 1);
  Press(CtrlButton::Grip);
  EXPECT_EQ(m_logic->GetState(), 4);
  EXPECT_FALSE(m_scene->HasArrowPreview());
  // Only the polled value changes and no release event is sent, so the return to state 0 has to
  // come from Update.
  m_controller->SetButton(CtrlButton::Grip, 0);
  Frame();
  EXPECT_EQ(m_logic->GetState(), 0);
}

TEST_F(DecoratorToolTest, SwitchingModesTurnsAStartedArrowIntoAStartedBox) {
  TipAt({1, 1, 1});
  Frame();
  Click();
  TipAt({2, 2, 2});
  // The tip is at (2, 2, 2) when the mode switches, but the box below still has its corner at (1,
  // 1, 1): the started point is carried over, not taken again.
  m_tool->GetRadialMenu()->RunButtonCallback(2, 2);
  EXPECT_EQ(m_logic->GetState(), 3);
  EXPECT_TRUE(m_scene->HasBoxPreview());
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(2), "Arrow Mode");
  TipAt({3, 0, 2});
  Frame();
  Click();
  ASSERT_EQ(Manager().GetBoxContainer().size(), 1u);
  // The corners (1, 1, 1) and (3, 0, 2) are sorted axis by axis. On y the second click is the
  // lower one, so min is (1, 0, 1) and max is (3, 1, 2).
  EXPECT_NEAR(glm::distance(Manager().GetBoxContainer()[0].min, glm::vec4(1, 0, 1, 1)), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::distance(Manager().GetBoxContainer()[0].max, glm::vec4(3, 1, 2, 1)), 0.0f, 1e-5f);

  // Without a project the switch does nothing, and a selection state becomes 4.
  m_core->SetProject(nullptr);
  // Manager() and TipAt dereference m_project, so neither can be used from here on.
  m_project = nullptr;
  m_tool->GetRadialMenu()->RunButtonCallback(2, 2);
  EXPECT_EQ(m_logic->GetState(), 2);
  // The grip has to read as held, or the update in Frame would leave selection again.
  m_controller->SetButton(CtrlButton::Grip, 3);
  m_logic->ToggleSelectionMode();
  Frame();
  EXPECT_EQ(m_logic->GetState(), 4);
}

TEST_F(DecoratorToolTest, ScenePreviewTakesPrecedenceOverCursors) {
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  TipAt({0, 0, 0});
  Frame();
  // The idle dot.
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  EXPECT_FLOAT_EQ(renderer.GetVertices()[0].size, 0.003f);
  // Drops the idle dot, so that the vertices checked below come from the next update alone.
  renderer.Clear(false);
  m_scene->StartBoxPreview();
  m_scene->SetSelectionCursor(true);
  TipAt({1, 1, 1});
  // Only the scene is updated, so the logic cannot change the preview and cursor set by hand
  // above.
  m_scene->Update(0.01f);
  // Without this check the loop below would pass on an empty list.
  EXPECT_FALSE(renderer.GetVertices().empty());
  for (const GeometryRenderer::Vertex& v : renderer.GetVertices())
    EXPECT_EQ(v.colour, glm::u8vec4(240, 0, 15, 100));
}

TEST_F(DecoratorToolTest, MenuActionsAndClearPrompts) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  Action("select_decorator_mode", "1");
  EXPECT_TRUE(m_logic->GetIsBoxMode());
  EXPECT_EQ(m_logic->GetState(), 2);
  Action("select_decorator_color", "4");
  EXPECT_EQ(m_scene->GetColor(), glm::ivec4(0, 255, 255, 255));
  // Colour 7 enters selection instead of changing the colour, with the same states as a grip
  // press: 5 from box mode, then back to 2 once the grip reads as released.
  Action("select_decorator_color", "7");
  EXPECT_EQ(m_logic->GetState(), 5);
  m_controller->SetButton(CtrlButton::Grip, 0);
  Frame();
  EXPECT_EQ(m_logic->GetState(), 2);

  OvTest::LogCapture log;
  // Covers an empty argument, text, and a number too large for a 32-bit int. The menu keeps index
  // 7 from the last valid choice.
  for (const char* bad : {"", "box", "99999999999"}) Action("select_decorator_color", bad);
  EXPECT_TRUE(log.Contains("W: The decorator menu's \"select_decorator_color\" needs a whole number"));
  EXPECT_EQ(m_menu->GetColorIndex(), 7);

  Manager().PushArrow({0, 0, 0, 1}, {0, 0, 1, 1}, 0.1f, {1, 1, 1, 1});
  Manager().PushBox({0, 0, 0, 1}, {1, 1, 1, 1}, 0.1f, {1, 1, 1, 1});
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->LoadToolLayouts(m_core->GetEventManager());
  auto text = [&](const char* name) {
    // A missing element or one that is not a label gives "(none)", so the comparison fails with
    // readable text instead of dereferencing null.
    auto* label = dynamic_cast<::Label*>(menus->GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : std::string("(none)");
  };
  auto answer = [&](const char* option) {
    menus->EventReceiver_OnEvent(QF::BasicEvents::GUIAction{option, "", 0, 0.0f});
    // Runs the task manager once, so that work queued by the answer is done before the containers
    // are checked.
    TaskManager::GetInstance()->Update();
  };
  Action("arrows_clear");
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(text("promptTitle"), "Delete all arrows?");
  EXPECT_EQ(text("promptLabel"), "This cannot be undone.");
  // Option 1 declines and leaves the arrow; option 2 below confirms, and removes arrows but not
  // boxes.
  answer("promptOption1");
  EXPECT_EQ(Manager().GetArrowContainer().size(), 1u);
  Action("arrows_clear");
  answer("promptOption2");
  EXPECT_TRUE(Manager().GetArrowContainer().empty());
  EXPECT_EQ(Manager().GetBoxContainer().size(), 1u);
}

}  // namespace
