#include "capture/keyframecapturereceiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>

#include <boost/filesystem.hpp>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshset.h"
#include "platform/videoencoders.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kVideoAudioRate = 12000;
constexpr float kVideoOpenEnded = 2147483648.0f;  // the float 2147483647 becomes
constexpr std::chrono::seconds kVideoBlockWait{60};
// How long a push waits for room in the encoder's queue before the recording fails: the
// encoder of one frame takes well under a second even on a loaded machine.
constexpr std::chrono::seconds kVideoQueueWait{120};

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

// The blocks of the project's view are still on their way to the card.
bool VideoBlocksPending(VoxelProject* project) {
  return project && !project->GetOctree()->IsViewLoaded();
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
    if (boost::filesystem::exists(m_path, ignored)) boost::filesystem::remove(m_path, ignored);
  }
}

KeyFrameCaptureReceiver::~KeyFrameCaptureReceiver() {
  Close();
}

bool KeyFrameCaptureReceiver::Open() {
  const VideoModule::Table* video = Platform::VideoEncoders();
  if (!video) {
    PrintFunc(2, "Could not record %s: %s is not available", m_path.c_str(),
              Platform::kVideoModuleFile);
    return false;
  }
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

  // 2. The file, its encoders and its header.
  VideoModule::Mp4Settings settings;
  settings.path = m_path;
  settings.width = m_frameSize.x;
  settings.height = m_frameSize.y;
  settings.hevc = ConfigManager::GetStringVariable("videoCaptureMode").rfind("Stereo", 0) == 0;
  settings.frameRate = VideoFrameRate();
  settings.bitRate = int64_t(ConfigManager::GetFloatVariable("captureBitRateMbps")) * 1000000;
  settings.sampleRate = kVideoAudioRate;
  VideoModule::Status status;
  m_output = video->openMp4(settings, &status);
  Report(status);
  if (!m_output) return false;
  m_facts = video->mp4Facts(m_output);

  // 3. The carry holds less than one encoder frame between pushes.
  m_carry.assign(size_t(m_facts.audioFrameSize) * 2, 0);

  // 4. The encoder's thread.
  m_encoder = std::thread([this] {
    // Nothing leaves the thread: a step that throws ends the recording as a failed write.
    try {
      EncodeJobs();
    } catch (const std::exception& e) {
      PrintFunc(2, "%s: the video encoder stopped: %s", m_path.c_str(), e.what());
      m_failed = true;
    } catch (...) {
      PrintFunc(2, "%s: the video encoder stopped", m_path.c_str());
      m_failed = true;
    }
    m_jobsChanged.notify_all();
  });
  return true;
}

void KeyFrameCaptureReceiver::Close() {
  StopEncoder();
  ReportEncoded();
  if (!m_output) return;
  const VideoModule::Table* video = Platform::VideoEncoders();
  if (!m_failed) {
    // Drain both encoders: the frames they still hold belong at the end of the video.
    Report(video->drainMp4(m_output, false));
    Report(video->drainMp4(m_output, true));
  }
  video->closeMp4(m_output);
  m_output = nullptr;
  m_facts = {};
}

void KeyFrameCaptureReceiver::Report(const VideoModule::Status& status) {
  switch (status.kind) {
    case VideoModule::Status::kDone:
      return;
    case VideoModule::Status::kRefused:
      PRINTFUNC_LOCATED(2, "%s", status.text.c_str());
      return;
    case VideoModule::Status::kFailed:
      m_failed = true;
      break;
    case VideoModule::Status::kBroken:
      break;
  }
  for (size_t at = 0; at < status.text.size();) {
    const size_t end = std::min(status.text.find('\n', at), status.text.size());
    const std::string line = status.text.substr(at, end - at);
    OVASSERT(line.empty(), "%s", line.c_str());
    at = end + 1;
  }
}

bool KeyFrameCaptureReceiver::Queue(EncoderJob job) {
  const bool picture = job.picture.Valid();
  {
    std::unique_lock<std::mutex> lock(m_jobsLock);
    const auto room = [this, picture] {
      return m_failed || !picture || m_queuedPictures < kQueuedPictures;
    };
    if (!m_jobsChanged.wait_for(lock, kVideoQueueWait, room)) {
      lock.unlock();
      PrintFunc(2, "%s: the video encoder took no frame for %d s; the recording is stopped",
                m_path.c_str(), int(kVideoQueueWait.count()));
      m_failed = true;
      return false;
    }
    if (m_failed) return false;
    if (picture) ++m_queuedPictures;
    m_jobs.push_back(std::move(job));
  }
  m_jobsChanged.notify_all();
  return true;
}

