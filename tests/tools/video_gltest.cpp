// The host program's video command on the X server of the test run: the sample project given
// two key frames by the engine's own track is recorded and checked with ffprobe, ffmpeg and
// numpy; a project without key frames and bad sizes are refused with their one line.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "keyframes/worldstatetrack.h"
#include "projectfileio/projectio.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

void VideoSetHead(StateSync::WorldState& state, const glm::mat4& head) {
  std::array<float, 16> e;
  std::memcpy(e.data(), &head[0][0], sizeof head);
  state.SetField(StateSync::RecordOffset::HeadTransform, e);
}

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
  // Key frames at 0 and 2,000 ms looking at the volume (which stands at (0, 0.25, 1.4)) from
  // its front and from its side, recorded by the engine's world-state track into the
  // project's database.
  static void AddTwoKeyFrames(const std::string& path) {
    OvTest::DefaultSettings settings;
    Core core(glm::ivec2(72, 72), true);
    ProjectIO::Project project(ProjectIO::OpenProjectImplementation(path));
    ASSERT_FALSE(project.IsEmpty());
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    ASSERT_TRUE(db.IsOpen());
    WorldStateTrack track(&core);
    track.InjectDB(db);
    const glm::mat4 lookForward =
        glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1, 0, 0));
    VideoSetHead(*core.GetWorldState(),
                 glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -2.0f, 1.4f)) * lookForward);
    track.AddKeyFrame(0, 0, true);
    const glm::mat4 lookLeft =
        glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 0, 1)) * lookForward;
    VideoSetHead(*core.GetWorldState(),
                 glm::translate(glm::mat4(1.0f), glm::vec3(2.5f, 0.25f, 1.4f)) * lookLeft);
    track.AddKeyFrame(2000, 0, true);
    ASSERT_EQ(track.GetKeyFrameTimes().size(), 2u);
  }
};

TEST_F(HostVideo, TheKeyFramesBecomeSixtyOneFramesThatMove) {
  const std::string project = Sample("kf");
  AddTwoKeyFrames(project);
  const std::string out = (Home() / "out.mp4").string();
  // An odd width is written one narrower.
  const HostRun run =
      RunHost("video " + ShellQuote(project) + " " + ShellQuote(out) + " --size 853x480");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, out + "\n");
  // The encoders report to the engine's log, not to stderr.
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(std::filesystem::exists(Home() / "out.partial.mp4"));

  std::string probe;
  ASSERT_EQ(OvTest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                               "-show_entries stream=codec_name,width,height,r_frame_rate,"
                               "nb_read_frames -of csv=p=0 " +
                                   ShellQuote(out),
                               &probe),
            0)
      << probe;
  EXPECT_EQ(probe, "h264,852,480,30/1,61\n");

  // The first and the last picture differ: the view moved from the front to the side.
  std::string moved;
  EXPECT_EQ(OvTest::RunPython("import subprocess, numpy as np\n"
                              "raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', '" +
                                  out +
                                  "', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],"
                                  " check=True, capture_output=True).stdout\n"
                                  "f = np.frombuffer(raw, np.uint8).reshape(-1, 480, 852)\n"
                                  "d = np.abs(f[0].astype(int) - f[-1].astype(int)).mean()\n"
                                  "print(len(f), f[0].max() > 0, f[-1].max() > 0, d > 1.0)\n",
                              &moved),
            0)
      << moved;
  EXPECT_EQ(moved, "61 True True True\n");
}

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
