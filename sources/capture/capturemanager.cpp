#include "capture/capturemanager.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "capture/dronecamera.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr int kCaptureNarrationPlaying = 2;
constexpr int kCapturePresentationPlaying = 1;

// The translation column of user slot 0's head in the shared state is all zero: no narrator
// position has arrived yet.
bool CaptureHeadIsUnset(const Core* core) {
  const StateSync::WorldState* state = core->GetWorldState();
  if (!state) return false;
  const auto head = state->GetField<std::array<float, 16>>(StateSync::RecordOffset::HeadTransform);
  return head[12] == 0.0f && head[13] == 0.0f && head[14] == 0.0f && head[15] == 0.0f;
}

// The high-resolution switch of a photo: both projects, each when present.
void CaptureForEachProject(Core* core, const std::function<void(VoxelProject*)>& apply) {
  if (!core) return;
  if (VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject())) apply(main);
  if (VoxelProject* attached = core->GetAttachedProject()) apply(attached);
}

bool CaptureHighResSwitchApplies(Core* core) {
  return core && ConfigManager::GetBoolVariable("highResCameraCapture") &&
         core->GetCaptureManager() && !core->GetCaptureManager()->GetIsThumbnailCapture();
}

}  // namespace

void CallbackCaptureReciever::PushFrame(Raster frame) {
  m_done = true;
  if (!m_callback) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      PrintFunc(1, "A capture without a callback dropped its frame");
    }
    return;
  }
  m_callback(std::move(frame));
}

void CallbackCaptureReciever::PreRender(Core* core) {
  if (!CaptureHighResSwitchApplies(core)) return;
  CaptureForEachProject(core, [core](VoxelProject* project) {
    project->GetOctree()->SetForceHighRes(true);
    project->GetOctree()->Update();
    if (core->GetKeyFrameManager()) core->GetKeyFrameManager()->SaveStrideAndFoveation(project);
  });
}

void CallbackCaptureReciever::PostRender(Core* core) {
  if (!CaptureHighResSwitchApplies(core)) return;
  CaptureForEachProject(core, [core](VoxelProject* project) {
    project->GetOctree()->SetForceHighRes(false);
    project->GetOctree()->Update();
    if (core->GetKeyFrameManager()) core->GetKeyFrameManager()->RecoverStrideAndFoveation(project);
  });
}

bool CaptureManager::IsStereoMode() {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  return mode == "Stereo for PC" || mode == "Stereo for Phone";
}

void CaptureManager::PushAudioBuffer(const void* data, int byteCount) {
  if (m_reciever) m_reciever->PushAudioBuffer(data, byteCount);
}

void CaptureManager::SetReciever(std::shared_ptr<CaptureReciever> reciever) {
  FlushReadFrames();
  m_reciever = std::move(reciever);
  m_film = nullptr;
  m_filmDraft.clear();
}

void CaptureManager::TakeReadFrame() {
  if (m_readFrames.empty()) return;
  Raster frame = m_readback.TakeOldest();
  const int64_t pts = m_readFrames.front();
  m_readFrames.pop_front();
  if (frame.Valid()) {
    m_lastRaster = frame;
    if (m_readFor && m_readFor.get() == m_film) ++m_filmPicturesBack;
  }
  if (m_readFor) m_readFor->PushReservedFrame(pts, std::move(frame));
}

void CaptureManager::FlushReadFrames() {
  while (!m_readFrames.empty()) TakeReadFrame();
  m_readback.Clear();
  m_readFor.reset();
}

void CaptureManager::Update(float seconds) {
  if (!m_reciever) return;
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  PresentationManager* presentation = m_core ? m_core->GetPresentationManager() : nullptr;
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  const bool narrationPlaying = narration && narration->GetState() == kCaptureNarrationPlaying;
  const bool presentationPlaying =
      presentation && presentation->GetState() == kCapturePresentationPlaying;
  // Held for the call: what the players do may install another receiver.
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (reciever->IsDone()) {
    // The last frames are still on their way back: they belong in the video.
    FlushReadFrames();
    FinishCapture(narrationPlaying);
    return;
  }
  if (keyFrames && keyFrames->GetIsCapturing() && reciever->IsFrameNeeded()) {
    const float t = reciever->GetNextFrameTime();
    if (presentationPlaying && narration)
      narration->Update(
          float(double(t) - (presentation->GetElapsedSeconds() + narration->GetElapsedSeconds())));
    else if (narrationPlaying)
      narration->Update(float(double(t) - narration->GetElapsedSeconds()));
    else
      keyFrames->SetTime(int(t * 1000.0f), true);
  }
  reciever->Update(seconds);
}

