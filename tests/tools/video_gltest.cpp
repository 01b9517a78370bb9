// The host program's video command on the X server of the test run: key frames recorded by
// the engine with a project in view are filmed and checked with ffprobe, ffmpeg and numpy
// (every frame must show the volume); the window's frames show the film's progress; a project
// without key frames and bad sizes are refused with their one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/gl/glloader.h"

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "platform/csharpcallback.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "roommanager/roommanager.h"
#include "support/frameapp.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

// Each frame of the film at `path` scaled to 64 x 36 grey: the frame count, then per frame
// its mean and its centre's mean over its corner's.
std::vector<glm::ivec2> VideoFrameLuma(const std::string& path, int& frames) {
  std::string out;
  EXPECT_EQ(
      OvTest::RunPython("import subprocess, numpy as np\n"
                        "raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', '" +
                            path +
                            "', '-vf', 'scale=64:36', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],"
                            " check=True, capture_output=True).stdout\n"
                            "f = np.frombuffer(raw, np.uint8).reshape(-1, 36, 64).astype(float)\n"
                            "centre = f[:, 12:24, 24:40].mean(axis=(1, 2))\n"
                            "corner = f[:, 0:6, 0:10].mean(axis=(1, 2))\n"
                            "print(len(f), *[f'{int(m)} {int(c - k)}' for m, c, k in"
                            " zip(f.mean(axis=(1, 2)), centre, corner)])\n",
                        &out),
      0)
      << out;
  std::istringstream in(out);
  in >> frames;
  std::vector<glm::ivec2> luma;
  glm::ivec2 v;
  while (in >> v.x >> v.y) luma.push_back(v);
  return luma;
}

// Key frames as a person records them with the key-frame tool: the project open and placed
// in view of the monitor's camera, each key frame taken by the engine's track from the live
// world state that the drawn frame shares, the camera moved between them. Written into the
// project's database; the project is closed afterwards, as only one engine at a time may hold
// it.
class KeyFramesRecorded : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    FrameAppTest::SetUp();
    SaveView();
  }
  void TearDown() override {
    RestoreView();
    FrameAppTest::TearDown();
  }
  // Key frames at 0 and `endMs`: from 2 m in front of the volume, then from 2 m beside it
  // and 0.6 m nearer the volume's side (with `middleMs`, a third between them, from above the
  // volume's other side). Returns the project's path as the host takes it.
  std::string Record(const std::filesystem::path& folder, int endMs, int middleMs = -1) {
    Core* core = App().GetCore();
    OpenBrightBlockInView(folder);
    QF::VRWorldTransform* world = core->GetVRWorldTransform();
    QF::Camera* camera = core->GetCamera();
    const auto viewFrom = [&](const glm::vec3& eye) {
      const glm::vec3 look = glm::vec3(0.0f, 0.25f, 1.4f) - eye;
      world->SetPosition(eye);
      camera->SetViewDirection(look);
      // Turning the view turns the world's heading with it; looking along +y is heading 0.
      world->SetRotationAngle(std::atan2(look.y, look.x) - glm::half_pi<float>());
      for (int frame = 0; frame < 3; ++frame) {
        App().Update(0.05f);
        App().DrawAll();
      }
    };
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1);
    viewFrom(glm::vec3(0.0f, -1.75f, 1.4f));
    track->AddKeyFrame(0, 0, true);
    if (middleMs > 0) {
      viewFrom(glm::vec3(-1.2f, -1.1f, 1.9f));
      track->AddKeyFrame(middleMs, 0, true);
    }
    viewFrom(glm::vec3(1.4f, -0.8f, 1.4f));
    track->AddKeyFrame(endMs, 0, true);
    EXPECT_EQ(track->GetKeyFrameTimes().size(), middleMs > 0 ? 3u : 2u);
    core->CloseProjects();
    return (folder / "bright").string();
  }
};

TEST_F(KeyFramesRecorded, TheKeyFramesBecomeSixtyOneFramesThatShowTheVolume) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  OvTest::TempDir folder;
  const std::string project = Record(folder.Path(), 2000);
  const std::string out = (folder.Path() / "out.mp4").string();
  // The command runs as another person's engine would, in a home of its own.
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  // An odd width is written one narrower.
  const HostRun run =
      RunHost("video " + ShellQuote(project) + " " + ShellQuote(out) + " --size 213x120");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, out + "\n");
  // The encoders report to the engine's log, not to stderr.
  EXPECT_EQ(OvTest::WithoutProgress(run.err), "");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out.partial.mp4"));

  std::string probe;
  ASSERT_EQ(OvTest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                               "-show_entries stream=codec_name,width,height,r_frame_rate,"
                               "nb_read_frames -of csv=p=0 " +
                                   ShellQuote(out),
                               &probe),
            0)
      << probe;
  EXPECT_EQ(probe, "h264,212,120,30/1,61\n");

  // Every frame shows the bright volume in its middle, above the dimmed room around it, and
  // none is black; the view moves from the front to the side.
  int frames = 0;
  const std::vector<glm::ivec2> luma = VideoFrameLuma(out, frames);
  ASSERT_EQ(frames, 61);
  ASSERT_EQ(luma.size(), 61u);
  for (size_t i = 0; i < luma.size(); ++i) {
    EXPECT_GT(luma[i].x, 20) << "frame " << i;
    EXPECT_GT(luma[i].y, 40) << "frame " << i;
  }
  EXPECT_NE(luma.front(), luma.back());
}

