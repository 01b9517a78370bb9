/*
 * Runs a speech decoder on a worker thread and hands the phrases it recognises to the main thread
 * through a queue. The constructor opens the decoder, builds one search per state from the grammar
 * text, opens the audio source and starts an utterance; Start then launches the worker. The worker
 * gathers blocks of sound, lets the detector find where speech ends and decodes the whole
 * utterance at once. GetNextCommand takes phrases from the queue and also wakes the worker.
 * SwitchState and SetGrammarRule stop the worker before they touch the decoder, then start an
 * utterance and the worker again.
 */
#include "sphinxvoicecontroller/sphinxvoicecontroller.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <exception>
#include <fstream>
#include <sstream>

#include "configsettings/configmanager.h"
#include "platform/enginemodule.h"
#include "platform/modules/speech/speechmodule.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr const char* kDefaultSpeechFolder = "../data/Sphinx_Language";
constexpr const char* kDebianModel = "/usr/share/pocketsphinx/model/en-us/en-us";
constexpr const char* kDebianDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
constexpr const char* kGrammarFile = "Pavlet_Grammar.JSGF.gram";
// Words of the grammar that the dictionary spells otherwise or lacks ("CT" is "court" there).
constexpr const char* kWordsFile = "Pavlet_Grammar.dict";
constexpr const char* kResourceFolder = "Sphinx_Language/";
// One second of sound at 16 kHz; both the ring and the audio kept before speech are limited to it.
constexpr int kRingSamples = 16000;
// Blocks read at most per wake-up: about four seconds of sound.
constexpr int kBlocksPerWake = 16;
#define SPHINX_LOCATED(level, ...) PRINTFUNC_LOCATED(level, __VA_ARGS__)

int64_t SphinxNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace Speech = Platform::SpeechModule;

// The speech libraries, opened at the first call (with the decoder's log handed over); null,
// after one error line, when they cannot be.
const Speech::Table* SpeechLibrary() {
  return Platform::EngineModuleTable<Speech::Table>(Speech::kFileName, Speech::kEntryName);
}

// The name of one of the speech files in the data archive.
std::string SphinxResource(const char* file) {
  std::string name = kResourceFolder;
  name.append(file);
  return name;
}

