/* A learning module, as lists carry it.
 *
 * The managed host also makes modules (empty, named, or as a copy), adds exercise entries and
 * reads them back as a list it can only free (`ExerciseInfoList`). An entry it makes has the
 * type 2048 (no exercise) and the host's learning-module version, the global
 * `k_learningModuleVersion` when the host's globals are there, else the engine's; its
 * exercise is a shared pointer handed out in place (`IExercisePtr`). Python scripts read a
 * module's name and its exercises, which cross as one opaque list.
 */

%{
#include "foundation/learningmodules/learningmodule.h"
%}

#ifdef SWIGCSHARP
%{
using IExercisePtr = std::shared_ptr<IExercise>;

// The host's global learning-module version, when the host's globals are part of the library.
extern "C" int CSharp_k_learningModuleVersion_get() __attribute__((weak));
%}

%nodefaultctor IExercisePtr;
class IExercisePtr {};

OV_SETTER_REFUSES_NULL(IExercisePtr, exercise)
OV_NESTED_NAME(LearningModule, ExerciseInfo)
#endif

struct LearningModule {
  LearningModule();
#ifdef SWIGCSHARP
  struct ExerciseInfo {
    int version;
    int type;
    IExercisePtr exercise;
    %extend {
      ExerciseInfo() {
        auto* entry = new LearningModule::ExerciseInfo();
        if (CSharp_k_learningModuleVersion_get) entry->version = CSharp_k_learningModuleVersion_get();
        return entry;
      }
    }
  };

  std::string GetName() const;
  void AddExercise(LearningModule::ExerciseInfo const & exercise);
  %extend {
    LearningModule(std::string name) { return new LearningModule(std::move(name)); }
    LearningModule(LearningModule const & other) { return new LearningModule(other); }
  }
#else
  std::string GetName() const;
  std::vector< LearningModule::ExerciseInfo > GetExercises() const;
  void AddExercise(LearningModule::ExerciseInfo const &exercise);
#endif
};
