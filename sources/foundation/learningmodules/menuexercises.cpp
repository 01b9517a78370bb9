// The exercise base and the kinds the user fulfils through menus and selections: multiple
// choice, menu actions and mesh selection.
#include <cstdint>

#include "core.h"
#include "foundation/learningmodules/exercisekinds.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "menustates/multiplechoicemenustate/multiplechoicemenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr float kResultScale = 0.0003f;
// The multiple-choice menu covers the navigation bar (view 1) and the right tool menu (4).
constexpr int kNavigationView = 1;
constexpr int kToolMenuView = 4;

HUD* HudOf(Core* core) {
  return core ? core->GetHUD() : nullptr;
}

// "true"/"false" against a flag; the empty text matches either; anything else never.
bool FlagMatches(const std::string& text, bool flag) {
  if (text.empty()) return true;
  if (text == "true") return flag;
  if (text == "false") return !flag;
  return false;
}

}  // namespace

// Shared first step of each kind's Init. It stores the core that the later HUD and menu calls go
// through, and fills the part of the results known before the exercise runs; without an
// explanation the prompt stands in for it.
void IExercise::InitCommon(Core* core) {
  m_core = core;
  m_results.explanation = m_explanation.empty() ? m_prompt : m_explanation;
  m_results.possiblePoints = m_points;
}

// ---- MultipleChoiceExercise ----------------------------------------------------------------

void MultipleChoiceExercise::Init(Core* core) {
  InitCommon(core);
  m_results.correctAnswer = m_answer;
}

void MultipleChoiceExercise::Start() {
  VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr;
  MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
  if (display) display->ResetPosition(false);
  if (menus) {
    auto* menu = menus->PushState<MultipleChoiceMenuState>();
    // The callback holds a plain `this`, so the exercise must outlive the menu. The answer arrives
    // by value because OnAnswer closes the menu before it reads the text.
    menu->SetAnswerCallback([this](std::string chosen) { OnAnswer(chosen); });
    if (display) {
      display->SetViewVisible(kNavigationView, false);
      display->SetViewVisible(kToolMenuView, false);
    }
    menu->SetQuestion(m_options, m_prompt);
  }
  m_started = true;
}

// Closes the menu through Complete, then reports and scores. The comparison is exact, including
// case, and scoring is all or nothing: with 3 points, the right option earns 3 and another earns
// 0.
void MultipleChoiceExercise::OnAnswer(const std::string& chosen) {
  Complete();
  const bool correct = chosen == m_answer;
  if (HUD* hud = HudOf(m_core)) {
    hud->ShowMessage_Scaled(
        (correct ? "Correct! The answer is " : "Incorrect! The correct answer is ") + m_answer,
        3000, kResultScale);
  }
  m_results.selectedAnswer = chosen;
  m_results.earnedPoints = correct ? m_points : 0;
}

// Undoes Start: pops the menu state and shows the two views again. PopState names no state, so
// each call has to pair with one Start while the question menu is on top.
void MultipleChoiceExercise::CloseMenu() {
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->PopState();
  if (VirtualDisplay* display = m_core->GetVirtualDisplay()) {
    display->SetViewVisible(kNavigationView, true);
    display->SetViewVisible(kToolMenuView, true);
  }
}

void MultipleChoiceExercise::Complete() {
  CloseMenu();
  m_completed = true;
}

void MultipleChoiceExercise::Stop() {
  CloseMenu();
  m_stopped = true;
}

// ---- MenuExercise --------------------------------------------------------------------------

MenuExercise::~MenuExercise() = default;

// An empty field of the step matches whatever the action carries. A step with action "open" and
// the rest empty accepts "open" with any argument and flags; adding checked "true" also demands a
// non-zero `checked`.
bool MenuExercise::Matches(const MenuEvent& step, const QF::BasicEvents::GUIAction& action) {
  return (step.action.empty() || step.action == action.action) &&
         (step.argument.empty() || step.argument == action.argument) &&
         FlagMatches(step.checked, action.checked != 0) &&
         FlagMatches(step.pressed, action.pressed);
}

void MenuExercise::Init(Core* core) {
  InitCommon(core);
  m_current = 0;
  // Every widget's actions, whatever its location bits.
  if (QF::EventManager* events = core ? core->GetEventManager() : nullptr)
    events->Subscribe<QF::BasicEvents::GUIAction>(this, ~uint64_t(0));
}

void MenuExercise::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // Steps count in order, and one action advances at most one step. With steps A then B, an early
  // B is ignored and has to come again after A.
  if (m_current < m_events.size() && Matches(m_events[m_current], action)) ++m_current;
}

void MenuExercise::Update(float) {
  // Completion is noticed here rather than in the event handler, so Unsubscribe is not called from
  // within this exercise's own event delivery. An exercise without steps completes on its first
  // Update.
  if (m_current >= m_events.size()) {
    Complete();
    return;
  }
  if (HUD* hud = HudOf(m_core))
    hud->ShowMessage_Offset(m_events[m_current].prompt, 1000, 0.0002f,
                            glm::vec3(0.0f, 0.08f, 0.0f));
}

void MenuExercise::Unsubscribe() {
  if (QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr)
    events->Unsubscribe<QF::BasicEvents::GUIAction>(this);
}

void MenuExercise::Complete() {
  Unsubscribe();
  m_results.earnedPoints = m_points;
  m_completed = true;
}

void MenuExercise::Stop() {
  Unsubscribe();
  m_stopped = true;
}

// ---- MeshSelectionExercise -----------------------------------------------------------------

void MeshSelectionExercise::Init(Core* core) {
  InitCommon(core);
}

void MeshSelectionExercise::Update(float) {
  if (HUD* hud = HudOf(m_core))
    hud->ShowMessage_Scaled("Select the mesh \"" + m_meshName + "\"", 3000, kResultScale);
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
  if (!meshes) return;
  const std::shared_ptr<SurfaceMesh> selected = meshes->GetSelectedMesh();
  // The match is by name, so a mesh already selected when the exercise begins completes it on the
  // first Update.
  if (selected && selected->GetName() == m_meshName) Complete();
}

void MeshSelectionExercise::Complete() {
  // Replaces the selection prompt, which Update has posted again just before calling this.
  if (HUD* hud = HudOf(m_core)) hud->ShowMessage("", 1);
  m_results.earnedPoints = m_points;
  m_completed = true;
}

// Clears the prompt like Complete, but awards no points and leaves the exercise uncompleted.
void MeshSelectionExercise::Stop() {
  if (HUD* hud = HudOf(m_core)) hud->ShowMessage("", 1);
  m_stopped = true;
}
