#include "sphinxvoicecontroller/voicecommandmanager.h"

#include "printfunc.h"

namespace VoiceCmd {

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
  if (m_recogniser) m_recogniser->Stop();
  m_recogniser.reset();
  m_registry.reset();
}

void VoiceCommandManager::Init(std::unique_ptr<IVoiceController> recogniser) {
  if (m_recogniser) return;
  m_recogniser = recogniser ? std::move(recogniser) : std::make_unique<NullVoiceController>();
  m_recogniser->Start();
  m_recogniser->SwitchState(m_states.back());
}

void VoiceCommandManager::Update(float, QF::EventManager*) {
  if (m_recogniser) m_recogniser->GetNextCommand(m_lastCommand);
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
    m_regexes.insert_or_assign(id, std::regex(pattern, std::regex::ECMAScript));
  } catch (const std::regex_error& error) {
    PrintFunc(1, "Voice command %d: pattern \"%s\" does not compile (%s); the old one is kept",
              id, pattern.c_str(), error.what());
  }
}

const std::regex* VoiceCommandManager::GetStateRegex(int id) const {
  auto found = m_regexes.find(id);
  return found == m_regexes.end() ? nullptr : &found->second;
}

bool VoiceCommandManager::SetStateGrammarRule(int state) {
  if (!m_recogniser) return false;
  return m_recogniser->SetGrammarRule(m_registry->BuildStateRule(state));
}

}  // namespace VoiceCmd