void CaptureManager::FinishCapture(bool narrationPlaying) {
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (room && room->HasProgressBar()) room->CloseProgressBar();
  // The HUD's bar the film showed without a host's progress window.
  HUD* hud = m_core ? m_core->GetHUD() : nullptr;
  if (hud && hud->GetProgressShown() && keyFrames && keyFrames->GetIsCapturing())
    hud->HideProgressBar();
  if (keyFrames && keyFrames->GetIsCapturing()) {
    keyFrames->SetIsCapturing(false);
    if (room) room->UpdateDisplayContent();
    if (!narrationPlaying) {
      keyFrames->SetAreMenusDirty(true, true);
      keyFrames->SetTime(0, false);
    }
    // A recording that failed says so instead of reporting success.
    const auto* video = dynamic_cast<const KeyFrameCaptureReceiver*>(m_reciever.get());
    const bool failed = video && video->GetHasFailed();
    // Where the film went, in the log and on the HUD (the file is finished once the
    // receiver is released below).
    const std::string path = video ? video->GetPath() : std::string();
    if (!path.empty())
      PrintFunc(failed ? 2 : 0, failed ? "Video export failed: %s" : "Video saved: %s",
                path.c_str());
    // Told in a later frame: through the weak reference, so that a manager (and its Core)
    // gone by then is not reached.
    std::weak_ptr<CaptureManager*> self = m_self;
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self, failed, path]() {
      const std::shared_ptr<CaptureManager*> manager = self.lock();
      Core* core = manager ? (*manager)->m_core : nullptr;
      if (!core) return;
      if (failed) {
        if (core->GetHUD()) core->GetHUD()->ShowWarning("Video export failed", 3000);
      } else {
        if (core->GetMenuStateMachine())
          core->GetMenuStateMachine()->ShowNotification("Video export complete", 1.0f);
        if (core->GetHUD() && !path.empty())
          core->GetHUD()->ShowMessage("Video saved: " + path, 6000);
      }
    }));
  }
  DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr;
  // Releasing a finished video receiver here finishes its file.
  m_film = nullptr;
  if (drone && drone->GetIsDroneEnabled())
    m_reciever = drone->GetCaptureReceiver();
  else
    m_reciever.reset();
}

std::vector<double> CaptureManager::FilmDrawnState(float filmSeconds) const {
  std::vector<double> state{double(filmSeconds)};
  for (VoxelProject* p : {m_core->GetCurrentProject(), m_core->GetAttachedProject()})
    state.push_back(p ? double(p->GetOctree()->GetDrawSelectionEpoch()) : -1.0);
  // Not the camera's up: the film's draw sets its own.
  if (const QF::Camera* camera = m_core->GetCamera())
    for (const glm::vec3& v : {camera->GetPosition(), camera->GetViewDirection()})
      state.insert(state.end(), {v.x, v.y, v.z});
  return state;
}

bool CaptureManager::IsFilmingOffScreen() const {
  const KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  return m_reciever && m_reciever->IsOffscreen() && keyFrames && keyFrames->GetIsCapturing();
}

const KeyFrameCaptureReceiver* CaptureManager::FilmedVideo() const {
  if (!IsFilmingOffScreen()) return nullptr;
  return dynamic_cast<const KeyFrameCaptureReceiver*>(m_reciever.get());
}

void CaptureManager::FollowFilm(const KeyFrameCaptureReceiver* video) {
  if (!video || video == m_film) return;
  m_film = video;
  m_filmDraft.clear();
  m_filmDraws = 0;
  m_windowViews = 0;
  m_filmPicturesBack = 0;
  m_windowViewsWithPicture = 0;
  m_windowViewSeconds = 0.0;
}

bool CaptureManager::IsWindowViewDue() const {
  const KeyFrameCaptureReceiver* video = FilmedVideo();
  if (!video || video != m_film || m_windowViewsWithPicture < kWindowViewsAtStart) return true;
  // The film's last frame is taken: the window shows it done (100 %) before the film ends.
  if (video->IsDone()) return true;
  const double gap = std::max(kWindowViewMinGapSeconds, kWindowViewGapFactor * m_windowViewSeconds);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_windowViewEnd)
             .count() >= gap;
}

void CaptureManager::SetWindowViewDrawn(double seconds) {
  const KeyFrameCaptureReceiver* video = FilmedVideo();
  if (!video) return;
  FollowFilm(video);
  ++m_windowViews;
  if (m_filmPicturesBack > 0) ++m_windowViewsWithPicture;
  m_windowViewSeconds = seconds;
  m_windowViewEnd = std::chrono::steady_clock::now();
}

