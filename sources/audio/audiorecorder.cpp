#include "audio/audiorecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <boost/filesystem.hpp>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/ffmpeglog.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr int kRecorderSampleRate = 12000;
// The highest bit rate of MPEG-2.5 layer III, the MP3 form at 12,000 Hz.
constexpr int64_t kRecorderBitRate = 64000;

// The first of "<stem>.mp3", "<stem>_2.mp3", "<stem>_3.mp3"... that does not exist.
std::string RecorderFreeName(const boost::filesystem::path& folder, const std::string& stem) {
  boost::system::error_code error;
  boost::filesystem::path name = folder / (stem + ".mp3");
  for (int n = 2; boost::filesystem::exists(name, error); ++n)
    name = folder / (stem + "_" + std::to_string(n) + ".mp3");
  return name.string();
}

}  // namespace

AudioRecorder::~AudioRecorder() {
  if (m_state == 1) StopRecording();
  Release();
}

void AudioRecorder::StartRecording() {
  if (m_state == 1) return;
  Platform::RouteFFmpegLogToEngine();
  if (m_recordingFolder.empty())
    m_recordingFolder = QF::FileSystem::GetAbsolutePath(QF::FileSystem::GenDateTimeSecStr(),
                                                        QF::Location::UserMusic)
                            .string();
  boost::system::error_code error;
  boost::filesystem::create_directories(m_recordingFolder, error);
  m_fileName = RecorderFreeName(m_recordingFolder, QF::FileSystem::GenDateTimeSecStr());
  m_samplesEncoded = 0;
  m_lastWrittenTime = -1;
  if (!Setup()) {
    Release();
    return;
  }
  m_state = 1;
}

bool AudioRecorder::Setup() {
  const AVOutputFormat* outFormat = av_guess_format(nullptr, m_fileName.c_str(), nullptr);
  OVASSERT(outFormat != nullptr, "Could not find suitable output format");
  if (!outFormat) return false;
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  OVASSERT(audioCodec != nullptr, "Audio codec not found");
  if (!audioCodec) return false;
  m_avFormatContext = avformat_alloc_context();
  OVASSERT(m_avFormatContext != nullptr, "Memory error");
  if (!m_avFormatContext) return false;
  m_avFormatContext->oformat = outFormat;
  m_avFormatContext->url = av_strdup(m_fileName.substr(0, 1023).c_str());

  m_audio_avstream = avformat_new_stream(m_avFormatContext, nullptr);
  OVASSERT(m_audio_avstream != nullptr, "Could not alloc audio stream");
  if (!m_audio_avstream) return false;
  m_audio_avstream->id = int(m_avFormatContext->nb_streams) - 1;
  m_encoder = avcodec_alloc_context3(audioCodec);
  OVASSERT(m_encoder != nullptr, "Memory error");
  if (!m_encoder) return false;
  // Mono: the planar form libmp3lame takes has the interleaved form's layout.
  AVSampleFormat format = AV_SAMPLE_FMT_S16P;
  for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) format = AV_SAMPLE_FMT_S16;
  m_encoder->sample_fmt = format;
  m_encoder->sample_rate = kRecorderSampleRate;
  av_channel_layout_default(&m_encoder->ch_layout, 1);
  m_encoder->bit_rate = kRecorderBitRate;
  m_encoder->time_base = AVRational{1, kRecorderSampleRate};
  if (outFormat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(m_encoder, audioCodec, nullptr);
  OVASSERT(result == 0, "Could not open audio codec");
  if (result != 0) return false;
  avcodec_parameters_from_context(m_audio_avstream->codecpar, m_encoder);
  m_audio_avstream->time_base = m_encoder->time_base;
  m_frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1152;

  av_dump_format(m_avFormatContext, 0, m_fileName.c_str(), 1);
  result = avio_open(&m_avFormatContext->pb, m_fileName.c_str(), AVIO_FLAG_WRITE);
  OVASSERT(result == 0, "Cannot open file");
  if (result != 0) return false;
  m_avFormatContext->strict_std_compliance = -1;
  result = avformat_write_header(m_avFormatContext, nullptr);
  OVASSERT(result >= 0, "Cannot write file header");
  if (result < 0) return false;
  m_headerWritten = true;

  m_audioFrame = av_frame_alloc();
  m_packet = av_packet_alloc();
  m_fifo = av_audio_fifo_alloc(format, 1, m_frameSize);
  OVASSERT(m_audioFrame, "Could not allocate audio frame");
  if (!m_audioFrame || !m_packet || !m_fifo) return false;
  m_audioFrame->nb_samples = m_frameSize;
  m_audioFrame->format = format;
  m_audioFrame->sample_rate = kRecorderSampleRate;
  av_channel_layout_default(&m_audioFrame->ch_layout, 1);
  const int ret = av_frame_get_buffer(m_audioFrame, 0);
  OVASSERT(ret >= 0, "Error filling audio frame");
  return ret >= 0;
}

