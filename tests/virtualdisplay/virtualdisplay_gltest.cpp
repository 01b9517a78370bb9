// The virtual display on Mesa: its frame buffers, the placement in front of the camera, and the
// fade of the main panels against the prompt, read back from a drawn frame.
#include "virtualdisplay/virtualdisplay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivepointobject.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/displaycore.h"
#include "support/fakevr.h"
#include "virtualdisplay/displayclock.h"

namespace {

class VirtualDisplayGLTest : public OvTest::DisplayCoreGLTest {
 protected:
  void SetUp() override {
    DisplayCoreGLTest::SetUp();
    DisplayClock::SetSource(nullptr, [this] { return m_now; });
  }
  void TearDown() override {
    DisplayClock::SetSource(nullptr, nullptr);
    DisplayCoreGLTest::TearDown();
  }
  VirtualDisplay& Display() { return *m_core->GetVirtualDisplay(); }
  // The camera at eye height looking along `direction`.
  QF::Camera& Look(const glm::vec3& direction) {
    QF::Camera& camera = *m_core->GetCamera();
    camera.SetPosition(glm::vec3(0.0f, 0.0f, 1.6f));
    camera.SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetViewDirection(direction);
    camera.SetPerspective(60.0f, 1.0f);
    camera.Update();
    return camera;
  }
  // Fills a view's frame buffer with opaque white.
  void Paint(int view) {
    Display().Bind(view);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Display().UnBind();
  }
  // The red channel at the centre of a frame drawn into a black 64 x 64 target.
  int DrawCentre(QF::Camera& camera) {
    QF::FBO target;
    target.Init(64, 64, true, false, true, false);
    target.Bind();
    glViewport(0, 0, 64, 64);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    Display().Draw(&camera, true);
    uint8_t pixel[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    target.Unbind();
    return pixel[0];
  }

  int64_t m_now = 50000;
};

}  // namespace

TEST_F(VirtualDisplayGLTest, FrameBuffersHaveTheViewsSizes) {
  // The surfaces the menus lay out into (their sizes are checked without GL) are the frame
  // buffers' own; views 12 and 13 have none.
  for (int view = 0; view < 12; ++view) {
    const VirtualDisplay::Surface surface = Display().GetSurface(view);
    int width = 0, height = 0;
    Display().GetFrameBuffer(view)->GetSize(width, height);
    EXPECT_EQ(glm::ivec2(width, height), glm::ivec2(surface.width, surface.height)) << view;
    EXPECT_GT(width, 0) << view;
  }
  EXPECT_FLOAT_EQ(Display().GetProjectionMatrix(0)[0][0], 1024.0f / 1503.0f);
}

TEST_F(VirtualDisplayGLTest, ALevelledPlacementFacesTheUserAheadAndBelowTheEye) {
  const float pitch = glm::radians(80.0f);
  QF::Camera& camera = Look({0.0f, std::cos(pitch), -std::sin(pitch)});
  ASSERT_TRUE(Display().ResetPosition(true));
  DrawCentre(camera);
  const glm::mat4 W = Display().GetViewWorldMatrix(0);
  EXPECT_NEAR(glm::distance(glm::vec3(W[3]), glm::vec3(0.0f, 1.25f, 1.5f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(glm::vec3(W[2]), glm::vec3(0.0f, -1.0f, 0.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::distance(glm::vec3(W[1]), glm::vec3(0.0f, 0.0f, 1.0f)), 0.0f, 1e-4f);
  EXPECT_FALSE(Display().IsPlacementPending());
  EXPECT_TRUE(Display().GetHandleObject()->m_enabled);

  // Locked, it stays where it is.
  Display().SetIsLocationLocked(true);
  EXPECT_FALSE(Display().ResetPosition(true));
  Look({1.0f, 0.0f, 0.0f});
  DrawCentre(camera);
  EXPECT_NEAR(
      glm::distance(glm::vec3(Display().GetViewWorldMatrix(0)[3]), glm::vec3(0.0f, 1.25f, 1.5f)),
      0.0f, 1e-4f);
  Display().SetIsLocationLocked(false);
}

TEST_F(VirtualDisplayGLTest, MainPanelsFadeInWhileThePromptDoesNot) {
  const float brightness = ConfigManager::GetFloatVariable("menuBrightness");
  ConfigManager::SetFloatVariable("menuBrightness", 1.0f);
  QF::Camera& camera = Look({0.0f, 1.0f, 0.0f});
  for (int view : {0, 7}) Paint(view);
  Display().SetViewVisible(1, false);
  Display().TrigerFadeOut();
  m_now += 250;
  EXPECT_NEAR(DrawCentre(camera), 128, 2) << "view 0 at half alpha";
  Display().SetViewVisible(0, false);
  Display().SetViewVisible(7, true);
  EXPECT_NEAR(DrawCentre(camera), 255, 1) << "the prompt unfaded";
  m_now += 300;
  Display().SetViewVisible(7, false);
  Display().SetViewVisible(0, true);
  EXPECT_NEAR(DrawCentre(camera), 255, 1) << "view 0 after 500 ms";
  ConfigManager::SetFloatVariable("menuBrightness", brightness);
}

TEST_F(VirtualDisplayGLTest, TheRightRadialPanelIsDrawnAroundItsTransform) {
  // The radial transform 0.5 ahead of the eye, its z toward the user as a menu opened at a
  // hand's tip has it: the panel's middle, where the centre button sits, is before the eye.
  QF::Camera& camera = Look({0.0f, 1.0f, 0.0f});
  Display().SetControllers(std::make_shared<OvTest::FakeController>(), nullptr);
  Paint(11);
  glm::mat4 at(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0),
               glm::vec4(0.0f, 0.5f, 1.6f, 1.0f));
  Display().SetRadialTransform(at, true);
  Display().SetViewVisible(11, true);
  Display().StartScaleTimer(true);
  m_now += 300;  // scaled in
  EXPECT_EQ(DrawCentre(camera), 255);
  // Hidden, nothing is drawn there.
  Display().SetViewVisible(11, false);
  EXPECT_EQ(DrawCentre(camera), 0);
}
