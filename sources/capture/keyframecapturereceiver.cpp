#include "capture/keyframecapturereceiver.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include <boost/filesystem.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshset.h"
#include "platform/ffmpeglog.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kVideoAudioRate = 12000;
constexpr float kVideoOpenEnded = 2147483648.0f;  // the float 2147483647 becomes

// "captureFrameRate", with a stored rate of 0 or below taken as 30 (it divides the clock).
int VideoFrameRate() {
  const int rate = ConfigManager::GetIntVariable("captureFrameRate");
  if (rate > 0) return rate;
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    PrintFunc(1, "captureFrameRate %d is not a frame rate; videos are recorded at 30", rate);
  return 30;
}


bool VideoMeshesPending(VoxelProject* project) {
  if (!project) return false;
  const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
  return meshes && !meshes->GetPendingMeshNames().empty();
}

}  // namespace

glm::ivec2 EvenVideoSize(glm::ivec2 size) {
  return glm::ivec2(size.x & ~1, size.y & ~1);
}

glm::ivec2 VideoCaptureSize(int resolution, bool stereo) {
  return EvenVideoSize(stereo ? glm::ivec2(resolution)
                              : glm::ivec2(resolution * 16 / 9, resolution));
}

glm::ivec2 VideoCaptureSize() {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  return VideoCaptureSize(ConfigManager::GetIntVariable("videoCaptureResolution"),
                          mode == "Stereo for PC" || mode == "Stereo for Phone");
}

KeyFrameCaptureReceiver::KeyFrameCaptureReceiver(std::string name, glm::ivec2 frameSize,
                                                 int endTime, Core* core)
    : m_core(core),
      m_path(std::move(name) + ".mp4"),
      m_frameSize(frameSize),
      m_endTime(float(endTime) * 0.001f) {
  if (!Open()) {
    // Inert: done, wanting no frame, and no partial file left.
    m_failed = true;
    Close();
    boost::system::error_code ignored;
    if (m_fileOpen || boost::filesystem::exists(m_path, ignored))
      boost::filesystem::remove(m_path, ignored);
    m_fileOpen = false;
  }
}

KeyFrameCaptureReceiver::~KeyFrameCaptureReceiver() {
  Close();
}