void AudioRecorder::EncodeAudio(const int16_t* samples, uint64_t byteCount) {
  if (m_state != 1 || !samples) return;
  void* planes[1] = {const_cast<int16_t*>(samples)};
  if (av_audio_fifo_write(m_fifo, planes, int(byteCount / 2)) < 0) return;
  while (av_audio_fifo_size(m_fifo) >= m_frameSize) {
    if (av_frame_make_writable(m_audioFrame) < 0) return;
    m_audioFrame->nb_samples = m_frameSize;
    av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), m_frameSize);
    if (!EncodeFrame(m_audioFrame)) return;
  }
}

bool AudioRecorder::EncodeFrame(AVFrame* frame) {
  if (frame) {
    frame->pts = m_samplesEncoded;
    m_samplesEncoded += frame->nb_samples;
  }
  const int ret = avcodec_send_frame(m_encoder, frame);
  OVASSERT(ret == 0, "Error encoding audio frame");
  if (ret != 0) return false;
  return WritePackets();
}

bool AudioRecorder::WritePackets() {
  while (avcodec_receive_packet(m_encoder, m_packet) == 0) {
    av_packet_rescale_ts(m_packet, m_encoder->time_base, m_audio_avstream->time_base);
    m_packet->stream_index = m_audio_avstream->index;
    if (m_packet->dts == m_lastWrittenTime) {
      av_packet_unref(m_packet);
      continue;
    }
    m_lastWrittenTime = m_packet->dts;
    const int ret = av_interleaved_write_frame(m_avFormatContext, m_packet);
    OVASSERT(ret == 0, "Error writing audio frame");
    if (ret != 0) return false;
  }
  return true;
}

void AudioRecorder::StopRecording() {
  if (m_state != 1) return;
  const int rest = av_audio_fifo_size(m_fifo);
  if (rest > 0 && av_frame_make_writable(m_audioFrame) >= 0) {
    const bool shortLast = m_encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    av_samples_set_silence(m_audioFrame->data, 0, m_frameSize, 1, m_encoder->sample_fmt);
    av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), rest);
    m_audioFrame->nb_samples = shortLast ? rest : m_frameSize;
    EncodeFrame(m_audioFrame);
  }
  EncodeFrame(nullptr);
  av_write_trailer(m_avFormatContext);
  m_headerWritten = false;
  Release();
  m_state = 0;
}

void AudioRecorder::Release() {
  avcodec_free_context(&m_encoder);
  if (m_avFormatContext && m_avFormatContext->pb &&
      !(m_avFormatContext->oformat->flags & AVFMT_NOFILE))
    avio_closep(&m_avFormatContext->pb);
  if (m_avFormatContext) avformat_free_context(m_avFormatContext);
  m_avFormatContext = nullptr;
  m_audio_avstream = nullptr;
  av_frame_free(&m_audioFrame);
  av_packet_free(&m_packet);
  if (m_fifo) av_audio_fifo_free(m_fifo);
  m_fifo = nullptr;
  m_headerWritten = false;
}

std::vector<std::string> AudioRecorder::GetRecordingFiles() const {
  std::vector<std::string> names;
  if (!m_recordingFolder.empty()) QF::FileSystem::GetFileList(m_recordingFolder + "/*", names);
  return names;
}