void CaptureManager::DoOffScreenRender(ovApplication* application, bool drawn) {
  ++m_offScreenHooks;
  // The receiver is held for the call: its callback may install another.
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (!application || !reciever || !reciever->IsOffscreen()) return;
  const glm::ivec2 size = reciever->GetSize();
  const bool alpha = reciever->IsAlphaNeeded();
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (keyFrames && (keyFrames->GetShouldStartCapture() || !reciever->IsFrameNeeded())) {
    // A video starts on the frame after it was asked for; while the receiver waits for
    // loading the capturing flag is asserted again.
    const bool starting = keyFrames->GetShouldStartCapture();
    keyFrames->SetIsCapturing(true);
    keyFrames->SetShouldStartCapture(false);
    // A key-frame video's first view, drawn once unseen: the volumes then choose their blocks
    // for the film's camera and size before its first frame, not for the eye drawn last.
    if (starting && !drawn && !alpha &&
        std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(reciever))
      application->OffScreenDraw(size, reciever->GetFOV());
    return;
  }
  if (reciever->IsDone() || !reciever->IsFrameNeeded()) return;
  const bool capturing = keyFrames && keyFrames->GetIsCapturing();
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  PresentationManager* presentation = m_core ? m_core->GetPresentationManager() : nullptr;
  const bool narrationPlaying = narration && narration->GetState() == kCaptureNarrationPlaying;
  const bool presentationPlaying =
      presentation && presentation->GetState() == kCapturePresentationPlaying;

  const bool stereo = IsStereoMode() && capturing;
  const bool fromTarget = !stereo && !alpha;
  // The viewer stands at the narration's viewer position, or at the narrator's head where it
  // gives none: a narration that gives a viewer position and no head is filmed from there.
  const auto viewerUnplaced = [&] {
    return capturing && (narrationPlaying || presentationPlaying) &&
           (narration ? !narration->GetHasAppliedViewerPosition() ||
                            (CaptureHeadIsUnset(m_core) && !narration->GetIsThirdPerson())
                      : CaptureHeadIsUnset(m_core));
  };
  const std::shared_ptr<KeyFrameCaptureReceiver> video =
      fromTarget ? std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(reciever) : nullptr;
  if (video) {
    // A video's frame: drawn (unless it is drawn already) and read back while the next ones
    // are drawn.
    bool pictured = drawn;
    FollowFilm(video.get());
    if (!pictured && capturing && !narrationPlaying && !presentationPlaying) {
      // The window's film of the key frames, which no loop of its own settles as the host
      // program's does. Whatever moved the camera since the update put it at the film's clock
      // (a headset's eyes leave the person's head in it, a frame that waited for its blocks
      // has had no update of the clock since), the frame is drawn from the key frames.
      keyFrames->SetTime(int(video->GetNextFrameTime() * 1000.0f), true);
      // A frame is the draw whose camera chose the blocks it shows: drawn once, it is taken
      // when the updates after it found its blocks on the card and changed nothing it was
      // drawn from; else it is drawn again (and the picture of the last draw waits in the
      // off-screen target meanwhile).
      const std::vector<double> state = FilmDrawnState(video->GetNextFrameTime());
      if (state != m_filmDraft) {
        ++m_filmDraws;
        reciever->PreRender(m_core);
        const bool drew = application->OffScreenDraw(size, reciever->GetFOV());
        reciever->PostRender(m_core);
        m_filmDraft = drew ? state : std::vector<double>();
        return;
      }
      m_filmDraft.clear();
      pictured = true;
    } else {
      ++m_filmDraws;
    }
    if (!pictured) {
      reciever->PreRender(m_core);
      pictured = application->OffScreenDraw(size, reciever->GetFOV());
      reciever->PostRender(m_core);
    }
    if (viewerUnplaced()) {
      // The narration has not placed the viewer yet: a frame the video skips.
      reciever->PushFrame(Raster());
      return;
    }
    if (!pictured) {
      DeliverFrame(Raster());
      return;
    }
    if (m_readFor != video) FlushReadFrames();
    if (m_readback.GetPending() >= FrameReadback::kBuffers) TakeReadFrame();
    application->BindOffScreenPicture();
    if (!m_readback.Start(size)) {
      // No ring (no GL): the read that waits, after the frames before it.
      FlushReadFrames();
      DeliverFrame(application->GrabScreen(size, false));
      return;
    }
    m_readFor = video;
    m_readFrames.push_back(video->ReserveFrame());
    while (m_readFrames.size() > kFramesInFlight) TakeReadFrame();
    return;
  }
  Raster frame;
  if (drawn && fromTarget) {
    application->BindOffScreenPicture();
    frame = application->GrabScreen(size, false);
  } else {
    reciever->PreRender(m_core);
    frame = stereo ? application->OffScreenRenderStereoVR(size.x)
                   : application->OffScreenRender(size, alpha, reciever->GetFOV());
    reciever->PostRender(m_core);
  }
  if (viewerUnplaced()) {
    // The narration has not placed the viewer yet: a frame the video skips.
    reciever->PushFrame(Raster());
    return;
  }
  DeliverFrame(std::move(frame));
}

void CaptureManager::OnScreenRenderDone(ovApplication* application) {
  ++m_renderDoneHooks;
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (!application || !reciever || reciever->IsOffscreen() || reciever->IsDone() ||
      !reciever->IsFrameNeeded())
    return;
  DeliverFrame(application->GrabScreen(reciever->GetSize(), reciever->IsAlphaNeeded()));
}

void CaptureManager::DeliverFrame(Raster frame) {
  // Held for the call: the receiver's callback may install another.
  const std::shared_ptr<CaptureReciever> reciever = m_reciever;
  if (!reciever || reciever->IsDone()) return;
  m_lastRaster = frame;
  reciever->PushFrame(std::move(frame));
}
