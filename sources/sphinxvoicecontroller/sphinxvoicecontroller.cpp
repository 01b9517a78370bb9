#include "sphinxvoicecontroller/sphinxvoicecontroller.h"

#include <pocketsphinx.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr const char* kSphinxSource = "sources/sphinxvoicecontroller/sphinxvoicecontroller";
// Debian's pocketsphinx-en-us, used where the data folder lacks the model or dictionary.
constexpr const char* kSphinxDebianModel = "/usr/share/pocketsphinx/model/en-us";

void SphinxWarn(int line, const char* text) {
  PrintFunc(1, "%s", text);
  PrintFuncNoLevel("File:%s\nline:%d\n", kSphinxSource, line);
}

// The text of `name` under the data folder, else the engine's shipped copy; empty when
// neither exists.
std::string SphinxDataText(const boost::filesystem::path& folder, const std::string& name) {
  std::ifstream in((folder / name).string(), std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  const QF::FileHandle shipped = QF::FileSystem::OpenFile("Sphinx_Language/" + name);
  if (!shipped.Valid()) return {};
  std::string text(shipped.GetSize(), '\0');
  shipped.Seek(0);
  if (!text.empty() && !shipped.Read(text.data(), text.size())) return {};
  return text;
}

}  // namespace

int64_t SphinxVoiceController::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SphinxVoiceController::SphinxVoiceController(std::unique_ptr<VoiceCmd::IAudioSource> source)
    : m_source(source ? std::move(source) : std::make_unique<VoiceCmd::SphinxAudioSource>()) {
  // The microphone first: without one nothing could be heard, and loading the acoustic model
  // would only cost time.
  m_sourceOpen = m_source->Open(kSampleRate);
  if (!m_sourceOpen) {
    SphinxWarn(__LINE__, "Failed to prepare all JSGF rules.");
    return;
  }
  const boost::filesystem::path folder = ConfigManager::GetStringVariable("speechDataFolder");
  boost::filesystem::path model = folder / "en-us" / "en-us";
  boost::filesystem::path dictionary = folder / "en-us" / "cmudict-en-us.dict";
  boost::system::error_code error;
  if (!boost::filesystem::is_directory(model, error) ||
      !boost::filesystem::is_regular_file(dictionary, error)) {
    model = boost::filesystem::path(kSphinxDebianModel) / "en-us";
    dictionary = boost::filesystem::path(kSphinxDebianModel) / "cmudict-en-us.dict";
  }
  const std::string rate = std::to_string(kSampleRate);
  m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.string().c_str(), "-dict",
                         dictionary.string().c_str(), "-input_endian", "little", "-samprate",
                         rate.c_str(), "-vad_threshold", "3.4", "-logfn", "/dev/null", nullptr);
  if (m_config) m_decoder = ps_init(m_config);
  if (!m_decoder) {
    SphinxWarn(__LINE__, "Failed to init sphinx.");
    if (m_config) cmd_ln_free_r(m_config);
    m_config = nullptr;
    return;
  }
  if (!Prepare()) SphinxWarn(__LINE__, "Failed to prepare all JSGF rules.");
}

bool SphinxVoiceController::Prepare() {
  const boost::filesystem::path folder = ConfigManager::GetStringVariable("speechDataFolder");
  // The grammar's own words (acronyms, terms the general dictionary lacks), added before the
  // searches are built so that every word of the grammar can be pronounced.
  std::istringstream words(SphinxDataText(folder, std::string(kGrammarName) + ".dict"));
  for (std::string line; std::getline(words, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0) continue;
    const std::string word = line.substr(0, space), phones = line.substr(space + 1);
    // A word the dictionary already has keeps its own pronunciation.
    ps_add_word(m_decoder, word.c_str(), phones.c_str(), FALSE);
  }
  const std::string text = SphinxDataText(folder, std::string(kGrammarName) + ".JSGF.gram");
  if (text.empty()) return false;
  jsgf_t* grammar = jsgf_parse_string(text.c_str(), nullptr);
  if (!grammar) return false;
  const float weight = float(cmd_ln_float32_r(m_config, "-lw"));
  bool prepared = true;
  for (const auto& [state, name] : m_searchNames)
    prepared =
        prepared && AddNewJsgfRule(m_grammarName, name, grammar, ps_get_logmath(m_decoder), weight);
  jsgf_grammar_free(grammar);
  if (!prepared) return false;
  m_sampleBuffer.assign(kReadSamples, 0);
  if (ps_set_search(m_decoder, m_searchNames[0].c_str()) < 0) return false;
  if (ps_start_utt(m_decoder) < 0) return false;
  m_initialised = true;
  return true;
}

