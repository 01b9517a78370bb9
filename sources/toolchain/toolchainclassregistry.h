// ToolchainClassRegistry: the component classes that the tool list may name, each with a
// factory that adds a new component of its class to a tool. Filled once while the module
// starts (`EnsureRegistered`: one "Registered toolchain class: %s" line per class, in a fixed
// order), then only read.
// ControllerExerciseComponent: shows its controller's presses and releases to the running
// learning module and answers with the module's answer.
// Thread safety: registration at module load; lookups on the frame thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "toolchain/tool.h"

class ToolchainClassFactory {
 public:
  // Adds a new component of the factory's class to `tool` (in its slot) and returns it; the
  // tool owns it.
  virtual ToolComponent* Create(Tool* tool) = 0;

 protected:
  ~ToolchainClassFactory() = default;
};

class ToolchainClassRegistry {
 public:
  // Registers every class once per process; Core's start-up and the first `Create` call it.
  static void EnsureRegistered();
  // Registers (again) every class, logging each; the factories are reused.
  static void RegisterClasses();
  // Logs the name and stores the factory under it; a later registration of a name wins.
  static void RegisterClass(const char* name, ToolchainClassFactory* factory);
  // A new component of the named class on `tool`; null (and the tool untouched) when the
  // name is not registered. Names match exactly.
  static ToolComponent* Create(Tool* tool, const std::string& name);
  // The registered names in byte order.
  static std::vector<std::string> GetClassNames();
};

class ControllerExerciseComponent : public ToolComponent {
 public:
  explicit ControllerExerciseComponent(Tool* tool) : ToolComponent(tool) {}
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
};
