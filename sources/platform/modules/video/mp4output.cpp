// MP4 files for the key-frame video receiver: H.264 (HEVC in the stereo modes) from RGB
// pictures, and AAC from signed 16-bit mono samples, through FFmpeg.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/modules/video/videooutputs.h"

namespace VideoModule {

struct Mp4Output {
  Mp4Output() = default;
  Mp4Output(const Mp4Output&) = delete;
  Mp4Output& operator=(const Mp4Output&) = delete;
  ~Mp4Output() {
    if (headerWritten) av_write_trailer(output);
    avcodec_free_context(&videoEncoder);
    avcodec_free_context(&audioEncoder);
    if (output && output->pb) avio_closep(&output->pb);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    if (output) avformat_free_context(output);
    sws_freeContext(converter);
    swr_free(&resampler);
  }

  AVFormatContext* output = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* videoEncoder = nullptr;
  AVCodecContext* audioEncoder = nullptr;
  AVFrame* videoFrame = nullptr;
  std::vector<uint8_t> pictureBuffer;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* converter = nullptr;
  SwrContext* resampler = nullptr;
  int width = 0;
  int height = 0;
  int64_t audioSamples = 0;
  int64_t lastAudioDts = INT64_MIN;
  std::vector<uint8_t> topRows;  // the picture's top rows, padded for the converter
  bool headerWritten = false;
};

namespace {

Status Setup(Mp4Output& out, const Mp4Settings& settings) {
  out.width = settings.width;
  out.height = settings.height;
  // The container.
  const AVOutputFormat* format = av_guess_format(nullptr, settings.path.c_str(), nullptr);
  if (!format) return Failure(Status::kFailed, "Could not find suitable output format");

  // The encoders.
  const AVCodec* videoCodec =
      avcodec_find_encoder(settings.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!videoCodec || !audioCodec) {
    std::string missing = videoCodec ? "" : "Video codec not found";
    if (!audioCodec) missing += missing.empty() ? "Audio codec not found" : "\nAudio codec not found";
    return Failure(Status::kFailed, missing);
  }

  // The output context.
  out.output = avformat_alloc_context();
  if (!out.output) return Failure(Status::kFailed, "Memory error");
  out.output->oformat = format;
  out.output->url = av_strdup(settings.path.substr(0, 1024).c_str());

  // Video stream 0, audio stream 1.
  out.videoStream = avformat_new_stream(out.output, nullptr);
  if (!out.videoStream) return Failure(Status::kFailed, "Could not alloc video stream");
  out.videoStream->id = int(out.output->nb_streams) - 1;
  out.videoEncoder = avcodec_alloc_context3(videoCodec);
  out.audioStream = avformat_new_stream(out.output, nullptr);
  if (!out.audioStream) return Failure(Status::kFailed, "Could not alloc audio stream");
  if (!out.videoEncoder) return Failure(Status::kFailed);
  out.audioStream->id = int(out.output->nb_streams) - 1;
  out.audioEncoder = avcodec_alloc_context3(audioCodec);
  if (!out.audioEncoder) return Failure(Status::kFailed);
  if (format->flags & AVFMT_GLOBALHEADER) {
    out.videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    out.audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  // Video settings.
  AVCodecContext* video = out.videoEncoder;
  video->bit_rate = settings.bitRate;
  video->width = settings.width;
  video->height = settings.height;
  video->time_base = AVRational{1, settings.frameRate};
  video->framerate = AVRational{settings.frameRate, 1};
  out.videoStream->time_base = video->time_base;
  video->gop_size = 10;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  // At most one B-frame; the HEVC encoder's zero-latency tuning looks no frame ahead and
  // refuses any.
  video->max_b_frames = settings.hevc ? 0 : 1;
  av_opt_set(video->priv_data, "preset", "fast", 0);
  av_opt_set(video->priv_data, "tune", "zerolatency", 0);
  av_opt_set(video->priv_data, "qp", "18", 0);
  // The HEVC encoder prints its own report on stderr unless told to keep to its errors.
  if (settings.hevc) av_opt_set(video->priv_data, "x265-params", "log-level=error", 0);
  if (avcodec_open2(video, videoCodec, nullptr) < 0)
    return Failure(Status::kFailed, "Could not open video codec");
  avcodec_parameters_from_context(out.videoStream->codecpar, video);

  // Audio settings; timestamps count samples.
  AVCodecContext* audio = out.audioEncoder;
  audio->sample_fmt = AV_SAMPLE_FMT_FLT;
  // 192 kbit/s asked for; the AAC encoder holds a mono channel to 6,144 bits a 1,024-sample
  // frame (72 kbit/s at 12 kHz) and warns on every recording when asked for more.
  audio->bit_rate = std::min<int64_t>(192000, int64_t(6144) * settings.sampleRate / 1024);
  audio->sample_rate = settings.sampleRate;
  av_channel_layout_default(&audio->ch_layout, 1);
  audio->time_base = AVRational{1, settings.sampleRate};
  out.audioStream->time_base = audio->time_base;
  audio->profile = FF_PROFILE_AAC_LOW;
  audio->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (avcodec_open2(audio, audioCodec, nullptr) < 0)
    return Failure(Status::kFailed, "Could not open audio codec");
  avcodec_parameters_from_context(out.audioStream->codecpar, audio);

  // The file and its header.
  av_dump_format(out.output, 0, settings.path.c_str(), 1);
  if (avio_open(&out.output->pb, settings.path.c_str(), AVIO_FLAG_WRITE) < 0)
    return Failure(Status::kFailed, "Cannot open file");
  out.output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  out.headerWritten = avformat_write_header(out.output, nullptr) >= 0;
  if (!out.headerWritten) return Failure(Status::kFailed, "Cannot open file");

  // The picture, over a buffer of ten frames.
  out.videoFrame = av_frame_alloc();
  if (!out.videoFrame) return Failure(Status::kFailed);
  out.videoFrame->width = video->width;
  out.videoFrame->height = video->height;
  out.videoFrame->format = video->pix_fmt;
  const int pictureSize =
      av_image_get_buffer_size(video->pix_fmt, settings.width, settings.height, 1);
  if (pictureSize <= 0) return Failure(Status::kFailed);
  out.pictureBuffer.assign(size_t(pictureSize) * 10, 0);
  av_image_fill_arrays(out.videoFrame->data, out.videoFrame->linesize, out.pictureBuffer.data(),
                       video->pix_fmt, settings.width, settings.height, 1);

  // RGB to the encoder's format.
  out.converter =
      sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width,
                     settings.height, video->pix_fmt, SWS_BICUBLIN, nullptr, nullptr, nullptr);
  if (!out.converter) return Failure(Status::kFailed);

  // Signed 16-bit to float.
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  const bool resampler =
      swr_alloc_set_opts2(&out.resampler, &mono, AV_SAMPLE_FMT_FLT, audio->sample_rate, &mono,
                          AV_SAMPLE_FMT_S16, settings.sampleRate, 0, nullptr) >= 0 &&
      swr_init(out.resampler) >= 0;
  if (!resampler) return Failure(Status::kFailed);

  // The audio frame.
  out.audioFrame = av_frame_alloc();
  if (!out.audioFrame) return Failure(Status::kFailed, "Could not allocate audio frame");
  out.audioFrame->nb_samples = audio->frame_size;
  out.audioFrame->format = AV_SAMPLE_FMT_FLT;
  out.audioFrame->sample_rate = audio->sample_rate;
  av_channel_layout_copy(&out.audioFrame->ch_layout, &mono);
  if (av_frame_get_buffer(out.audioFrame, 0) < 0)
    return Failure(Status::kFailed, "Could not allocate audio frame");

  out.packet = av_packet_alloc();
  return out.packet ? Status{} : Failure(Status::kFailed);
}

// Writes what the encoder has ready (all of it when draining).
Status WritePackets(Mp4Output& out, bool audio) {
  AVCodecContext* encoder = audio ? out.audioEncoder : out.videoEncoder;
  AVStream* stream = audio ? out.audioStream : out.videoStream;
  for (;;) {
    const int received = avcodec_receive_packet(encoder, out.packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0)
      return Failure(Status::kRefused, audio ? "Failed to encode audio" : "Failed to encode video");
    // A video packet lasts one frame: the container ends the track at the last sample's
    // end, and a last sample of no duration would fall out of the video.
    if (!audio && out.packet->duration <= 0) out.packet->duration = 1;
    av_packet_rescale_ts(out.packet, encoder->time_base, stream->time_base);
    out.packet->stream_index = stream->index;
    if (audio && out.packet->dts == out.lastAudioDts) {
      av_packet_unref(out.packet);
      continue;
    }
    const int64_t dts = out.packet->dts;
    const bool written = av_interleaved_write_frame(out.output, out.packet) >= 0;
    if (audio) out.lastAudioDts = dts;
    if (!written)
      return Failure(Status::kFailed,
                     audio ? "Error writing audio frame" : "Error writing video frame");
  }
}

}  // namespace

Mp4Output* OpenMp4(const Mp4Settings& settings, Status* status) {
  auto* out = new Mp4Output;
  *status = Setup(*out, settings);
  if (status->kind == Status::kDone) return out;
  delete out;
  return nullptr;
}

Mp4Facts GetMp4Facts(const Mp4Output* out) {
  const AVRational base = out->videoEncoder->time_base;
  return Mp4Facts{out->audioEncoder->frame_size, out->videoEncoder->bit_rate, base.num, base.den};
}

Status EncodeMp4Picture(Mp4Output* out, const uint8_t* rows, int stride, int64_t pts) {
  av_frame_make_writable(out->videoFrame);
  // The first row is the bottom of the picture: start at the last row and walk up (a
  // negative stride, no copy). The converter reads a little past the end of a row, and the
  // picture's top row ends the buffer: the top two rows go through a padded scratch copy, the
  // rest straight from the caller's rows.
  const int height = out->height;
  const size_t rowBytes = size_t(out->width) * 3;
  const int top = std::min(2, height);
  out->topRows.resize(size_t(stride) * 2 + 64);
  for (int r = 0; r < top; ++r)
    std::memcpy(out->topRows.data() + size_t(r) * size_t(stride),
                rows + size_t(height - 1 - r) * size_t(stride), rowBytes);
  const uint8_t* topSource[1] = {out->topRows.data()};
  const int topStride[1] = {stride};
  sws_scale(out->converter, topSource, topStride, 0, top, out->videoFrame->data,
            out->videoFrame->linesize);
  if (height > top) {
    const uint8_t* source[1] = {rows + size_t(height - 1 - top) * size_t(stride)};
    const int sourceStride[1] = {-stride};
    sws_scale(out->converter, source, sourceStride, top, height - top, out->videoFrame->data,
              out->videoFrame->linesize);
  }
  out->videoFrame->pts = pts;
  if (avcodec_send_frame(out->videoEncoder, out->videoFrame) < 0)
    return Failure(Status::kRefused, "Failed to encode video");
  return WritePackets(*out, false);
}

Status EncodeMp4Audio(Mp4Output* out, const uint8_t* samples) {
  const int frameSize = out->audioEncoder->frame_size;
  av_frame_make_writable(out->audioFrame);
  out->audioFrame->nb_samples = frameSize;
  out->audioFrame->pts = out->audioSamples;
  const uint8_t* input[1] = {samples};
  const int converted =
      swr_convert(out->resampler, out->audioFrame->data, frameSize, input, frameSize);
  if (converted < 0) return Failure(Status::kBroken, "Audio format conversion failed");
  out->audioFrame->nb_samples = converted;
  out->audioSamples += converted;
  if (avcodec_send_frame(out->audioEncoder, out->audioFrame) < 0)
    return Failure(Status::kRefused, "Failed to encode audio");
  return WritePackets(*out, true);
}

Status DrainMp4(Mp4Output* out, bool audio) {
  if (avcodec_send_frame(audio ? out->audioEncoder : out->videoEncoder, nullptr) < 0) return {};
  return WritePackets(*out, audio);
}

void CloseMp4(Mp4Output* out) { delete out; }

}  // namespace VideoModule