SphinxVoiceController::~SphinxVoiceController() {
  Stop();
  if (m_sourceOpen) m_source->Close();
  if (m_decoder) ps_free(m_decoder);
  if (m_config) cmd_ln_free_r(m_config);
}

bool SphinxVoiceController::AddNewJsgfRule(const std::string& grammarName,
                                           const std::string& ruleName, jsgf_s* grammar,
                                           logmath_s* logMath, float languageWeight) {
  const std::string fullName = grammarName + "." + ruleName;
  jsgf_rule_t* rule = grammar ? jsgf_get_rule(grammar, fullName.c_str()) : nullptr;
  fsg_model_t* fsg = rule ? jsgf_build_fsg(grammar, rule, logMath, languageWeight) : nullptr;
  bool result = fsg != nullptr;
  if (!fsg || ps_set_fsg(m_decoder, ruleName.c_str(), fsg) < 0) {
    SphinxWarn(__LINE__, "@Sphinx.AddNewJsgfRule: Failed to set fsg!");
    result = false;
  }
  if (fsg) fsg_model_free(fsg);
  return result;
}

std::string SphinxVoiceController::GetActiveSearchName() const {
  const char* name = m_initialised ? ps_get_search(m_decoder) : nullptr;
  return name ? name : "";
}

bool SphinxVoiceController::SearchHasWord(const std::string& search,
                                          const std::string& word) const {
  fsg_model_t* fsg = m_initialised ? ps_get_fsg(m_decoder, search.c_str()) : nullptr;
  return fsg && fsg_model_word_id(fsg, word.c_str()) >= 0;
}

void SphinxVoiceController::GetNextCommand(std::string& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(m_queueMutex);
  if (!m_listening && !m_commandQueue.empty()) m_commandQueue.clear();
  if (!m_commandQueue.empty()) {
    out = std::move(m_commandQueue.front());
    m_commandQueue.pop_front();
  }
  if (!m_stop) {
    const int64_t now = NowMs();
    if (now - m_lastWake > m_wakeIntervalMs) {
      m_lastWake = now;
      m_wake.notify_all();
    }
  }
}

void SphinxVoiceController::Start() {
  if (m_worker || !m_initialised) return;
  m_worker = std::make_unique<std::thread>([this] { WorkerLoop(); });
}

void SphinxVoiceController::Stop() {
  m_stop = true;
  if (!m_worker) return;
  PrintFunc(0, "SphinxVoiceController. Waiting for worker to finish");
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_wake.notify_all();
  }
  m_worker->join();
  m_worker.reset();
  PrintFunc(0, "SphinxVoiceController. Done, worker is deleted");
}

void SphinxVoiceController::ReportError(const char* text, int line) {
  Stop();
  if (text && *text) SphinxWarn(line, text);
}

bool SphinxVoiceController::SwitchState(int state) {
  if (!m_initialised) {
    SphinxWarn(__LINE__, "@Sphinx.SwitchState: Sphinx had not been initialized!");
    return false;
  }
  const auto name = m_searchNames.find(state);
  if (name == m_searchNames.end()) {
    SphinxWarn(__LINE__, "@Sphinx.SwitchState: Failed to set search!");
    return false;
  }
  const bool stop = m_stop;
  const bool restart = m_worker != nullptr;
  if (restart) Stop();
  if (ps_end_utt(m_decoder) < 0) {
    ReportError("@Sphinx.SwitchState: Failed to end utterance!", __LINE__);
    return false;
  }
  if (ps_set_search(m_decoder, name->second.c_str()) < 0) {
    ReportError("@Sphinx.SwitchState: Failed to set search!", __LINE__);
    return false;
  }
  m_currentState = state;
  if (ps_start_utt(m_decoder) < 0) {
    ReportError("@Sphinx.SwitchState: Failed to start utterance!", __LINE__);
    return false;
  }
  if (restart) {
    m_stop = stop;
    Start();
  }
  return true;
}

