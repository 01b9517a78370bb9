// Real X input on the engine's window with a volume open: a wheel step typed with xdotool
// scales the volume by 1.02 and a middle-button drag turns it, through GLFW, the application's
// events and the desktop mouse controller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <glm/glm.hpp>

#include "core.h"
#include "executiondriver.h"
#include "ovapplication.h"
#include "platform/filechooser.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/enginerun.h"

namespace {

class DesktopMouseInputTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    ASSERT_EQ(m_driver.Initialize(false), 0);
    ASSERT_TRUE(OvTest::OpenGridProjectInForeground(m_driver, m_cwd->Path(), "wheel"));
    ASSERT_NE(Project(), nullptr);
    m_window = std::to_string(OvTest::WindowOf(m_driver));
  }
  VoxelProject* Project() {
    return dynamic_cast<VoxelProject*>(m_driver.GetApp()->GetCore()->GetProject());
  }
  ITransformation& Placement() { return *Project()->GetTransformation(); }
  // Runs frames until `done` holds, for a few seconds at most.
  template <typename Done>
  bool RunFramesUntil(Done done) {
    return OvTest::RunFramesUntil(m_driver, done);
  }
  void RunFrames(int count) {
    for (int i = 0; i < count; ++i) m_driver.Update();
  }
  int Xdotool(const std::string& arguments) {
    return OvTest::RunCommand("xdotool " + arguments + " 2>&1");
  }

  ExecutionDriver m_driver;
  std::string m_window;
};

TEST_F(DesktopMouseInputTest, WheelStepsScaleAndAMiddleDragTurnsTheVolume) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  const float scale = Placement().GetScale();
  ASSERT_EQ(Xdotool("mousemove --window " + m_window + " 300 300 click 4"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return Placement().GetScale() != scale; }));
  EXPECT_NEAR(Placement().GetScale(), scale * 1.02f, scale * 1e-5f);
  ASSERT_EQ(Xdotool("click 5"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return Placement().GetScale() < scale * 1.01f; }));
  EXPECT_NEAR(Placement().GetScale(), scale * 1.02f * 0.98f, scale * 1e-5f);

  // Press, drag a fifth of the window to the right, release: the volume turns, its size stays.
  const glm::mat4 rotation = Placement().GetWorldRotation();
  const float scaled = Placement().GetScale();
  ASSERT_EQ(Xdotool("mousedown 2"), 0);
  RunFrames(3);
  for (int x = 320; x <= 460; x += 20) {
    ASSERT_EQ(Xdotool("mousemove --window " + m_window + " " + std::to_string(x) + " 310"), 0);
    RunFrames(2);
  }
  ASSERT_EQ(Xdotool("mouseup 2"), 0);
  EXPECT_TRUE(RunFramesUntil([&] { return Placement().GetWorldRotation() != rotation; }));
  EXPECT_FLOAT_EQ(Placement().GetScale(), scaled);
  // The turn is a rotation: its columns stay unit vectors.
  const glm::mat3 turned(Placement().GetWorldRotation());
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(glm::length(turned[c]), 1.0f, 1e-4f) << c;
}

}  // namespace
