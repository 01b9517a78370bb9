// VoiceCommandManager: offline voice commands, following the user interface.
//
// It keeps the stack of recogniser states (0 base, 1 main menu, 2 a volume being viewed; the
// top is active), a regular expression per command id (ids 0-2 filled at construction,
// contributors add theirs, the base project 5) and the grammar-rule registry through which
// projects and menus contribute phrases. Push-to-talk: holding U (input action 12) for more
// than 500 ms turns listening on; the first `Update` after release turns it off, and a phrase
// not yet fetched is dropped. Each fetched phrase is matched whole against every command id's
// expression, ascending; each match sends one `VoiceCmd::VoiceCommandEvent` (the id; the
// phrase, then the groups) on the event manager's voice channel.
// The speech recogniser is made when first needed: the first push-to-talk press or an
// explicit `GetOrCreateVoiceController` (opening the microphone and loading the decoder when
// the engine starts would make every process complain on a machine without sound devices).
// Grammar rules set before then are kept as states to build and handed over when it is made.
// Ownership: owns the registry and the recogniser. Thread safety: none; the frame thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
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

  using RecogniserFactory = std::function<std::unique_ptr<IVoiceController>()>;
  // Uses `recogniser` (when there is none yet): starts it and switches it to the top state.
  void Init(std::unique_ptr<IVoiceController> recogniser);
  // Makes the recogniser when first needed, with `factory` (default: `SphinxVoiceController`
  // over the microphone).
  void Init(RecogniserFactory factory = nullptr);
  void SetCore(Core* core) { m_core = core; }
  // Registers the two push-to-talk handlers of input action 12 (U), press and release.
  void RegisterInputActions(InputManager* input);
  // Push-to-talk: the press also makes the recogniser when there is none.
  void PressPushToTalk();
  void ReleasePushToTalk();
  // With a recogniser: the push-to-talk timing, then the next phrase, matched into events
  // sent through `events` (none when null).
  void Update(float seconds, QF::EventManager* events);
  // The recogniser, made now when `Init` chose to make it when needed; null before `Init`.
  IVoiceController* GetOrCreateVoiceController();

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
  // Before the recogniser is made, a rule that contributes nothing is refused with the
  // recogniser's warning and any other is kept for it (true). False before `Init`.
  bool SetStateGrammarRule(int state);
  GrammarRuleRegistry* GetGrammarRuleRegistry() { return m_registry.get(); }
  IVoiceController* GetVoiceController() { return m_recogniser.get(); }
  const std::string& GetLastCommand() const { return m_lastCommand; }
  bool GetIsPushToTalkHeld() const { return m_pushToTalk; }
  float GetHeldTime() const { return m_heldMs; }

 private:
  Core* m_core = nullptr;
  std::unique_ptr<IVoiceController> m_recogniser;
  std::map<int, std::regex> m_regexes;
  std::string m_lastCommand;
  bool m_pushToTalk = false;
  float m_heldMs = 0.0f;
  RecogniserFactory m_factory;
  // States whose rules were set before the recogniser was made, to hand over then.
  std::set<int> m_pendingRules;
  std::vector<int> m_states{0};
  std::unique_ptr<GrammarRuleRegistry> m_registry;
};

}  // namespace VoiceCmd