bool KeyFrameCaptureReceiver::Open() {
  Platform::RouteFFmpegLogToEngine();
  // 1. The videos folder, and the output's own folder when it is one of the videos folder's.
  const boost::filesystem::path videos =
      QF::FileSystem::GetAbsolutePath("", QF::Location::UserVideos);
  boost::system::error_code error;
  if (!videos.empty() && !boost::filesystem::is_directory(videos, error))
    boost::filesystem::create_directories(videos, error);
  const boost::filesystem::path parent = boost::filesystem::path(m_path).parent_path();
  if (!videos.empty() && parent.parent_path() == videos && parent.filename() != "Orvanta" &&
      !boost::filesystem::is_directory(parent, error))
    boost::filesystem::create_directory(parent, error);

  // 2. The container.
  const AVOutputFormat* format = av_guess_format(nullptr, m_path.c_str(), nullptr);
  OVASSERT(format, "Could not find suitable output format");
  if (!format) return false;

  // 3. The encoders.
  const bool stereo = ConfigManager::GetStringVariable("videoCaptureMode").rfind("Stereo", 0) == 0;
  const AVCodecID videoId = stereo ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  const AVCodec* videoCodec = avcodec_find_encoder(videoId);
  OVASSERT(videoCodec, "Video codec not found");
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  OVASSERT(audioCodec, "Audio codec not found");
  if (!videoCodec || !audioCodec) return false;

  // 4. The output context.
  m_output = avformat_alloc_context();
  OVASSERT(m_output, "Memory error");
  if (!m_output) return false;
  m_output->oformat = format;
  m_output->url = av_strdup(m_path.substr(0, 1024).c_str());

  // 5. Video stream 0, audio stream 1.
  m_videoStream = avformat_new_stream(m_output, nullptr);
  OVASSERT(m_videoStream, "Could not alloc video stream");
  if (!m_videoStream) return false;
  m_videoStream->id = int(m_output->nb_streams) - 1;
  m_videoEncoder = avcodec_alloc_context3(videoCodec);
  m_audioStream = avformat_new_stream(m_output, nullptr);
  OVASSERT(m_audioStream, "Could not alloc audio stream");
  if (!m_audioStream || !m_videoEncoder) return false;
  m_audioStream->id = int(m_output->nb_streams) - 1;
  m_audioEncoder = avcodec_alloc_context3(audioCodec);
  if (!m_audioEncoder) return false;
  if (format->flags & AVFMT_GLOBALHEADER) {
    m_videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  // 6. Video settings.
  const int rate = VideoFrameRate();
  m_videoEncoder->bit_rate =
      int64_t(ConfigManager::GetFloatVariable("captureBitRateMbps")) * 1000000;
  m_videoEncoder->width = m_frameSize.x;
  m_videoEncoder->height = m_frameSize.y;
  m_videoEncoder->time_base = AVRational{1, rate};
  m_videoEncoder->framerate = AVRational{rate, 1};
  m_videoStream->time_base = m_videoEncoder->time_base;
  m_videoEncoder->gop_size = 10;
  m_videoEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // At most one B-frame; the HEVC encoder's zero-latency tuning looks no frame ahead and
  // refuses any.
  m_videoEncoder->max_b_frames = stereo ? 0 : 1;
  av_opt_set(m_videoEncoder->priv_data, "preset", "fast", 0);
  av_opt_set(m_videoEncoder->priv_data, "tune", "zerolatency", 0);
  av_opt_set(m_videoEncoder->priv_data, "qp", "18", 0);
  // The HEVC encoder prints its own report on stderr unless told to keep to its errors.
  if (stereo) av_opt_set(m_videoEncoder->priv_data, "x265-params", "log-level=error", 0);
  const bool videoOpen = avcodec_open2(m_videoEncoder, videoCodec, nullptr) >= 0;
  OVASSERT(videoOpen, "Could not open video codec");
  if (!videoOpen) return false;
  avcodec_parameters_from_context(m_videoStream->codecpar, m_videoEncoder);

  // 7. Audio settings; timestamps count samples.
  m_audioEncoder->sample_fmt = AV_SAMPLE_FMT_FLT;
  // 192 kbit/s asked for; the AAC encoder holds a mono channel to 6,144 bits a 1,024-sample
  // frame (72 kbit/s at 12 kHz) and warns on every recording when asked for more.
  m_audioEncoder->bit_rate = std::min<int64_t>(192000, int64_t(6144) * kVideoAudioRate / 1024);
  m_audioEncoder->sample_rate = kVideoAudioRate;
  av_channel_layout_default(&m_audioEncoder->ch_layout, 1);
  m_audioEncoder->time_base = AVRational{1, kVideoAudioRate};
  m_audioStream->time_base = m_audioEncoder->time_base;
  m_audioEncoder->profile = FF_PROFILE_AAC_LOW;
  m_audioEncoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  const bool audioOpen = avcodec_open2(m_audioEncoder, audioCodec, nullptr) >= 0;
  OVASSERT(audioOpen, "Could not open audio codec");
  if (!audioOpen) return false;
  avcodec_parameters_from_context(m_audioStream->codecpar, m_audioEncoder);

  // 8. The file and its header.
  av_dump_format(m_output, 0, m_path.c_str(), 1);
  m_fileOpen = avio_open(&m_output->pb, m_path.c_str(), AVIO_FLAG_WRITE) >= 0;
  OVASSERT(m_fileOpen, "Cannot open file");
  if (!m_fileOpen) return false;
  m_output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  m_headerWritten = avformat_write_header(m_output, nullptr) >= 0;
  OVASSERT(m_headerWritten, "Cannot open file");
  if (!m_headerWritten) return false;

  // 9. The picture, over a buffer of ten frames.
  m_videoFrame = av_frame_alloc();
  if (!m_videoFrame) return false;
  m_videoFrame->width = m_videoEncoder->width;
  m_videoFrame->height = m_videoEncoder->height;
  m_videoFrame->format = m_videoEncoder->pix_fmt;
  const int pictureSize =
      av_image_get_buffer_size(m_videoEncoder->pix_fmt, m_frameSize.x, m_frameSize.y, 1);
  if (pictureSize <= 0) return false;
  m_pictureBuffer.assign(size_t(pictureSize) * 10, 0);
  av_image_fill_arrays(m_videoFrame->data, m_videoFrame->linesize, m_pictureBuffer.data(),
                       m_videoEncoder->pix_fmt, m_frameSize.x, m_frameSize.y, 1);

  // 10. RGB to the encoder's format.
  m_converter =
      sws_getContext(m_frameSize.x, m_frameSize.y, AV_PIX_FMT_RGB24, m_frameSize.x, m_frameSize.y,
                     m_videoEncoder->pix_fmt, SWS_BICUBLIN, nullptr, nullptr, nullptr);
  if (!m_converter) return false;

  // 11. Signed 16-bit to float.
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  const bool resampler =
      swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, m_audioEncoder->sample_rate,
                          &mono, AV_SAMPLE_FMT_S16, kVideoAudioRate, 0, nullptr) >= 0 &&
      swr_init(m_resampler) >= 0;
  if (!resampler) return false;

  // 12. The carry holds less than one encoder frame between pushes.
  m_carry.assign(size_t(m_audioEncoder->frame_size) * 2, 0);

  // 13. The audio frame.
  m_audioFrame = av_frame_alloc();
  OVASSERT(m_audioFrame, "Could not allocate audio frame");
  if (!m_audioFrame) return false;
  m_audioFrame->nb_samples = m_audioEncoder->frame_size;
  m_audioFrame->format = AV_SAMPLE_FMT_FLT;
  m_audioFrame->sample_rate = m_audioEncoder->sample_rate;
  av_channel_layout_copy(&m_audioFrame->ch_layout, &mono);
  const bool audioBuffer = av_frame_get_buffer(m_audioFrame, 0) >= 0;
  OVASSERT(audioBuffer, "Could not allocate audio frame");
  if (!audioBuffer) return false;

  m_packet = av_packet_alloc();
  return m_packet != nullptr;
}

