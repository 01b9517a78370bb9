// The host program's present command on the X server of the test run: a presentation of two
// synthetic narrations played and filmed, checked with ffprobe and ffmpeg; a presentation
// recorded by the engine with a project in view, whose film must show the volume; and the
// files it refuses with their one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/presentationcipher.h"
#include "datalibraries/volumelibrary.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/frameapp.h"
#include "support/hostrun.h"
#include "support/presentationfiles.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

template <typename T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The narrator's head (slot 0), the viewer and the room: what a recording opens with. The head
// stands where the monitor's camera starts, 1.5 m above the floor (z is up), looking along +y
// into the room: its axes are right +x, up +z and back -y.
std::string HeadPose() {
  float head[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1.5f, 1.5f, 1};
  std::string records = Bytes(int32_t(204)) + Bytes(int32_t(0));
  records.append(reinterpret_cast<const char*>(head), sizeof head);
  records += Bytes(int32_t(233)) + Bytes(0.0f) + Bytes(-1.5f) + Bytes(1.5f);
  // The room as a recording's snapshot holds it: shown, with the shipped automatic brightness.
  return records + Bytes(int32_t(224)) + Bytes(uint8_t(1)) + Bytes(int32_t(235)) + Bytes(1.0f) +
         Bytes(int32_t(236)) + Bytes(uint8_t(1));
}

// Each frame of the film at `path` scaled to 64 x 36 grey: "<frames> <darkest frame's mean>
// <brightest centre over corner margin of the dimmest frame>".
std::string FilmLuma(const std::string& path) {
  std::string out;
  EXPECT_EQ(OvTest::RunPython(
                "import subprocess, numpy as np\n"
                "raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', '" +
                    path +
                    "', '-vf', 'scale=64:36', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],"
                    " check=True, capture_output=True).stdout\n"
                    "f = np.frombuffer(raw, np.uint8).reshape(-1, 36, 64).astype(float)\n"
                    "centre = f[:, 14:22, 28:36].mean(axis=(1, 2))\n"
                    "corner = f[:, 0:6, 0:10].mean(axis=(1, 2))\n"
                    "print(len(f), int(f.mean(axis=(1, 2)).min()), int((centre - corner).min()))\n"
                    "print(*[int(x) for x in f.mean(axis=(1, 2))])\n",
                &out),
            0)
      << out;
  return out;
}

// The film at `path` holds `count` frames, each of a mean grey above `minimum` (of 255).
void ExpectEveryFrameAbove(const std::string& path, int count, int minimum) {
  const std::string film = FilmLuma(path);
  std::istringstream luma(film);
  int frames = 0, darkest = 0, margin = 0;
  luma >> frames >> darkest >> margin;
  ASSERT_EQ(frames, count) << film;
  for (int i = 0; i < frames; ++i) {
    int mean = 0;
    luma >> mean;
    EXPECT_GT(mean, minimum) << "frame " << i << ": " << film;
  }
}

PresentationFile::Narration TwoSeconds(const std::string& name) {
  return OvTest::TestNarration(name, 2,
                               OvTest::NarrationFrames().Frame(0.0, HeadPose()).Frame(2.0));
}

class HostPresent : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    std::filesystem::create_directories(Home() / "videos");
    m_env.Set("XDG_VIDEOS_DIR", (Home() / "videos").string());
    m_videos = Home() / "videos" / "Orvanta";
  }
  std::string Write(const std::string& name, const PresentationFile& presentation) {
    const std::filesystem::path path = Home() / (name + ".ovp");
    OvTest::WritePresentation(path, presentation);
    return path.string();
  }
  std::filesystem::path m_videos;
};

