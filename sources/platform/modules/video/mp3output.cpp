// MP3 files for the audio recorder: libmp3lame through FFmpeg, mono, with a sample queue that
// feeds the encoder whole frames.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include "platform/modules/video/videooutputs.h"

namespace VideoModule {

// Owns all that one recording allocates, except `stream`, which belongs to `output` and goes with
// it. The pointers start null so that the destructor can clean up after a Setup that stopped at
// any step; copying is deleted because two owners would free the same objects.
struct Mp3Output {
  Mp3Output() = default;
  Mp3Output(const Mp3Output&) = delete;
  Mp3Output& operator=(const Mp3Output&) = delete;
  ~Mp3Output() {
    avcodec_free_context(&encoder);
    // Freeing the format context does not close its file, and `pb` is reached through that
    // context, so the file is closed first.
    if (output && output->pb && !(output->oformat->flags & AVFMT_NOFILE))
      avio_closep(&output->pb);
    if (output) avformat_free_context(output);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (fifo) av_audio_fifo_free(fifo);
  }

  AVFormatContext* output = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVAudioFifo* fifo = nullptr;
  int frameSize = 0;
  // Doubles as the next frame's timestamp, as one tick of the encoder's time base is one sample:
  // frames of 1152 start at 0, 1152, 2304.
  int64_t samplesEncoded = 0;
  // In the stream's time base, not the encoder's: WritePackets compares after rescaling.
  int64_t lastWrittenTime = -1;
};

namespace {

Status Setup(Mp3Output& out, const Mp3Settings& settings) {
  const AVOutputFormat* outFormat = av_guess_format(nullptr, settings.path.c_str(), nullptr);
  if (!outFormat) return Failure(Status::kFailed, "Could not find suitable output format");
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  if (!audioCodec) return Failure(Status::kFailed, "Audio codec not found");
  out.output = avformat_alloc_context();
  if (!out.output) return Failure(Status::kFailed, "Memory error");
  out.output->oformat = outFormat;
  // The context frees its url itself, so it gets a copy from FFmpeg's allocator.
  out.output->url = av_strdup(settings.path.substr(0, 1023).c_str());

  out.stream = avformat_new_stream(out.output, nullptr);
  if (!out.stream) return Failure(Status::kFailed, "Could not alloc audio stream");
  out.stream->id = int(out.output->nb_streams) - 1;
  out.encoder = avcodec_alloc_context3(audioCodec);
  if (!out.encoder) return Failure(Status::kFailed, "Memory error");
  // Mono: the planar form libmp3lame takes has the interleaved form's layout.
  AVSampleFormat format = AV_SAMPLE_FMT_S16P;
  for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) format = AV_SAMPLE_FMT_S16;
  out.encoder->sample_fmt = format;
  out.encoder->sample_rate = settings.sampleRate;
  av_channel_layout_default(&out.encoder->ch_layout, 1);
  out.encoder->bit_rate = settings.bitRate;
  out.encoder->time_base = AVRational{1, settings.sampleRate};
  // Has to be set before the encoder opens, which is when it decides where its headers go.
  if (outFormat->flags & AVFMT_GLOBALHEADER) out.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(out.encoder, audioCodec, nullptr) != 0)
    return Failure(Status::kFailed, "Could not open audio codec");
  // Copied after the open, so that the stream also gets what the encoder filled in while opening.
  avcodec_parameters_from_context(out.stream->codecpar, out.encoder);
  out.stream->time_base = out.encoder->time_base;
  out.frameSize = out.encoder->frame_size > 0 ? out.encoder->frame_size : 1152;

  av_dump_format(out.output, 0, settings.path.c_str(), 1);
  if (avio_open(&out.output->pb, settings.path.c_str(), AVIO_FLAG_WRITE) != 0)
    return Failure(Status::kFailed, "Cannot open file");
  out.output->strict_std_compliance = -1;
  if (avformat_write_header(out.output, nullptr) < 0)
    return Failure(Status::kFailed, "Cannot write file header");

  out.frame = av_frame_alloc();
  out.packet = av_packet_alloc();
  // Starts with room for one frame; a larger write makes the queue grow.
  out.fifo = av_audio_fifo_alloc(format, 1, out.frameSize);
  if (!out.frame) return Failure(Status::kFailed, "Could not allocate audio frame");
  if (!out.packet || !out.fifo) return Failure(Status::kFailed);
  // The sample count, format and layout decide the buffer's size, so they are set before
  // av_frame_get_buffer.
  out.frame->nb_samples = out.frameSize;
  out.frame->format = format;
  out.frame->sample_rate = settings.sampleRate;
  av_channel_layout_default(&out.frame->ch_layout, 1);
  if (av_frame_get_buffer(out.frame, 0) < 0)
    return Failure(Status::kFailed, "Error filling audio frame");
  return {};
}

