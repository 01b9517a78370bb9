// LearningModuleState: runs one learning module at a time.
//
// `RunLearningModule` keeps a copy of the module, initialises every exercise (so exercises
// that subscribe to events or register objects do so for the whole run) and starts the
// first. Each `Update` moves past a completed exercise, then starts, updates and times the
// current one; an exercise that needs a headset waits, untimed, with a HUD message while
// only the desktop view is in use. Controller presses and releases go to the current
// exercise. The state is running exactly while its exercise list is non-empty; the kept
// module stays after the run so that its results can be read. A module without exercises,
// or whose entries hold none, leaves the state idle.
// Ownership: Core owns the state; the exercises are shared with the module's other copies.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <vector>

#include "foundation/learningmodules/learningmodule.h"
#include "qfframework/qfvr/qficontroller.h"

class Core;
class MultipleChoiceExercise;
class Toolchain;

class LearningModuleState {
 public:
  explicit LearningModuleState(Core* core) : m_core(core) {}
  LearningModuleState(const LearningModuleState&) = delete;
  LearningModuleState& operator=(const LearningModuleState&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  // Replaces the running module (the previous exercises are not stopped).
  void RunLearningModule(const LearningModule& module);
  void Update(float seconds);
  // The current exercise's answer to a press or release; false without one.
  bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
               QF::VR::IController::Button button);
  bool OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                 QF::VR::IController::Button button);
  // Stops the current exercise, empties the list and clears the HUD message.
  void Stop();
  bool IsRunning() const;
  LearningModule GetCurrentLearningModule() const { return m_module; }
  // The current exercise as multiple choice; null when none is current or it is another kind.
  MultipleChoiceExercise* GetCurrentExerciseAsMultipleChoiceExercise() const;

 private:
  IExercise* Current() const {
    return m_current < m_exercises.size() ? m_exercises[m_current].exercise.get() : nullptr;
  }

  Core* m_core;
  LearningModule m_module;
  std::vector<LearningModule::ExerciseInfo> m_exercises;
  size_t m_current = 0;
  std::shared_ptr<Toolchain> m_toolchain;
};