TEST_F(HostPresent, PlaysAndFilmsThePresentation) {
  PresentationFile talk;
  talk.header.title = "Talk/1";
  talk.narrations = {TwoSeconds("one"), TwoSeconds("two")};
  talk.presentationOrder = {PresentationFile::NarrationItem, PresentationFile::NarrationItem};
  const HostRun run = RunHost("present " + ShellQuote(Write("talk", talk)));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(OvTest::WithoutProgress(run.err), "");
  // The title is one file name in the videos folder.
  const std::string out = (m_videos / "Talk_1.mp4").string();
  EXPECT_EQ(run.out, out + "\n");
  std::string probe;
  ASSERT_EQ(
      OvTest::RunCommand(
          "ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(out), &probe),
      0)
      << probe;
  EXPECT_NEAR(std::stod(probe), 4.0, 0.2) << probe;
  // Every frame shows the room around the narrator: none is black (16 in video levels).
  ExpectEveryFrameAbove(out, 120, 40);
}

// Ctrl-C at random times while the presentation is filmed: the unfinished film goes (the videos
// folder as it was, an earlier film kept), and the command says "interrupted" in one line and
// exits 130.
TEST_F(HostPresent, AnInterruptedFilmIsTakenAway) {
  PresentationFile talk;
  talk.header.title = "Talk";
  talk.narrations = {TwoSeconds("one")};
  talk.presentationOrder = {PresentationFile::NarrationItem};
  const std::string file = Write("talk", talk);
  OvTest::WriteFile(m_videos / "Talk.mp4", "an earlier film\n");
  bool passed = false;
  const std::string out =
      OvTest::InterruptHost(2, (Home() / "videos").string(), "present " + ShellQuote(file), passed);
  EXPECT_TRUE(passed) << out;
  std::printf("%s", out.c_str());
}

// A presentation as a person's session makes it: the project is opened from the volume
// library into view of the monitor's camera, the engine records a narration of it over a few
// frames, and the presentation names the project. The film, drawn by another engine that
// opens the project from the same library, shows the volume in every frame.
class HostPresentRecorded : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    FrameAppTest::SetUp();
    SaveView();
  }
  void TearDown() override {
    ConfigManager::SetIntVariable("videoCaptureResolution", m_resolution);
    RestoreView();
    FrameAppTest::TearDown();
  }
  int m_resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
};

