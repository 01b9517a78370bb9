// Films made at the monitor as a person makes them: the sample project open in the engine's
// real window, the desktop headset chosen in the overlay and a tool in the mouse hand, driven
// by real X input (xdotool on an X server of the suite's own). The key-frame tool's key frames
// are filmed in the window (R) and by `orvanta video` on a terminal, and the two films are
// compared frame by frame; the narrator tool records a narration from a microphone fed by a
// file, `orvanta make-presentation` makes a presentation of it and `orvanta present` films
// it. The films are read back with ffprobe, ffmpeg and numpy: the volume in every frame, the
// view moving, the microphone's tone in the sound. Long: software rendering, two eyes a frame
// (about 50 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "executiondriver.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "hud/hud.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "platform/filechooser.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "support/desktopheadset.h"
#include "support/enginerun.h"
#include "support/hostrun.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/windowshot.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

// The films' microphone: OpenAL Soft's ALSA back end captures from an ALSA "file" device
// whose input is a 440 Hz tone (16-bit mono at the engine's 12 kHz), and plays into ALSA's
// null device.
struct FileMicrophone {
  OvTest::TempDir folder;
  OvTest::ScopedEnv env;
  bool Start() {
    const std::filesystem::path tone = folder.Path() / "tone.raw";
    if (OvTest::RunPython("import numpy as np\n"
                          "t = np.arange(12000 * 120) / 12000.0\n"
                          "(8000 * np.sin(2 * np.pi * 440 * t)).astype('<i2').tofile('" +
                          tone.string() + "')\n") != 0)
      return false;
    OvTest::WriteFile(folder.Path() / "asound.conf",
                      "pcm.orvantamic {\n  type file\n  slave.pcm null\n  file \"/dev/null\"\n"
                      "  infile \"" +
                          tone.string() + "\"\n  format raw\n}\n");
    OvTest::WriteFile(folder.Path() / "openal.conf",
                      "[general]\ndrivers=alsa\n[alsa]\ndevice=null\ncapture=orvantamic\n");
    env.Set("ALSA_CONFIG_PATH",
            "/usr/share/alsa/alsa.conf:" + (folder.Path() / "asound.conf").string());
    env.Set("ALSOFT_CONF", (folder.Path() / "openal.conf").string());
    return true;
  }
};
bool g_filmsMicrophoneStarted = false;

// OpenAL Soft reads its configuration once per process, when the first engine opens a sound
// device: a run of the whole program whose first engine was another suite's kept the default
// configuration, without the microphone, and the narration recorded no sound. So the
// microphone is set up before any suite starts, for a program that runs a case of these
// suites, and its files stay until the program ends.
class FileMicrophoneEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!RunsAFilmsCase()) return;
    m_microphone = std::make_unique<FileMicrophone>();
    g_filmsMicrophoneStarted = m_microphone->Start();
  }
  void TearDown() override { m_microphone.reset(); }

 private:
  static bool RunsAFilmsCase() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const testing::TestSuite& suite = *unit.GetTestSuite(i);
      const std::string name = suite.name();
      if ((name == "DesktopFilmsTest" || name == "DesktopAnnotationsTest") &&
          suite.test_to_run_count() > 0)
        return true;
    }
    return false;
  }
  std::unique_ptr<FileMicrophone> m_microphone;
};
testing::Environment* const g_filmsMicrophoneEnvironment =
    testing::AddGlobalTestEnvironment(new FileMicrophoneEnvironment);

class DesktopFilmsTest : public OvTest::DesktopHeadsetTest {
 protected:
  // At 72 dots per inch the window is 900 x 599, a little over half the pixels of a common
  // monitor's window a frame: the prompt's button it finds in the picture still covers twice
  // the pixels it asks for, and the films have sizes of their own.
  static void SetUpTestSuite() { StartDisplay(72); }
  void SetUp() override {
    ASSERT_TRUE(g_filmsMicrophoneStarted) << "no file microphone";
    if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
    DesktopHeadsetTest::SetUp();
    // The project a person makes with the host program, opened as `orvanta view` opens it.
    const HostRun sample =
        RunHost("sample " + ShellQuote((Home() / "films" / "sample.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_project = (Home() / "films" / "sample").string();
    ASSERT_TRUE(m_driver.GetApp()->OpenProjectByPath(m_project + "/sample.ovg", "", false));
    m_driver.BringForeground();
    ASSERT_TRUE(RunFramesUntil(
        [&] { return Core().GetProject() != nullptr && m_driver.IsRunningForeground(); }));
    TakeWindow();
  }
  bool MoveTo(glm::ivec2 at) { return MoveMouse(at.x, at.y); }
  // The headset started from the overlay, the cursor in the middle and the keys on the
  // window, as a person starts.
  void StartAtTheMiddle() {
    ASSERT_TRUE(StartHeadset());
    ASSERT_TRUE(MoveTo(m_size / 2));
    ASSERT_EQ(Xdotool("windowfocus --sync " + m_window), 0);
    RunFrames(5);
  }
  // Takes up the tool `name` (what the tool list's button does with it) in the right hand.
  std::shared_ptr<Tool> TakeUp(const std::string& name) {
    if (!Core().GetMenuStateMachine()->SetHandTool(1, name)) return nullptr;
    RunFrames(3);
    return Tools().GetActiveTool(Tools().GetPrimaryController());
  }
  // Clicks the left button until `done` holds: a click that came before the hand took its
  // tool is clicked again, as a person does (three clicks at most).
  bool ClickUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Xdotool("click 1") != 0) return false;
      if (RunFramesUntil(done, 4)) return true;
    }
    return false;
  }
  // Holds `key` down until the head has walked `metres` from where it stood: how far a held
  // key takes it in a given time depends on how many frames a busy machine draws meanwhile.
  void WalkWithKey(const std::string& key, float metres) {
    const glm::vec3 from = Core().GetVRWorldTransform()->GetHeadWorldPosition();
    ASSERT_EQ(Xdotool("keydown " + key), 0);
    const bool walked = RunFramesUntil(
        [&] {
          return glm::distance(Core().GetVRWorldTransform()->GetHeadWorldPosition(), from) >=
                 metres;
        },
        10);
    ASSERT_EQ(Xdotool("keyup " + key), 0);
    ASSERT_TRUE(walked) << "the head did not walk " << metres << " m with " << key << " held";
    RunFrames(2);
  }
  // The right hand's radial menu is the virtual display's view 11.
  bool RightRadialShown() { return Core().GetVirtualDisplay()->IsViewVisible(11); }

