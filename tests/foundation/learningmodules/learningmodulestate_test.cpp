// Running learning modules over a Core without a window: the run state's order, timing, VR
// gate and stop, and each exercise kind's way of being fulfilled.
#include "foundation/learningmodules/learningmodulestate.h"

#include <gtest/gtest.h>

#include "foundation/learningmodules/exercisekinds.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "toolchain/toolchain.h"

namespace {

using Button = QF::VR::IController::Button;

// An exercise that counts what the run state does to it.
class Probe : public IExercise {
 public:
  // With vr set, the probe reports that it needs a headset, which lets a test exercise the run
  // state's gate.
  explicit Probe(bool vr = false) : m_vr(vr) {}
  void Init(Core* core) override {
    InitCommon(core);
    ++inits;
  }
  // The base class call comes first so that the normal start still takes place; the probe only
  // adds a count to it.
  void Start() override {
    IExercise::Start();
    ++starts;
  }
  void Stop() override {
    IExercise::Stop();
    ++stops;
  }
  // Updating never completes the probe. A test ends it by calling Complete() itself, and so
  // decides exactly when the run moves on.
  void Update(float) override { ++updates; }
  // Always true, so a false from the run state's OnPress means that the press reached no probe.
  bool OnPress(QF::VR::IControllerPtr, QF::VR::IControllerPtr, Button) override { return true; }
  bool GetIsFailable() override { return false; }
  bool RequiresVR() override { return m_vr; }
  int inits = 0, starts = 0, stops = 0, updates = 0;

 private:
  bool m_vr;
};

// A back end whose controllers are Windows Mixed Reality models.
class MixedRealityVR : public OvTest::FakeVR {
 public:
  std::string GetControllerModel(bool) override { return "WindowsMR: 0x045E/0x066A/0/1"; }
};

// Runs modules on the test Core. The short accessors return references to objects the Core holds,
// so a test always works on the same run state and HUD that the exercises use.
class LearningRunTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // Pushing the menu state may print; capturing standard output keeps that out of the test log.
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    testing::internal::GetCapturedStdout();
  }
  LearningModuleState& State() { return *TheCore().GetLearningModuleState(); }
  HUD& Hud() { return *TheCore().GetHUD(); }
  // Chooses the headset by number. In these tests 0 is the desktop, 2 gives the Oculus button
  // names, and 3 is a headset that lets VR exercises run.
  void UseHeadset(int state) { TheCore().GetVRSelector()->SetCurrentState(state); }
  // Every entry is labelled PromptExercise whatever it holds, since the run state drives these
  // exercises through the IExercise interface. The pointers are shared with the test, which can
  // thus watch and complete the exercises while they run.
  static LearningModule ModuleOf(const std::vector<std::shared_ptr<IExercise>>& exercises) {
    LearningModule module("M");
    for (const auto& e : exercises) module.AddExercise({1, IExercise::PromptExercise, e});
    return module;
  }
};

TEST_F(LearningRunTest, ExercisesRunInOrderAndTheModuleEnds) {
  auto a = std::make_shared<Probe>(), b = std::make_shared<Probe>(), c = std::make_shared<Probe>();
  State().RunLearningModule(ModuleOf({a, b, c}));
  // All exercises are initialised when the run begins, but only the first is started.
  EXPECT_EQ(a->inits + b->inits + c->inits, 3);
  EXPECT_EQ(a->starts, 1);
  EXPECT_EQ(b->starts, 0);
  EXPECT_TRUE(State().IsRunning());

  State().Update(0.1f);
  EXPECT_EQ(a->updates, 1);
  a->Complete();
  // Completing an exercise does not start the next one; the next Update does. That same call also
  // updates the new exercise, so b ends up with one start and one update.
  State().Update(0.1f);
  EXPECT_EQ(b->starts, 1);
  EXPECT_EQ(b->updates, 1);
  b->Complete();
  State().Update(0.1f);
  c->Complete();
  // The run counts as over as soon as the last exercise is complete, before another Update.
  EXPECT_FALSE(State().IsRunning());
  State().Update(0.1f);
  EXPECT_FALSE(State().IsRunning());
  // A running probe would answer true, so false shows that presses are no longer passed on.
  EXPECT_FALSE(State().OnPress(nullptr, nullptr, Button::Trigger));
  // The module stays readable after the run, so its results can still be looked up.
  EXPECT_EQ(State().GetCurrentLearningModule().GetExercises().size(), 3u);
}