// Ctrl-C at random times while the key frames are filmed: the partial film goes, an earlier
// file at OUT keeps its bytes, and the command says "interrupted" in one line and exits 130.
TEST_F(KeyFramesRecorded, AnInterruptedFilmLeavesTheEarlierFile) {
  OvTest::TempDir folder;
  const std::string project = Record(folder.Path() / "p", 2000);
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  const std::filesystem::path films = folder.Path() / "films";
  OvTest::WriteFile(films / "tour.mp4", "an earlier film\n");
  bool passed = false;
  const std::string out =
      OvTest::InterruptHost(10, films.string(),
                            "video " + ShellQuote(project) + " " +
                                ShellQuote((films / "tour.mp4").string()) + " --size 160x90",
                            passed);
  EXPECT_TRUE(passed) << out;
  std::printf("%s", out.c_str());
}

// While a 5 s key-frame track is filmed the window's frames show how far the film is: the
// HUD's bar (opened by the room's progress callbacks, as a host installs them) rises from 0
// to 1, and the room's screens show the frames being filmed.
TEST_F(KeyFramesRecorded, TheWindowShowsTheFilmsProgress) {
  OvTest::TempDir folder;
  const std::string project = Record(folder.Path(), 5000);
  Core* core = App().GetCore();
  OpenBrightBlockInView(folder.Path() / "again");
  // The key frames of the recorded project, as its opening hands them to the manager.
  ProjectIO::Project file(ProjectIO::OpenProjectImplementation(project + "/bright.ovg"));
  ASSERT_FALSE(file.IsEmpty());
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  keyFrames->InjectDB(file.GetDBAccessor());
  ASSERT_EQ(keyFrames->GetEndTime(), 5000);

  struct Recorder : CSharpCallback {
    void PerformVoidCallbackStringArg(const std::string& text) override {
      captions.push_back(text);
    }
    void PerformVoidCallbackFloatArg(float) override {}
    void PerformVoidCallback() override { ++closed; }
    std::vector<std::string> captions;
    int closed = 0;
  } host;
  RoomManager* room = core->GetRoom();
  room->SetProgressBarCallback(&host);
  room->SetUpdateProgressBarCallback(&host);
  room->SetCloseProgressBarCallback(&host);
  keyFrames->SetAreKeyFramesActive(true);
  std::shared_ptr<KeyFrameCaptureReceiver> video =
      StartKeyFrameVideo(core, (folder.Path() / "film").string(), glm::ivec2(32, 18));
  std::vector<float> progress;
  bool screensShowTheFilm = false;
  for (int frame = 0; frame < 400 && !video->IsDone(); ++frame) {
    App().Update(1.0f / 30.0f);
    App().DrawAll();
    if (keyFrames->GetIsCapturing()) progress.push_back(core->GetHUD()->GetProgressValue());
    // The screens show the filmed picture at its own size.
    for (QF::Mesh* tv : room->GetTVNodes()) {
      if (tv->GetProxies().empty() || !tv->GetProxies().front().GetMaterial()) continue;
      const auto& textures = tv->GetProxies().front().GetMaterial()->GetTextures();
      if (textures.empty() || !textures[0]) continue;
      GLint w = 0, h = 0;
      glBindTexture(GL_TEXTURE_2D, textures[0]->GetID());
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      glBindTexture(GL_TEXTURE_2D, 0);
      screensShowTheFilm = screensShowTheFilm || (w == 32 && h == 18);
    }
  }
  App().Update(1.0f / 30.0f);
  core->GetCaptureManager()->SetReciever(nullptr);
  video.reset();
  room->SetProgressBarCallback(nullptr);
  room->SetUpdateProgressBarCallback(nullptr);
  room->SetCloseProgressBarCallback(nullptr);
  keyFrames->SetAreKeyFramesActive(false);

  EXPECT_EQ(host.captions, std::vector<std::string>{"Video Rendering"});
  EXPECT_EQ(host.closed, 1);
  ASSERT_GE(progress.size(), 140u);
  EXPECT_LT(progress.front(), 0.02f);
  EXPECT_GT(progress.back(), 0.98f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(screensShowTheFilm);
  EXPECT_FALSE(core->GetHUD()->GetProgressShown());
}

// The window's export of three key frames (the key-frame tool's "Export video") against
// `orvanta video` of the same project. While the window films, its camera is moved between
// the frames as a person's headset moves it (each eye the window draws leaves the person's
// head in the camera): the film still shows the key frames, frame for frame as the host
// program films them, and its progress rises from its first frame.
TEST_F(KeyFramesRecorded, TheWindowsExportIsTheHostProgramsFilmWhereverThePersonLooks) {
  OvTest::TempDir folder;
  const std::string project = Record(folder.Path(), 2000, 1000);
  const std::string hostFilm = (folder.Path() / "host.mp4").string();
  {
    OvTest::TempDir home;
    OvTest::ScopedEnv env;
    OvTest::UseTemporaryHome(env, home.Path());
    const HostRun run =
        RunHost("video " + ShellQuote(project) + " " + ShellQuote(hostFilm) + " --size 212x120");
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // The project open in the window again, its key frames read back from it.
  Core* core = App().GetCore();
  auto* opened = new VoxelProject(core, false);
  core->SetProject(opened);
  opened->Init();
  opened->OpenProjectFile((project + "/bright.ovg").c_str(), false, true);
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  keyFrames->InjectDB(opened->GetProjectFile().GetDBAccessor());
  ASSERT_EQ(keyFrames->GetEndTime(), 2000);
  // The room's lights fade to the dim of an open project over seconds of frames, from where
  // the tests before left them (a dark room, a closed project): the film starts once they are
  // dim, as the host program's does, so that its frames are the host's from the first.
  RoomManager* room = core->GetRoom();
  for (int frame = 0; frame < 600 && room->GetBrightnessState() != 2; ++frame)
    App().Update(1.0f / 30.0f);
  ASSERT_EQ(room->GetBrightnessState(), 2) << "the room's lights did not settle";
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  ConfigManager::SetIntVariable("videoCaptureResolution", 120);
  // As the menu's button starts it; the capture holds the only reference, so that its end
  // finishes the file.
  const std::string windowFilm = StartPersonsKeyFrameVideo(core)->GetPath();
  ConfigManager::SetIntVariable("videoCaptureResolution", resolution);
  QF::Camera* camera = core->GetCamera();
  std::vector<float> progress;
  int taken = 0;
  for (int frame = 0;
       frame < 800 && (keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture());
       ++frame) {
    App().Update(1.0f / 30.0f);
    // The person looks at the volume from behind it, away from every key frame.
    camera->SetPosition(glm::vec3(0.3f, 2.2f, 1.7f));
    camera->SetViewDirection(glm::vec3(0.0f, 0.25f, 1.4f) - glm::vec3(0.3f, 2.2f, 1.7f));
    App().DrawAll();
    const auto video = std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(
        core->GetCaptureManager()->GetCaptureReceiver());
    if (video && video->GetEncodedFrames() > taken) {
      taken = video->GetEncodedFrames();
      progress.push_back(FilmProgress(core));
    }
  }
  App().Update(1.0f / 30.0f);
  EXPECT_FALSE(keyFrames->GetIsCapturing());
  core->CloseProjects();
  App().Update(1.0f / 30.0f);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_GT(progress[1], 0.0f) << "no progress once the film's first frame was taken";
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // Decoded by ffmpeg: the same count of frames, each within 2 grey levels of the host's on
  // the mean, and the view moves (the films' first and last frames differ).
  std::string compared;
  ASSERT_EQ(OvTest::RunPython(
                "import subprocess, numpy as np\n"
                "def frames(path):\n"
                "    raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path,"
                " '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], check=True,"
                " capture_output=True).stdout\n"
                "    return np.frombuffer(raw, np.uint8).reshape(-1, 120, 212).astype(float)\n"
                "a, b = frames('" +
                    windowFilm + "'), frames('" + hostFilm +
                    "')\n"
                    "n = min(len(a), len(b))\n"
                    "d = [float(np.abs(x - y).mean()) for x, y in zip(a[:n], b[:n])]\n"
                    "print(len(a), len(b), round(max(d), 2), round(float(np.abs(b[0] - "
                    "b[-1]).mean()), 2))\n",
                &compared),
            0)
      << compared;
  std::istringstream in(compared);
  int windowFrames = 0, hostFrames = 0;
  double worst = 99.0, moved = 0.0;
  in >> windowFrames >> hostFrames >> worst >> moved;
  EXPECT_EQ(windowFrames, 61) << compared;
  EXPECT_EQ(hostFrames, 61) << compared;
  EXPECT_LE(worst, 2.0) << compared;
  EXPECT_GT(moved, 2.0) << compared;
}

}  // namespace

namespace {

class HostVideo : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  }
  // A fresh sample project under HOME; its path as the host takes it.
  std::string Sample(const std::string& name) {
    const HostRun sample =
        RunHost("sample " + ShellQuote((Home() / name / (name + ".ovg")).string()));
    EXPECT_EQ(sample.status, 0) << sample.err;
    return (Home() / name / name).string();
  }
};

TEST_F(HostVideo, WithoutKeyFramesOrWithABadSizeNothingIsWritten) {
  const std::string project = Sample("plain");
  const std::string out = (Home() / "none.mp4").string();
  const HostRun none = RunHost("video " + ShellQuote(project) + " " + ShellQuote(out));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "orvanta video: no key frames in " + project + "\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  for (const char* size : {"12xq", "1x480", "640", "0x0"}) {
    const HostRun bad =
        RunHost("video " + ShellQuote(project) + " " + ShellQuote(out) + " --size " + size);
    EXPECT_EQ(bad.status, 2) << size;
  }
  EXPECT_EQ(RunHost("video " + ShellQuote(project) + " out.avi").status, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
