// A learning module: a named lesson, an ordered list of exercises, as presentation files
// carry it (the exercise kinds are in exercisekinds.h). The loader and running the module
// come with the learning modules themselves.
// A value type: a copy copies the name and the entries and shares the exercise objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/learningmodules/iexercise.h"

// The version of every module and exercise entry the engine creates.
constexpr int32_t k_learningModuleVersion = 1;

class LearningModule {
 public:
  // One exercise of the module. A new entry has no exercise and the type Invalid (2048).
  struct ExerciseInfo {
    int32_t version = k_learningModuleVersion;
    int32_t type = IExercise::Invalid;
    std::shared_ptr<IExercise> exercise;
  };

  const std::string& GetName() const { return name; }
  const std::vector<ExerciseInfo>& GetExercises() const { return exercises; }
  void AddExercise(ExerciseInfo exercise) { exercises.push_back(std::move(exercise)); }

  int32_t version = k_learningModuleVersion;
  std::string name;
  std::vector<ExerciseInfo> exercises;  // in the order in which they are run
};