TEST_F(LearningRunTest, EmptyModulesAndEntriesWithoutExercisesRunNothing) {
  State().RunLearningModule(LearningModule("empty"));
  EXPECT_FALSE(State().IsRunning());
  State().Update(0.1f);
  EXPECT_FALSE(State().OnPress(nullptr, nullptr, Button::Trigger));
  EXPECT_EQ(State().GetCurrentExerciseAsMultipleChoiceExercise(), nullptr);

  auto probe = std::make_shared<Probe>();
  LearningModule module("gap");
  module.AddExercise({});  // type 2048, no exercise
  module.AddExercise({1, IExercise::PromptExercise, probe});
  State().RunLearningModule(module);
  // The entry without an exercise is passed over while the run starts, with no Update needed to
  // get beyond it. It still counts as an entry of the module afterwards.
  EXPECT_EQ(probe->starts, 1);
  EXPECT_TRUE(State().OnPress(nullptr, nullptr, Button::Trigger));
  EXPECT_EQ(State().GetCurrentLearningModule().GetExercises().size(), 2u);
}

// While a VR exercise waits on the desktop it is neither updated nor timed, so waiting is not
// charged to the user.
TEST_F(LearningRunTest, VrExercisesWaitOnTheDesktopUntimed) {
  auto vr = std::make_shared<Probe>(true);
  State().RunLearningModule(ModuleOf({vr}));
  State().Update(0.5f);
  EXPECT_EQ(Hud().GetLastMessage().text,
            "Please enter VR to complete this exercise.\nTo skip the exercise, press the  "
            "<b>></b>  button.");
  EXPECT_EQ(Hud().GetLastMessage().milliseconds, 500);
  EXPECT_FLOAT_EQ(Hud().GetLastMessage().scale, 0.0003f);
  EXPECT_EQ(vr->updates, 0);
  EXPECT_EQ(vr->GetResults().elapsedTimeSeconds, 0.0f);

  // After the headset is chosen, two updates of 0.5 seconds give 1.0. The 0.5 seconds spent
  // waiting before are not included.
  UseHeadset(3);
  State().Update(0.5f);
  State().Update(0.5f);
  EXPECT_EQ(vr->updates, 2);
  EXPECT_FLOAT_EQ(vr->GetResults().elapsedTimeSeconds, 1.0f);
}

TEST_F(LearningRunTest, StopStopsTheCurrentExerciseOnceAndKeepsTheModule) {
  auto a = std::make_shared<Probe>(), b = std::make_shared<Probe>();
  State().RunLearningModule(ModuleOf({a, b}));
  // Puts a message up first, so that the check below can tell that Stop clears it.
  Hud().ShowMessage("busy", 1000);
  State().Stop();
  EXPECT_EQ(a->stops, 1);
  // The second exercise was initialised but never started, so it must not be stopped.
  EXPECT_EQ(b->stops, 0);
  EXPECT_EQ(Hud().GetLastMessage().text, "");
  EXPECT_FALSE(State().IsRunning());
  // A second Stop finds nothing running and must not reach the exercise again.
  State().Stop();
  EXPECT_EQ(a->stops, 1);
  EXPECT_EQ(State().GetCurrentLearningModule().GetName(), "M");
}

TEST_F(LearningRunTest, ResultsStartAsNotApplicableAndInitFillsThem) {
  PromptExercise prompt(&TheCore(), "Read", "", 4);
  EXPECT_EQ(prompt.GetResults().explanation, "N/A");
  // Until Init the results hold placeholders: 1 possible point here, although the exercise was
  // built with 4.
  EXPECT_EQ(prompt.GetResults().possiblePoints, 1);
  EXPECT_EQ(prompt.GetResults().selectedAnswer, "N/A");
  // Elapsed times add up, 0.25 + 0.25 = 0.5, and can be recorded even before Init.
  prompt.ElapseTime(0.25f);
  prompt.ElapseTime(0.25f);
  EXPECT_FLOAT_EQ(prompt.GetResults().elapsedTimeSeconds, 0.5f);
  prompt.Init(&TheCore());
  EXPECT_EQ(prompt.GetResults().explanation, "Read");
  EXPECT_EQ(prompt.GetResults().possiblePoints, 4);
  // No run state is involved here, so the test stops the exercise itself.
  prompt.Stop();
}

