// VoiceCmd::IVoiceController: the speech recogniser behind the voice-command manager.
//
// The recogniser collects audio while listening, decodes utterances against the search of the
// current state and queues the recognised phrases. `NullVoiceController` is the default back
// end while no decoder is wired in: it hears nothing, follows the state and keeps the last
// grammar text it was given, so that what the recogniser would build from is visible.
// Thread safety: the main thread calls every operation; a real back end guards its own
// worker.
#pragma once

#include <memory>
#include <string>

#include "sphinxvoicecontroller/grammarrule.h"

namespace VoiceCmd {

class IVoiceController {
 public:
  IVoiceController() = default;
  virtual ~IVoiceController() = default;
  IVoiceController(const IVoiceController&) = delete;
  IVoiceController& operator=(const IVoiceController&) = delete;

  // Takes the oldest recognised phrase into `out`; empty when none.
  virtual void GetNextCommand(std::string& out) = 0;
  virtual void StartListening() = 0;
  virtual void StopListening() = 0;
  virtual bool IsListening() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Selects the search of `state`; false leaves the current one.
  virtual bool SwitchState(int state) = 0;
  // Replaces the search named by the rule; false (with a warning) for a rule whose root
  // contributes nothing, which changes nothing.
  virtual bool SetGrammarRule(const std::shared_ptr<NamedGrammarRule>& rule) = 0;
};

class NullVoiceController : public IVoiceController {
 public:
  // The grammar name the recogniser qualifies its rule names with.
  static constexpr const char* kGrammarName = "Pavlet_Grammar";

  void GetNextCommand(std::string& out) override { out.clear(); }
  void StartListening() override { m_listening = true; }
  void StopListening() override { m_listening = false; }
  bool IsListening() override { return m_listening; }
  void Start() override {}
  void Stop() override {}
  bool SwitchState(int state) override {
    m_state = state;
    return true;
  }
  bool SetGrammarRule(const std::shared_ptr<NamedGrammarRule>& rule) override;

  int GetState() const { return m_state; }
  // The complete grammar text of the last accepted rule.
  const std::string& GetGrammarText() const { return m_grammarText; }

 private:
  std::string m_grammarText;
  int m_state = 0;
  bool m_listening = false;
};

}  // namespace VoiceCmd
