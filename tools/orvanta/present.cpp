// orvanta present FILE.ovp [--key-file KEY]
//
// The file is checked first (it opens, deciphers with the key, this build may play it, it
// has narrations, each with its recording); then the engine starts in manual mode with a
// hidden window, plays the file by its path and films it, as the presentation manager's
// video does: into
// "<title>.mp4" (or "<title>2.mp4" ...) in the user's videos folder, whose path is printed.
// The projects a narration names are opened from the volume library as it starts them, as a
// host does, and each frame is drawn once the volume's wanted blocks are on the card (as the
// video command waits). The viewer stands where a narration's viewer position puts it, or at
// the narrator's head when it records none. The engine's clock moves on one frame per frame filmed.
// The run is bounded by steps of film: the narrations' durations plus 60 s. On a terminal a bar on
// stderr shows how far the film is. Ctrl-C or SIGTERM ends the film at its next frame with
// "orvanta present: interrupted" (exit 130, 143) and takes the unfinished film away.
#include "present.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "buildinfo.h"
#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "commands.h"
#include "core.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "interruption.h"
#include "keyframes/keyframemanager.h"
#include "ovapplication.h"
#include "presentationinfo.h"
#include "presentations/presentationmanager.h"
#include "progress.h"
#include "projects/voxelproject/voxelproject.h"
#include "render.h"
#include "reports.h"
#include "statesync/worldstate.h"
#include "windowsystem.h"

