/*
 * Runs a module's exercises one after another, driven by the frame update. RunLearningModule fills
 * m_exercises and prepares each entry, Update moves m_current forward, and presses and Stop reach
 * the same exercise through Current(). While the list is non-empty, m_current stays inside it;
 * finishing or stopping empties the list and resets the index together.
 */
#include "foundation/learningmodules/learningmodulestate.h"

#include "core.h"
#include "foundation/learningmodules/exercisekinds.h"
#include "hud/hud.h"
#include "qfframework/qfvr/vrselector.h"

namespace {
constexpr float kWaitScale = 0.0003f;
}

void LearningModuleState::RunLearningModule(const LearningModule& module) {
  m_module = module;
  // Entries without an exercise (records of an unknown kind) have nothing to run.
  m_exercises.clear();
  for (const LearningModule::ExerciseInfo& entry : module.exercises)
    if (entry.exercise) m_exercises.push_back(entry);
  for (LearningModule::ExerciseInfo& entry : m_exercises) {
    entry.exercise->Reset();
    entry.exercise->Init(m_core);
    // The toolchain is passed on here, so one set during a run reaches the exercises of the next
    // run.
    entry.exercise->SetToolchain(m_toolchain);
  }
  m_current = 0;
  if (IExercise* first = Current()) first->Start();
}

void LearningModuleState::Update(float seconds) {
  if (m_exercises.empty()) return;
  if (Current()->GetIsCompleted()) {
    // One step per call: with three exercises, completing index 2 makes m_current 3, which ends
    // the run.
    if (++m_current >= m_exercises.size()) {
      m_exercises.clear();
      m_current = 0;
      return;
    }
  }
  IExercise* exercise = Current();
  VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  // Without a core or selector the exercise waits as it does on the desktop view.
  if (exercise->RequiresVR() && !(selector && selector->ShouldUseVirtualDisplay())) {
    if (HUD* hud = m_core ? m_core->GetHUD() : nullptr)
      hud->ShowMessage_Scaled(
          "Please enter VR to complete this exercise.\nTo skip the exercise, press the  <b>></b>  "
          "button.",
          500, kWaitScale);
    return;
  }
  // RunLearningModule has already started the first exercise; later ones start here, after the
  // headset check.
  if (!exercise->GetIsStarted()) exercise->Start();
  exercise->Update(seconds);
  exercise->ElapseTime(seconds);
}

bool LearningModuleState::OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                                  QF::VR::IController::Button button) {
  IExercise* exercise = Current();
  return exercise && exercise->OnPress(std::move(controller), std::move(other), button);
}

bool LearningModuleState::OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                                    QF::VR::IController::Button button) {
  IExercise* exercise = Current();
  return exercise && exercise->OnUnpress(std::move(controller), std::move(other), button);
}

void LearningModuleState::Stop() {
  if (IExercise* exercise = Current()) exercise->Stop();
  m_exercises.clear();
  m_current = 0;
  if (HUD* hud = m_core ? m_core->GetHUD() : nullptr) hud->ShowMessage_Scaled("", 0, kWaitScale);
}

bool LearningModuleState::IsRunning() const {
  // Turns false once the last exercise is completed, even before the next Update empties the list.
  return !m_exercises.empty() && !m_exercises.back().exercise->GetIsCompleted();
}

MultipleChoiceExercise* LearningModuleState::GetCurrentExerciseAsMultipleChoiceExercise() const {
  return dynamic_cast<MultipleChoiceExercise*>(Current());
}
