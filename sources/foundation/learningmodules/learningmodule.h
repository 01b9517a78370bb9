// A learning module: a named lesson, an ordered list of exercises (the kinds are in
// exercisekinds.h). Modules come from XML files (learningmoduleloader.h) and from
// presentation files, whose module-list record (datalibraries/presentationfile.h) writes
// each module as version, name and entries, and each entry as version, type and the
// record of its kind; an entry whose type is none of the six kinds (2048, Invalid) is its
// two integers alone.
// A value type: a copy copies the version, name and entries and shares the exercise
// objects. An entry's exercise, when present, is of the class its type names.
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

  LearningModule() = default;
  explicit LearningModule(std::string moduleName) : name(std::move(moduleName)) {}

  std::string GetName() const { return name; }
  std::vector<ExerciseInfo> GetExercises() const { return exercises; }
  void AddExercise(const ExerciseInfo& exercise) { exercises.push_back(exercise); }

  int32_t version = k_learningModuleVersion;
  std::string name;
  std::vector<ExerciseInfo> exercises;  // in the order in which they are run
};
