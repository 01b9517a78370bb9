// The application's built-in keys, the pointer and the monitor laser on the started
// application of the test program.
#include "ovapplication.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "monitorlaser.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/frameapp.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Action values as the key and mouse button events carry them; the tests pass one at a time.
constexpr int kPress = 1, kRelease = 2, kRepeat = 4;

// The fixture calls the application's event handlers directly, so a test needs no real keyboard or
// mouse and sees the effect as soon as the call returns.
class InputTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_core->GetGeometryRenderer()->Clear(false);
  }
  // Puts back what the tests here change on the core's own objects: the laser test ends with the
  // selector in state 3, and the ray test leaves a perspective matrix in the laser. This runs
  // before the base class's teardown, while m_core is still used.
  void TearDown() override {
    m_core->GetVRSelector()->SetCurrentState(0);
    m_core->GetMonitorLaser()->SetButtonHeld(false);
    m_core->GetMonitorLaser()->SetLeftEye(glm::vec3(0.0f), glm::mat4(1.0f));
    m_core->GetGeometryRenderer()->Clear(false);
    OvTest::FrameAppTest::TearDown();
  }
  void Key(int key, int action) {
    QF::BasicEvents::OnKeyEvent event;
    event.key = key;
    event.action = action;
    App().OnKeyPressed(event);
  }
  void Open(const std::string& name) {
    // The raw pointer is handed to the core and is not deleted here. The name is set first, so the
    // project is already named when the core receives it.
    auto* project = new VoxelProject(m_core, false);
    project->SetProjectName(name);
    m_core->SetProject(project);
  }
  Core* m_core = nullptr;
};

TEST_F(InputTest, RotationKeysActOnReleaseOnly) {
  Open("spin");
  BaseProject* project = m_core->GetProject();
  Key(51, kPress);
  Key(51, kRepeat);
  EXPECT_FALSE(project->GetRotateZ());
  Key(51, kRelease);  // F8, outside a session: the project spins at once
  EXPECT_TRUE(project->GetRotateZ());
  // The project is spinning by now, so this press shows that F9 also waits for its release.
  Key(52, kPress);
  EXPECT_TRUE(project->GetRotateZ());
  Key(52, kRelease);  // F9 stops it
  EXPECT_FALSE(project->GetRotateZ());
}

TEST_F(InputTest, DemoModeTogglesSavesAndAnnouncesOnlyItsStart) {
  int saves = 0;
  // The callback holds a reference to the local counter, so it has to be replaced before the test
  // returns.
  ConfigManager::SetVariableChangedCallback([&] { ++saves; });
  const bool before = ConfigManager::GetBoolVariable("demoMode");
  ConfigManager::SetBoolVariable("demoMode", false);
  // Setting the variable just above may itself have called the callback; counting starts from
  // here.
  saves = 0;
  // A marker text: if it is still the last message after the key, nothing was announced.
  m_core->GetHUD()->ShowMessage("other", 1);
  Key(14, kRelease);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
  const HUD::Message& shown = m_core->GetHUD()->GetLastMessage();
  EXPECT_EQ(shown.text, "Demo mode activated. Press the O key on your keyboard to exit.");
  EXPECT_EQ(shown.milliseconds, 3000);
  EXPECT_FLOAT_EQ(shown.scale, 0.0003f);
  m_core->GetHUD()->ShowMessage("other", 1);
  Key(14, kRelease);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "other");
  EXPECT_EQ(saves, 2);
  // Removed before the old value is written back, so that write cannot reach the counter.
  ConfigManager::SetVariableChangedCallback({});
  ConfigManager::SetBoolVariable("demoMode", before);
  m_core->GetHUD()->ShowMessage("", 0);
}

TEST_F(InputTest, TheWindowKeysChangeTheSelectorsFlags) {
  VRSelector* selector = m_core->GetVRSelector();
  selector->SetFullscreen(true);
  Key(38, kPress);
  EXPECT_TRUE(selector->GetFullscreen());
  Key(38, kRelease);
  EXPECT_FALSE(selector->GetFullscreen());
  // The starting value is not assumed: one release must flip it, and a second must bring it back.
  const bool hidden = selector->GetIsHidden();
  Key(25, kRelease);
  EXPECT_NE(selector->GetIsHidden(), hidden);
  Key(25, kRelease);
  EXPECT_EQ(selector->GetIsHidden(), hidden);
}

