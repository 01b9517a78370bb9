#include "platform/modules/speech/speechmodule.h"

#include <pocketsphinx.h>
#include <sphinxbase/ad.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Platform::SpeechModule {

// Frames the front end computes per call (a 4,096-sample block gives about 26).
constexpr int kDetectorFrames = 32;

struct Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  fe_t* detector = nullptr;
  mfcc_t** cepstra = nullptr;  // the front end's frames, kept for every block
};

struct Grammar {
  jsgf_t* grammar = nullptr;
};

struct Microphone {
  ad_rec_t* device = nullptr;
};

namespace {

std::atomic<void (*)(int, const char*)> g_log{nullptr};

// Warnings and errors as information lines (the recogniser adds its own warning when they
// matter), the chatter dropped.
void LogLine(void*, err_lvl_t level, const char* format, ...) {
  void (*log)(int, const char*) = g_log.load();
  if (level < ERR_WARN || !log) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = std::string("Sphinx: ") + text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  log(0, line.c_str());
}

void SetLog(void (*log)(int level, const char* text)) {
  g_log = log;
  // The configuration table is printed to the log stream itself, not through the callback.
  err_set_logfp(nullptr);
  err_set_callback(&LogLine, nullptr);
}

void CloseDecoder(Decoder* d) {
  if (!d) return;
  if (d->detector) fe_free(d->detector);
  if (d->cepstra) ckd_free_2d(d->cepstra);
  if (d->decoder) ps_free(d->decoder);
  if (d->config) cmd_ln_free_r(d->config);
  delete d;
}

Decoder* OpenDecoder(const DecoderSettings& settings, bool* detector) {
  *detector = false;
  const std::string rate = std::to_string(settings.sampleRate);
  auto* d = new Decoder;
  d->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", settings.model.c_str(), "-dict",
                          settings.dictionary.c_str(), "-input_endian", "little", "-samprate",
                          rate.c_str(), "-vad_threshold", "3.4", nullptr);
  d->decoder = d->config ? ps_init(d->config) : nullptr;
  if (!d->decoder) {
    CloseDecoder(d);
    return nullptr;
  }
  // Speech is detected by a front end of its own over the same settings: frames fed to the
  // decoder without searching would all be searched when its utterance ends, doubling the
  // work of every decode.
  d->detector = fe_init_auto_r(d->config);
  if (d->detector) {
    d->cepstra = static_cast<mfcc_t**>(
        ckd_calloc_2d(kDetectorFrames, size_t(fe_get_output_size(d->detector)), sizeof(mfcc_t)));
    fe_start_utt(d->detector);
    *detector = true;
  }
  return d;
}

bool KnowsWord(Decoder* d, const char* word) {
  char* known = ps_lookup_word(d->decoder, word);
  if (!known) return false;
  ckd_free(known);
  return true;
}

void AddWord(Decoder* d, const char* word, const char* phones) {
  ps_add_word(d->decoder, word, phones, FALSE);
}

Grammar* ParseGrammar(const char* text) {
  jsgf_t* grammar = jsgf_parse_string(text, nullptr);
  return grammar ? new Grammar{grammar} : nullptr;
}

void FreeGrammar(Grammar* g) {
  if (!g) return;
  jsgf_grammar_free(g->grammar);
  delete g;
}

bool AddRuleSearch(Decoder* d, Grammar* g, const char* fullName, const char* searchName) {
  jsgf_rule_t* rule = g ? jsgf_get_rule(g->grammar, fullName) : nullptr;
  fsg_model_t* fsg = rule ? jsgf_build_fsg(g->grammar, rule, ps_get_logmath(d->decoder),
                                           cmd_ln_float32_r(d->config, "-lw"))
                          : nullptr;
  if (!fsg) return false;
  const bool set = ps_set_fsg(d->decoder, searchName, fsg) >= 0;
  // The decoder holds its own reference once the search is set.
  fsg_model_free(fsg);
  return set;
}

bool SetSearch(Decoder* d, const char* searchName) {
  return ps_set_search(d->decoder, searchName) == 0;
}

std::string ActiveSearch(Decoder* d) {
  const char* name = ps_get_search(d->decoder);
  return name ? name : "";
}

bool StartUtterance(Decoder* d) {
  return ps_start_utt(d->decoder) >= 0;
}

bool EndUtterance(Decoder* d) {
  return ps_end_utt(d->decoder) >= 0;
}

void ProcessUtterance(Decoder* d, const int16_t* samples, size_t count) {
  ps_process_raw(d->decoder, samples, count, FALSE, TRUE);
}

std::string Hypothesis(Decoder* d, int32_t* score) {
  int32 value = 0;
  const char* phrase = ps_get_hyp(d->decoder, &value);
  *score = value;
  return phrase ? phrase : "";
}

bool DetectSpeech(Decoder* d, const int16_t* block, int count) {
  if (!d->detector) return false;
  const int16* samples = block;
  size_t left = size_t(count);
  while (left > 0) {
    int32 frames = kDetectorFrames;
    const size_t before = left;
    if (fe_process_frames(d->detector, &samples, &left, d->cepstra, &frames, nullptr) < 0 ||
        (frames == 0 && left == before))
      break;
  }
  return fe_get_vad_state(d->detector) == 1;
}

void CloseMicrophone(Microphone* m) {
  if (!m) return;
  ad_stop_rec(m->device);
  ad_close(m->device);
  delete m;
}

Microphone* OpenMicrophone(int sampleRate) {
  ad_rec_t* device = ad_open_sps(sampleRate);
  if (!device) return nullptr;
  if (ad_start_rec(device) < 0) {
    ad_close(device);
    return nullptr;
  }
  return new Microphone{device};
}

int ReadMicrophone(Microphone* m, int16_t* samples, int max) {
  return ad_read(m->device, samples, max);
}

const Table kTable = {
    SetLog,           OpenDecoder,   CloseDecoder, KnowsWord,      AddWord,        ParseGrammar,
    FreeGrammar,      AddRuleSearch, SetSearch,    ActiveSearch,   StartUtterance, EndUtterance,
    ProcessUtterance, Hypothesis,    DetectSpeech, OpenMicrophone, ReadMicrophone, CloseMicrophone,
};

}  // namespace

}  // namespace Platform::SpeechModule

const Platform::SpeechModule::Table* OvSpeechModuleTable() {
  return &Platform::SpeechModule::kTable;
}
