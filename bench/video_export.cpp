// The key-frame video's receiver pushing 300 bottom-up 1920 x 1080 RGB8 frames into an MP4,
// against a peer that converts the same frames top-down with sws_scale and encodes them with
// the same settings (send/receive, no container). Target: <= 1.1x (the receiver reverses the
// rows through a negative stride, without a copy).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "benchutil.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"

namespace {

// Times two complete encodes of the same pictures: VideoOurs drives the receiver under test, and
// VideoPeer drives libswscale and an H.264 encoder directly, throwing its packets away. Both cycle
// through one shared set of pictures, and BM_VideoExport sets the capture configuration before
// either runs, to match the values hard-coded in the peer.
constexpr int kVideoWidth = 1920, kVideoHeight = 1080, kVideoFrames = 300;

// Built on the first call and shared afterwards, so the building cost falls in whichever run calls
// first.
const std::vector<Raster>& VideoFrames() {
  // Eight distinct pictures, reused: the work is the conversion and the encoding.
  static const std::vector<Raster> frames = [] {
    std::vector<Raster> list;
    for (int k = 0; k < 8; ++k) {
      Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(kVideoWidth, kVideoHeight, 1));
      for (int y = 0; y < kVideoHeight; ++y) {
        uint8_t* row = frame.GetScanLinePtr(y, 0);
        for (int x = 0; x < kVideoWidth; ++x) {
          // Red wraps at 256 and moves 8 pixels left per picture: x = 250 gives 250 for k = 0 and
          // 258 - 256 = 2 for k = 1.
          row[3 * x] = uint8_t(x + 8 * k), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = 90;
        }
      }
      list.push_back(frame);
    }
    return list;
  }();
  return frames;
}

void VideoOurs(const std::string& name) {
  // The receiver is a local, so its destruction at the end of the function is part of the timed
  // work.
  KeyFrameCaptureReceiver video(name, glm::ivec2(kVideoWidth, kVideoHeight), 2147483647, nullptr);
  for (int i = 0; i < kVideoFrames; ++i) video.PushFrame(VideoFrames()[size_t(i % 8)]);
}

void VideoPeer() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->bit_rate = 20000000;
  encoder->width = kVideoWidth;
  encoder->height = kVideoHeight;
  encoder->time_base = AVRational{1, 30};
  encoder->framerate = AVRational{30, 1};
  encoder->gop_size = 10;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->max_b_frames = 1;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // These private options have to be set before avcodec_open2, which reads them.
  av_opt_set(encoder->priv_data, "preset", "fast", 0);
  av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
  av_opt_set(encoder->priv_data, "qp", "18", 0);
  avcodec_open2(encoder, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->width = kVideoWidth, frame->height = kVideoHeight, frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame, 0);
  SwsContext* converter =
      sws_getContext(kVideoWidth, kVideoHeight, AV_PIX_FMT_RGB24, kVideoWidth, kVideoHeight,
                     AV_PIX_FMT_YUV420P, SWS_BICUBLIN, nullptr, nullptr, nullptr);
  AVPacket* packet = av_packet_alloc();
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) >= 0) av_packet_unref(packet);
  };
  for (int i = 0; i < kVideoFrames; ++i) {
    const Raster& picture = VideoFrames()[size_t(i % 8)];
    const uint8_t* source[1] = {picture.GetScanLinePtr(0, 0)};
    const int stride[1] = {int(picture.GetScanLineSizeAligned())};
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // fresh one in that case, so sws_scale does not overwrite it.
    av_frame_make_writable(frame);
    sws_scale(converter, source, stride, 0, kVideoHeight, frame->data, frame->linesize);
    // Counted in time_base units of 1/30 s, so frame 30 falls at one second.
    frame->pts = i;
    avcodec_send_frame(encoder, frame);
    drain();
  }
  // A null frame starts the flush; the drain after it collects the packets the encoder was still
  // holding back.
  avcodec_send_frame(encoder, nullptr);
  drain();
  av_packet_free(&packet);
  sws_freeContext(converter);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
}

void BM_VideoExport(benchmark::State& state) {
  ConfigManager::SetIntVariable("captureFrameRate", 30);
  ConfigManager::SetFloatVariable("captureBitRateMbps", 20.0f);
  ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
  // The process id keeps simultaneous runs out of each other's folder, which is deleted whole at
  // the end.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ov_video_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string name = (folder / "bench").string();
  OvBench::CompareWithPeer(
      state, [&] { VideoOurs(name); }, [] { VideoPeer(); });
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_VideoExport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