TEST_F(InputTest, RecordsTheKeyFrameVideoIntoTheVideosFolder) {
  const int resolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
  const boost::filesystem::path videos =
      QF::FileSystem::GetAbsolutePath("", QF::Location::UserVideos);
  // At a resolution of 1080, Mono records 1920 x 1080 and both stereo modes a 1080 x 1080 square.
  // A null folder means the video lies directly in the videos folder. The name "../up" must become
  // the single folder ".._up", so a project name cannot lead out of the videos folder.
  const struct {
    const char* mode;
    const char* project;  // "" for none
    glm::ivec2 size;
    const char* folder;
  } cases[] = {{"Mono", "brain", {1920, 1080}, "brain"},
               {"Stereo for PC", "", {1080, 1080}, nullptr},
               {"Stereo for Phone", "../up", {1080, 1080}, ".._up"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    if (*c.project) Open(c.project);
    // One vertex to lose: the renderer being empty after the key then proves that starting a
    // recording clears it.
    m_core->GetGeometryRenderer()->AddVertex(glm::vec3(0.0f), 1.0f, 1, 1, 1, 1);
    Key(9, kRelease);
    auto receiver = std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(
        m_core->GetCaptureManager()->GetCaptureReceiver());
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->GetSize(), c.size);
    // Brings both paths to one spelling before comparing, since a normalised folder may end in a
    // slash or in "/.": "videos/." loses the dot, then the slash, and becomes "videos".
    const auto folder = [](const boost::filesystem::path& p) {
      std::string s = p.lexically_normal().string();
      while (!s.empty() && (s.back() == '/' || s.back() == '.')) s.pop_back();
      return s;
    };
    const boost::filesystem::path path(receiver->GetPath());
    EXPECT_EQ(folder(path.parent_path()), folder(c.folder ? videos / c.folder : videos)) << path;
    // The leaf is the local time, "YYYY-MM-DD_hh-mm-ss", and the video's extension.
    EXPECT_EQ(path.extension().string(), ".mp4");
    // Ten characters of date, one underscore and eight of time make 19.
    EXPECT_EQ(path.stem().string().size(), 19u);
    EXPECT_TRUE(m_core->GetKeyFrameManager()->GetAreKeyFramesActive());
    EXPECT_TRUE(m_core->GetKeyFrameManager()->GetShouldStartCapture());
    EXPECT_TRUE(m_core->GetGeometryRenderer()->GetVertices().empty());
    // Reset so that the next case sees the flag set by its own key release.
    m_core->GetKeyFrameManager()->SetShouldStartCapture(false);
    m_core->CloseProjects();
  }
  m_core->GetCaptureManager()->SetReciever(nullptr);
  ConfigManager::SetIntVariable("videoCaptureResolution", resolution);
  ConfigManager::SetStringVariable("videoCaptureMode", mode);
}

