/*
 * Starts recordings of the key frames or of what is playing, and answers questions about the film
 * under way. Both ways of starting follow one order: stop the key-frame preview, give a new
 * `KeyFrameCaptureReceiver` to the capture manager, then raise the key-frame manager's start flag.
 * Nothing is remembered here between calls. The queries read the state afresh from the managers
 * that `Core` hands out.
 */
#include "capture/keyframevideo.h"

#include <algorithm>
#include <cmath>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"

std::string OnePathComponent(std::string name) {
  // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
  // negative, fall below 0x20 and become '_'.
  for (char& c : name)
    if (c == '/' || c == '\\' || (unsigned char)(c) < 0x20 || c == 0x7f) c = '_';
  // Tested on the whole name after the loop, as dots are left alone there: "../a" has already
  // become ".._a" and passes, while a bare ".." is caught here.
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

boost::filesystem::path KeyFrameVideoPath(Core* core) {
  BaseProject* project = core ? core->GetProject() : nullptr;
  boost::filesystem::path folder;
  // The empty name is tested first because `OnePathComponent` would turn it into a folder called
  // "_".
  if (project && !project->GetProjectName().empty())
    folder /= OnePathComponent(project->GetProjectName());
  folder /= QF::FileSystem::GenDateTimeSecStr();
  return QF::FileSystem::GetAbsolutePath(folder, QF::Location::UserVideos);
}

std::shared_ptr<KeyFrameCaptureReceiver> StartKeyFrameVideo(Core* core,
                                                            const boost::filesystem::path& path,
                                                            glm::ivec2 size) {
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  keyFrames->SetPlayKeyFrameSequence(false);
  // The key frames' end is passed in milliseconds, and the receiver's constructor scales it: 5000
  // becomes 5 seconds.
  auto receiver =
      std::make_shared<KeyFrameCaptureReceiver>(path.string(), size, keyFrames->GetEndTime(), core);
  core->GetCaptureManager()->SetReciever(receiver);
  keyFrames->SetShouldStartCapture(true);
  if (core->GetGeometryRenderer()) core->GetGeometryRenderer()->Clear(false);
  keyFrames->SetTime(0, true);
  // Never null, even when set-up failed: the receiver is then inert, and `GetHasFailed` tells. The
  // caller becomes an owner, so the file's trailer is not written while it keeps this pointer.
  return receiver;
}

std::shared_ptr<KeyFrameCaptureReceiver> StartPersonsKeyFrameVideo(Core* core) {
  std::shared_ptr<KeyFrameCaptureReceiver> video =
      StartKeyFrameVideo(core, KeyFrameVideoPath(core), VideoCaptureSize());
  PrintFunc(0, "Recording video: %s", video->GetPath().c_str());
  if (HUD* hud = core->GetHUD()) hud->ShowMessage("Recording video: " + video->GetPath(), 6000);
  return video;
}

boost::filesystem::path StartPlaybackVideo(Core* core, const std::string& name) {
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  keyFrames->SetPlayKeyFrameSequence(false);
  const std::string base = QF::FileSystem::GetAbsolutePath(name, QF::Location::UserVideos).string();
  std::string suffix;
  // The first test runs with an empty suffix. With film.mp4 and film2.mp4 present, the suffix goes
  // from "" to "2" to "3", and film3.mp4 is taken.
  for (int counter = 2; QF::FileSystem::IsFile(base + suffix + ".mp4", QF::Location::WorkingDir);
       ++counter)
    suffix = std::to_string(counter);
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  const bool stereo = mode == "Stereo for PC" || mode == "Stereo for Phone";
  const glm::ivec2 size(stereo ? resolution : 16 * resolution / 9, resolution);
  core->GetCaptureManager()->SetReciever(
      std::make_shared<KeyFrameCaptureReceiver>(base + suffix, size, 2147483647, core));
  keyFrames->SetShouldStartCapture(true);
  return base + suffix + ".mp4";
}

bool IsKeyFrameVideoBeingMade(Core* core) {
  // A null core gives a null manager and so the answer false, before core is used further down.
  KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
  if (!keyFrames || !(keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture()))
    return false;
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  const PresentationManager* presentations = core->GetPresentationManager();
  // A paused narration counts as well, so its film is not mistaken for one of the key frames.
  const bool narrationPlaying = narration && (narration->GetState() == NarrationPlayer::Playing ||
                                              narration->GetState() == NarrationPlayer::Paused);
  const bool presentationPlaying = presentations && presentations->GetState() == 1;
  return !narrationPlaying && !presentationPlaying;
}

bool KeepProjectForKeyFrameVideo(Core* core) {
  if (!IsKeyFrameVideoBeingMade(core)) return false;
  const char* const text =
      "A video of the key frames is being made: the project stays open until it is done "
      "(Cancel export stops it).";
  PrintFunc(1, "%s", text);
  if (HUD* hud = core->GetHUD()) hud->ShowWarning(text, 4000);
  return true;
}

float FilmProgress(Core* core) {
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  NarrationPlayer* narration = core->GetNarrationPlayer();
  PresentationManager* presentations = core->GetPresentationManager();
  const bool narrationPlaying = narration && narration->GetState() == NarrationPlayer::Playing;
  const int presentation = presentations ? presentations->GetState() : 0;
  float progress = 0.0f;
  // A playing presentation decides before a playing narration does, so the last branch is reached
  // only with a narration that is playing and therefore not null.
  if (!narrationPlaying && presentation != 1) {
    const int end = keyFrames->GetEndTime();
    progress = end > 0 ? float(keyFrames->GetTime()) / float(end) : 0.0f;
  } else if (presentation == 1) {
    const int32_t duration = presentations->GetCurrentPlayingPresentationDuration();
    // With 30 s and 60 s elapsed of a 120 s presentation this gives 0.75; a length of 0 gives 0
    // rather than a division by zero.
    progress = duration > 0 && narration
                   ? float((narration->GetElapsedSeconds() + presentations->GetElapsedSeconds()) /
                           double(duration))
                   : 0.0f;
  } else {
    progress = narration->GetPlaybackPercentage();
  }
  // The finite test has to come first, because `std::clamp` hands a NaN through unchanged.
  return std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
}
