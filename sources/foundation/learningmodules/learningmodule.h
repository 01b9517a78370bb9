// A learning module: a named lesson, an ordered list of exercises. So far only the record
// exists, as presentations and the host hold modules in lists; the exercises, the loader
// and the module's record form come with the learning modules themselves.
// A value type: a copy copies the name and the entries and shares the exercise objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IExercise;

// The version of every module and exercise entry the engine creates.
constexpr int32_t k_learningModuleVersion = 1;

class LearningModule {
 public:
  // One exercise of the module. A new entry has no exercise and the type Invalid (2048).
  struct ExerciseInfo {
    int32_t version = k_learningModuleVersion;
    int32_t type = 2048;
    std::shared_ptr<IExercise> exercise;
  };

  int32_t version = k_learningModuleVersion;
  std::string name;
  std::vector<ExerciseInfo> exercises;  // in the order in which they are run
};