TEST_F(InputTest, ACentreClickCastsAlongTheViewDirection) {
  QF::Camera* camera = m_core->GetCamera();
  camera->Update();
  const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
  MonitorLaser* laser = m_core->GetMonitorLaser();
  laser->SetLeftEye(camera->GetPosition(), projection);
  QF::BasicEvents::OnMouseMoveEvent move;
  // Pixel (32, 32) has to come out as pointer (0, 0), the middle of the viewport.
  move.x = 32.0f;
  move.y = 32.0f;
  App().OnMouseMove(move);
  EXPECT_EQ(App().GetPointerPosition(), glm::vec2(0.0f, 0.0f));
  // For unit vectors, a dot product above 0.999 means the two directions are less than about 2.6
  // degrees apart.
  EXPECT_GT(glm::dot(laser->GetRayDirection(), glm::normalize(camera->GetViewDirection())), 0.999f);
  EXPECT_EQ(laser->GetRayOrigin(), camera->GetPosition());
  EXPECT_EQ(m_core->GetVirtualDisplay()->GetPrevIntersection(0), -1) << "no view on the ray";

  // A window of size 0 keeps the last pointer and ray.
  const glm::vec3 ray = laser->GetRayDirection();
  App().SetScreenViewportSize(QF::ScreenBufferSizes{0, 0, 0, 0});
  // Differs from the earlier 32, so an unchanged pointer shows that this move was ignored.
  move.x = 1.0f;
  App().OnMouseMove(move);
  EXPECT_EQ(App().GetPointerPosition(), glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(laser->GetRayDirection(), ray);
}

TEST_F(InputTest, TheLensCorrectionPullsTowardsTheLensCentre) {
  // The point is 0.5 to the right of the fixed point (0.33, 0.37) and ends 0.44568 from it; y has
  // no offset, so it stays. With true as the second argument, the fixed point lies at x = -0.33.
  const glm::vec2 corrected = MonitorLaser::CorrectLens(glm::vec2(0.83f, 0.37f), false);
  EXPECT_NEAR(corrected.x, 0.77568f, 1e-5f);
  EXPECT_NEAR(corrected.y, 0.37f, 1e-6f);
  EXPECT_EQ(MonitorLaser::CorrectLens(glm::vec2(0.33f, 0.37f), false), glm::vec2(0.33f, 0.37f));
  EXPECT_EQ(MonitorLaser::CorrectLens(glm::vec2(-0.33f, 0.37f), true), glm::vec2(-0.33f, 0.37f));
}

TEST_F(InputTest, TheLaserDrawsOnlyWhileHeldInTheHeadset) {
  MonitorLaser* laser = m_core->GetMonitorLaser();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  QF::BasicEvents::OnMouseButtonEvent button;
  button.button = 1;  // the right button touches nothing
  button.action = kPress;
  App().OnMousePressed(button);
  EXPECT_FALSE(laser->GetButtonHeld());
  button.button = 0;
  App().OnMousePressed(button);
  EXPECT_TRUE(laser->GetButtonHeld());

  // The button stays held through all four states, so the selector's state alone decides: 2 and 3
  // draw three vertices, 0 and 1 none.
  const struct {
    int state;
    size_t vertices;
  } cases[] = {{0, 0}, {1, 0}, {2, 3}, {3, 3}};
  for (const auto& c : cases) {
    renderer->Clear(false);
    m_core->GetVRSelector()->SetCurrentState(c.state);
    laser->Update();
    // Stops the test on a wrong count, because the checks below index vertices 0 to 2.
    ASSERT_EQ(renderer->GetVertices().size(), c.vertices) << c.state;
  }
  // What remains is the drawing of the last case: one point and one cylinder with two ends, three
  // vertices in all.
  EXPECT_EQ(renderer->GetPointIndices().size(), 1u);
  EXPECT_EQ(renderer->GetCylinderIndices().size(), 2u);
  EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, 0.004f);
  EXPECT_FLOAT_EQ(renderer->GetVertices()[1].size, 0.002f);
  EXPECT_EQ(glm::ivec4(renderer->GetVertices()[2].colour), glm::ivec4(0, 225, 255, 255));
  // The beam starts 0.1 below the ray's origin and 0.25 along the ray: origin (0, 0, 1.7) and
  // direction (0, 1, 0) would give (0, 0.25, 1.6).
  const glm::vec3 start =
      laser->GetRayOrigin() + glm::vec3(0, 0, -0.1f) + 0.25f * laser->GetRayDirection();
  EXPECT_LT(glm::distance(renderer->GetVertices()[1].position, start), 1e-5f);

  button.action = kRelease;
  App().OnMousePressed(button);
  EXPECT_FALSE(laser->GetButtonHeld());
  // The selector is still in state 3, so after this clear only the released button can explain an
  // empty renderer.
  renderer->Clear(false);
  laser->Update();
  EXPECT_TRUE(renderer->GetVertices().empty());
}

}  // namespace
