// SphinxVoiceController: the offline speech recogniser (pocketsphinx over sphinxbase).
//
// It owns the decoder with one finite-state search per recogniser state (0 "DefaultCommands",
// 1 "MainMenuFilter", 2 "DenseVoxelViewer", built from the grammar's rules
// "Pavlet_Grammar.<state>"), an audio source read at 16,000 Hz, a worker thread and the queue
// of recognised phrases. The worker runs live audio through voice-activity detection only;
// when speech has ended it decodes the collected utterance once, with up to one second of
// audio from before listening began, and queues a non-empty hypothesis.
//
// Data: the setting "speechDataFolder" holds "en-us/en-us" (acoustic model),
// "en-us/cmudict-en-us.dict", "Pavlet_Grammar.JSGF.gram" and "Pavlet_Grammar.dict" (the
// pronunciations of the grammar's own words). A missing model or dictionary falls back to
// Debian's pocketsphinx-en-us; a missing grammar or word list to the ones the engine ships
// in its resources ("Sphinx_Language/..."). When the audio source, the decoder or a search
// cannot be prepared, "Failed to prepare all JSGF rules." (or "Failed to init sphinx.") is
// logged and the controller stays uninitialised: every decoder operation is refused and no
// worker starts (as on a machine without a microphone).
//
// Threads: the main thread calls every operation; the worker touches the decoder only while
// it holds the audio mutex, the main thread only while the worker is stopped. The queue is
// guarded by the queue mutex. REQUIRES: the owner calls `Stop` before destroying it (the
// destructor stops a worker that is still running, to be safe).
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

struct ps_decoder_s;
struct cmd_ln_s;
struct jsgf_s;
struct logmath_s;

class SphinxVoiceController final : public VoiceCmd::IVoiceController {
 public:
  // The source defaults to the system's microphone.
  explicit SphinxVoiceController(std::unique_ptr<VoiceCmd::IAudioSource> source = nullptr);
  ~SphinxVoiceController() override;

  void GetNextCommand(std::string& out) override;
  void StartListening() override { m_listening = true; }
  void StopListening() override { m_listening = false; }
  bool IsListening() override { return m_listening; }
  // Starts the worker unless one runs or the controller is uninitialised.
  void Start() override;
  // Stops and joins the worker.
  void Stop() override;
  bool SwitchState(int state) override;
  bool SetGrammarRule(const std::shared_ptr<VoiceCmd::NamedGrammarRule>& rule) override;

  // Registers the rule "<grammarName>.<ruleName>" of `grammar` as the decoder search
  // `ruleName`, replacing one of that name. False when the rule is missing or the search
  // cannot be set (logged).
  bool AddNewJsgfRule(const std::string& grammarName, const std::string& ruleName, jsgf_s* grammar,
                      logmath_s* logMath, float languageWeight);

  bool IsInitialised() const { return m_initialised; }
  int GetCurrentState() const { return m_currentState; }
  bool IsWorkerRunning() const { return m_worker != nullptr; }
  // The decoder (null when it could not be created), for measurements against it.
  ps_decoder_s* GetDecoder() const { return m_decoder; }
  // The selected search's name; empty when uninitialised.
  // REQUIRES: the worker is stopped.
  std::string GetActiveSearchName() const;
  // Whether the finite-state search `search` knows `word`; false for an unknown search.
  // REQUIRES: the worker is stopped.
  bool SearchHasWord(const std::string& search, const std::string& word) const;

  static constexpr const char* kGrammarName = "Pavlet_Grammar";
  static constexpr int32_t kSampleRate = 16000;
  static constexpr int32_t kReadSamples = 4096;

 private:
  bool Prepare();
  void WorkerLoop();
  // Stops the worker and logs `text` (when not empty) as a located warning.
  void ReportError(const char* text, int line);
  static int64_t NowMs();

  int32_t m_wakeIntervalMs = 20;
  std::string m_grammarName = kGrammarName;
  std::atomic<bool> m_listening{false};
  std::atomic<bool> m_initialised{false};
  ps_decoder_s* m_decoder = nullptr;
  cmd_ln_s* m_config = nullptr;
  std::unique_ptr<VoiceCmd::IAudioSource> m_source;
  bool m_sourceOpen = false;
  std::vector<int16_t> m_sampleBuffer;
  std::map<int, std::string> m_searchNames{
      {0, "DefaultCommands"}, {1, "MainMenuFilter"}, {2, "DenseVoxelViewer"}};
  std::atomic<bool> m_stop{false};
  std::unique_ptr<std::thread> m_worker;
  std::list<std::string> m_commandQueue;
  std::mutex m_queueMutex;
  std::mutex m_audioMutex;
  std::condition_variable m_wake;
  int64_t m_lastWake = NowMs();
  int m_currentState = 0;
};