bool SphinxVoiceController::SetGrammarRule(
    const std::shared_ptr<VoiceCmd::NamedGrammarRule>& rule) {
  if (rule && rule->GetRoot() && rule->GetRoot()->IsEmpty()) {
    SphinxWarn(__LINE__, "@Sphinx.SetGrammarRule: Tried to set a empty grammar rule!");
    return false;
  }
  if (!m_initialised) {
    SphinxWarn(__LINE__, "@Sphinx.SetGrammarRule: Sphinx had not been initialized!");
    return false;
  }
  const bool stop = m_stop;
  const bool restart = m_worker != nullptr;
  if (restart) Stop();
  if (ps_end_utt(m_decoder) < 0) {
    ReportError("@Sphinx.SetGrammarRule: Failed to end utterance!", __LINE__);
    return false;
  }
  if (rule) {
    const std::string text = rule->ToGrammarText(m_grammarName);
    jsgf_t* grammar = jsgf_parse_string(text.c_str(), nullptr);
    // A grammar that does not parse leaves the earlier search of that name in place.
    if (!grammar) SphinxWarn(__LINE__, "@Sphinx.SetGrammarRule: Failed to parse the grammar!");
    AddNewJsgfRule(m_grammarName, rule->GetName(), grammar, ps_get_logmath(m_decoder),
                   float(cmd_ln_float32_r(m_config, "-lw")));
    if (grammar) jsgf_grammar_free(grammar);
  }
  if (ps_set_search(m_decoder, m_searchNames[m_currentState].c_str()) < 0) {
    ReportError("@Sphinx.SetGrammarRule: Failed to set search!", __LINE__);
    return false;
  }
  if (ps_start_utt(m_decoder) < 0) {
    ReportError("@Sphinx.SetGrammarRule: Failed to start utterance!", __LINE__);
    return false;
  }
  if (restart) {
    m_stop = stop;
    Start();
  }
  return true;
}

void SphinxVoiceController::WorkerLoop() {
  // One second of the latest audio, so that a command begun before listening started is
  // decoded whole.
  std::deque<int16_t> ring;
  std::vector<int16_t> utterance;
  utterance.reserve(size_t(kSampleRate) * 4);
  int decoded = 0;
  bool heardSpeech = false;
  while (!m_stop) {
    std::unique_lock<std::mutex> audio(m_audioMutex);
    {
      // Reads never block, so a bounded wait keeps the worker going should a wake be missed.
      std::unique_lock<std::mutex> queue(m_queueMutex);
      if (m_stop) break;
      m_wake.wait_for(queue, std::chrono::milliseconds(100));
    }
    if (m_stop) break;
    const int32_t count = m_source->Read(m_sampleBuffer.data(), int32_t(m_sampleBuffer.size()));
    if (count < 0) {
      SphinxWarn(__LINE__, "Failed to read audio.\n");
      m_stop = true;
      break;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (ring.size() == size_t(kSampleRate)) ring.pop_front();
      ring.push_back(m_sampleBuffer[size_t(i)]);
    }
    if (m_listening) {
      if (decoded == 0 && utterance.empty())
        utterance.assign(ring.begin(), ring.end());
      else
        utterance.insert(utterance.end(), m_sampleBuffer.begin(), m_sampleBuffer.begin() + count);
      ps_process_raw(m_decoder, m_sampleBuffer.data(), size_t(count), TRUE, FALSE);
      if (ps_get_in_speech(m_decoder) == 1) {
        heardSpeech = true;
      } else if (heardSpeech) {
        // Speech has ended: decode what was collected as one utterance with the search on.
        ps_end_utt(m_decoder);
        ps_start_utt(m_decoder);
        ps_process_raw(m_decoder, utterance.data(), utterance.size(), FALSE, TRUE);
        ps_end_utt(m_decoder);
        int32_t score = 0;
        const char* hypothesis = ps_get_hyp(m_decoder, &score);
        if (hypothesis && *hypothesis) {
          std::lock_guard<std::mutex> lock(m_queueMutex);
          PrintFunc(0, "\nSphinx(ON): %s, score %u\n", hypothesis, unsigned(score));
          m_commandQueue.emplace_back(hypothesis);
        }
        utterance.clear();
        heardSpeech = false;
        if (ps_start_utt(m_decoder) < 0) {
          SphinxWarn(__LINE__, "Failed to start utterance.\n");
          m_stop = true;
        }
        ++decoded;
      } else if (utterance.size() > size_t(kSampleRate)) {
        // No speech yet: keep only the last second as the utterance's lead-in.
        utterance.erase(utterance.begin(), utterance.end() - kSampleRate);
      }
      if (m_listening) continue;
    }
    utterance.clear();
    decoded = 0;
    heardSpeech = false;
  }
}
