#include "audio/audiorecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>

#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

constexpr const char* kRecorderSource = "sources/audio/audiorecorder";

// Raises the assertion of a failed step; false, so that callers can return it.
bool RecorderFailed(int line, const char* expression, const char* message) {
  // "Ignore" silences the recorder's reports for the rest of the run.
  static std::atomic<bool> ignored{false};
  if (!ignored) QF::Detail::AssertFailed(ignored, kRecorderSource, line, expression, "%s", message);
  return false;
}

}  // namespace

AudioRecorder::~AudioRecorder() {
  if (m_state == 1) StopRecording();
  Release();
}

void AudioRecorder::Release() {
  if (m_codecContext) avcodec_free_context(&m_codecContext);
  if (m_avFormatContext) {
    if (m_fileOpen) avio_closep(&m_avFormatContext->pb);
    avformat_free_context(m_avFormatContext);
    m_avFormatContext = nullptr;
  }
  m_fileOpen = false;
  m_audio_avstream = nullptr;
  if (m_audioFrame) av_frame_free(&m_audioFrame);
  if (m_packet) av_packet_free(&m_packet);
  if (m_fifo) {
    av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
  }
}

void AudioRecorder::StartRecording() {
  if (m_state != 0) return;
  const std::string now = QF::FileSystem::GenDateTimeSecStr();
  if (m_recordingFolder.empty())
    m_recordingFolder = QF::FileSystem::GetAbsolutePath(now, QF::Location::UserMusic).string();
  boost::system::error_code error;
  boost::filesystem::create_directories(m_recordingFolder, error);

  // Two starts within one second must not share a file.
  const boost::filesystem::path folder(m_recordingFolder);
  boost::filesystem::path file = folder / (now + ".mp3");
  for (int n = 2; boost::filesystem::exists(file, error); ++n)
    file = folder / (now + "_" + std::to_string(n) + ".mp3");
  m_fileName = file.string();

  const AVOutputFormat* outFormat = av_guess_format(nullptr, m_fileName.c_str(), nullptr);
  if (!outFormat) {
    RecorderFailed(__LINE__, "outFormat != nullptr", "Could not find suitable output format");
    return;
  }
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_MP3);
  if (!audioCodec) {
    RecorderFailed(__LINE__, "audioCodec != nullptr", "Audio codec not found");
    return;
  }
  m_avFormatContext = avformat_alloc_context();
  if (!m_avFormatContext) {
    RecorderFailed(__LINE__, "m_avFormatContext != nullptr", "Memory error");
    return;
  }
  m_avFormatContext->oformat = outFormat;
  m_avFormatContext->url = av_strdup(m_fileName.c_str());

  m_audio_avstream = avformat_new_stream(m_avFormatContext, nullptr);
  m_codecContext = avcodec_alloc_context3(audioCodec);
  if (!m_audio_avstream || !m_codecContext) {
    RecorderFailed(__LINE__, "m_audio_avstream != nullptr", "Could not alloc audio stream");
    Release();
    return;
  }
  m_audio_avstream->id = int(m_avFormatContext->nb_streams) - 1;
  m_codecContext->sample_rate = kSampleRate;
  av_channel_layout_default(&m_codecContext->ch_layout, 1);
  // One channel: the planar form is the interleaved one, and it is what the encoder takes.
  m_codecContext->sample_fmt = AV_SAMPLE_FMT_S16P;
  m_codecContext->bit_rate = kBitRate;
  // Presentation times count samples.
  m_codecContext->time_base = AVRational{1, kSampleRate};
  if (outFormat->flags & AVFMT_GLOBALHEADER) m_codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(m_codecContext, audioCodec, nullptr);
  if (result == 0)
    result = avcodec_parameters_from_context(m_audio_avstream->codecpar, m_codecContext);
  if (result != 0) {
    RecorderFailed(__LINE__, "result == 0", "Could not open audio codec");
    Release();
    return;
  }
  m_audio_avstream->time_base = m_codecContext->time_base;

  av_dump_format(m_avFormatContext, 0, m_fileName.c_str(), 1);
  result = avio_open(&m_avFormatContext->pb, m_fileName.c_str(), AVIO_FLAG_WRITE);
  if (result != 0) {
    RecorderFailed(__LINE__, "result == 0", "Cannot open file");
    Release();
    return;
  }
  m_fileOpen = true;
  m_avFormatContext->strict_std_compliance = -1;
  if (avformat_write_header(m_avFormatContext, nullptr) < 0) {
    RecorderFailed(__LINE__, "result == 0", "Cannot open file");
    Release();
    return;
  }

  const int frameSize = m_codecContext->frame_size > 0 ? m_codecContext->frame_size : 1152;
  m_audioFrame = av_frame_alloc();
  m_packet = av_packet_alloc();
  m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16P, 1, frameSize * 4);
  if (m_audioFrame) {
    m_audioFrame->nb_samples = frameSize;
    m_audioFrame->format = AV_SAMPLE_FMT_S16P;
    m_audioFrame->sample_rate = kSampleRate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_codecContext->ch_layout);
  }
  if (!m_audioFrame || !m_packet || !m_fifo || av_frame_get_buffer(m_audioFrame, 0) < 0) {
    RecorderFailed(__LINE__, "m_audioFrame", "Could not allocate audio frame");
    Release();
    return;
  }
  m_samplesEncoded = 0;
  m_lastWrittenTime = -1;
  m_state = 1;
}