void KeyFrameCaptureReceiver::EncodeJobs() {
  const VideoModule::Table* video = Platform::VideoEncoders();
  for (;;) {
    EncoderJob job;
    {
      std::unique_lock<std::mutex> lock(m_jobsLock);
      // Idle until a job or the end comes; the owner's release ends the wait.
      while (!m_stopEncoder && m_jobs.empty())
        m_jobsChanged.wait_for(lock, std::chrono::seconds(1));
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
      ++m_busyJobs;
    }
    const bool picture = job.picture.Valid();
    VideoModule::Status status;
    if (!m_failed) {
      // The raster's first row is the bottom of the picture; its last row ends its buffer.
      status = picture ? video->encodeMp4Picture(m_output, job.picture.GetScanLinePtr(0, 0),
                                                 int(job.picture.GetScanLineSizeAligned()),
                                                 job.pts)
                       : video->encodeMp4Audio(m_output, job.samples.data());
      if (status.kind == VideoModule::Status::kFailed) m_failed = true;
    }
    job.picture = Raster();
    {
      std::lock_guard<std::mutex> lock(m_jobsLock);
      if (picture) --m_queuedPictures;
      --m_busyJobs;
      if (status.kind != VideoModule::Status::kDone) m_encodedStatuses.push_back(std::move(status));
    }
    m_jobsChanged.notify_all();
  }
}

bool KeyFrameCaptureReceiver::GetHasFailed() const {
  std::unique_lock<std::mutex> lock(m_jobsLock);
  const bool drained = m_jobsChanged.wait_for(lock, kVideoQueueWait, [this] {
    return m_failed || (m_jobs.empty() && m_busyJobs == 0);
  });
  return m_failed || !drained;
}

void KeyFrameCaptureReceiver::StopEncoder() {
  if (!m_encoder.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_jobsLock);
    m_stopEncoder = true;
  }
  m_jobsChanged.notify_all();
  m_encoder.join();
}

void KeyFrameCaptureReceiver::ReportEncoded() {
  std::vector<VideoModule::Status> statuses;
  {
    std::lock_guard<std::mutex> lock(m_jobsLock);
    statuses.swap(m_encodedStatuses);
  }
  for (const VideoModule::Status& status : statuses) Report(status);
}

void KeyFrameCaptureReceiver::PushFrame(Raster frame) {
  m_blockWaitStarted = false;
  ReportEncoded();
  if (m_failed) return;
  if (!frame.Valid() || !Fits(frame)) {
    ++m_skippedFrames;
    return;
  }
  EncoderJob job;
  job.picture = std::move(frame);
  job.pts = m_encodedFrames;
  if (Queue(std::move(job))) ++m_encodedFrames;
}

bool KeyFrameCaptureReceiver::Fits(const Raster& frame) const {
  const glm::ivec3 size = frame.GetSize();
  if (frame.GetDataType() == Raster::RGB8 && size.x == m_frameSize.x && size.y == m_frameSize.y)
    return true;
  PrintFunc(1, "A %d x %d frame of type %d does not fit the %d x %d video; it is left out",
            size.x, size.y, int(frame.GetDataType()), m_frameSize.x, m_frameSize.y);
  return false;
}

int64_t KeyFrameCaptureReceiver::ReserveFrame() {
  m_blockWaitStarted = false;
  return m_encodedFrames++;
}

void KeyFrameCaptureReceiver::PushReservedFrame(int64_t pts, Raster frame) {
  ReportEncoded();
  if (m_failed) return;
  if (!frame.Valid()) {
    PrintFunc(1, "%s: frame %lld did not come back from the card; it is left out",
              m_path.c_str(), static_cast<long long>(pts));
    return;
  }
  if (!Fits(frame)) return;
  EncoderJob job;
  job.picture = std::move(frame);
  job.pts = pts;
  Queue(std::move(job));
}

void KeyFrameCaptureReceiver::EncodeAudioFrame(const uint8_t* samples) {
  EncoderJob job;
  job.samples.assign(samples, samples + size_t(m_facts.audioFrameSize) * 2);
  Queue(std::move(job));
}

void KeyFrameCaptureReceiver::PushAudioBuffer(const void* data, int byteCount) {
  ReportEncoded();
  if (m_failed || !data || byteCount <= 0) return;
  const size_t frameBytes = size_t(m_facts.audioFrameSize) * 2;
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
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  VoxelProject* attached = m_core->GetAttachedProject();
  if (VideoMeshesPending(project) || VideoMeshesPending(attached)) return false;
  // A frame waits for the blocks its view wants, however long a busy machine takes to read
  // them: a film is the same on a quiet machine and a loaded one. A block that never comes
  // (a remote volume gone, a record that cannot be read) holds up one frame for
  // kVideoBlockWait; the film then takes its frames as they stand, so that it still ends.
  if (!m_blockWaitGivenUp && (VideoBlocksPending(project) || VideoBlocksPending(attached))) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_blockWaitStarted) {
      m_blockWaitStarted = true;
      m_blockWaitSince = now;
    }
    if (now - m_blockWaitSince < kVideoBlockWait) return false;
    m_blockWaitGivenUp = true;
    PrintFunc(1,
              "%s: blocks of the view did not arrive in %d s; the film goes on without waiting "
              "for blocks",
              m_path.c_str(), int(kVideoBlockWait.count()));
  }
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
  return double(m_encodedFrames + m_skippedFrames) >
         double(m_facts.timeBaseDen) * double(m_endTime) / double(m_facts.timeBaseNum);
}

float KeyFrameCaptureReceiver::GetNextFrameTime() const {
  if (!m_output) return 0.0f;
  return float(double(int64_t(m_encodedFrames + m_skippedFrames) * m_facts.timeBaseNum) /
               double(m_facts.timeBaseDen));
}

int64_t KeyFrameCaptureReceiver::GetBitRate() const {
  return m_output ? m_facts.videoBitRate : 0;
}