  std::string m_project;
};

TEST_F(DesktopFilmsTest, KeyFramesOfTheKeyFrameToolBecomeAFilmThatShowsTheVolume) {
  ASSERT_NO_FATAL_FAILURE(StartAtTheMiddle());
  const glm::ivec2 middle = m_size / 2;
  const std::shared_ptr<Tool> tool = TakeUp("KeyFrameTool");
  ASSERT_NE(tool, nullptr);
  KeyFrameToolLogic* logic = tool->Find<KeyFrameToolLogic>();
  ASSERT_NE(logic, nullptr);
  KeyFrameManager& keyFrames = *Core().GetKeyFrameManager();
  const std::shared_ptr<ITrack> track = keyFrames.GetKeyFrameTrack(1);
  ASSERT_NE(track, nullptr);

  // Key frame 1 where the view opened; each next one a second or more later on the
  // timeline (the radial menu's right section held), after a few steps through the room.
  // Where the head was at each click, and where each key frame puts the viewer.
  std::vector<glm::vec3> heads;
  const auto record = [&](size_t count) {
    heads.push_back(Core().GetVRWorldTransform()->GetHeadWorldPosition());
    ASSERT_EQ(Xdotool("click 1"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return track->GetKeyFrameTimes().size() == count; }, 5));
  };
  const auto advance = [&](int to) {
    ASSERT_EQ(Xdotool("key space"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return RightRadialShown(); }, 5));
    // The tip into the right section ("Increase Place On Timeline") until the time is there.
    for (int dx = 10; dx < 200 && !logic->IsIncreasing(); dx += 10) {
      ASSERT_TRUE(MoveTo(middle + glm::ivec2(dx, 0)));
      RunFrames(1);
    }
    ASSERT_TRUE(logic->IsIncreasing());
    ASSERT_TRUE(RunFramesUntil([&] { return keyFrames.GetTime() >= to; }, 10));
    // Back to the centre, and a press there closes the menu.
    ASSERT_TRUE(MoveTo(middle));
    ASSERT_TRUE(RunFramesUntil([&] { return !logic->IsIncreasing(); }, 5));
    ASSERT_EQ(Xdotool("key space"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));
  };
  record(1);
  advance(500);
  WalkWithKey("w", 0.3f);
  record(2);
  advance(keyFrames.GetTime() + 500);
  WalkWithKey("s", 0.7f);
  record(3);
  const std::map<int, int> times = track->GetKeyFrameTimes();
  ASSERT_EQ(times.size(), 3u);
  // Forward 0.3 m, then back (1 m/s); each key frame keeps the head of its click.
  EXPECT_GT(glm::distance(heads[0], heads[1]), 0.15f);
  EXPECT_GT(glm::distance(heads[1], heads[2]), 0.4f);
  auto* world = dynamic_cast<WorldStateTrack*>(track.get());
  ASSERT_NE(world, nullptr);
  size_t k = 0;
  for (const auto& [time, hold] : times) {
    const auto head = world->Evaluate(time).GetField<std::array<float, 16>>(
        StateSync::RecordOffset::HeadTransform);
    EXPECT_LT(glm::distance(glm::vec3(head[12], head[13], head[14]), heads[k++]), 0.05f)
        << "key frame at " << time;
  }
  const int end = keyFrames.GetEndTime();

  // The film made in the window, with R, at the Video setting's small size (120: 212 x 120),
  // the menus open over the key-frame tool. While it is made the HUD's bar and the menu's
  // line rise; the person asks to exit the project, which stays open until the film ends.
  ConfigManager::SetIntVariable("videoCaptureResolution", 120);
  ASSERT_EQ(Xdotool("key m"), 0);
  RunFrames(8);
  HUD& hud = *Core().GetHUD();
  // The film's frames draw the menus over the key-frame tool, whose timeline cursor swaps its
  // material as the film passes the key frames: no assertion may come of it.
  OvTest::LogCapture filmLog;
  ASSERT_EQ(Xdotool("key r"), 0);
  const auto filmStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunFramesUntil([&] { return keyFrames.GetIsCapturing(); }, 10));
  const std::string recording = "Recording video: ";
  ASSERT_EQ(hud.GetLastMessage().text.rfind(recording, 0), 0u) << hud.GetLastMessage().text;
  const std::string windowFilm = hud.GetLastMessage().text.substr(recording.size());
  auto* menu = tool->Find<KeyFrameToolMenuHandler>();
  ASSERT_NE(menu, nullptr);
  std::vector<float> bar;
  std::vector<std::string> lines;
  // The window's picture once its view was drawn after the film's last frame was taken: the
  // bar full.
  const std::string done = (Home() / "done.png").string();
  bool doneShot = false;
  int viewsAtFull = -1;
  const auto watch = [&] {
    if (keyFrames.GetIsCapturing() && hud.GetProgressShown()) bar.push_back(hud.GetProgressValue());
    const int views = Core().GetCaptureManager()->GetWindowViewCount();
    if (!doneShot && keyFrames.GetIsCapturing() && hud.GetProgressValue() >= 1.0f) {
      if (viewsAtFull < 0)
        viewsAtFull = views;
      else if (views > viewsAtFull)
        doneShot = OvTest::WindowShot(m_window, done);
    }
    const auto* line =
        menu->menu ? dynamic_cast<const Label*>(menu->menu->FindElement("capture_progress_label"))
                   : nullptr;
    if (line && !line->GetText().empty() && (lines.empty() || lines.back() != line->GetText()))
      lines.push_back(line->GetText());
    return !keyFrames.GetIsCapturing();
  };
  RunFramesUntil([&] { return watch() || keyFrames.GetTime() >= end / 3; }, 60);
  ASSERT_TRUE(keyFrames.GetIsCapturing()) << "the film ended before a third of it";
  QF::BasicEvents::GUIAction exit;
  exit.action = "exit_project";
  Core().GetMenuStateMachine()->EventReceiver_OnEvent(exit);
  // The refusal is shown at once; it lasts 4 s, which a loaded machine can spend in 3 frames.
  EXPECT_TRUE(hud.IsWarningActive());
  RunFrames(3);
  EXPECT_NE(Core().GetCurrentProject(), nullptr) << "the project closed while it was filmed";
  EXPECT_NE(hud.GetLastMessage().text.find("the project stays open until it is done"),
            std::string::npos)
      << hud.GetLastMessage().text;
  // While it is made the window shows its last view with the HUD's bar, not a black frame.
  const std::string during = (Home() / "during.png").string();
  ASSERT_TRUE(OvTest::WindowShot(m_window, during));
  std::string shown;
  ASSERT_EQ(OvTest::RunPython("from PIL import Image\n"
                              "import numpy as np\n"
                              "a = np.asarray(Image.open('" +
                                  during +
                                  "').convert('L')).astype(float)\n"
                                  "print(round(a.mean(), 1), round(a.std(), 1))\n",
                              &shown),
            0)
      << shown;
  double shownMean = 0.0, shownSpread = 0.0;
  std::istringstream(shown) >> shownMean >> shownSpread;
  EXPECT_GT(shownMean, 5.0) << shown;
  EXPECT_GT(shownSpread, 5.0) << shown;
  ASSERT_TRUE(RunFramesUntil(watch, 180)) << "the window's film did not end";
  EXPECT_FALSE(hud.GetProgressShown());
  // Each frame of the film was drawn once, at the film's size; the window's own view only now
  // and then: on the film's first frames, then once the window went without it for nine times
  // its cost (a tenth of the film's time), so a few times where the film has a hundred frames.
  const int filmed = end * 30 / 1000 + 1;
  const CaptureManager& capture = *Core().GetCaptureManager();
  EXPECT_EQ(capture.GetFilmDrawCount(), filmed);
  EXPECT_GE(capture.GetWindowViewCount(), 1);
  EXPECT_LE(capture.GetWindowViewCount(), 4 + filmed / 4)
      << "the window's view was drawn beside " << capture.GetFilmDrawCount() << " film frames";
  std::printf("window film: %d frames drawn in %.1f s, the window's view %d times\n",
              capture.GetFilmDrawCount(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - filmStart).count(),
              capture.GetWindowViewCount());
  // What the person sees of it: the HUD's bar (its filled part the one colour of the bar's
  // value under its frame) in both pictures, below the window's middle, where the messages
  // stand, and above the overlay's strip (its buttons 60 points high, 20 above the bottom).
  ASSERT_TRUE(doneShot) << "the bar never reached 100 %";
  std::string seen;
  ASSERT_EQ(
      OvTest::RunPython("from PIL import Image\n"
                        "import numpy as np\n"
                        "for name in ['" +
                            during + "', '" + done +
                            "']:\n"
                            "    a = np.asarray(Image.open(name).convert('RGB')).astype(int)\n"
                            "    fill = (np.abs(a - [83, 151, 145]).max(axis=2) <= 12)\n"
                            "    rows = fill.sum(axis=1)\n"
                            "    y = int(rows.argmax())\n"
                            "    print(y, int(rows[y]), int((rows >= rows[y] // 2).sum()))\n",
                        &seen),
      0)
      << seen;
  std::istringstream pictures(seen);
  int duringRow = 0, duringFill = 0, duringHeight = 0, doneRow = 0, doneFill = 0, doneHeight = 0;
  pictures >> duringRow >> duringFill >> duringHeight >> doneRow >> doneFill >> doneHeight;
  const float points = float(m_size.y) / 800.0f;
  EXPECT_GT(duringFill, 0) << seen;
  EXPECT_LT(duringFill, doneFill) << seen;
  EXPECT_GT(doneFill, m_size.x / 4) << "the full bar " << seen;
  EXPECT_GE(doneHeight, 8) << seen;
  for (int row : {duringRow, doneRow}) {
    EXPECT_GT(row, m_size.y / 2 + int(30.0f * points)) << seen;
    EXPECT_LT(row, m_size.y - int(80.0f * points)) << seen;
  }
  ASSERT_GE(bar.size(), 10u);
  std::string rising;
  for (float v : bar) rising += std::to_string(int(v * 1000.0f)) + " ";
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << rising;
  EXPECT_GT(bar.back(), 0.9f);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front().rfind("Exporting video: ", 0), 0u) << lines.front();
  int lastShown = 0;
  std::sscanf(lines.back().c_str(), "Exporting video: %d %%", &lastShown);
  EXPECT_GE(lastShown, 80) << lines.back();
  ASSERT_TRUE(
      RunFramesUntil([&] { return hud.GetLastMessage().text == "Video saved: " + windowFilm; }, 10))
      << hud.GetLastMessage().text;
  ASSERT_TRUE(std::filesystem::exists(windowFilm)) << windowFilm;
  EXPECT_FALSE(filmLog.Contains("Wrong parameter type")) << filmLog.Text().substr(0, 2000);
  ASSERT_EQ(Xdotool("key m"), 0);
  RunFrames(3);

  // One engine at a time holds a project's database.
  Core().CloseProjects();
  RunFrames(2);

  // The same key frames filmed by the host program on a terminal: its bar on the way.
  const std::string out = (Home() / "films" / "keys.mp4").string();
  const HostRun run = OvTest::RunHostOnTerminal("video " + ShellQuote(m_project) + " " +
                                                ShellQuote(out) + " --size 212x120");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("video [##"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("100.0%"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n" + out + "\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Wrong parameter type"), std::string::npos) << run.out.substr(0, 2000);
  std::string probe;
  ASSERT_EQ(OvTest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                               "-show_entries stream=codec_name,width,height,nb_read_frames "
                               "-of csv=p=0 " +
                                   ShellQuote(out),
                               &probe),
            0)
      << probe;
  const int frames = end * 30 / 1000 + 1;
  EXPECT_EQ(probe, "h264,212,120," + std::to_string(frames) + "\n");

  // Decoded by ffmpeg: in every frame the volume fills the middle, brighter than the room in
  // the corner; the view walked, so the last frame is not the first.
  std::string luma;
  ASSERT_EQ(
      OvTest::RunPython(
          "import subprocess, numpy as np\n"
          "raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', '" +
              out +
              "', '-vf', 'scale=64:36', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],"
              " check=True, capture_output=True).stdout\n"
              "f = np.frombuffer(raw, np.uint8).reshape(-1, 36, 64).astype(float)\n"
              "margin = f[:, 12:24, 28:36].mean(axis=(1, 2)) - f[:, 0:6, 0:10].mean(axis=(1, 2))\n"
              "print(len(f), int(margin.min()), int(np.abs(f[0] - f[-1]).mean()))\n"
              "print(*[int(m) for m in margin])\n",
          &luma),
      0)
      << luma;
  std::istringstream in(luma);
  int decoded = 0, margin = 0, change = 0;
  in >> decoded >> margin >> change;
  EXPECT_EQ(decoded, frames);
  EXPECT_GT(margin, 30) << luma;
  EXPECT_GT(change, 2) << luma;

  // The window's film against it at full size (decoded by ffmpeg), frame for frame: the same
  // count of frames, and each frame within about a grey level of the other film's on the mean
  // (1.25: the two encodes of the pictures part by 0.2-0.8, growing over each run of
  // predicted frames); the volume's bright pixels in the same place within a pixel, and the
  // room away from the volume (the pixels brighter than the room's brightest in either film,
  // and 3 pixels about them) within the same 1.25. Both films look from the key frames' viewpoints
  // and show the blocks the film's own view and size choose, whatever the window's eyes drew
  // between its frames.
  std::string compared;
  ASSERT_EQ(OvTest::RunPython(
                "import subprocess, numpy as np\n"
                "from scipy import ndimage\n"
                "def frames(path):\n"
                "    raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path,"
                " '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], check=True,"
                " capture_output=True).stdout\n"
                "    return np.frombuffer(raw, np.uint8).reshape(-1, 120, 212).astype(float)\n"
                "a, b = frames('" +
                    windowFilm + "'), frames('" + out +
                    "')\n"
                    "n = min(len(a), len(b))\n"
                    "room, place = [], []\n"
                    "for x, y in zip(a[:n], b[:n]):\n"
                    "    va, vb = x > 150, y > 150\n"
                    "    keep = ~ndimage.binary_dilation(va | vb, iterations=3)\n"
                    "    room.append(float(np.abs(x - y)[keep].mean()))\n"
                    "    ca, cb = ndimage.center_of_mass(va), ndimage.center_of_mass(vb)\n"
                    "    place.append(float(np.hypot(ca[0] - cb[0], ca[1] - cb[1])) if va.any() and"
                    " vb.any() else 99.0)\n"
                    "ends = [0, n - 1] if n else []\n"
                    "whole = np.abs(a[:n] - b[:n]).mean(axis=(1, 2))\n"
                    "print(len(a), len(b), max([room[k] for k in ends], default=-1.0),"
                    " max([place[k] for k in ends], default=99.0), max(room, default=-1.0),"
                    " max(place, default=99.0), float(whole.max()) if n else -1.0)\n"
                    "print(*[round(r, 2) for r in room])\n"
                    "print(*[round(p, 1) for p in place])\n"
                    "print(*[round(float(w), 2) for w in whole])\n",
                &compared),
            0)
      << compared;
  std::istringstream both(compared);
  int windowFrames = 0, hostFrames = 0;
  double room = -1.0, place = 99.0, roomAll = -1.0, placeAll = 99.0, whole = -1.0;
  both >> windowFrames >> hostFrames >> room >> place >> roomAll >> placeAll >> whole;
  EXPECT_EQ(windowFrames, frames) << compared;
  EXPECT_EQ(hostFrames, frames) << compared;
  EXPECT_GE(roomAll, 0.0) << compared;
  EXPECT_LE(roomAll, 1.25) << compared;
  EXPECT_LE(placeAll, 1.0) << compared;
  EXPECT_GE(whole, 0.0) << compared;
  EXPECT_LE(whole, 1.25) << compared;
  std::printf(
      "window and host films: at the key frames' ends room within %.2f, volume within "
      "%.2f px; over the film room within %.2f, volume within %.2f px, whole frames "
      "within %.2f grey levels\n",
      room, place, roomAll, placeAll, whole);
}

