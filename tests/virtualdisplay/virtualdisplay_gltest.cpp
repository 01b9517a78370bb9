// The virtual display on Mesa: its frame buffers, the placement in front of the camera, and the
// fade of the main panels against the prompt, read back from a drawn frame.
#include "virtualdisplay/virtualdisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

// The monitor's reading view: the panels stand at reading distance before the camera, and the
// pointer at the window's edges moves them up and down: in the band along the top edge it shows
// the main panel's top edge, along the bottom edge the navigation bar's lower edge. Between
// the bands they hold still, so that a button stays where the pointer goes to it (they used to
// follow the pointer everywhere, and clicks aimed at one button landed on its neighbour). A
// window narrower than the main panel shows its sides the same way. Off (the headset), the
// panels stay at their placement.
TEST_F(VirtualDisplayGLTest, TheReadingViewMovesOnlyAtTheWindowsEdges) {
  QF::Camera& camera = Look({0.0f, 1.0f, 0.0f});
  camera.SetPerspective(60.0f, 1.5f);
  camera.Update();
  VirtualDisplay& display = Display();
  ASSERT_TRUE(display.ResetPosition(true));
  display.SetReadingView(true);
  DrawCentre(camera);
  const glm::mat4 vp = camera.GetProjectionMatrix() * camera.GetViewMatrix();
  const auto ndc = [&](int view, const glm::vec2& local) {
    const glm::vec4 clip = vp * display.GetViewWorldMatrix(view) * glm::vec4(local, 0.0f, 1.0f);
    return glm::vec2(clip) / clip.w;
  };
  const glm::vec2 main = display.GetViewHalfSize(0), bar = display.GetViewHalfSize(1);
  const glm::mat4 placed = display.GetShownPlacement();
  EXPECT_NEAR(glm::dot(glm::vec3(placed[3]) - camera.GetPosition(), camera.GetViewDirection()),
              VirtualDisplay::kReadingDistance, 1e-4f);

  display.SetReadingPointer({0.0f, 1.0f});
  EXPECT_NEAR(ndc(0, {0.0f, main.y}).y, 1.0f, 1e-3f);
  // At 3:2 the main panel's sides are in the window, near its edges.
  EXPECT_GT(ndc(0, {main.x, 0.0f}).x, 0.95f);
  EXPECT_LT(ndc(0, {main.x, 0.0f}).x, 1.0f);
  const glm::mat4 topEnd = display.GetShownPlacement();
  // At the bottom edge: the navigation bar's middle, below its buttons (its upper half).
  display.SetReadingPointer({0.0f, -1.0f});
  EXPECT_NEAR(ndc(1, {0.0f, 0.0f}).y, -1.0f, 1e-3f);
  EXPECT_GT(ndc(1, {0.0f, 0.0f}).y, ndc(1, {0.0f, -bar.y}).y);
  // The panels are taller than the window: the main panel's top is then above it.
  EXPECT_GT(ndc(0, {0.0f, main.y}).y, 1.2f);
  const glm::mat4 bottomEnd = display.GetShownPlacement();

  // The point of the panels under the window's height y (the ray through it on their plane).
  const glm::mat4 inverseProjection = glm::inverse(vp);
  const auto under = [&](float y) {
    const glm::vec4 a = inverseProjection * glm::vec4(0.0f, y, -1.0f, 1.0f);
    const glm::vec4 b = inverseProjection * glm::vec4(0.0f, y, 1.0f, 1.0f);
    const glm::mat4 local = glm::inverse(display.GetShownPlacement());
    const glm::vec3 p = glm::vec3(local * (a / a.w)), q = glm::vec3(local * (b / b.w));
    return p.y + (q.y - p.y) * (p.z / (p.z - q.z));
  };
  // The pointer going up from the bottom band to the top one: the panels stand still until it
  // reaches the top band, and the point under it goes up with it; then the top end shows.
  for (int i = 0; i <= 40; ++i) {
    const float y = -1.0f + float(i) / 20.0f;
    SCOPED_TRACE(y);
    display.SetReadingPointer({0.0f, y});
    const bool top = y >= 1.0f - VirtualDisplay::kReadingEdgeBand - 1e-6f;
    EXPECT_EQ(display.GetShownPlacement(), top ? topEnd : bottomEnd);
  }
  // And back down: still until the bottom band.
  for (const float y : {0.5f, 0.0f, -0.5f, -0.69f}) {
    display.SetReadingPointer({0.3f, y});
    EXPECT_EQ(display.GetShownPlacement(), topEnd) << y;
  }
  // Every point lies under the pointer at one of the two ends: what the bottom end shows at the
  // window's top is above what the top end shows at its bottom.
  const float topEndLowest = under(-1.0f);
  EXPECT_NEAR(under(1.0f), main.y, 1e-3f);
  display.SetReadingPointer({0.0f, -0.9f});
  EXPECT_EQ(display.GetShownPlacement(), bottomEnd);
  EXPECT_GT(under(1.0f), topEndLowest);
  EXPECT_LT(under(-1.0f), -main.y - 0.12f - 0.05f + 0.1f * bar.y) << "the navigation bar's middle";

  // A square window cuts the main panel's sides: the pointer at a side shows that side.
  camera.SetPerspective(60.0f, 1.0f);
  camera.Update();
  DrawCentre(camera);
  const glm::mat4 square = camera.GetProjectionMatrix() * camera.GetViewMatrix();
  const auto across = [&](float x, float side) {
    display.SetReadingPointer({x, 0.0f});
    const glm::vec4 clip =
        square * display.GetViewWorldMatrix(0) * glm::vec4(side * main.x, 0.0f, 0.0f, 1.0f);
    return clip.x / clip.w;
  };
  EXPECT_NEAR(across(1.0f, 1.0f), 1.0f, 1e-3f);
  EXPECT_NEAR(across(-1.0f, -1.0f), -1.0f, 1e-3f);
  EXPECT_NEAR(across(0.5f, -1.0f), -1.0f, 1e-3f) << "still between the side bands";

  // Off, the panels are at the placement again.
  display.SetReadingView(false);
  EXPECT_EQ(display.GetShownPlacement(), display.GetPlacement());
  EXPECT_EQ(display.GetViewWorldMatrix(0), display.GetPlacement() * display.GetLayout(0));
}
