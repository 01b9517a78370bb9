/* Learning modules as the managed host drives them: the loader of module files, the run
 * state that steps through a module's exercises, and the list of a module's entries (which the
 * host receives and can only free). The loader and the run state serve one core: a null one
 * is refused.
 */

%{
#include "foundation/learningmodules/learningmoduleloader.h"
#include "foundation/learningmodules/learningmodulestate.h"
%}

OV_OPAQUE_VALUE(ExerciseInfoList, vector, LearningModule::ExerciseInfo)
%extend LearningModule {
  std::vector< LearningModule::ExerciseInfo > GetExercises() const { return $self->GetExercises(); }
}

OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class LearningModuleLoader {
 public:
  LearningModuleLoader(Core *core);
  ~LearningModuleLoader();
  std::vector< LearningModule > LoadFromXML(std::string path);
  std::string GetErrorMessage() const;
};

class LearningModuleState {
 public:
  LearningModuleState(Core *core);
  ~LearningModuleState();
  void RunLearningModule(LearningModule const & module);
  void Stop();
  void Update(float seconds);
  bool IsRunning() const;
  bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
               QF::VR::IController::Button button);
  bool OnUnpress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
                 QF::VR::IController::Button button);
  void SetToolchain(std::shared_ptr< Toolchain > toolchain);
  LearningModule GetCurrentLearningModule() const;
  MultipleChoiceExercise *GetCurrentExerciseAsMultipleChoiceExercise() const;
};

%clear Core *core;
