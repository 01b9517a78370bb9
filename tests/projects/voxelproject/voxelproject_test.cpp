// The volume project's frames and playback without Core: stepping with and without looping,
// back-and-forth playback, the rates, and the refusals.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"

namespace {

// A project over an in-memory file of `frames` frames whose blocks all count as loaded.
class FramedProject : public VoxelProject {
 public:
  explicit FramedProject(int frames) {
    OvTest::MemoryProject::Options options;
    options.frames = frames;
    m_file = OvTest::MemoryProject::Create(options);
    SetProjectFile(OvTest::MemoryProject::Handle(m_file));
  }

 private:
  std::shared_ptr<OvTest::MemoryProject> m_file;
};

std::vector<int> Steps(VoxelProject& project, int count, bool forward = true) {
  std::vector<int> frames;
  for (int i = 0; i < count; ++i) {
    forward ? project.LoadNextFrame() : project.LoadPreviousFrame();
    frames.push_back(project.GetCurrentFrameId());
  }
  return frames;
}

}  // namespace

TEST(VoxelProjectPlaybackTest, Stepping) {
  {
    FramedProject project(5);
    project.ToggleLoop();  // not looping
    project.LoadFirstFrame();
    EXPECT_EQ(Steps(project, 5), std::vector<int>({1, 2, 3, 4, 4}));
  }
  {
    FramedProject project(5);
    ASSERT_TRUE(project.IsLooping());
    project.LoadFirstFrame();
    EXPECT_EQ(Steps(project, 5), std::vector<int>({1, 2, 3, 4, 0}));
    EXPECT_EQ(Steps(project, 1, false), std::vector<int>({4}));
  }
  {
    // LoadFrame refuses the current frame, negatives and frames past the end.
    FramedProject project(3);
    project.LoadFrame(1);
    for (int frame : {1, -1, 3}) project.LoadFrame(frame);
    EXPECT_EQ(project.GetCurrentFrameId(), 1);
  }
}

TEST(VoxelProjectPlaybackTest, OneOrNoFrameSteps) {
  OvTest::DefaultSettings settings;
  FramedProject one(1);
  one.LoadFirstFrame();
  OvTest::LogCapture log;
  one.LoadNextFrame();
  EXPECT_EQ(one.GetCurrentFrameId(), 0);
  EXPECT_EQ(one.GetFramePosition(), 0.0f);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "W: Can not load next frame! There only one frame.");
  EXPECT_EQ(lines[1], "File:sources/projects/voxelproject/voxelproject.cpp");
  EXPECT_EQ(lines[2].rfind("line:", 0), 0u);

  FramedProject none(0);
  none.LoadNextFrame();
  none.LoadPreviousFrame();
  EXPECT_EQ(none.GetCurrentFrameId(), -1);
  EXPECT_EQ(none.GetFramePosition(), 0.0f);
}

TEST(VoxelProjectPlaybackTest, PlaysLoopingOrBackAndForth) {
  struct Case {
    bool looping;
    std::vector<int> frames;
  };
  for (const Case& c : {Case{false, {0, 1, 2, 1, 0, 1, 2}}, Case{true, {0, 1, 2, 0, 1, 2, 0}}}) {
    SCOPED_TRACE(c.looping);
    FramedProject project(3);
    if (!c.looping) project.ToggleLoop();
    project.LoadFirstFrame();
    project.SetPlayState(true);
    std::vector<int> seen = {project.GetCurrentFrameId()};
    // 15 frames per second: every update of 0.1 s steps once.
    while (seen.size() < c.frames.size()) {
      project.Update(0.1f);
      seen.push_back(project.GetCurrentFrameId());
    }
    EXPECT_EQ(seen, c.frames);
  }
}

TEST(VoxelProjectPlaybackTest, Rates) {
  FramedProject project(2);
  const std::vector<std::pair<int, float>> cases = {
      {-1, 60.0f}, {9, 0.5f}, {0, 0.5f}, {8, 60.0f}, {-10, 60.0f}, {13, 10.0f}, {5, 15.0f}};
  for (auto [index, hz] : cases) {
    SCOPED_TRACE(index);
    project.SetFrameHzIndex(index);
    EXPECT_FLOAT_EQ(project.GetFrameHzValue(), hz);
  }
  project.SetFrameHzIndex(2);
  project.ResetFrameHz();
  EXPECT_EQ(project.GetFrameHzIndex(), 5);
  EXPECT_EQ(project.GetFrameHzIndexEnd(), 9);
}
