#include "capture/keyframevideo.h"

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "projects/baseproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"

std::string OnePathComponent(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || (unsigned char)(c) < 0x20 || c == 0x7f) c = '_';
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

boost::filesystem::path KeyFrameVideoPath(Core* core) {
  BaseProject* project = core ? core->GetProject() : nullptr;
  boost::filesystem::path folder;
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
  auto receiver =
      std::make_shared<KeyFrameCaptureReceiver>(path.string(), size, keyFrames->GetEndTime(), core);
  core->GetCaptureManager()->SetReciever(receiver);
  keyFrames->SetShouldStartCapture(true);
  if (core->GetGeometryRenderer()) core->GetGeometryRenderer()->Clear(false);
  keyFrames->SetTime(0, true);
  return receiver;
}

boost::filesystem::path StartPlaybackVideo(Core* core, const std::string& name) {
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  keyFrames->SetPlayKeyFrameSequence(false);
  const std::string base = QF::FileSystem::GetAbsolutePath(name, QF::Location::UserVideos).string();
  std::string suffix;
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
