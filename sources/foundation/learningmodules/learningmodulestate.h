// LearningModuleState: the running learning module and its exercises.
//
// So far it keeps the toolchain it is given, is advanced each frame and hands controller
// presses and releases to the current exercise, when one is set; modules and their exercises
// come with the learning modules.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include "qfframework/qfvr/qficontroller.h"

class Core;
class Toolchain;

class LearningModuleState {
 public:
  // The exercise the running module is on: true from its handlers consumes the event.
  class Exercise {
   public:
    virtual ~Exercise() = default;
    virtual bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                         QF::VR::IController::Button button) = 0;
    virtual bool OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                           QF::VR::IController::Button button) = 0;
  };

  explicit LearningModuleState(Core*) {}
  LearningModuleState(const LearningModuleState&) = delete;
  LearningModuleState& operator=(const LearningModuleState&) = delete;
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  void Update(float) {}
  // The current exercise's answer to a press or release; false without one.
  bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
               QF::VR::IController::Button button) {
    return m_exercise && m_exercise->OnPress(std::move(controller), std::move(other), button);
  }
  bool OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                 QF::VR::IController::Button button) {
    return m_exercise && m_exercise->OnUnpress(std::move(controller), std::move(other), button);
  }
  void SetCurrentExercise(std::shared_ptr<Exercise> exercise) { m_exercise = std::move(exercise); }

 private:
  std::shared_ptr<Exercise> m_exercise;
  std::shared_ptr<Toolchain> m_toolchain;
};
