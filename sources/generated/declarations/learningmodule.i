/* A learning module: its name and its exercises, which cross as one opaque list. */

%{
#include "foundation/learningmodules/learningmodule.h"
%}

class LearningModule {
 public:
  LearningModule();
  std::string GetName() const;
  std::vector< LearningModule::ExerciseInfo > GetExercises() const;
  void AddExercise(LearningModule::ExerciseInfo const &exercise);
};
