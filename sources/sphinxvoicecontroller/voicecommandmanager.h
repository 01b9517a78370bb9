// VoiceCommandManager: offline voice commands, following the user interface.
//
// It keeps the stack of recogniser states (0 base, 1 main menu, 2 a volume being viewed; the
// top is active), a regular expression per command id (ids 0-2 filled at construction,
// contributors add theirs, the base project 5) and the grammar-rule registry through which
// projects and menus contribute phrases. The recogniser is `NullVoiceController` until a
// decoder is wired in; push-to-talk and the turning of phrases into events come with it.
// Ownership: owns the registry and the recogniser. Thread safety: none; the frame thread.
#pragma once

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sphinxvoicecontroller/grammarrule.h"
#include "sphinxvoicecontroller/ivoicecontroller.h"

class Core;
class InputManager;
namespace QF {
class EventManager;
}

namespace VoiceCmd {

class VoiceCommandManager {
 public:
  // Regexes 0-2 compiled, registry created, state stack {0}, no recogniser.
  VoiceCommandManager();
  // Stops and destroys the recogniser, then the registry.
  ~VoiceCommandManager();
  VoiceCommandManager(const VoiceCommandManager&) = delete;
  VoiceCommandManager& operator=(const VoiceCommandManager&) = delete;

  // Creates the recogniser when there is none (the given one, else the null back end),
  // starts it and switches it to the top state.
  void Init(std::unique_ptr<IVoiceController> recogniser = nullptr);
  void SetCore(Core* core) { m_core = core; }
  // Registers the handlers of its input actions.
  void RegisterInputActions(InputManager*) {}
  // Fetches the latest recognised phrase; nothing before `Init`.
  void Update(float seconds, QF::EventManager* events);

  // Switches the recogniser to `state`, then pushes it (a failed switch still pushes).
  void PushState(int state);
  // With two or more states, pops the top and switches to the new top; else nothing.
  void PopState();
  // Pops, one state at a time, until one is left.
  void ClearStates();
  const std::vector<int>& GetStates() const { return m_states; }

  // Compiles `pattern` (ECMAScript) under `id`. A pattern that does not compile is logged as
  // a warning and the earlier one is kept.
  void SetStateRegex(int id, const std::string& pattern);
  // The expression of `id`; null when none.
  const std::regex* GetStateRegex(int id) const;
  // Builds the state's rule from the registry and hands it to the recogniser; its answer.
  // REQUIRES: Init has run.
  bool SetStateGrammarRule(int state);
  GrammarRuleRegistry* GetGrammarRuleRegistry() { return m_registry.get(); }
  IVoiceController* GetVoiceController() { return m_recogniser.get(); }
  const std::string& GetLastCommand() const { return m_lastCommand; }

 private:
  Core* m_core = nullptr;
  std::unique_ptr<IVoiceController> m_recogniser;
  std::map<int, std::regex> m_regexes;
  std::string m_lastCommand;
  std::vector<int> m_states{0};
  std::unique_ptr<GrammarRuleRegistry> m_registry;
};

}  // namespace VoiceCmd
