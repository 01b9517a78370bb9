// VoiceCommandManager: offline voice commands, following the user interface.
//
// It keeps the stack of recogniser states (0 base, 1 main menu, 2 a volume being viewed; the
// top is active), a regular expression per command id (ids 0-2 filled at construction,
// contributors add theirs, the base project 5) and the grammar-rule registry through which
// projects and menus contribute phrases. Holding the push-to-talk key (U) for more than half a
// second makes the recogniser listen; releasing it stops listening on the next `Update`.
// Every `Update` fetches the latest phrase and sends one `VoiceCommandEvent` for each command
// id, ascending, whose expression matches the whole phrase.
// Ownership: owns the registry, the recogniser and its two key handlers (through the input
// manager, as their owner). Thread safety: none; the frame thread.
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

  // Creates the recogniser when there is none (the given one, else `SphinxVoiceController`
  // over the microphone), starts it and switches it to the top state.
  void Init(std::unique_ptr<IVoiceController> recogniser = nullptr);
  void SetCore(Core* core) { m_core = core; }
  // Registers the push-to-talk handlers on key U (press: held, held time 0; release: not
  // held), owned by this manager. Call once.
  // REQUIRES: the input manager dispatches no key after this manager is gone (Core destroys
  // the input manager first; the handlers go with it).
  void RegisterInputActions(InputManager* input);
  // Push-to-talk, then the latest phrase into the last command and its events into `events`
  // (none when null). Nothing before `Init`.
  void Update(float seconds, QF::EventManager* events);
  // The push-to-talk input, as the key handlers set it.
  void SetPushToTalk(bool held);
  bool GetPushToTalk() const { return m_pushToTalk; }
  float GetHeldTimeMs() const { return m_heldMs; }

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
  bool m_pushToTalk = false;
  float m_heldMs = 0.0f;
  InputManager* m_input = nullptr;
  std::vector<int> m_states{0};
  std::unique_ptr<GrammarRuleRegistry> m_registry;
};

}  // namespace VoiceCmd
