// LearningModuleState: the running learning module and its exercises.
//
// So far it keeps the toolchain it is given and is advanced each frame; modules come with the
// learning modules.
// Thread safety: the frame thread.
#pragma once

#include <memory>

class Core;
class Toolchain;

class LearningModuleState {
 public:
  explicit LearningModuleState(Core*) {}
  LearningModuleState(const LearningModuleState&) = delete;
  LearningModuleState& operator=(const LearningModuleState&) = delete;
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  void Update(float) {}

 private:
  std::shared_ptr<Toolchain> m_toolchain;
};
