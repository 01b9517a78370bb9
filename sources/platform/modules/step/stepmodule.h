// The STEP reader's module ("libOrvantaStep.so", platform/enginemodule.h): reads a STEP
// file with Open CASCADE, meshes its shapes and answers their triangles as plain positions.
//
// The engine's mesh import (foundation/meshset/meshimport.cpp) is its one caller: it loads the
// table with `Platform::EngineModuleTable<StepModuleTable>(kStepModuleFile, kStepModuleEntry)`
// and logs what the answer says; the module itself logs nothing. The caller owns the vectors
// and strings it passes. Thread safety: `readTriangles` keeps no state between calls and may
// run on any thread.
#pragma once

#include <glm/vec3.hpp>
#include <string>
#include <vector>

inline constexpr const char* kStepModuleFile = "libOrvantaStep.so";
inline constexpr const char* kStepModuleEntry = "OvStepModule";

enum class StepReadResult {
  kRead,              // `positions` holds the triangles
  kUnreadable,        // the reader refused the file
  kNoTriangles,       // the shapes meshed to no triangle
  kTooManyTriangles,  // more vertices than a mesh's 32-bit signed count holds
  kFailed,            // the library failed on the way: its message is in `error`
};

struct StepModuleTable {
  // Reads the file at `path` (a C string), meshes each of its shapes (linear deflection 1.0
  // absolute, angular deflection 0.5) and fills `positions` with three vertices per triangle,
  // unindexed, in face order, each face's placement applied and reversed faces turned so
  // that every triangle winds outwards. `positions` is cleared first; `error` is set only
  // for kFailed.
  StepReadResult (*readTriangles)(const char* path, std::vector<glm::vec3>* positions,
                                  std::string* error);
};

// The module's entry: answers its table, which lives as long as the module.
extern "C" __attribute__((visibility("default"))) const StepModuleTable* OvStepModule();