void KeyFrameCaptureReceiver::Close() {
  if (m_headerWritten && !m_failed) {
    // Drain both encoders: the frames they still hold belong at the end of the video.
    if (avcodec_send_frame(m_videoEncoder, nullptr) >= 0)
      WritePackets(m_videoEncoder, m_videoStream, false);
    if (avcodec_send_frame(m_audioEncoder, nullptr) >= 0)
      WritePackets(m_audioEncoder, m_audioStream, true);
  }
  if (m_headerWritten) av_write_trailer(m_output);
  m_headerWritten = false;
  avcodec_free_context(&m_videoEncoder);
  avcodec_free_context(&m_audioEncoder);
  if (m_output && m_output->pb) avio_closep(&m_output->pb);
  av_frame_free(&m_videoFrame);
  av_frame_free(&m_audioFrame);
  av_packet_free(&m_packet);
  if (m_output) avformat_free_context(m_output);
  m_output = nullptr;
  m_videoStream = m_audioStream = nullptr;
  sws_freeContext(m_converter);
  m_converter = nullptr;
  swr_free(&m_resampler);
}

bool KeyFrameCaptureReceiver::WritePackets(AVCodecContext* encoder, AVStream* stream, bool audio) {
  for (;;) {
    const int received = avcodec_receive_packet(encoder, m_packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) {
      PRINTFUNC_LOCATED(2, audio ? "Failed to encode audio" : "Failed to encode video");
      return true;
    }
    // A video packet lasts one frame: the container ends the track at the last sample's
    // end, and a last sample of no duration would fall out of the video.
    if (!audio && m_packet->duration <= 0) m_packet->duration = 1;
    av_packet_rescale_ts(m_packet, encoder->time_base, stream->time_base);
    m_packet->stream_index = stream->index;
    if (audio && m_packet->dts == m_lastAudioDts) {
      av_packet_unref(m_packet);
      continue;
    }
    const int64_t dts = m_packet->dts;
    const bool written = av_interleaved_write_frame(m_output, m_packet) >= 0;
    if (audio) {
      OVASSERT(written, "Error writing audio frame");
      m_lastAudioDts = dts;
    } else {
      OVASSERT(written, "Error writing video frame");
    }
    if (!written) {
      m_failed = true;
      return false;
    }
  }
}

