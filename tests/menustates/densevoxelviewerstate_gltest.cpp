// The volume viewer state in a started engine: the project it creates, the camera reset it
// skips while the screen saver shows, its frame keys, the keypad rotation, its silence under
// the volume action menu, the scene pass and what popping it closes.
#include "menustates/densevoxelviewerstate.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "core.h"
#include "executiondriver.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "ovapplication.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/enginerun.h"
#include "support/gridproject.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;

// Each test starts an engine of its own and cuts the menu stack down to the empty base state, so
// the viewer it pushes lies directly on that base. From there a test feeds keys to the input
// manager or pushes and pops states, then reads the outcome back through the core, the current
// project or the viewer itself.
class ViewerStateTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test runs with
    // m_core and m_menus still null.
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_core = m_driver.GetApp()->GetCore();
    m_menus = m_core->GetMenuStateMachine();
    Quiet([&] {
      // States left by the engine's start have to go first; otherwise the viewer would lie on
      // them, and popping it would uncover one of them instead of the empty base.
      m_menus->PopAllStates();
      m_menus->PushState<EmptyMenuState>();
    });
  }
  template <typename F>
  void Quiet(F&& f) {
    // gtest allows one stdout capture at a time and aborts on a second, so calls to Quiet must not
    // be nested.
    testing::internal::CaptureStdout();
    f();
    testing::internal::GetCapturedStdout();
  }
  // Pushes the viewer and opens a three-frame project in it.
  DenseVoxelViewerState* OpenViewer() {
    // The name passed to WriteGridProject is both folder and file stem, which is why the project
    // is opened below as frames/frames.ovg.
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    spec.frames = 3;
    OvTest::WriteGridProject(m_cwd->Path(), "frames", spec);
    DenseVoxelViewerState* viewer = nullptr;
    // The push comes before GetCurrentProject because entering the viewer is what creates the
    // project that then opens the file.
    Quiet([&] { viewer = m_menus->PushState<DenseVoxelViewerState>(); });
    VoxelProject* project = m_core->GetCurrentProject();
    // ASSERT_NE needs a function returning void, so this one uses EXPECT_NE and guards the next
    // call with an if.
    EXPECT_NE(project, nullptr);
    if (project)
      project->OpenProjectFile((m_cwd->Path() / "frames" / "frames.ovg").string().c_str(), false,
                               true);
    return viewer;
  }
  // Goes straight to the input manager, with no window event involved. The tests use action 1 for
  // a press and 2 for a release.
  void Key(int key, int action) { m_core->GetInputManager()->Dispatch(key, action); }
  // Returns the matrix by value, so a placement a test has stored does not follow later turns.
  glm::mat4 Placement() { return m_core->GetProject()->GetTransformation()->GetTransform(); }
  // glm matrices are indexed column first, and the failure message prints column, then row. The
  // tolerance absorbs the float rounding of repeated rotations.
  static void ExpectNear(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-4f) << c << "," << r;
  }

  ExecutionDriver m_driver;
  Core* m_core = nullptr;
  MenuStateMachine* m_menus = nullptr;
};

}  // namespace

TEST_F(ViewerStateTest, EnteringCreatesTheProjectAndResetsTheCamera) {
  KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
  // Taken as a baseline, since starting the engine may already have reset the camera; the test
  // counts only what is added after this point.
  const int resets = keyFrames.GetCameraResets();
  DenseVoxelViewerState* viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(keyFrames.GetCameraResets(), resets + 1);
  EXPECT_EQ(m_core->GetVoiceCommandManager()->GetStates().back(), 2);
  EXPECT_FALSE(viewer->HasMenuPanel());

  // With the screen saver on, the camera stays where it is.
  Quiet([&] { m_menus->PopState(); });
  // Has to be set before the push, because the reset is decided while the state is entered. The
  // count then stays at resets + 1, the one from the first push.
  m_core->GetScreenSaver()->SetIsScreenSaverOn(true);
  Quiet([&] { m_menus->PushState<DenseVoxelViewerState>(); });
  EXPECT_EQ(keyFrames.GetCameraResets(), resets + 1);
  m_core->GetScreenSaver()->SetIsScreenSaverOn(false);
}