TEST_F(HostPresentRecorded, TheFilmShowsTheVolumeTheNarrationShows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  OvTest::TempDir folder;
  Core* core = App().GetCore();
  VoxelProject* project = OpenBrightBlockInView(folder.Path());
  project->SetProjectName("bright");
  VolumeLibrary::LibraryEntry entry;
  entry.type = VolumeLibrary::LibraryEntry::DENSE;
  entry.name = "bright";
  entry.path = (folder.Path() / "bright" / "bright.ovg").string();
  entry.local = true;
  core->GetVolumeLibrary()->PutEntry(entry, "", true);
  // The monitor's camera stands where the world puts the eye: 2 m in front of the volume.
  core->GetVRWorldTransform()->SetRotationAngle(0.0f);
  core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
  core->GetCamera()->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  // A small film keeps the test short; the film's size follows the stored setting.
  ConfigManager::SetIntVariable("videoCaptureResolution", 180);

  NarrationPlayer* player = core->GetNarrationPlayer();
  ASSERT_TRUE(player->StartRecording());
  for (int frame = 0; frame < 24; ++frame) {
    App().Update(0.05f);
    App().DrawAll();
  }
  ASSERT_TRUE(player->StopRecording());
  PresentationFile talk;
  talk.header.title = "Recorded";
  PresentationFile::Narration narration;
  narration.narrationName = "recorded";
  narration.narrationDurationSeconds = 1;
  const QF::FileHandle& recording = player->GetRecordingFile();
  std::string bytes(recording.GetSize(), '\0');
  ASSERT_TRUE(recording.ReadAt(bytes.data(), bytes.size(), 0));
  narration.narrationRecording.Write(bytes.data(), bytes.size());
  narration.narrationRecording.Seek(0);
  talk.narrations = {narration};
  talk.projects = {{"bright", "", ""}};
  talk.presentationOrder = {PresentationFile::NarrationItem};
  const std::filesystem::path file = folder.Path() / "recorded.ovp";
  OvTest::WritePresentation(file, talk);
  player->DiscardRecording();
  // One engine at a time holds a project's database.
  core->CloseProjects();

  const HostRun run = RunHost("present " + ShellQuote(file.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  const std::string out = run.out.substr(0, run.out.size() - 1);
  const std::string film = FilmLuma(out);
  std::istringstream luma(film);
  int frames = 0, darkest = 0, margin = 0;
  luma >> frames >> darkest >> margin;
  EXPECT_GE(frames, 25);
  EXPECT_GT(darkest, 10) << film;
  // The bright block stands in the middle of every frame, well above its surroundings.
  EXPECT_GT(margin, 60);
}

TEST_F(HostPresent, RefusesWhatCannotPlay) {
  PresentationFile empty;
  const std::string none = Write("none", empty);
  PresentationFile newer;
  newer.header.minBuildNumber = 99999999;
  newer.narrations = {TwoSeconds("one")};
  const std::string future = Write("future", newer);
  PresentationFile plain;
  plain.narrations = {TwoSeconds("one")};
  const std::string secret = Write("secret", plain);
  std::string bytes = OvTest::ReadFile(secret);
  ASSERT_TRUE(EncipherPresentationBytes(bytes, "k3y"));
  OvTest::WriteFile(secret, bytes);
  const std::string missing = (Home() / "missing.ovp").string();
  // A narration named as a presentation made without its recording names it (after one that
  // has its recording): refused at once, with nothing filmed.
  PresentationFile unrecorded;
  PresentationFile::Narration bare;
  bare.narrationName = "spoken";
  bare.narrationDurationSeconds = 2;
  unrecorded.narrations = {TwoSeconds("one"), bare};
  const std::string silent = Write("silent", unrecorded);

  struct Case {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"present " + missing, 1, "orvanta present: cannot open " + missing + "\n"},
      {"present " + secret, 1, "orvanta present: " + secret + " is enciphered; give --key-file\n"},
      {"present " + future, 1, "orvanta present: " + future + " needs build 99999999 or later\n"},
      {"present " + none, 1, "orvanta present: " + none + " has no narrations\n"},
      {"present " + silent, 1,
       "orvanta present: " + silent + ": the narration \"spoken\" has no recording\n"},
      {"present " + secret + " --key-file " + missing, 1,
       "orvanta present: cannot open " + missing + "\n"},
      {"present", 2, "orvanta present: usage: orvanta present FILE.ovp [--key-file KEY]\n"},
      {"present " + none + " --key", 2,
       "orvanta present: unknown option '--key' (see 'orvanta present --help')\n"},
      {"present " + none + " --key-file", 2, "orvanta present: --key-file needs a value (KEY)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(m_videos)) << "a refused presentation left a film";
}

TEST_F(HostPresent, AnEncipheredFilePlaysWithItsKey) {
  PresentationFile plain;
  plain.header.title = "Secret";
  plain.narrations = {TwoSeconds("one")};
  const std::string secret = Write("secret", plain);
  std::string bytes = OvTest::ReadFile(secret);
  ASSERT_TRUE(EncipherPresentationBytes(bytes, "k3y"));
  OvTest::WriteFile(secret, bytes);
  OvTest::WriteFile(Home() / "key.txt", "k3y\n");
  const HostRun run = RunHost("present " + ShellQuote(secret) + " --key-file " +
                              ShellQuote((Home() / "key.txt").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (m_videos / "Secret.mp4").string() + "\n");
}

// Narrations made elsewhere may carry the narrator's head pose and nothing more, or a viewer
// position with or without a head: no room, no project. The film shows the room from the
// viewer position, or from the head where there is none; narrations with no pose at all are
// refused by name instead of leaving an empty film.
TEST_F(HostPresent, AHeadPoseOrAViewerPositionFilmsTheRoomAndNoPoseIsRefused) {
  float pose[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1.5f, 1.5f, 1};
  std::string head = Bytes(int32_t(204)) + Bytes(int32_t(0));
  head.append(reinterpret_cast<const char*>(pose), sizeof pose);
  const auto twoOf = [](const std::string& title, const std::string& records) {
    PresentationFile talk;
    talk.header.title = title;
    for (const char* name : {"one", "two"})
      talk.narrations.push_back(
          OvTest::TestNarration(name, 2, OvTest::NarrationFrames().Frame(0.0, records).Frame(2.0)));
    talk.presentationOrder = {PresentationFile::NarrationItem, PresentationFile::NarrationItem};
    return talk;
  };
  const HostRun run = RunHost("present " + ShellQuote(Write("heads", twoOf("Heads", head))));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string out = (m_videos / "Heads.mp4").string();
  ASSERT_EQ(run.out, out + "\n");
  ExpectEveryFrameAbove(out, 120, 24);

  // A viewer position places the viewer as well, with a head or without one: the first
  // narration gives a viewer position a metre behind where the head would be and no head,
  // the second a head and a viewer position a metre to its side. Every frame shows the room.
  const auto viewer = [](float x, float y) {
    return Bytes(int32_t(233)) + Bytes(x) + Bytes(y) + Bytes(1.5f);
  };
  PresentationFile placed = twoOf("Placed", viewer(0.0f, -2.5f));
  placed.narrations[1] = OvTest::TestNarration(
      "two", 2, OvTest::NarrationFrames().Frame(0.0, head + viewer(1.0f, -1.5f)).Frame(2.0));
  const HostRun seen = RunHost("present " + ShellQuote(Write("placed", placed)));
  ASSERT_EQ(seen.status, 0) << seen.err;
  const std::string film = (m_videos / "Placed.mp4").string();
  ASSERT_EQ(seen.out, film + "\n");
  ExpectEveryFrameAbove(film, 120, 24);

  // The room's records alone place no one.
  const std::string bare = Bytes(int32_t(224)) + Bytes(uint8_t(1));
  const std::string unposed = Write("unposed", twoOf("Unposed", bare));
  const HostRun refused = RunHost("present " + ShellQuote(unposed));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(OvTest::WithoutProgress(refused.err),
            "orvanta present: " + unposed +
                ": no narration holds a head pose or a viewer position; nothing was filmed\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_FALSE(std::filesystem::exists(m_videos / "Unposed.mp4"));
}

}  // namespace