// ---- Menu-driven kinds ---------------------------------------------------------------------

TEST_F(LearningRunTest, MultipleChoiceScoresAndClosesItsMenu) {
  struct Case {
    const char* chosen;
    const char* message;
    int32_t points;
  } cases[] = {{"B", "Correct! The answer is B", 5},
               {"C", "Incorrect! The correct answer is B", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto choice = std::make_shared<MultipleChoiceExercise>(
        &TheCore(), "Which?", "", 5, std::vector<std::string>{"A", "B", "C"}, "B");
    LearningModule module("Q");
    module.AddExercise({1, IExercise::MultipleChoiceExercise, choice});
    // The count of menu states is compared with this value, so the test does not depend on how
    // many were on the stack before.
    const size_t before = Menus().GetStateCount();
    testing::internal::CaptureStdout();
    State().RunLearningModule(module);
    EXPECT_EQ(Menus().GetStateCount(), before + 1);
    // Views 1 and 4 are hidden while the question is open and must come back with the answer;
    // leaving them hidden would carry over into the next pass.
    EXPECT_FALSE(Display().IsViewVisible(1));
    EXPECT_FALSE(Display().IsViewVisible(4));
    EXPECT_EQ(State().GetCurrentExerciseAsMultipleChoiceExercise(), choice.get());
    // The answer does all the work at once: it completes the exercise, closes the menu, restores
    // the views, sets the message and fills in the results. No Update is needed in between.
    choice->OnAnswer(c.chosen);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(choice->GetIsCompleted());
    EXPECT_EQ(Menus().GetStateCount(), before);
    EXPECT_TRUE(Display().IsViewVisible(1));
    EXPECT_TRUE(Display().IsViewVisible(4));
    EXPECT_EQ(Hud().GetLastMessage().text, c.message);
    EXPECT_EQ(Hud().GetLastMessage().milliseconds, 3000);
    // A wrong answer also completes the exercise, but earns 0 of the 5 points.
    EXPECT_EQ(choice->GetResults().earnedPoints, c.points);
    EXPECT_EQ(choice->GetResults().selectedAnswer, c.chosen);
    EXPECT_EQ(choice->GetResults().correctAnswer, "B");
    // Multiple choice runs on the desktop too.
    State().Update(0.5f);
    EXPECT_FALSE(State().IsRunning());
  }
}

TEST(MenuExerciseSteps, MatchingTable) {
  using Step = MenuExercise::MenuEvent;
  // This event leaves its checked flag at the default, which the table treats as "false"; the copy
  // below differs only in that flag.
  QF::BasicEvents::GUIAction close;
  close.action = "close_menu";
  close.argument = "anything";
  QF::BasicEvents::GUIAction checked = close;
  checked.checked = 1;
  struct Case {
    Step step;
    const QF::BasicEvents::GUIAction* event;
    bool matches;
  } cases[] = {
      {{"close_menu", "", "", "", ""}, &close, true},
      {{"close_menu", "other", "", "", ""}, &close, false},
      {{"Close_menu", "", "", "", ""}, &close, false},
      {{"close_menu", "", "true", "", ""}, &close, false},
      {{"close_menu", "", "true", "", ""}, &checked, true},
      {{"close_menu", "", "false", "", ""}, &close, true},
      {{"close_menu", "", "yes", "", ""}, &checked, false},
      {{"", "", "", "false", ""}, &close, true},
      {{"", "", "", "true", ""}, &close, false},
  };
  // A step's argument is compared with the event's ("other" against "anything" fails), and the
  // action is case-sensitive. Flags are given as the words "true" and "false"; "yes" matches
  // nothing, even for a checked event.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(MenuExercise::Matches(cases[i].step, *cases[i].event), cases[i].matches) << i;
}

// A menu exercise listens from the beginning of the run, not from its own turn, so actions done
// early count towards its steps.
TEST_F(LearningRunTest, MenuExerciseFollowsActionsFromTheStartOfTheRun) {
  auto first = std::make_shared<Probe>();
  auto menu = std::make_shared<MenuExercise>(
      &TheCore(), "m", "", 3,
      std::vector<MenuExercise::MenuEvent>{{"open", "", "", "", "Open it"},
                                           {"close_menu", "", "", "", "Close it"}});
  auto bare = std::make_shared<MenuExercise>(&TheCore(), "b", "", 1,
                                             std::vector<MenuExercise::MenuEvent>{});
  LearningModule module("menus");
  module.AddExercise({1, IExercise::PromptExercise, first});
  module.AddExercise({1, IExercise::MenuExercise, menu});
  module.AddExercise({1, IExercise::MenuExercise, bare});
  State().RunLearningModule(module);
  UseHeadset(3);
  Send("open", 1);  // while the first exercise is current
  // One of two steps is done although the probe is still the current exercise.
  EXPECT_EQ(menu->GetCurrentStep(), 1u);
  first->Complete();
  State().Update(0.1f);
  // The prompt shown belongs to the step still open, so the text for "open" never needs to appear.
  EXPECT_EQ(Hud().GetLastMessage().text, "Close it");
  EXPECT_EQ(Hud().GetLastMessage().offset, glm::vec3(0.0f, 0.08f, 0.0f));
  Send("close_menu", 4, "x");
  State().Update(0.1f);
  EXPECT_TRUE(menu->GetIsCompleted());
  EXPECT_EQ(menu->GetResults().earnedPoints, 3);
  Send("open", 1);  // unsubscribed now
  // The counter stays at 2, the number of steps, after a further action arrives.
  EXPECT_EQ(menu->GetCurrentStep(), 2u);
  State().Update(0.1f);  // the step-less exercise completes on its first update
  EXPECT_TRUE(bare->GetIsCompleted());
  EXPECT_FALSE(State().IsRunning());
}

TEST_F(LearningRunTest, MeshSelectionWantsTheExactName) {
  auto* project = new VoxelProject();
  TheCore().SetProject(project);
  auto select = std::make_shared<MeshSelectionExercise>(&TheCore(), "s", "", 2, "Cortex");
  // Init and Update are called directly, without the run state, so its VR gate plays no part.
  select->Init(&TheCore());
  select->Update(0.1f);
  EXPECT_EQ(Hud().GetLastMessage().text, "Select the mesh \"Cortex\"");
  project->GetMeshManager()->SetSelectedMesh(std::make_shared<SurfaceMesh>("cortex"));
  // Selection is noticed on Update by comparing names, case included: "cortex" is not "Cortex".
  select->Update(0.1f);
  EXPECT_FALSE(select->GetIsCompleted());
  project->GetMeshManager()->SetSelectedMesh(std::make_shared<SurfaceMesh>("Cortex"));
  select->Update(0.1f);
  EXPECT_TRUE(select->GetIsCompleted());
  EXPECT_EQ(select->GetResults().earnedPoints, 2);
  EXPECT_EQ(Hud().GetLastMessage().text, "");
  // Takes the project off the Core again before the test ends.
  TheCore().SetProject(nullptr);
}

// ---- Controller-driven kinds ---------------------------------------------------------------

class ControllerRunTest : public LearningRunTest {
 protected:
  // Builds an exercise in which every button is a press and initialises it at once. Tests for a
  // particular headset therefore choose it before calling this.
  std::shared_ptr<ControllerExercise> Chord(std::vector<int32_t> buttons) {
    std::vector<ControllerExercise::ControllerInput> steps;
    for (int32_t b : buttons) steps.push_back({1, b, true});
    auto e = std::make_shared<ControllerExercise>(&TheCore(), "", "", 7, steps);
    e->Init(&TheCore());
    return e;
  }
  // Shared by all chords of a test, and its button states stay until set again, so earlier values
  // must be reset where they matter.
  std::shared_ptr<OvTest::FakeController> m_hand = std::make_shared<OvTest::FakeController>();
};

TEST_F(ControllerRunTest, PromptsNameTheButtonsOfTheController) {
  EXPECT_EQ(Chord({Button::Trigger, Button::Grip})->GetPrompt(), "Press Trigger + Grip");
  EXPECT_EQ(Chord({Button::Alternate})->GetPrompt(), "Press ");
  // Codes without a name still take up a place: 7 adds an empty name, and the separator before it
  // remains.
  EXPECT_EQ(Chord({Button::Menu, Button::Pad, 7})->GetPrompt(), "Press Menu + Touchpad + ");
  UseHeadset(2);
  // With headset 2 the grip is named A/X, in line with the completion test, where the additional
  // button stands in for it.
  EXPECT_EQ(Chord({Button::Trigger, Button::Grip})->GetPrompt(), "Press Trigger + A/X");
  UseHeadset(3);
  // The controller model also affects the names: with this back end Grip and Alternate are both
  // shown as B/Y.
  TheCore().GetVRSelector()->SetVR(std::make_shared<MixedRealityVR>());
  EXPECT_EQ(Chord({Button::Grip, Button::Alternate})->GetPrompt(), "Press B/Y + B/Y");
  const auto chord = Chord({Button::Trigger});
  // The prompt built from the buttons is also what the results show as the explanation.
  EXPECT_EQ(chord->GetResults().explanation, "Press Trigger");
}

// A chord is judged by which buttons are held at the time of a press, not by the order of the
// presses, so both orders are tried.
TEST_F(ControllerRunTest, TheChordCompletesOnThePressThatMakesItWhole) {
  for (const bool triggerFirst : {true, false}) {
    SCOPED_TRACE(triggerFirst);
    auto chord = Chord({Button::Trigger, Button::Grip});
    // The hand keeps the states of the previous pass; without this reset the first press would
    // already find the whole chord held.
    m_hand->SetButton(Button::Trigger, 0);
    m_hand->SetButton(Button::Grip, 0);
    const Button first = triggerFirst ? Button::Trigger : Button::Grip;
    const Button second = triggerFirst ? Button::Grip : Button::Trigger;
    m_hand->SetButton(first, 3);
    EXPECT_FALSE(chord->OnPress(m_hand, nullptr, first));
    EXPECT_FALSE(chord->GetIsCompleted());
    // An unpress event never completes the chord. The button state is left at 3 here, so the first
    // button still counts as held when the second is pressed.
    EXPECT_FALSE(chord->OnUnpress(m_hand, nullptr, first));
    EXPECT_FALSE(chord->GetIsCompleted());
    m_hand->SetButton(second, 2);
    chord->OnPress(m_hand, nullptr, second);
    EXPECT_TRUE(chord->GetIsCompleted());
    EXPECT_EQ(chord->GetResults().earnedPoints, 7);
  }
  // On Oculus the grip's part is the additional button's.
  UseHeadset(2);
  auto oculus = Chord({Button::Trigger, Button::Grip});
  // Trigger is still held at 2 from the last pass. With Grip at 0, only the Alternate button can
  // supply the missing part.
  m_hand->SetButton(Button::Grip, 0);
  m_hand->SetButton(Button::Alternate, 2);
  // The controller is passed in the other position with null in the first, so a chord may be made
  // with either hand.
  oculus->OnPress(nullptr, m_hand, Button::Alternate);
  EXPECT_TRUE(oculus->GetIsCompleted());
}

TEST_F(ControllerRunTest, ButtonCodesOutsideTheControllerNeverComplete) {
  auto odd = Chord({7});
  auto negative = Chord({-1});
  // Buttons 0 to 4 are all held, so nothing but the codes themselves, 7 and -1, keeps these
  // exercises from completing.
  for (int b = 0; b < 5; ++b) m_hand->SetButton(Button(b), 3);
  odd->OnPress(m_hand, m_hand, Button::Trigger);
  negative->OnPress(m_hand, m_hand, Button::Trigger);
  EXPECT_FALSE(odd->GetIsCompleted());
  EXPECT_FALSE(negative->GetIsCompleted());
  // A controller without button states (the null back end's) holds nothing.
  auto trigger = Chord({Button::Trigger});
  trigger->OnPress(std::make_shared<QF::VR::IController>(), nullptr, Button::Trigger);
  EXPECT_FALSE(trigger->GetIsCompleted());
}

TEST_F(LearningRunTest, PromptButtonIsRegisteredForTheRun) {
  ObjectScene& objects = *TheCore().GetObjectScene();
  // The button must be removed again whichever way the exercise ends, by being completed or by the
  // run being stopped.
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    auto prompt = std::make_shared<PromptExercise>(&TheCore(), "Hello", "", 2);
    State().RunLearningModule(ModuleOf({prompt}));
    // The group name is made from the kind and the prompt, and exists as soon as the run starts.
    ASSERT_EQ(objects.GetGroup("PromptExercise_Hello").size(), 1u);
    UseHeadset(3);
    State().Update(0.1f);
    EXPECT_EQ(Hud().GetLastMessage().text, "Hello");
    EXPECT_EQ(TheCore().GetInstancedMeshRenderer()->GetInstanceCount(), 1u);
    // Drawn instances pile up in the renderer; without clearing, the second pass would count 2
    // instead of 1.
    TheCore().GetInstancedMeshRenderer()->Clear();
    if (complete) {
      // Calls the callback directly in place of a real grab. It completes the exercise and removes
      // the button without waiting for an Update.
      prompt->GetButton()->m_grabEndCallback();  // the user lets go of the button
      EXPECT_TRUE(prompt->GetIsCompleted());
      EXPECT_EQ(prompt->GetResults().earnedPoints, 2);
    } else {
      State().Stop();
    }
    EXPECT_TRUE(objects.GetGroup("PromptExercise_Hello").empty());
    // Back to the desktop, so that the second pass starts under the same conditions as the first.
    UseHeadset(0);
  }
}

