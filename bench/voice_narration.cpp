// Voice and narration: the voice recorder's MP3 encoding of a minute of capture blocks against
// FFmpeg encoding the same samples in one go into memory.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "audio/audiorecorder.h"
#include "benchutil.h"

namespace {

constexpr int kBenchRate = 12000;
constexpr int kBenchBlock = 1354;

std::vector<int16_t> MinuteOfVoice() {
  std::vector<int16_t> samples(size_t(kBenchRate) * 60);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(6000 * std::sin(2 * M_PI * 220 * double(i) / kBenchRate) +
                         2000 * std::sin(2 * M_PI * 1250 * double(i) / kBenchRate));
  return samples;
}

// The peer: libmp3lame through FFmpeg over the whole buffer, frame after frame, packets kept
// in memory.
size_t PeerEncode(const std::vector<int16_t>& samples) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->sample_rate = kBenchRate;
  av_channel_layout_default(&context->ch_layout, 1);
  context->sample_fmt = AV_SAMPLE_FMT_S16P;
  context->bit_rate = 192000;
  context->time_base = AVRational{1, kBenchRate};
  avcodec_open2(context, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->nb_samples = context->frame_size;
  frame->format = context->sample_fmt;
  av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  size_t bytes = 0;
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      bytes += size_t(packet->size);
      av_packet_unref(packet);
    }
  };
  for (size_t at = 0; at < samples.size(); at += size_t(context->frame_size)) {
    const int n = int(std::min<size_t>(size_t(context->frame_size), samples.size() - at));
    av_frame_make_writable(frame);
    std::copy(samples.begin() + long(at), samples.begin() + long(at) + n,
              reinterpret_cast<int16_t*>(frame->data[0]));
    frame->nb_samples = n;
    frame->pts = int64_t(at);
    avcodec_send_frame(context, frame);
    drain();
  }
  avcodec_send_frame(context, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return bytes;
}

void BM_Mp3MinuteOfBlocks(benchmark::State& state) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "orvanta-bench-mp3";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  const std::vector<int16_t> samples = MinuteOfVoice();
  AudioRecorder recorder;
  OvBench::CompareWithPeer(
      state,
      [&] {
        recorder.StartRecording();
        for (size_t at = 0; at + kBenchBlock <= samples.size(); at += kBenchBlock)
          recorder.EncodeAudio(samples.data() + at, kBenchBlock * 2);
        recorder.StopRecording();
        std::filesystem::remove(recorder.GetFileName());
      },
      [&] { benchmark::DoNotOptimize(PeerEncode(samples)); });
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_Mp3MinuteOfBlocks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