void KeyFrameCaptureReceiver::PushFrame(Raster frame) {
  if (m_failed) return;
  if (!frame.Valid()) {
    ++m_skippedFrames;
    return;
  }
  const glm::ivec3 size = frame.GetSize();
  if (frame.GetDataType() != Raster::RGB8 || size.x != m_frameSize.x || size.y != m_frameSize.y) {
    PrintFunc(1, "A %d x %d frame of type %d does not fit the %d x %d video; it is left out",
              size.x, size.y, int(frame.GetDataType()), m_frameSize.x, m_frameSize.y);
    ++m_skippedFrames;
    return;
  }
  av_frame_make_writable(m_videoFrame);
  // The raster's first row is the bottom of the picture: start at its last row and walk up
  // (a negative stride, no copy). The converter reads a little past the end of a row, and the
  // picture's top row ends the raster's buffer: the top two rows go through a padded scratch
  // copy, the rest straight from the raster.
  const int stride = int(frame.GetScanLineSizeAligned());
  const size_t rowBytes = size_t(size.x) * 3;
  const int top = std::min(2, size.y);
  m_topRows.resize(size_t(stride) * 2 + 64);
  for (int r = 0; r < top; ++r)
    std::memcpy(m_topRows.data() + size_t(r) * size_t(stride),
                frame.GetScanLinePtr(size.y - 1 - r, 0), rowBytes);
  const uint8_t* topSource[1] = {m_topRows.data()};
  const int topStride[1] = {stride};
  sws_scale(m_converter, topSource, topStride, 0, top, m_videoFrame->data, m_videoFrame->linesize);
  if (size.y > top) {
    const uint8_t* source[1] = {frame.GetScanLinePtr(size.y - 1 - top, 0)};
    const int sourceStride[1] = {-stride};
    sws_scale(m_converter, source, sourceStride, top, size.y - top, m_videoFrame->data,
              m_videoFrame->linesize);
  }
  m_videoFrame->pts = m_encodedFrames;
  if (avcodec_send_frame(m_videoEncoder, m_videoFrame) >= 0)
    WritePackets(m_videoEncoder, m_videoStream, false);
  else
    PRINTFUNC_LOCATED(2, "Failed to encode video");
  ++m_encodedFrames;
}

void KeyFrameCaptureReceiver::EncodeAudioFrame(const uint8_t* samples) {
  const int frameSize = m_audioEncoder->frame_size;
  av_frame_make_writable(m_audioFrame);
  m_audioFrame->nb_samples = frameSize;
  m_audioFrame->pts = m_audioSamples;
  const uint8_t* input[1] = {samples};
  const int converted = swr_convert(m_resampler, m_audioFrame->data, frameSize, input, frameSize);
  OVASSERT(converted >= 0, "Audio format conversion failed");
  if (converted < 0) return;
  m_audioFrame->nb_samples = converted;
  m_audioSamples += converted;
  if (avcodec_send_frame(m_audioEncoder, m_audioFrame) < 0) {
    PRINTFUNC_LOCATED(2, "Failed to encode audio");
    return;
  }
  WritePackets(m_audioEncoder, m_audioStream, true);
}

void KeyFrameCaptureReceiver::PushAudioBuffer(const void* data, int byteCount) {
  if (m_failed || !data || byteCount <= 0) return;
  const size_t frameBytes = size_t(m_audioEncoder->frame_size) * 2;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t left = size_t(byteCount);
  // First complete the carried frame, then take whole frames from the input directly.
  if (m_carryCount > 0) {
    const size_t taken = std::min(left, frameBytes - m_carryCount);
    std::memcpy(m_carry.data() + m_carryCount, bytes, taken);
    m_carryCount = uint16_t(m_carryCount + taken);
    bytes += taken;
    left -= taken;
    if (m_carryCount < frameBytes) return;
    EncodeAudioFrame(m_carry.data());
    m_carryCount = 0;
  }
  while (left >= frameBytes && !m_failed) {
    EncodeAudioFrame(bytes);
    bytes += frameBytes;
    left -= frameBytes;
  }
  std::memcpy(m_carry.data(), bytes, left);
  m_carryCount = uint16_t(left);
}

bool KeyFrameCaptureReceiver::IsFrameNeeded() const {
  if (m_failed) return false;
  if (!m_core) return true;
  if (VideoMeshesPending(BaseProject::ToVoxelProject(m_core->GetProject())) ||
      VideoMeshesPending(m_core->GetAttachedProject()))
    return false;
  AvatarManager* avatars = m_core->GetAvatarManager();
  if (!avatars || avatars->HasUserAvatar(0)) return true;
  const StateSync::WorldState* state = m_core->GetWorldState();
  if (!state) return true;
  std::vector<std::string> addresses;
  state->ReadSection(26, addresses);
  return addresses.empty() || addresses[0].empty();
}

bool KeyFrameCaptureReceiver::IsDone() const {
  if (m_failed) return true;
  if (m_endTime == kVideoOpenEnded) return false;
  const AVRational base = m_videoEncoder->time_base;
  return double(m_encodedFrames + m_skippedFrames) >
         double(base.den) * double(m_endTime) / double(base.num);
}

float KeyFrameCaptureReceiver::GetNextFrameTime() const {
  if (!m_videoEncoder) return 0.0f;
  const AVRational base = m_videoEncoder->time_base;
  return float(double(int64_t(m_encodedFrames + m_skippedFrames) * base.num) / double(base.den));
}

int64_t KeyFrameCaptureReceiver::GetBitRate() const {
  return m_videoEncoder ? m_videoEncoder->bit_rate : 0;
}
