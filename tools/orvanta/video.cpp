// orvanta video PROJECT OUT.mp4 [--size WxH]
//
// The engine starts in manual mode with a hidden window, opens the project and records its
// user key frames from time 0 to the end of the last key frame's hold, as the key-frame
// tool's export does: frame n shows the key frames at n / "captureFrameRate" seconds, each
// drawn once the volume's wanted blocks are on the card (however long a busy machine takes;
// after a minute without them the rest of the film is taken as it stands). The size is the
// configured capture size unless --size gives one; both sides are rounded down to even (the
// encoders refuse odd sizes), so 853x480 is written as 852 x 480. On a terminal a bar on
// stderr shows how far the film is.
// The film is written beside OUT under a fresh name of its own and replaces OUT only once it is
// complete; its path is printed. Ctrl-C or SIGTERM before then ends the command with "orvanta
// video: interrupted" (exit 130, 143): the partial film goes, OUT stays as it was.
#include "video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "commands.h"
#include "core.h"
#include "executiondriver.h"
#include "foundation/voxels/octreedriver.h"
#include "interruption.h"
#include "keyframes/keyframemanager.h"
#include "ovapplication.h"
#include "progress.h"
#include "projects/voxelproject/voxelproject.h"
#include "render.h"
#include "reports.h"

namespace OrvantaHost {

namespace {

constexpr float kVideoFrameStep = 1.0f / 30.0f;
constexpr std::chrono::seconds kVideoBound{600};

bool EndsWithMp4(const std::string& path) {
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension == ".mp4";
}

// The process's file mode mask, from the kernel's record of it (umask() would change it for
// every thread while it is read).
mode_t FileModeMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// A new empty file "STEM.partial-XXXXXX.mp4" beside OUT, made for this run alone (with the mode
// a new file gets), so that no file of another's is written over or removed; "" when none can
// be made.
std::string MakePartialFilm(const std::string& stem) {
  std::string name = stem + ".partial-XXXXXX.mp4";
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) return "";
  fchmod(fd, 0666 & ~FileModeMask());
  close(fd);
  return name;
}

}  // namespace

int RunVideo(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  glm::ivec2 size(0);
  if (call.Has("size")) {
    if (!ParsePictureSize(call.Value("size"), size) || size.x < 2 || size.y < 2)
      return Fail("video", "--size takes WxH with each side 2 to 8192", 2);
    size = EvenVideoSize(size);
  }
  const std::string projectPath = args[0];
  if (!EndsWithMp4(args[1])) return Fail("video", "OUT must end in .mp4", 2);
  const boost::filesystem::path out = boost::filesystem::absolute(args[1]);
  CatchInterruptions();

  HeldReports held;
  const auto refuse = [&held](const std::string& text) {
    held.Discard();
    return Fail("video", text);
  };
  ExecutionDriver driver;
  std::string problem;
  VoxelProject* project = StartEngineWithProject(driver, projectPath, held, problem);
  if (!project) return refuse(problem);
  ovApplication* app = driver.GetApp();
  Core* core = app->GetCore();
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (keyFrames->GetKeyFrameTrack(1)->GetKeyFrameTimes().empty())
    return refuse("no key frames in " + projectPath);
  if (size == glm::ivec2(0)) size = VideoCaptureSize();
  const ToolsOffForPictures toolsOff;

  // The receiver writes "<name>.mp4": first beside OUT under a name of its own.
  std::string stem = out.string();
  stem.resize(stem.size() - 4);
  const std::string partialName = MakePartialFilm(stem);
  if (partialName.empty()) return refuse("could not write " + out.string());
  const boost::filesystem::path partial = partialName;
  // However the command ends, no partial film is left (once in place it has another name).
  struct PartialFilm {
    boost::filesystem::path path;
    ~PartialFilm() {
      boost::system::error_code ignored;
      boost::filesystem::remove(path, ignored);
    }
  } partialFilm{partial};
  keyFrames->SetAreKeyFramesActive(true);
  std::shared_ptr<KeyFrameCaptureReceiver> video =
      StartKeyFrameVideo(core, partialName.substr(0, partialName.size() - 4), size);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  CaptureManager* capture = core->GetCaptureManager();
  ProgressBar bar("video", "frames");
  // Ends the capture and takes its partial film away.
  const auto abandon = [&] {
    capture->SetReciever(nullptr);
    video.reset();
    boost::system::error_code ignored;
    boost::filesystem::remove(partial, ignored);
    bar.Abandon();
  };
  while (!video->IsDone()) {
    if (Interruption() != 0) {
      abandon();
      held.Discard();
      return FailInterrupted("video");
    }
    if (Clock::now() - start > kVideoBound) {
      abandon();
      return refuse("the video did not finish within 600 s");
    }
    app->Update(kVideoFrameStep);
    capture->DoOffScreenRender(app, SettleVolumeBlocks(app, size, video->GetFOV()));
    bar.Update(100.0 * FilmProgress(core), video->GetEncodedFrames());
  }
  bar.Update(100.0, video->GetEncodedFrames());
  bar.Finish();
  // The capture's end releases the manager's hold; the last owner finishes the file.
  app->Update(kVideoFrameStep);
  const bool failed = video->GetHasFailed();
  capture->SetReciever(nullptr);
  video.reset();
  boost::system::error_code error;
  if (failed || !boost::filesystem::exists(partial, error)) {
    boost::filesystem::remove(partial, error);
    return refuse("could not write " + out.string());
  }
  boost::filesystem::rename(partial, out, error);
  if (error) {
    boost::filesystem::remove(partial, error);
    return refuse("could not write " + out.string());
  }
  std::printf("%s\n", out.string().c_str());
  return 0;
}

}  // namespace OrvantaHost
