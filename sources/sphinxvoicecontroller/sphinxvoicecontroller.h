// SphinxVoiceController: the offline speech recogniser (pocketsphinx over sphinxbase, in the
// speech module platform/modules/speech/speechmodule.h, opened by the first recogniser).
//
// It owns the decoder, one finite-state search per recogniser state ("DefaultCommands",
// "MainMenuFilter", "DenseVoxelViewer", built from the grammar's rules
// "Pavlet_Grammar.<state>"), the audio source and a worker thread. The worker, paced by
// `GetNextCommand` (at most one wake-up per 20 ms), reads what the source holds (up to four
// seconds of sound per wake-up, in blocks of 4,096 samples) into a one-second ring;
// while listening it runs voice-activity detection over the live audio (a front end of its
// own over the decoder's settings) and, once speech has been heard and has ended, decodes the
// collected utterance in one full search and queues the phrase. The first audio of a listening
// period starts with up to one second from before it, so a command spoken before push-to-talk was
// held long enough keeps its start. Data: the setting "speechDataFolder" (default
// "../data/Sphinx_Language") holds "en-us/en-us" (acoustic model), "en-us/cmudict-en-us.dict" and
// the grammar "Pavlet_Grammar.JSGF.gram"; a missing model or dictionary falls back to Debian's
// pocketsphinx-en-us, a missing grammar to the one shipped in the resources
// ("Sphinx_Language/Pavlet_Grammar.JSGF.gram").
// Initialisation happens in the constructor: a failure to make the decoder (or to open the
// speech module, which logs its own error line first) logs "Failed to init sphinx.", any
// other ("Failed to prepare all JSGF rules.": a search, the audio source, the first
// utterance) leaves the recogniser uninitialised: every decoder operation then refuses with a
// warning and no worker starts. The decoder's own log goes to the engine log.
// Ownership: owns decoder, configuration, source and worker; the owner calls `Stop` before
// destroying it. Thread safety: every public operation on the main thread; the decoder is
// touched by the worker only while it holds the audio mutex, and by the main thread only
// while the worker is stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sphinxvoicecontroller/audiosource.h"
#include "sphinxvoicecontroller/ivoicecontroller.h"

namespace Platform::SpeechModule {
struct Decoder;
struct Grammar;
struct Table;
}  // namespace Platform::SpeechModule

class SphinxVoiceController : public VoiceCmd::IVoiceController {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kReadSamples = 4096;
  static constexpr int64_t kWakeIntervalMs = 20;

  // The microphone as source.
  SphinxVoiceController();
  explicit SphinxVoiceController(std::unique_ptr<VoiceCmd::IAudioSource> source);
  // REQUIRES: `Stop` has been called when the worker ran.
  ~SphinxVoiceController() override;

  void GetNextCommand(std::string& out) override;
  void StartListening() override { m_listening = true; }
  void StopListening() override { m_listening = false; }
  bool IsListening() override { return m_listening; }
  // Starts the worker; nothing when one runs or the recogniser is not initialised.
  void Start() override;
  // Ends and joins the worker.
  void Stop() override;
  bool SwitchState(int state) override;
  bool SetGrammarRule(const std::shared_ptr<VoiceCmd::NamedGrammarRule>& rule) override;
  // Registers the finite-state grammar of rule "<grammar name>.<rule name>" as the search
  // named `ruleName`, replacing one of that name. False (with a warning) when the rule is
  // not in the grammar or the search cannot be set.
  bool AddNewJsgfRule(const std::string& grammarName, const std::string& ruleName,
                      Platform::SpeechModule::Grammar* grammar);

  bool IsInitialised() const { return m_initialised; }
  bool IsWorkerRunning() const { return m_worker != nullptr; }
  int GetCurrentState() const { return m_currentState; }
  // Samples of the last utterance the worker decoded (speech, and the silence around it).
  size_t GetLastUtteranceSize() const { return m_lastUtteranceSize; }
  // The name of the decoder's selected search; empty when uninitialised.
  std::string GetActiveSearch() const;
  // Decodes `count` samples as one utterance on the current search, as the worker does when
  // speech has ended; the phrase, empty when none (or uninitialised). A listening worker's
  // utterance starts anew.
  std::string DecodeUtterance(const int16_t* samples, size_t count);

  // The shipped grammar text of the three state rules.
  static std::string LoadGrammarText();

 private:
  void Initialise();
  bool PrepareSearches();
  void Worker();
  // Runs the detector over a block; whether speech is in progress at its end.
  bool DetectSpeech(const int16_t* block, int count);
  // Ends the utterance in progress and decodes `count` samples as a whole new one; its phrase
  // (empty when none) and `*score`. No utterance is in progress afterwards. REQUIRES: the
  // audio mutex held.
  std::string DecodeWhole(const int16_t* samples, size_t count, int32_t* score);
  void ErrorReport(const char* message, int line);
  bool RestartAfterReconfigure(bool wasRunning, bool stop);

  const int m_wakeInterval = int(kWakeIntervalMs);
  std::string m_grammarPath;
  const std::string m_grammarName = "Pavlet_Grammar";
  std::atomic<bool> m_listening{false};
  std::atomic<bool> m_initialised{false};
  // The speech libraries (platform/modules/speech/); null when they cannot be opened.
  const Platform::SpeechModule::Table* m_speech = nullptr;
  Platform::SpeechModule::Decoder* m_decoder = nullptr;
  bool m_detector = false;  // whether the decoder's voice-activity front end was made
  std::unique_ptr<VoiceCmd::IAudioSource> m_audio;
  bool m_audioOpen = false;
  std::vector<int16_t> m_sampleBuffer;
  std::map<int, std::string> m_searchNames{
      {0, "DefaultCommands"}, {1, "MainMenuFilter"}, {2, "DenseVoxelViewer"}};
  std::atomic<bool> m_stop{false};
  std::unique_ptr<std::thread> m_worker;
  std::list<std::string> m_commandQueue;
  std::mutex m_queueMutex;
  std::mutex m_audioMutex;
  std::condition_variable m_wake;
  int64_t m_lastWake = 0;
  int m_currentState = 0;
  std::atomic<size_t> m_lastUtteranceSize{0};
};