TEST_F(DesktopFilmsTest, ANarrationOfTheNarratorToolPlaysInAPresentationFilm) {
  ASSERT_NO_FATAL_FAILURE(StartAtTheMiddle());
  const glm::ivec2 middle = m_size / 2;
  const std::shared_ptr<Tool> tool = TakeUp("NarratorTool");
  ASSERT_NE(tool, nullptr);
  RadialMenuComponent* radial = tool->GetRadialMenu();
  ASSERT_NE(radial, nullptr);
  NarrationPlayer& player = *Core().GetNarrationPlayer();

  // The radial menu's lower section ("Record", then "Stop"), clicked with the touchpad.
  const auto lower = [&](const std::string& label) {
    ASSERT_TRUE(MoveTo(middle));
    RunFrames(2);
    ASSERT_EQ(radial->GetButtonLabel(RadialDirection::Down), label);
    ASSERT_EQ(Xdotool("key space"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return RightRadialShown(); }, 5));
    for (int dy = 10; dy < 200 && radial->GetSelectedButton() != RadialDirection::Down; dy += 10) {
      ASSERT_TRUE(MoveTo(middle + glm::ivec2(0, dy)));
      RunFrames(1);
    }
    ASSERT_EQ(radial->GetSelectedButton(), RadialDirection::Down);
    ASSERT_EQ(Xdotool("key space"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));
  };
  lower("Record");
  // After the countdown, two seconds of speech. The microphone gives a frame one block of
  // 1354 samples (0.11 s), so where frames come slower than nine a second (a loaded machine)
  // two seconds hold fewer blocks: the speech also lasts 16 frames, over a second of sound.
  ASSERT_TRUE(RunFramesUntil([&] { return player.GetState() == NarrationPlayer::Recording; }, 10));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int spoken = 0;
  RunFramesUntil([&] { return ++spoken >= 16 && std::chrono::steady_clock::now() > until; }, 5);
  lower("Stop");
  ASSERT_TRUE(
      RunFramesUntil([&] { return player.GetState() == NarrationPlayer::RecordingStopped; }, 5));
  // "Save narration?": the person finds its "Save" button, the one large teal patch above
  // the overlay's strip in a picture of the window, and clicks it.
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetVirtualDisplay()->IsViewVisible(7); }, 5));
  RunFrames(5);
  // The teal patch of the window's picture nearest `near` (the largest one above the
  // overlay's strip when `near` is (-1, -1)).
  const auto teal = [&](glm::ivec2 near) {
    const std::string shot = (Home() / "prompt.png").string();
    EXPECT_TRUE(OvTest::WindowShot(m_window, shot));
    std::string found;
    EXPECT_EQ(OvTest::RunPython(
                  "from PIL import Image\n"
                  "import numpy as np\n"
                  "from scipy import ndimage\n"
                  "a = np.asarray(Image.open('" +
                      shot +
                      "').convert('RGB')).astype(int)\n"
                      "r, g, b = a[..., 0], a[..., 1], a[..., 2]\n"
                      "m = (g > 130) & (b > 120) & (r < 90) & (abs(g - b) < 40)\n"
                      "m[int(a.shape[0] * 0.85):, :] = False\n"
                      "lab, n = ndimage.label(m)\n"
                      "sizes = ndimage.sum(m, lab, range(1, n + 1))\n"
                      "c = ndimage.center_of_mass(m, lab, range(1, n + 1))\n"
                      "near = (" +
                      std::to_string(near.x) + ", " + std::to_string(near.y) +
                      ")\n"
                      "score = [(-s if near[0] < 0 else (x - near[0]) ** 2 + (y - near[1]) ** 2)"
                      " if s > 500 else 1e18 for s, (y, x) in zip(sizes, c)]\n"
                      "k = int(np.argmin(score))\n"
                      "print(int(c[k][1]), int(c[k][0]), int(sizes[k]))\n",
                  &found),
              0)
        << found;
    glm::ivec2 at(0);
    int area = 0;
    std::istringstream(found) >> at.x >> at.y >> area;
    EXPECT_GT(area, 500) << found;
    return at;
  };
  const glm::ivec2 seen = teal(glm::ivec2(-1));
  // The menus (M) make the hand's pointer a ray through the cursor, as it clicks menus.
  ASSERT_EQ(Xdotool("key m"), 0);
  RunFrames(8);
  const glm::ivec2 save = teal(seen);
  ASSERT_LT(glm::distance(glm::vec2(save), glm::vec2(seen)), 80.0f);
  ASSERT_TRUE(MoveTo(save));
  RunFrames(4);
  ASSERT_TRUE(ClickUntil([&] { return player.GetState() == NarrationPlayer::Idle; }));
  EXPECT_FALSE(Core().GetVirtualDisplay()->IsViewVisible(7));
  ASSERT_EQ(Xdotool("key m"), 0);
  NarrationLibrary& narrations = *Core().GetNarrationLibrary();
  const std::vector<std::string> names = narrations.GetFileNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "sample");

  Core().CloseProjects();
  RunFrames(2);
  // A small film keeps the run short: the person's Video setting, stored for the next engine.
  ConfigManager::SetIntVariable("videoCaptureResolution", 180);
  ConfigManager::SaveConfig();

  // The saved narration made into a presentation as the README says, by the host program.
  const HostRun made = RunHost("make-presentation Spoken sample");
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_FALSE(made.out.empty());
  const std::string file = made.out.substr(0, made.out.size() - 1);
  EXPECT_EQ(std::filesystem::path(file).filename(), "Spoken.ovp");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  // Its narration carries the recording and the length the narrator saved.
  const NarrationFile narration = player.ReadNarrationFile("sample");
  const HostRun described = RunHost("presentation " + ShellQuote(file));
  ASSERT_EQ(described.status, 0) << described.err;
  EXPECT_NE(described.out.find("narration: sample " +
                               std::to_string(narration.narration.narrationDurationSeconds) +
                               " s, recording " +
                               std::to_string(narration.narration.recording.GetSize()) + " bytes"),
            std::string::npos)
      << described.out;
  // Made once: the same title again is refused, and the presentation kept.
  const HostRun again = RunHost("make-presentation Spoken sample");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "orvanta make-presentation: the presentation library already has \"Spoken.ovp\"\n");
  const HostRun unknown = RunHost("make-presentation Other sample missing");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "orvanta make-presentation: the narration library has no narration \"missing\"\n");

  const HostRun run = RunHost("present " + ShellQuote(file));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  const std::string out = run.out.substr(0, run.out.size() - 1);
  // The film: the volume in the middle of every frame, and the microphone's tone in its
  // sound (decoded by ffmpeg; the strongest frequency within 5 Hz of 440).
  std::string result;
  ASSERT_EQ(
      OvTest::RunPython(
          "import subprocess, numpy as np\n"
          "import sys\n"
          "def decode(*args):\n"
          "    r = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', '" +
              out +
              "', *args, '-'], capture_output=True)\n"
              "    if r.returncode: sys.exit(r.stderr.decode())\n"
              "    return r.stdout\n"
              "f = np.frombuffer(decode('-vf', 'scale=64:36', '-f', 'rawvideo', "
              "'-pix_fmt', 'gray'), np.uint8).reshape(-1, 36, 64).astype(float)\n"
              "margin = f[:, 12:24, 28:36].mean(axis=(1, 2)) - f[:, 0:6, 0:10].mean(axis=(1, 2))\n"
              "a = np.frombuffer(decode('-f', 's16le', '-ac', '1', '-ar', '12000'), '<i2')\n"
              "a = a.astype(float)\n"
              "s = np.abs(np.fft.rfft(a)) if len(a) else np.zeros(1)\n"
              "peak = np.argmax(s[1:]) + 1 if len(a) else 0\n"
              "print(len(f), int(margin.min()), len(a), int(peak * 12000 / max(len(a), 1)),"
              " int(np.abs(a).mean()) if len(a) else 0)\n"
              "print(*[int(m) for m in margin])\n",
          &result),
      0)
      << result;
  std::istringstream in(result);
  int frames = 0, margin = 0, samples = 0, peak = 0, level = 0;
  in >> frames >> margin >> samples >> peak >> level;
  EXPECT_GE(frames, 30) << result;
  // The dimmest frame's middle (an eighth of the width: the sample stands as a column four
  // times as tall as wide, its voxels being four times as deep) stood 49 grey levels over the
  // room's corner, on a quiet machine and on two loaded cores alike (the room has dimmed for
  // the open project from the first frame on).
  EXPECT_GT(margin, 20) << result;
  EXPECT_GT(samples, 12000) << result;
  EXPECT_NEAR(peak, 440, 5) << result;
}