TEST_F(ViewerStateTest, KeypadTurnsTheVolumeWhileHeld) {
  OpenViewer();
  struct Case {
    const char* name;
    std::vector<int> keys;
    glm::vec3 axis;
    // 0 marks the case where two opposite keys are held and cancel out, so the placement must not
    // change at all.
    float sign;
  } cases[] = {{"keypad 4", {59}, {1, 0, 0}, -1.0f},
               {"keypad 6", {61}, {1, 0, 0}, 1.0f},
               {"keypad 2", {57}, {0, 1, 0}, -1.0f},
               {"keypad 7", {62}, {0, 0, 1}, 1.0f},
               {"keypad 4 and 6", {59, 61}, {1, 0, 0}, 0.0f}};
  // An update turns the volume by its time step in radians: holding keypad 6 for 0.25 gives a
  // quarter radian about x, and keypad 4 gives minus that.
  const float t = 0.25f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int key : c.keys) Key(key, 1);
    // Read after the presses, so the comparison covers just the turn made by the update.
    const glm::mat4 before = Placement();
    m_menus->Update(t);
    // glm::rotate multiplies on the right, so the turn is about the volume's own axis. The cases
    // build on each other: each starts from the placement the one before it left.
    ExpectNear(Placement(), c.sign == 0.0f ? before : glm::rotate(before, c.sign * t, c.axis));
    // Releasing must stop the turn, which the second update checks. It also clears the held keys
    // before the next case.
    for (int key : c.keys) Key(key, 2);
    const glm::mat4 still = Placement();
    m_menus->Update(t);
    ExpectNear(Placement(), still);
  }
}

TEST_F(ViewerStateTest, FrameKeysStepOnReleaseAndSleepUnderTheActionMenu) {
  OpenViewer();
  VoxelProject& project = *m_core->GetCurrentProject();
  // Fixes the starting point at frame 0, so the releases below can be followed: key 40 goes from 0
  // to 1, key 39 back from 1 to 0.
  project.LoadFirstFrame();
  EXPECT_EQ(project.GetCurrentFrameId(), 0);
  Key(40, 1);
  EXPECT_EQ(project.GetCurrentFrameId(), 0) << "a press does nothing";
  Key(40, 2);
  EXPECT_EQ(project.GetCurrentFrameId(), 1);
  Key(39, 2);
  EXPECT_EQ(project.GetCurrentFrameId(), 0);

  // With the action menu on top, neither the release of 40 nor the press of 59 may reach the
  // viewer.
  Quiet([&] { m_menus->PushState<DenseVoxelActionMenuState>(); });
  Key(40, 2);
  Key(59, 1);
  EXPECT_EQ(project.GetCurrentFrameId(), 0);
  Quiet([&] { m_menus->PopState(); });
  // Key 59 was pressed under the menu and not released. Had the viewer counted that press, one of
  // the three entries would be nonzero here and the volume would turn by itself.
  EXPECT_EQ(dynamic_cast<DenseVoxelViewerState*>(m_menus->GetCurrentState())->GetRotationKeys(),
            (std::array<int, 3>{0, 0, 0}));
  // The same release works again once the viewer is back on top, so the menu only suspended the
  // keys.
  Key(40, 2);
  EXPECT_EQ(project.GetCurrentFrameId(), 1);
}

TEST_F(ViewerStateTest, TheScenePassAsksTheViewerAboveTheBase) {
  DenseVoxelViewerState* viewer = OpenViewer();
  m_menus->NonGUIDraw(nullptr);
  EXPECT_EQ(viewer->GetSceneDraws(), 1);
  // The action menu does not draw in the scene, so the pass goes on down the stack to the viewer,
  // whose count rises from 1 to 2.
  Quiet([&] { m_menus->PushState<DenseVoxelActionMenuState>(); });
  m_menus->NonGUIDraw(nullptr);
  EXPECT_EQ(viewer->GetSceneDraws(), 2) << "the first state that draws, from the top";
}

TEST_F(ViewerStateTest, PoppingClosesBothProjects) {
  OpenViewer();
  // The test does not delete this project. It hands the raw pointer to the core, and popping the
  // viewer has to leave the core without it.
  auto* attached = new VoxelProject(m_core, true);
  attached->Init();
  m_core->SetAttachedProject(attached);
  m_menus->RebuildWristMenu(3, false);
  // Asserted first, as the later check that view 9 is gone would prove nothing if it had not been
  // shown.
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewShown(9));
  // Measured with the viewer on the stack, so the pop must remove exactly one voice state.
  const size_t voice = m_core->GetVoiceCommandManager()->GetStates().size();
  Quiet([&] { m_menus->PopState(); });
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
  EXPECT_EQ(m_core->GetVoiceCommandManager()->GetStates().size(), voice - 1);
  EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewShown(9));
  EXPECT_EQ(m_menus->GetWristMenu(), nullptr);
}