Status WritePackets(Mp3Output& out) {
  while (avcodec_receive_packet(out.encoder, out.packet) == 0) {
    // Writing the header may have changed the stream's time base, so the encoder's ticks are
    // converted, not assumed equal.
    av_packet_rescale_ts(out.packet, out.encoder->time_base, out.stream->time_base);
    out.packet->stream_index = out.stream->index;
    // A packet with the same time as the one before is dropped, as the muxer expects times to
    // increase.
    if (out.packet->dts == out.lastWrittenTime) {
      av_packet_unref(out.packet);
      continue;
    }
    // Noted before the write, which takes over the packet's contents and leaves it blank.
    out.lastWrittenTime = out.packet->dts;
    if (av_interleaved_write_frame(out.output, out.packet) != 0)
      return Failure(Status::kFailed, "Error writing audio frame");
  }
  return {};
}

// Encodes `frame` (null: drains the encoder) and writes what comes out.
Status EncodeFrame(Mp3Output& out, AVFrame* frame) {
  if (frame) {
    frame->pts = out.samplesEncoded;
    // Advances before the send, so a frame the encoder refuses still counts and later frames keep
    // their place in time.
    out.samplesEncoded += frame->nb_samples;
  }
  if (avcodec_send_frame(out.encoder, frame) != 0)
    return Failure(Status::kRefused, "Error encoding audio frame");
  return WritePackets(out);
}

}  // namespace

Mp3Output* OpenMp3(const Mp3Settings& settings, Status* status) {
  auto* out = new Mp3Output;
  *status = Setup(*out, settings);
  if (status->kind == Status::kDone) return out;
  delete out;
  return nullptr;
}

// Input of any length is cut into whole frames: with frames of 1152, 3000 samples on an empty
// queue give two frames and leave 696 for the next call or EncodeMp3Rest. An encoding error
// returns at once, and whole frames still queued wait for the next call.
Status EncodeMp3(Mp3Output* out, const int16_t* samples, size_t count) {
  void* planes[1] = {const_cast<int16_t*>(samples)};
  if (av_audio_fifo_write(out->fifo, planes, int(count)) < 0) return Failure(Status::kBroken);
  while (av_audio_fifo_size(out->fifo) >= out->frameSize) {
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(out->frame) < 0) return Failure(Status::kBroken);
    out->frame->nb_samples = out->frameSize;
    av_audio_fifo_read(out->fifo, reinterpret_cast<void**>(out->frame->data), out->frameSize);
    Status status = EncodeFrame(*out, out->frame);
    if (status.kind != Status::kDone) return status;
  }
  return {};
}

Status EncodeMp3Rest(Mp3Output* out) {
  const int rest = av_audio_fifo_size(out->fifo);
  if (rest <= 0 || av_frame_make_writable(out->frame) < 0) return {};
  const bool shortLast = out->encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
  // Silence fills the whole frame first and the samples then cover its start: 696 left of 1152 are
  // followed by 456 silent ones. An encoder that accepts a short last frame is told 696, another
  // gets all 1152, and the padding then counts as encoded.
  av_samples_set_silence(out->frame->data, 0, out->frameSize, 1, out->encoder->sample_fmt);
  av_audio_fifo_read(out->fifo, reinterpret_cast<void**>(out->frame->data), rest);
  out->frame->nb_samples = shortLast ? rest : out->frameSize;
  return EncodeFrame(*out, out->frame);
}

// The null frame ends the encoder's input, so EncodeMp3Rest has to run before this, and no samples
// can be encoded after it.
Status DrainMp3(Mp3Output* out) { return EncodeFrame(*out, nullptr); }

int64_t Mp3SamplesEncoded(const Mp3Output* out) { return out->samplesEncoded; }

void CloseMp3(Mp3Output* out, bool finish) {
  // Needs the file still open, so it precedes the delete. The header is sure to be there, as
  // OpenMp3 hands out a handle only after Setup has written it.
  if (finish) av_write_trailer(out->output);
  delete out;
}

}  // namespace VideoModule