// The annotations of the same session, a suite (and, under CTest, a process) of their own: a
// fourth engine started in one process lost the label tool's clicks (left open).
class DesktopAnnotationsTest : public DesktopFilmsTest {
 protected:
  // What it checks is what the project keeps: at 48 dots per inch the window is 600 x 399.
  static void SetUpTestSuite() { StartDisplay(48); }
};

TEST_F(DesktopAnnotationsTest, FourClickedNodesOfTheTracingToolExportAsAChainThatNeuronReads) {
  ASSERT_NO_FATAL_FAILURE(StartAtTheMiddle());
  const glm::ivec2 middle = m_size / 2;
  ASSERT_NE(TakeUp("SWCTool"), nullptr);
  // Four clicks along a line through the volume: each places a node at the tip, on the
  // cursor, and links it to the one before. The sample's voxels are four times as deep as
  // wide, so it stands as a column four times as tall as wide: the line runs up it.
  const SWCManager& skeleton = *Core().GetCurrentProject()->GetSWCManager();
  const int step = m_size.y / 12;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(MoveTo(middle + glm::ivec2((i % 2) * step / 4, (i - 2) * step)));
    RunFrames(4);
    ASSERT_TRUE(ClickUntil([&] { return skeleton.GetVertexCount() == i + 1; })) << "node " << i;
  }
  // Where the nodes were drawn, in the project's voxels about the volume's centre, and the
  // volume's half extent there.
  std::vector<glm::vec3> placed;
  for (int64_t id = 0; id < 4; ++id) placed.push_back(skeleton.GetVertex(id, true).second);
  glm::vec3 voxelSize(1.0f), half(0.0f);
  {
    // A handle kept would keep the project's database from the script below.
    ProjectIO::Project file = Core().GetCurrentProject()->GetProjectFile();
    voxelSize = file.GetVoxelSize();
    half = glm::vec3(file.GetProjectDimensionsInUnitVoxels()) * 0.5f;
  }
  for (const glm::vec3& p : placed)
    ASSERT_TRUE(glm::all(glm::lessThanEqual(glm::abs(p), half))) << p.x << " " << p.y << " " << p.z;
  const std::string project = m_project + "/sample.ovg";
  Core().CloseProjects();
  RunFrames(2);

  // Exported through the Python module as a script of the person's would, read by NEURON.
  const std::string out = (Home() / "films" / "trace.swc").string();
  std::string result;
  ASSERT_EQ(OvTest::RunPython("import glob, os, sys\n"
                              "sys.path.insert(0, '" OV_TEST_BINARY_DIR "/../python')\n"
                              "import _ovpy, ovpy\n"
                              "p = _ovpy.OpenProject(ovpy.path('" +
                                  project +
                                  "'))\n"
                                  "assert _ovpy.Project_ExportSkeletonSWC(p, 'default', '" +
                                  out +
                                  "')\n"
                                  "_ovpy.Project_Close(p)\n"
                                  "files = sorted(glob.glob('" +
                                  out.substr(0, out.size() - 4) +
                                  "*.swc'))\n"
                                  "os.environ.pop('DISPLAY', None)\n"
                                  "from neuron import h\n"
                                  "h.load_file('stdlib.hoc')\n"
                                  "h.load_file('import3d.hoc')\n"
                                  "r = h.Import3d_SWC_read()\n"
                                  "r.input(files[0])\n"
                                  "print(len(files), int(r.id.size()), *[int(q) for q in r.pid])\n"
                                  "print(*[c for i in range(int(r.id.size()))"
                                  " for c in (r.x[i], r.y[i], r.z[i])])\n",
                              &result),
            0)
      << result;
  // The last two lines: the files, records and parents, then the points as NEURON read them.
  const size_t points = result.rfind('\n', result.size() - 2);
  ASSERT_NE(points, std::string::npos) << result;
  std::istringstream in(result.substr(result.rfind('\n', points - 1) + 1));
  int files = 0, records = 0;
  in >> files >> records;
  std::vector<int> parents;
  for (int q = 0; parents.size() < 4 && in >> q;) parents.push_back(q);
  EXPECT_EQ(files, 1) << result;
  EXPECT_EQ(records, 4) << result;
  EXPECT_EQ(parents, (std::vector<int>{-1, 1, 2, 3})) << result;
  // Each point in micrometres about the centre, inside the volume's physical extent, and at
  // the voxel where its node was drawn.
  for (size_t i = 0; i < placed.size(); ++i) {
    glm::vec3 point(0.0f);
    in >> point.x >> point.y >> point.z;
    ASSERT_FALSE(in.fail()) << result;
    EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(point), half * voxelSize)))
        << i << ": " << point.x << " " << point.y << " " << point.z;
    EXPECT_LT(glm::distance(point, placed[i] * voxelSize), 1e-3f) << i << "\n" << result;
  }
}