// A regular file on disk wins over the archive, even when it is empty. The error_code overload
// turns a failed lookup into a plain false instead of an exception. A missing or unreadable
// archive entry gives an empty string, which callers take as no text.
std::string SphinxReadText(const boost::filesystem::path& onDisk, const std::string& resource) {
  boost::system::error_code error;
  if (boost::filesystem::is_regular_file(onDisk, error)) {
    std::ifstream in(onDisk.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  QF::FileHandle file = QF::FileSystem::OpenFile(resource, QF::IFile::FILE_READ);
  if (!file.Valid()) return "";
  std::string text(file.GetSize(), '\0');
  if (!text.empty() && !file.Read(text.data(), text.size())) return "";
  return text;
}

boost::filesystem::path SphinxDataFolder() {
  std::string folder = ConfigManager::GetStringVariable("speechDataFolder");
  if (folder.empty()) folder = kDefaultSpeechFolder;
  return folder;
}

// Adapts the speech library's microphone calls to IAudioSource. The device pointer tells whether
// the source is open: Close clears it, so closing twice, or closing before a reopen in Open, does
// nothing more.
class SphinxMicrophone final : public VoiceCmd::IAudioSource {
 public:
  ~SphinxMicrophone() override { Close(); }
  bool Open(int sampleRate) override {
    Close();
    m_speech = SpeechLibrary();
    m_device = m_speech ? m_speech->openMicrophone(sampleRate) : nullptr;
    return m_device != nullptr;
  }
  int Read(int16_t* samples, int max) override {
    // Without an open device the result is -1, which the worker takes as a failed read and stops
    // on.
    return m_device ? m_speech->readMicrophone(m_device, samples, max) : -1;
  }
  void Close() override {
    if (!m_device) return;
    m_speech->closeMicrophone(m_device);
    m_device = nullptr;
  }

 private:
  const Speech::Table* m_speech = nullptr;
  Speech::Microphone* m_device = nullptr;
};

}  // namespace

namespace VoiceCmd {

std::unique_ptr<IAudioSource> MakeMicrophoneSource() {
  return std::make_unique<SphinxMicrophone>();
}

}  // namespace VoiceCmd

SphinxVoiceController::SphinxVoiceController()
    : SphinxVoiceController(VoiceCmd::MakeMicrophoneSource()) {}

SphinxVoiceController::SphinxVoiceController(std::unique_ptr<VoiceCmd::IAudioSource> source)
    : m_audio(std::move(source)), m_lastWake(SphinxNowMs()) {
  // The path must be set before Initialise, because PrepareSearches reads the grammar from it.
  m_grammarPath = (SphinxDataFolder() / kGrammarFile).string();
  Initialise();
}

// The worker uses both the audio source and the decoder, so it is joined before either is closed.
// A decoder left by a failed Initialise is closed here too.
SphinxVoiceController::~SphinxVoiceController() {
  Stop();
  if (m_audioOpen) m_audio->Close();
  if (m_decoder) m_speech->closeDecoder(m_decoder);
}

// Model and dictionary fall back to the system paths independently of each other, so a data folder
// holding only one of them still supplies that one. m_initialised is set only after every step has
// succeeded; until then Start does nothing, and SwitchState and SetGrammarRule return false.
void SphinxVoiceController::Initialise() {
  const boost::filesystem::path folder = SphinxDataFolder();
  boost::system::error_code error;
  std::string model = (folder / "en-us" / "en-us").string();
  if (!boost::filesystem::is_directory(model, error)) model = kDebianModel;
  std::string dictionary = (folder / "en-us" / "cmudict-en-us.dict").string();
  if (!boost::filesystem::is_regular_file(dictionary, error)) dictionary = kDebianDictionary;
  Speech::DecoderSettings settings;
  settings.model = model;
  settings.dictionary = dictionary;
  settings.sampleRate = kSampleRate;
  m_speech = SpeechLibrary();
  m_decoder = m_speech ? m_speech->openDecoder(settings, &m_detector) : nullptr;
  if (!m_decoder) {
    SPHINX_LOCATED(1, "Failed to init sphinx.");
    return;
  }
  m_sampleBuffer.resize(kReadSamples);
  // The order matters: searches are ready before the audio source opens, and the utterance starts
  // last. The short circuit leaves m_audioOpen unset when an earlier step fails, so the destructor
  // closes only a source that did open.
  if (!m_detector || !PrepareSearches() || !m_audio ||
      !(m_audioOpen = m_audio->Open(kSampleRate)) || !m_speech->startUtterance(m_decoder)) {
    SPHINX_LOCATED(1, "Failed to prepare all JSGF rules.");
    return;
  }
  m_initialised = true;
}

std::string SphinxVoiceController::LoadGrammarText() {
  return SphinxReadText(SphinxDataFolder() / kGrammarFile, SphinxResource(kGrammarFile));
}

bool SphinxVoiceController::PrepareSearches() {
  // The grammar's words the dictionary lacks, one "word phones..." line each.
  std::istringstream words(
      SphinxReadText(SphinxDataFolder() / kWordsFile, SphinxResource(kWordsFile)));
  // A line "CT S IY T IY" gives the word "CT" and the phones "S IY T IY". Empty lines, lines
  // starting with '#' and lines without a space are skipped, and a word the decoder already knows
  // keeps its pronunciation. This runs before the searches are added, so that their rules can use
  // the new words.
  for (std::string line; std::getline(words, line);) {
    const size_t space = line.find(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    const std::string word = line.substr(0, space);
    if (!m_speech->knowsWord(m_decoder, word.c_str()))
      m_speech->addWord(m_decoder, word.c_str(), line.substr(space + 1).c_str());
  }
  const std::string text = SphinxReadText(m_grammarPath, SphinxResource(kGrammarFile));
  if (text.empty()) return false;
  Speech::Grammar* grammar = m_speech->parseGrammar(text.c_str());
  if (!grammar) return false;
  bool all = true;
  // The call stands left of &&, so each remaining rule is still tried, and its failure logged,
  // after one has failed.
  for (const auto& [state, name] : m_searchNames)
    all = AddNewJsgfRule(m_grammarName, name, grammar) && all;
  m_speech->freeGrammar(grammar);
  return all && m_speech->setSearch(m_decoder, m_searchNames.at(m_currentState).c_str());
}

// The rule is looked up by its qualified name, "grammar.rule", but the search is registered under
// the bare rule name. That bare name is what m_searchNames holds and what setSearch is given
// later.
bool SphinxVoiceController::AddNewJsgfRule(const std::string& grammarName,
                                           const std::string& ruleName, Speech::Grammar* grammar) {
  const std::string fullName = grammarName + "." + ruleName;
  if (!m_decoder || !grammar ||
      !m_speech->addRuleSearch(m_decoder, grammar, fullName.c_str(), ruleName.c_str())) {
    SPHINX_LOCATED(1, "@Sphinx.AddNewJsgfRule: Failed to set fsg!");
    return false;
  }
  return true;
}

// Phrases still queued when listening is off are dropped, not returned later. The main thread's
// regular calls also pace the worker: more than m_wakeInterval milliseconds after the last
// wake-up, the next call notifies it. Without these calls the worker runs on its own 100 ms
// timeout.
void SphinxVoiceController::GetNextCommand(std::string& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(m_queueMutex);
  if (!m_listening) m_commandQueue.clear();
  if (!m_commandQueue.empty()) {
    out = std::move(m_commandQueue.front());
    m_commandQueue.pop_front();
  }
  if (m_stop) return;
  const int64_t now = SphinxNowMs();
  if (now - m_lastWake > m_wakeInterval) {
    m_lastWake = now;
    m_wake.notify_all();
  }
}

void SphinxVoiceController::Start() {
  // A worker that ended by itself still counts as present, since m_worker stays set until Stop
  // joins it.
  if (m_worker || !m_initialised) return;
  m_worker = std::make_unique<std::thread>([this] {
    // Nothing may leave the thread: a failure ends the worker, as a failed read does.
    try {
      Worker();
    } catch (const std::exception& error) {
      PrintFunc(1, "The speech recogniser's worker stopped: %s", error.what());
      m_stop = true;
    }
  });
}

// The flag is set before the notification, so a woken worker sees it and leaves its loop. The join
// can last as long as the block in hand, its decoding included. The flag stays set afterwards;
// RestartAfterReconfigure puts the earlier value back before it calls Start.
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

void SphinxVoiceController::ErrorReport(const char* message, int line) {
  // The worker is stopped first, so none is left running on a decoder whose reconfiguration
  // failed.
  Stop();
  if (message && *message) {
    PrintFunc(1, "%s", message);
    PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, line);
  }
}

// Opens the utterance before the worker runs, since the worker expects one to be open. The caller
// passes the stop flag as it was before its own Stop call; without restoring it the new worker
// would leave its loop at once.
bool SphinxVoiceController::RestartAfterReconfigure(bool wasRunning, bool stop) {
  if (!m_speech->startUtterance(m_decoder)) return false;
  if (wasRunning) {
    m_stop = stop;
    Start();
  }
  return true;
}

bool SphinxVoiceController::SwitchState(int state) {
  if (!m_initialised) {
    SPHINX_LOCATED(1, "@Sphinx.SwitchState: Sphinx had not been initialized!");
    return false;
  }
  // Must be read before Stop, which sets the flag.
  const bool stop = m_stop;
  const bool wasRunning = m_worker != nullptr;
  if (wasRunning) Stop();
  // With the worker joined, nothing else feeds the decoder; the open utterance is ended before the
  // search changes.
  if (!m_speech->endUtterance(m_decoder)) {
    ErrorReport("@Sphinx.SwitchState: Failed to end utterance!", __LINE__);
    return false;
  }
  const auto name = m_searchNames.find(state);
  if (name == m_searchNames.end() || !m_speech->setSearch(m_decoder, name->second.c_str())) {
    ErrorReport("@Sphinx.SwitchState: Failed to set search!", __LINE__);
    return false;
  }
  // Recorded only once the decoder has accepted the search, because SetGrammarRule and
  // PrepareSearches select by this state.
  m_currentState = state;
  if (!RestartAfterReconfigure(wasRunning, stop)) {
    ErrorReport("@Sphinx.SwitchState: Failed to start utterance!", __LINE__);
    return false;
  }
  return true;
}

bool SphinxVoiceController::SetGrammarRule(
    const std::shared_ptr<VoiceCmd::NamedGrammarRule>& rule) {
  // Checked before anything is stopped, so an empty rule leaves the worker and the open utterance
  // alone.
  if (rule && rule->GetRoot() && rule->GetRoot()->IsEmpty()) {
    SPHINX_LOCATED(1, "@Sphinx.SetGrammarRule: Tried to set a empty grammar rule!");
    return false;
  }
  if (!m_initialised) {
    SPHINX_LOCATED(1, "@Sphinx.SetGrammarRule: Sphinx had not been initialized!");
    return false;
  }
  if (!rule) return false;
  const bool stop = m_stop;
  const bool wasRunning = m_worker != nullptr;
  if (wasRunning) Stop();
  if (!m_speech->endUtterance(m_decoder)) {
    ErrorReport("@Sphinx.SetGrammarRule: Failed to end utterance!", __LINE__);
    return false;
  }
  const std::string text = rule->ToGrammarText(m_grammarName);
  if (Speech::Grammar* grammar = m_speech->parseGrammar(text.c_str())) {
    AddNewJsgfRule(m_grammarName, rule->GetName(), grammar);
    m_speech->freeGrammar(grammar);
  } else {
    SPHINX_LOCATED(1, "@Sphinx.SetGrammarRule: The grammar text does not parse");
  }
  // Selects the current state's search again whichever rule was replaced, so a new grammar for
  // another state does not switch to that state.
  if (!m_speech->setSearch(m_decoder, m_searchNames.at(m_currentState).c_str())) {
    ErrorReport("@Sphinx.SetGrammarRule: Failed to set search!", __LINE__);
    return false;
  }
  if (!RestartAfterReconfigure(wasRunning, stop)) {
    ErrorReport("@Sphinx.SetGrammarRule: Failed to start utterance!", __LINE__);
    return false;
  }
  return true;
}

std::string SphinxVoiceController::GetActiveSearch() const {
  return m_decoder ? m_speech->activeSearch(m_decoder) : std::string();
}

// Takes the mutex that the worker releases only while it waits, so the two do not use the decoder
// at the same time. DecodeWhole leaves the utterance ended; a new one is started for the worker or
// the next reconfiguration.
std::string SphinxVoiceController::DecodeUtterance(const int16_t* samples, size_t count) {
  if (!m_initialised) return "";
  std::lock_guard<std::mutex> lock(m_audioMutex);
  int32_t score = 0;
  std::string phrase = DecodeWhole(samples, count, &score);
  m_speech->startUtterance(m_decoder);
  return phrase;
}

// Closes the utterance kept open between calls, then decodes the samples in one of their own. It
// returns with no utterance open, so each caller has to start the next one.
std::string SphinxVoiceController::DecodeWhole(const int16_t* samples, size_t count,
                                               int32_t* score) {
  m_speech->endUtterance(m_decoder);
  m_speech->startUtterance(m_decoder);
  m_speech->processUtterance(m_decoder, samples, count);
  m_speech->endUtterance(m_decoder);
  return m_speech->hypothesis(m_decoder, score);
}

bool SphinxVoiceController::DetectSpeech(const int16_t* block, int count) {
  return m_speech->detectSpeech(m_decoder, block, count);
}

// The ring fills whether or not listening is on, so an utterance can include up to a second of
// sound from before listening began. The audio mutex is held while blocks are read and decoded and
// released during the wait, which is when DecodeUtterance gets its turn.
void SphinxVoiceController::Worker() {
  std::vector<int16_t> ring(kRingSamples);
  size_t ringStart = 0, ringCount = 0;
  std::vector<int16_t> utterance;
  utterance.reserve(size_t(kRingSamples) * 8);
  int decoded = 0;
  bool heard = false;
  // One block: into the ring, and while listening through the detector; a finished
  // utterance is decoded and queued.
  auto process = [&](const int16_t* block, int count) {
    for (int i = 0; i < count; ++i) {
      // Once 16000 samples are held, with ringStart at 0, the next one lands on index 0, over the
      // oldest, and ringStart moves to 1.
      ring[(ringStart + ringCount) % ring.size()] = block[i];
      if (ringCount < ring.size())
        ++ringCount;
      else
        ringStart = (ringStart + 1) % ring.size();
    }
    // Switching listening off discards a half-spoken utterance. Resetting decoded lets the next
    // one start from the ring again.
    if (!m_listening) {
      utterance.clear();
      decoded = 0;
      heard = false;
      return;
    }
    // Only the first utterance after listening starts is filled from the ring. The ring already
    // holds the current block, so appending it here as well would double it.
    if (decoded == 0 && utterance.empty()) {
      for (size_t i = 0; i < ringCount; ++i)
        utterance.push_back(ring[(ringStart + i) % ring.size()]);
    } else {
      utterance.insert(utterance.end(), block, block + count);
    }
    // Speech followed by a block without speech marks the end of the utterance; until then the
    // audio just accumulates.
    if (DetectSpeech(block, count)) {
      heard = true;
      return;
    }
    if (!heard) {
      // Nothing said yet: keep the last second, so that the start of the speech that comes
      // (which the detector reports only after a tenth of a second) stays in the utterance.
      if (utterance.size() > size_t(kRingSamples))
        utterance.erase(utterance.begin(), utterance.end() - kRingSamples);
      return;
    }
    m_lastUtteranceSize = utterance.size();
    int32_t score = 0;
    std::string hypothesis = DecodeWhole(utterance.data(), utterance.size(), &score);
    if (!hypothesis.empty()) {
      // The queue mutex is held only to log and push, not during decoding, so GetNextCommand does
      // not wait for the decoder.
      std::lock_guard<std::mutex> queue(m_queueMutex);
      PrintFunc(0, "\nSphinx(ON): %s, score %u\n", hypothesis.c_str(), unsigned(score));
      m_commandQueue.push_back(std::move(hypothesis));
    }
    utterance.clear();
    heard = false;
    // DecodeWhole ended the utterance; if no new one can be started, the worker stops.
    if (!m_speech->startUtterance(m_decoder)) {
      SPHINX_LOCATED(1, "Failed to start utterance.\n");
      m_stop = true;
    }
    ++decoded;
  };
  while (!m_stop) {
    std::unique_lock<std::mutex> lock(m_audioMutex);
    // Reads never block: the main thread paces the worker, and a missed wake-up costs one
    // bounded wait.
    m_wake.wait_for(lock, std::chrono::milliseconds(100));
    // What has piled up is taken at once, up to four seconds (a slow frame must not leave the
    // recogniser behind the speaker): a full buffer means more may wait.
    for (int block = 0; block < kBlocksPerWake && !m_stop; ++block) {
      const int count = m_audio->Read(m_sampleBuffer.data(), kReadSamples);
      if (count < 0) {
        SPHINX_LOCATED(1, "Failed to read audio.\n");
        m_stop = true;
        break;
      }
      process(m_sampleBuffer.data(), count);
      if (count < kReadSamples) break;
    }
  }
}
#undef SPHINX_LOCATED