TEST_F(LearningRunTest, ToolSelectionWantsBothToolsActive) {
  auto vr = std::make_shared<OvTest::FakeVR>();
  auto toolchain = std::make_shared<Toolchain>(&TheCore());
  toolchain->Init();
  Menus().SetToolchain(toolchain);
  // The selector is set up with the event manager, menus and toolchain before it gets a back end
  // and a headset. Both hands are then fetched and the events dispatched, all before any tool is
  // assigned.
  TheCore().GetVRSelector()->Init(TheCore().GetEventManager(), &Menus(), toolchain);
  TheCore().GetVRSelector()->SetVR(vr);
  UseHeadset(3);
  vr->Left();
  vr->Right();
  vr->DispatchEvents(*toolchain);
  State().SetToolchain(toolchain);

  // The first two names are the tools put in the hands, the next two those the exercise asks for.
  // Two different tools may be held either way round, but one tool in both hands does not stand
  // for two. When a single tool is wanted, either hand will do.
  struct Case {
    const char* primary;
    const char* secondary;
    const char* tool;
    const char* second;
    bool completes;
  } cases[] = {
      {"transformTool", "CutplaneTool", "transformTool", "CutplaneTool", true},
      {"CutplaneTool", "transformTool", "transformTool", "CutplaneTool", true},
      {"transformTool", "transformTool", "transformTool", "CutplaneTool", false},
      {"transformTool", "transformTool", "CutplaneTool", "", false},
      {"CutplaneTool", "transformTool", "CutplaneTool", "", true},
      {"transformTool", "CutplaneTool", "CutplaneTool", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.primary) + "/" + c.secondary + " for " + c.tool + "/" + c.second);
    toolchain->SetPrimaryTool(c.primary);
    toolchain->SetSecondaryTool(c.secondary);
    auto tools =
        std::make_shared<ToolSelectionExercise>(&TheCore(), "Pick", "", 4, c.tool, c.second);
    LearningModule module("tools");
    module.AddExercise({1, IExercise::ToolSelectionExercise, tools});
    State().RunLearningModule(module);
    State().Update(0.1f);
    EXPECT_EQ(tools->GetIsCompleted(), c.completes);
    // Built with 4 points, yet the results show 0 possible and 0 earned: this kind carries no
    // score, whether completed or not.
    EXPECT_EQ(tools->GetResults().possiblePoints, 0);
    EXPECT_EQ(tools->GetResults().earnedPoints, 0);
    // Ends the cases that did not complete, so that the next pass does not start on top of a
    // running module.
    State().Stop();
  }
  // Both the run state and the menus were given this test's toolchain, so both are detached from
  // it before the test returns.
  State().SetToolchain(nullptr);
  Menus().SetToolchain(nullptr);
}

}  // namespace