TEST_F(DesktopAnnotationsTest, APlacedLabelAndADrawnStrokeComeBackWhenTheProjectOpensAgain) {
  // The project's label texts, as a person's script adds them through the Python module.
  const std::string project = m_project + "/sample.ovg";
  Core().CloseProjects();
  RunFrames(2);
  std::string made;
  ASSERT_EQ(OvTest::RunPython("import sys\n"
                              "sys.path.insert(0, '" OV_TEST_BINARY_DIR "/../python')\n"
                              "import _ovpy, ovpy\n"
                              "p = _ovpy.OpenProject(ovpy.path('" +
                                  project +
                                  "'))\n"
                                  "assert _ovpy.Project_CreateLabel(p, 'default', 'Nucleus')\n"
                                  "_ovpy.Project_Close(p)\n",
                              &made),
            0)
      << made;
  const auto open = [&] {
    ASSERT_TRUE(m_driver.GetApp()->OpenProjectByPath(project, "", false));
    ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() != nullptr; }));
    RunFrames(3);
  };
  open();
  ASSERT_EQ(Core().GetCurrentProject()->GetLabelManager()->GetLabelTexts(),
            std::vector<std::string>{"Nucleus"});
  ASSERT_NO_FATAL_FAILURE(StartAtTheMiddle());
  const glm::ivec2 middle = m_size / 2;

  // A label where the cursor points, then a stroke dragged across the volume.
  ASSERT_NE(TakeUp("LabelTool"), nullptr);
  RunFrames(7);
  LabelManager& placed = *Core().GetCurrentProject()->GetLabelManager();
  ASSERT_TRUE(ClickUntil([&] { return placed.GetPlacedLabelCount() > 0; }));
  RunFrames(3);
  ASSERT_EQ(placed.GetPlacedLabelCount(), 1u);
  ASSERT_NE(TakeUp("DrawingTool"), nullptr);
  const int step = m_size.y / 40;
  ASSERT_TRUE(MoveTo(middle - glm::ivec2(5 * step, 0)));
  RunFrames(3);
  ASSERT_EQ(Xdotool("mousedown 1"), 0);
  for (int i = -4; i <= 5; ++i) {
    ASSERT_TRUE(MoveTo(middle + glm::ivec2(i * step, (i % 2) * step)));
    RunFrames(2);
  }
  ASSERT_EQ(Xdotool("mouseup 1"), 0);
  ASSERT_TRUE(RunFramesUntil(
      [&] {
        return Core().GetCurrentProject()->GetDrawingManager()->GetLocalStrokes().size() == 1;
      },
      5));
  const LabelManager::PlacedLabelInfo label =
      Core().GetCurrentProject()->GetLabelManager()->GetPlacedLabels().front();
  const DrawingManager::Stroke stroke =
      Core().GetCurrentProject()->GetDrawingManager()->GetLocalStrokes().front();

  // Closed and opened again: both come back from the project's database as they were.
  Core().CloseProjects();
  RunFrames(3);
  ASSERT_EQ(Core().GetCurrentProject(), nullptr);
  open();
  const std::vector<LabelManager::PlacedLabelInfo> labels =
      Core().GetCurrentProject()->GetLabelManager()->GetPlacedLabels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "Nucleus");
  EXPECT_LT(glm::distance(labels[0].position, label.position), 1e-4f);
  const DrawingManager::StrokeList strokes =
      Core().GetCurrentProject()->GetDrawingManager()->GetLocalStrokes();
  ASSERT_EQ(strokes.size(), 1u);
  ASSERT_EQ(strokes[0].size(), stroke.size());
  EXPECT_GE(stroke.size(), 5u);
  for (size_t i = 0; i < stroke.size(); ++i)
    EXPECT_LT(glm::distance(strokes[0][i].position, stroke[i].position), 1e-4f) << i;
}

}  // namespace
