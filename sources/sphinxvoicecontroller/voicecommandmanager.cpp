/*
 * Turns push-to-talk and recognised phrases into voice command events, and keeps the recogniser on
 * the top interface state. A press makes the recogniser through the stored factory; `Update` then
 * times the hold, switches listening and matches each fetched phrase. The state stack works
 * without a recogniser, and rules set early wait as state numbers in `m_pendingRules`; `Init`
 * brings a new recogniser up to date with both.
 */
#include "sphinxvoicecontroller/voicecommandmanager.h"

#include "inputmanager/inputmanager.h"
#include "printfunc.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/sphinxvoicecontroller.h"
#include "sphinxvoicecontroller/voicecommandevent.h"

namespace VoiceCmd {

// A null rule is accepted and leaves the stored text as it was.
bool NullVoiceController::SetGrammarRule(const std::shared_ptr<NamedGrammarRule>& rule) {
  if (rule && rule->GetRoot() && rule->GetRoot()->IsEmpty()) {
    PRINTFUNC_LOCATED(1, "@Sphinx.SetGrammarRule: Tried to set a empty grammar rule!");
    return false;
  }
  if (rule) m_grammarText = rule->ToGrammarText(kGrammarName);
  return true;
}

VoiceCommandManager::VoiceCommandManager() : m_registry(std::make_unique<GrammarRuleRegistry>()) {
  SetStateRegex(0, "(transform|slicer|skeleton|tracing|counting|camera)");
  SetStateRegex(1,
                "(show|hide) (computed tomography|confocal|light sheet|magnetic resonance "
                "imaging|two photon|electron microscopy|other|CT|CM|LLS|MRI|2P|EM)");
  SetStateRegex(2, "(red|green|blue)");
}

VoiceCommandManager::~VoiceCommandManager() {
  // The recogniser's worker must have ended before the object it runs on is destroyed.
  if (m_recogniser) m_recogniser->Stop();
  m_recogniser.reset();
  m_registry.reset();
}

void VoiceCommandManager::Init(std::unique_ptr<IVoiceController> recogniser) {
  if (m_recogniser || !recogniser) return;
  m_recogniser = std::move(recogniser);
  m_recogniser->Start();
  // States may have been pushed before now: with the stack {0, 1} the recogniser starts in 1.
  m_recogniser->SwitchState(m_states.back());
  // Rules set before the recogniser existed.
  const std::set<int> pending = std::move(m_pendingRules);
  m_pendingRules.clear();
  for (int state : pending) m_recogniser->SetGrammarRule(m_registry->BuildStateRule(state));
}

void VoiceCommandManager::Init(RecogniserFactory factory) {
  if (m_recogniser || m_factory) return;
  m_factory =
      factory ? std::move(factory) : [] { return std::make_unique<SphinxVoiceController>(); };
}

IVoiceController* VoiceCommandManager::GetOrCreateVoiceController() {
  // When the factory returns null, `Init` keeps nothing, so the next call tries again.
  if (!m_recogniser && m_factory) Init(m_factory());
  return m_recogniser.get();
}

void VoiceCommandManager::RegisterInputActions(InputManager* input) {
  if (!input) return;
  input->AddActionHandler(
      QF::BasicEvents::Key_U, QF::BasicEvents::Press,
      new FunctionActionHandler(QF::BasicEvents::Press, [this] { PressPushToTalk(); }), this);
  input->AddActionHandler(
      QF::BasicEvents::Key_U, QF::BasicEvents::Release,
      new FunctionActionHandler(QF::BasicEvents::Release, [this] { ReleasePushToTalk(); }), this);
}

void VoiceCommandManager::PressPushToTalk() {
  m_pushToTalk = true;
  // Each press is timed afresh: two taps of 300 ms do not add up to 600 and start listening.
  m_heldMs = 0.0f;
  GetOrCreateVoiceController();
}

void VoiceCommandManager::ReleasePushToTalk() {
  m_pushToTalk = false;
}

void VoiceCommandManager::Update(float seconds, QF::EventManager* events) {
  if (!m_recogniser) return;
  if (m_pushToTalk) m_heldMs += seconds * 1000.0f;
  // With updates of 16 ms, the 31st reaches 496 ms and the 32nd 512, which starts listening.
  if (!m_recogniser->IsListening() && m_heldMs > 500.0f) {
    PrintFunc(0, "TurnOnVoiceRecog!\n");
    m_recogniser->StartListening();
  }
  if (m_recogniser->IsListening() && !m_pushToTalk) {
    PrintFunc(0, "TurnOffVoiceRecog!\n");
    m_recogniser->StopListening();
    m_heldMs = 0.0f;
  }
  // Called while not listening too, since this call also paces the recogniser's worker.
  m_recogniser->GetNextCommand(m_lastCommand);
  if (m_lastCommand.empty() || !events) return;
  for (const auto& [id, expression] : m_regexes) {
    std::smatch match;
    // "show CT" sends id 1 with the groups "show CT", "show" and "CT"; "show CT now" does not
    // match it.
    if (!std::regex_match(m_lastCommand, match, expression)) continue;
    VoiceCommandEvent event;
    event.m_id = id;
    for (const auto& group : match) event.m_groups.push_back(group.str());
    events->Emit(event, QF::BasicEvents::kAllReceivers);
  }
}

void VoiceCommandManager::PushState(int state) {
  if (m_recogniser) m_recogniser->SwitchState(state);
  m_states.push_back(state);
}

void VoiceCommandManager::PopState() {
  if (m_states.size() < 2) return;
  m_states.pop_back();
  if (m_recogniser) m_recogniser->SwitchState(m_states.back());
}

void VoiceCommandManager::ClearStates() {
  while (m_states.size() > 1) PopState();
}

void VoiceCommandManager::SetStateRegex(int id, const std::string& pattern) {
  try {
    // The pattern is compiled before the map is touched, so one that throws leaves the old entry
    // in place.
    m_regexes.insert_or_assign(id, std::regex(pattern, std::regex::ECMAScript));
  } catch (const std::regex_error& error) {
    PrintFunc(1, "Voice command %d: pattern \"%s\" does not compile (%s); the old one is kept", id,
              pattern.c_str(), error.what());
  }
}

const std::regex* VoiceCommandManager::GetStateRegex(int id) const {
  auto found = m_regexes.find(id);
  return found == m_regexes.end() ? nullptr : &found->second;
}

bool VoiceCommandManager::SetStateGrammarRule(int state) {
  if (m_recogniser) return m_recogniser->SetGrammarRule(m_registry->BuildStateRule(state));
  if (!m_factory) return false;
  // Built here only to test for emptiness; `Init` builds it again from the registry as it stands
  // then.
  const std::shared_ptr<NamedGrammarRule> rule = m_registry->BuildStateRule(state);
  if (rule->GetRoot() && rule->GetRoot()->IsEmpty()) {
    PRINTFUNC_LOCATED(1, "@Sphinx.SetGrammarRule: Tried to set a empty grammar rule!");
    // An earlier call may have queued this state while its rule still had phrases.
    m_pendingRules.erase(state);
    return false;
  }
  m_pendingRules.insert(state);
  return true;
}

}  // namespace VoiceCmd