namespace OrvantaHost {

namespace {

constexpr float kPresentFrameStep = 1.0f / 30.0f;
// The film is drawn frame by frame at its own pace, not the clock's: a run gives up when it
// has stepped through the narrations and 60 s of film more without ending, however slow the
// machine draws (each step's wait for volume blocks is bounded on its own).
constexpr int64_t kPresentSlackSeconds = 60;

// This build's number (its configuration date, YYYYMMDD); 0 when it does not read.
int ThisBuild() {
  try {
    return std::stoi(Orvanta::GetBuildNumber());
  } catch (const std::exception&) {
    return 0;
  }
}

// The library path of the project a playing narration names in world-state section
// `section` ("\n" or nothing: none), empty when it is the one loaded or the library lacks it.
std::string NarratedProjectPath(Core* core, int section, const VoxelProject* loaded) {
  std::string name;
  core->GetWorldState()->ReadSection(section, name);
  if (name.empty() || name == "\n" || (loaded && loaded->GetProjectName() == name)) return {};
  VolumeLibrary* library = core->GetVolumeLibrary();
  return library && library->HasEntry(name) ? library->GetEntry(name).path : std::string();
}

// Opens what the narration names and is not loaded; the opening runs as a job of the coming
// updates. Each name is asked for once: one the library cannot open is not asked for again.
void OpenNarratedProjects(ovApplication* app, std::set<std::string>& asked) {
  Core* core = app->GetCore();
  const std::string main = NarratedProjectPath(core, 0, core->GetCurrentProject());
  const std::string attached = NarratedProjectPath(core, 1, core->GetAttachedProject());
  if (main.empty() && attached.empty()) return;
  const std::string wanted = main.empty() && core->GetCurrentProject()
                                 ? core->GetCurrentProject()->GetPathToProjectFile().string()
                                 : main;
  if (wanted.empty() || !asked.insert(wanted + "\n" + attached).second) return;
  app->OpenProjectByPath(wanted, attached, true);
}

}  // namespace

int RunPresent(const Invocation& call) {
  const std::string& path = call.operands[0];
  // Ctrl-C and SIGTERM end the film at its next frame (interruption.h).
  CatchInterruptions();
  // What the engine would refuse is told in the command's own words first.
  std::string key;
  PresentationFile model;
  const std::string error = ReadPresentationArguments(call, key, model);
  if (!error.empty()) return Fail("present", error);
  const int build = ThisBuild();
  if (build != 0 && uint32_t(build) < model.header.minBuildNumber)
    return Fail("present",
                path + " needs build " + std::to_string(model.header.minBuildNumber) + " or later");
  if (model.narrations.empty()) return Fail("present", path + " has no narrations");
  // A narration without its recording would play nothing and the film never end.
  for (const PresentationFile::Narration& narration : model.narrations)
    if (!narration.narrationRecording.Valid() || narration.narrationRecording.GetSize() == 0)
      return Fail("present",
                  path + ": the narration \"" + narration.narrationName + "\" has no recording");
  int64_t seconds = 0;
  for (const PresentationFile::Narration& narration : model.narrations)
    seconds += std::max<int32_t>(narration.narrationDurationSeconds, 0);

  const std::string windowProblem = DrawingWindowProblem();
  if (!windowProblem.empty()) return Fail("present", windowProblem);
  const std::string dataProblem = EngineDataProblem();
  if (!dataProblem.empty()) return Fail("present", dataProblem);
  HeldReports held;
  const auto refuse = [&held](const std::string& text) {
    held.Discard();
    return Fail("present", text);
  };
  ExecutionDriver driver;
  if (driver.Initialize(false) != 0 || !driver.GetApp()->GetHasGlfw()) {
    const std::string reason = held.FirstReport();
    return refuse("the engine could not start" + (reason.empty() ? "" : ": " + reason));
  }
  ovApplication* app = driver.GetApp();
  Core* core = app->GetCore();
  core->SetBuildNumber(build);
  core->GetPresentationLibrary()->SetEncryptionKey(key);
  PresentationManager* presentations = core->GetPresentationManager();
  const boost::filesystem::path absolute = boost::filesystem::absolute(path);
  if (!presentations->PlayPresentation(absolute)) return refuse("could not play " + path);
  const boost::filesystem::path out = presentations->RecordVideo("");
  CaptureManager* capture = core->GetCaptureManager();
  std::shared_ptr<KeyFrameCaptureReceiver> video =
      std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(capture->GetReciever());
  if (!video) return refuse("could not record " + path);

  const int64_t stepLimit =
      int64_t(double(seconds + kPresentSlackSeconds) / double(kPresentFrameStep)) + 1;
  std::set<std::string> asked;
  // The engine's clock moves on by one frame for each frame filmed. A frame skipped (the
  // narration has not placed the viewer yet, its project still opening) or held back for the
  // volume's blocks leaves it standing, as SettleVolumeBlocks does, so that what runs on it
  // (the room dimming once a project is open) is filmed alike on a quiet and a busy machine.
  float step = kPresentFrameStep;
  ProgressBar bar("present", "frames");
  // Ends the playing and the film, and takes the film away (its name was a new one).
  const auto abandon = [&] {
    bar.Abandon();
    presentations->StopPlaying();
    capture->SetReciever(nullptr);
    video.reset();
    boost::system::error_code ignored;
    boost::filesystem::remove(out, ignored);
  };
  for (int64_t steps = 0; !video->IsDone(); ++steps) {
    if (Interruption() != 0) {
      abandon();
      held.Discard();
      return FailInterrupted("present");
    }
    if (steps > stepLimit) {
      abandon();
      return refuse("timed out");
    }
    app->Update(step);
    OpenNarratedProjects(app, asked);
    const bool drawn = SettleVolumeBlocks(app, video->GetSize(), video->GetFOV());
    const int filmed = video->GetEncodedFrames();
    capture->DoOffScreenRender(app, drawn);
    step = video->GetEncodedFrames() > filmed ? kPresentFrameStep : 0.0f;
    bar.Update(100.0 * FilmProgress(core), video->GetEncodedFrames());
  }
  bar.Update(100.0, video->GetEncodedFrames());
  bar.Finish();
  // The capture's end releases the manager's hold; the last owner finishes the file.
  app->Update(kPresentFrameStep);
  const bool failed = video->GetHasFailed();
  // A frame is filmed only once a narration has placed the viewer: narrations with neither
  // the narrator's head nor a viewer position leave a film of no frames.
  const bool empty = video->GetEncodedFrames() == 0;
  capture->SetReciever(nullptr);
  video.reset();
  boost::system::error_code missing;
  if (empty && !failed) {
    boost::filesystem::remove(out, missing);
    return refuse(path +
                  ": no narration holds a head pose or a viewer position; nothing was filmed");
  }
  if (failed || !boost::filesystem::exists(out, missing))
    return refuse("could not write " + out.string());
  std::printf("%s\n", out.string().c_str());
  return 0;
}

}  // namespace OrvantaHost
