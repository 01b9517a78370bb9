// Voice and narration against plain library calls on the same data:
//  - speech latency: the recogniser hearing a spoken one-second command (espeak-ng, made
//    16 kHz mono by sox) through its worker, from the moment the source hands out the
//    recording's last sample to the phrase reaching the main thread, against pocketsphinx
//    decoding the same samples (the silence before, the recording and the silence after it,
//    as the worker had collected them when it heard the speech end) as one utterance on the
//    same search;
//  - MP3: the recorder's `EncodeAudio` of 60 s of capture blocks (with its start and stop),
//    against FFmpeg's libmp3lame encoding the same samples frame by frame in one loop.
// The narration replay comparison has its own section below.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiorecorder.h"
#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "sphinxvoicecontroller/sphinxvoicecontroller.h"

namespace {

// ---- Speech latency ------------------------------------------------------------------------

// "red" spoken and padded to one second; after it the source gives silence, in which the
// detector hears the end of speech. Empty when espeak-ng or sox is missing.
std::string VoiceBenchWav() {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string raw = folder + "/orvanta-bench-voice-raw.wav";
  const std::string wav = folder + "/orvanta-bench-voice.wav";
  const std::string command = "espeak-ng -w " + raw + " red >/dev/null 2>&1 && sox " + raw +
                              " -r 16000 -c 1 -b 16 " + wav +
                              " pad 0.3 1 trim 0 1.0 >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? wav : "";
}

void BM_SpeechLatency(benchmark::State& state) {
  LoggingFunc = nullptr;
  const std::string wav = VoiceBenchWav();
  if (wav.empty()) {
    state.SkipWithError("espeak-ng and sox are needed");
    return;
  }
  ConfigManager::m_variables.SetStringVariable("speechDataFolder", "/nonexistent");
  QF::FileSystem::AddResourcesSearchPath(OV_SOURCE_ROOT "resources");
  auto owned = std::make_unique<VoiceCmd::WavFileAudioSource>(wav, 0.0);
  VoiceCmd::WavFileAudioSource* source = owned.get();
  SphinxVoiceController recogniser(std::move(owned));
  VoiceCmd::WavFileAudioSource samples(wav, 0.0);
  if (!recogniser.IsInitialised() || !samples.Open(16000) || !recogniser.SwitchState(2)) {
    state.SkipWithError("the recogniser did not initialise");
    return;
  }
  const std::string expected =
      recogniser.DecodeUtterance(samples.GetSamples().data(), samples.GetSampleCount());
  recogniser.Start();
  // Ours: the worker reads the recording as fast as the main thread paces it; timed from
  // the moment it took the last sample to the phrase reaching the main thread.
  std::string phrase;
  bool heard = true;
  auto ours = [&] {
    recogniser.StopListening();
    recogniser.GetNextCommand(phrase);
    source->Restart();
    recogniser.StartListening();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    phrase.clear();
    while (phrase.empty() && std::chrono::steady_clock::now() < bound) {
      recogniser.GetNextCommand(phrase);
      if (phrase.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto heardAt = std::chrono::steady_clock::now();
    heard = heard && phrase == expected;
    return std::chrono::duration<double>(heardAt - source->GetEndTime()).count();
  };
  std::vector<int16_t> same;
  auto peer = [&] {
    // The worker's utterance: the one-second ring before the recording (silence here), the
    // recording, and the silence read with its last block.
    const std::vector<int16_t>& file = samples.GetSamples();
    const size_t around = recogniser.GetLastUtteranceSize() > file.size()
                              ? recogniser.GetLastUtteranceSize() - file.size()
                              : 0;
    const size_t before = std::min<size_t>(around, SphinxVoiceController::kSampleRate);
    same.assign(before, 0);
    same.insert(same.end(), file.begin(), file.end());
    same.resize(same.size() + around - before, 0);
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(recogniser.DecodeUtterance(same.data(), same.size()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (int i = 0; i < OvBench::kWarmRounds; ++i) {
    ours();
    peer();
  }
  double oursSeconds = 0, peerSeconds = 0;
  for (auto _ : state) {
    peerSeconds += peer();
    oursSeconds += ours();
  }
  recogniser.StopListening();
  recogniser.Stop();
  const double n = double(state.iterations());
  state.counters["ours_us"] = oursSeconds / n * 1e6;
  state.counters["peer_us"] = peerSeconds / n * 1e6;
  state.counters["ratio"] = oursSeconds / peerSeconds;
  if (!heard) state.SkipWithError(("the worker heard something else than " + expected).c_str());
}

// ---- MP3 -----------------------------------------------------------------------------------

constexpr int kBenchBlock = 1354;
constexpr int kBenchBlocks = 60 * 12000 / kBenchBlock;

std::vector<int16_t> BenchTone() {
  std::vector<int16_t> samples(size_t(kBenchBlock) * kBenchBlocks);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(6000 * std::sin(2 * M_PI * 220 * double(i) / 12000.0) +
                         2000 * std::sin(2 * M_PI * 1375 * double(i) / 12000.0));
  return samples;
}

// libmp3lame over all samples, frame by frame; the bytes of the packets.
size_t PeerEncode(const std::vector<int16_t>& samples) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) encoder->sample_fmt = AV_SAMPLE_FMT_S16;
  encoder->sample_rate = 12000;
  av_channel_layout_default(&encoder->ch_layout, 1);
  encoder->bit_rate = 64000;
  encoder->time_base = AVRational{1, 12000};
  size_t bytes = 0;
  if (avcodec_open2(encoder, codec, nullptr) == 0) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->nb_samples = encoder->frame_size;
    frame->format = encoder->sample_fmt;
    av_channel_layout_default(&frame->ch_layout, 1);
    av_frame_get_buffer(frame, 0);
    auto drain = [&] {
      while (avcodec_receive_packet(encoder, packet) == 0) {
        bytes += size_t(packet->size);
        av_packet_unref(packet);
      }
    };
    for (size_t at = 0; at + size_t(encoder->frame_size) <= samples.size();
         at += size_t(encoder->frame_size)) {
      av_frame_make_writable(frame);
      std::memcpy(frame->data[0], samples.data() + at, size_t(encoder->frame_size) * 2);
      frame->pts = int64_t(at);
      avcodec_send_frame(encoder, frame);
      drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&encoder);
  return bytes;
}

void BM_Mp3Encoding(benchmark::State& state) {
  LoggingFunc = nullptr;
  const std::vector<int16_t> samples = BenchTone();
  const std::string folder =
      (std::filesystem::temp_directory_path() / "orvanta-bench-recordings").string();
  std::filesystem::create_directories(folder);
  AudioRecorder recorder;
  recorder.SetRecordingFolder(folder);
  OvBench::CompareWithPeer(
      state,
      [&] {
        recorder.StartRecording();
        for (int b = 0; b < kBenchBlocks; ++b)
          recorder.EncodeAudio(samples.data() + size_t(b) * kBenchBlock, 2 * kBenchBlock);
        recorder.StopRecording();
        std::filesystem::remove(recorder.GetCurrentFile());
      },
      [&] { benchmark::DoNotOptimize(PeerEncode(samples)); });
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SpeechLatency)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Mp3Encoding)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Narration replay ----------------------------------------------------------------------
// (The narration player's replay comparison goes here.)

}  // namespace
