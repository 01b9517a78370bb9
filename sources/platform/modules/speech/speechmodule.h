// The speech module (libOrvantaSpeech.so, platform/enginemodule.h): pocketsphinx's decoder,
// sphinxbase's grammars and voice-activity front end, and its microphone.
//
// The recogniser (sphinxvoicecontroller/) is the one caller; it keeps the states, the worker
// and the messages, and the module only speaks to the libraries. The speech libraries, with
// the sound server's libraries they bring (25 files), are then loaded by a program that
// listens, not by every program that starts the engine.
// A `Decoder` holds the decoder, its configuration and a voice-activity front end over the
// same settings; a `Grammar` a parsed grammar text; a `Microphone` an open, recording audio
// device. Each is made by its open (or parse) and freed by its close (or free), exactly once.
// The decoder's warnings and errors go to the function handed to `setLog` as information lines
// ("Sphinx: <text>"); its chatter and its configuration table go nowhere. `setLog` is called
// before any other entry.
// Thread safety: a decoder, grammar or microphone is used by one thread at a time; different
// ones, and `setLog`, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::SpeechModule {

inline constexpr const char* kFileName = "libOrvantaSpeech.so";
inline constexpr const char* kEntryName = "OvSpeechModuleTable";

struct Decoder;
struct Grammar;
struct Microphone;

struct DecoderSettings {
  std::string model;       // the acoustic model's folder
  std::string dictionary;  // the pronunciation dictionary
  int sampleRate = 16000;
};

struct Table {
  void (*setLog)(void (*log)(int level, const char* text));

  // Null when the configuration or the decoder cannot be made (the library has logged why).
  // `*detector` says whether the voice-activity front end was made as well; without it
  // `detectSpeech` answers false.
  Decoder* (*openDecoder)(const DecoderSettings& settings, bool* detector);
  void (*closeDecoder)(Decoder* decoder);

  // Whether the dictionary knows `word`.
  bool (*knowsWord)(Decoder* decoder, const char* word);
  // Adds `word` spoken as `phones` (space-separated) to the dictionary.
  void (*addWord)(Decoder* decoder, const char* word, const char* phones);

  // Null when `text` does not parse.
  Grammar* (*parseGrammar)(const char* text);
  void (*freeGrammar)(Grammar* grammar);
  // Builds rule `fullName` ("<grammar>.<rule>") of `grammar` into the finite-state search
  // `searchName`, with the decoder's language weight, replacing one of that name. False when
  // the grammar lacks the rule or the decoder refuses the search.
  bool (*addRuleSearch)(Decoder* decoder, Grammar* grammar, const char* fullName,
                        const char* searchName);
  bool (*setSearch)(Decoder* decoder, const char* searchName);
  // The selected search's name; empty when none.
  std::string (*activeSearch)(Decoder* decoder);

  bool (*startUtterance)(Decoder* decoder);
  bool (*endUtterance)(Decoder* decoder);
  // Feeds `count` samples as the whole utterance (one full search at its end).
  void (*processUtterance)(Decoder* decoder, const int16_t* samples, size_t count);
  // The last utterance's phrase (empty when none) and its score.
  std::string (*hypothesis)(Decoder* decoder, int32_t* score);

  // Runs the front end over `count` samples; whether speech is in progress at their end.
  bool (*detectSpeech)(Decoder* decoder, const int16_t* samples, int count);

  // The default audio device, recording mono at `sampleRate`; null when none opens.
  Microphone* (*openMicrophone)(int sampleRate);
  // The samples waiting, up to `max` (0 when none); negative on a failure.
  int (*readMicrophone)(Microphone* microphone, int16_t* samples, int max);
  // Stops the recording and closes the device.
  void (*closeMicrophone)(Microphone* microphone);
};

}  // namespace Platform::SpeechModule

// The module's entry: its table, alive for the life of the process.
extern "C" __attribute__((visibility("default"))) const Platform::SpeechModule::Table*
OvSpeechModuleTable();