bool AudioRecorder::WritePackets() {
  for (;;) {
    const int ret = avcodec_receive_packet(m_codecContext, m_packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return RecorderFailed(__LINE__, "ret == 0", "Error encoding audio frame");
    av_packet_rescale_ts(m_packet, m_codecContext->time_base, m_audio_avstream->time_base);
    m_packet->stream_index = m_audio_avstream->index;
    if (m_packet->dts == m_lastWrittenTime) {
      av_packet_unref(m_packet);
      continue;
    }
    m_lastWrittenTime = m_packet->dts;
    if (av_interleaved_write_frame(m_avFormatContext, m_packet) != 0)
      return RecorderFailed(__LINE__, "ret == 0", "Error writing audio frame");
  }
}

bool AudioRecorder::EncodeFrame(int count) {
  if (count <= 0) {
    if (avcodec_send_frame(m_codecContext, nullptr) < 0)
      return RecorderFailed(__LINE__, "ret == 0", "Error encoding audio frame");
    return WritePackets();
  }
  if (av_frame_make_writable(m_audioFrame) < 0)
    return RecorderFailed(__LINE__, "ret >= 0", "Error filling audio frame");
  const int frameSize = m_audioFrame->nb_samples;
  const int read = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), count);
  if (read != count) return RecorderFailed(__LINE__, "ret >= 0", "Error filling audio frame");
  // The stream's last frame may be short only where the encoder allows it; else it is padded
  // with silence.
  int samples = count;
  if (count < frameSize && !(m_codecContext->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
    std::fill(reinterpret_cast<int16_t*>(m_audioFrame->data[0]) + count,
              reinterpret_cast<int16_t*>(m_audioFrame->data[0]) + frameSize, int16_t(0));
    samples = frameSize;
  }
  const int keep = m_audioFrame->nb_samples;
  m_audioFrame->nb_samples = samples;
  m_audioFrame->pts = m_samplesEncoded;
  m_samplesEncoded += count;
  const int ret = avcodec_send_frame(m_codecContext, m_audioFrame);
  m_audioFrame->nb_samples = keep;
  if (ret < 0) return RecorderFailed(__LINE__, "ret == 0", "Error encoding audio frame");
  return WritePackets();
}

void AudioRecorder::EncodeAudio(const int16_t* samples, uint64_t bytes) {
  if (m_state != 1 || !samples) return;
  const int count = int(std::min<uint64_t>(bytes / 2, uint64_t(INT32_MAX)));
  void* planes[1] = {const_cast<int16_t*>(samples)};
  if (av_audio_fifo_write(m_fifo, planes, count) < count) {
    RecorderFailed(__LINE__, "ret >= 0", "Error filling audio frame");
    return;
  }
  const int frameSize = m_audioFrame->nb_samples;
  while (av_audio_fifo_size(m_fifo) >= frameSize)
    if (!EncodeFrame(frameSize)) return;
}

void AudioRecorder::StopRecording() {
  if (m_state != 1) return;
  const int rest = av_audio_fifo_size(m_fifo);
  bool written = rest == 0 || EncodeFrame(rest);
  written = EncodeFrame(0) && written;
  av_write_trailer(m_avFormatContext);
  (void)written;
  Release();
  m_state = 0;
}

std::vector<std::string> AudioRecorder::GetRecordingFiles() const {
  std::vector<std::string> names;
  if (m_recordingFolder.empty()) return names;
  QF::FileSystem::GetFileList(m_recordingFolder + "/*", names);
  return names;
}
