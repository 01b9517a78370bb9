/*
 * Drives the engine's real window through xdotool while stepping its frames from the test's own
 * thread. StartDisplay must have succeeded before SetUp, and TakeWindow must run before anything
 * that clicks or projects, because those use the stored window id and size. ShownElement and
 * ShownWorld turn scene positions into window pixels that MoveMouse can take.
 */
#include "support/desktopheadset.h"

#include <gtest/gtest.h>

#include "core.h"
#include "ovapplication.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/tempdir.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace OvTest {

namespace {

// Global because gtest makes a new fixture object for each test, while the X server lasts for the
// whole suite.
PrivateDisplay g_headsetDisplay;
bool g_headsetDisplayStarted = false;

}  // namespace

void DesktopHeadsetTest::StartDisplay(int dpi) {
  g_headsetDisplayStarted = g_headsetDisplay.Start("1280x1024x24", dpi);
}

void DesktopHeadsetTest::TearDownTestSuite() {
  g_headsetDisplay.Stop();
}

void DesktopHeadsetTest::SetUp() {
  ASSERT_TRUE(g_headsetDisplayStarted) << "Xvfb did not start";
  EngineTest::SetUp();
  ASSERT_EQ(m_driver.Initialize(false), 0);
}

void DesktopHeadsetTest::TakeWindow() {
  m_window = std::to_string(WindowOf(m_driver));
  const XWindowInfo info = QueryXWindow(WindowOf(m_driver));
  m_size = glm::ivec2(info.width, info.height);
  ASSERT_GT(m_size.y, 0);
}

bool DesktopHeadsetTest::StartHeadset() {
  VRSelector& selector = *Core().GetVRSelector();
  // The chain stops at the first failure: the second button is clicked only after the selector has
  // reached state 1, and the controller is awaited only after state 3.
  return ClickOverlayUntil(20, [&] { return selector.GetCurrentState() == 1; }) &&
         ClickOverlayUntil(160, [&] { return selector.GetCurrentState() == 3; }) &&
         RunFramesUntil([&] { return Tools().GetPrimaryController() != nullptr; });
}

::Core& DesktopHeadsetTest::Core() {
  return *m_driver.GetApp()->GetCore();
}

Toolchain& DesktopHeadsetTest::Tools() {
  return *m_driver.GetApp()->GetToolchain();
}

bool DesktopHeadsetTest::RunFramesUntil(const std::function<bool()>& done, int seconds) {
  // The qualified name picks the free function; unqualified, the method would be found first.
  return OvTest::RunFramesUntil(m_driver, done, seconds);
}

void DesktopHeadsetTest::RunFrames(int count) {
  for (int i = 0; i < count; ++i) m_driver.Update();
}

int DesktopHeadsetTest::Xdotool(const std::string& arguments) {
  return RunCommand("xdotool " + arguments + " 2>&1");
}

glm::vec2 DesktopHeadsetTest::ShownWorld(const glm::vec3& world) {
  const glm::vec3 room = Core().GetVRWorldTransform()->TransformPointFromWorld(world);
  QF::VR::EyeView view;
  Core().GetVRSelector()->GetVR()->GetEyeView(0, view);
  // The transpose of a rotation is its inverse, so this takes the room point into the eye's space,
  // where the view looks along -z. The point must lie in front of the eye, as both divisions below
  // use -local.z.
  const glm::vec3 local = glm::transpose(glm::mat3(view.orientation)) * (room - view.position);
  const float x = (local.x / -local.z) / view.tanRight;
  // The window shows the middle half of the eye's height.
  const float y = 2.0f * (local.y / -local.z) / view.tanTop;
  return {(x + 1.0f) * 0.5f * float(m_size.x), (1.0f - y) * 0.5f * float(m_size.y)};
}

glm::vec2 DesktopHeadsetTest::ShownElement(int view, const GUIElement& element) {
  const VirtualDisplay& display = *Core().GetVirtualDisplay();
  // The layout's units: the view's height is 2, its width twice its aspect; picking takes
  // both to -1..1 across the view's half-size.
  const glm::vec2 half = display.GetViewHalfSize(view);
  // At aspect 1.5 an element centred at x = 1.5 comes out at 1, the view's right edge.
  const glm::vec2 across(element.m_center.x / display.GetSurface(view).aspect, element.m_center.y);
  const glm::vec4 world = display.GetViewWorldMatrix(view) * glm::vec4(across * half, 0.0f, 1.0f);
  return ShownWorld(glm::vec3(world));
}

bool DesktopHeadsetTest::MoveMouse(int x, int y) {
  return Xdotool("mousemove --window " + m_window + " " + std::to_string(x) + " " +
                 std::to_string(y)) == 0;
}

bool DesktopHeadsetTest::ClickOverlayUntil(int right, const std::function<bool()>& done) {
  const float k = float(m_size.y) / 800.0f;
  // Aims at the button's middle, half of its 60 points further in. In a 1200 x 800 window k is 1,
  // so `right` = 20 gives x = 1150 and y = 750.
  const int x = m_size.x - int((float(right) + 30.0f) * k);
  const int y = m_size.y - int(50.0f * k);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The overlay hovers on motion: the pointer comes from elsewhere each time.
    if (!MoveMouse(m_size.x / 2, m_size.y / 2)) return false;
    // Frames run between the moves so that the engine can take in each pointer position before the
    // next one.
    RunFrames(2);
    if (!MoveMouse(x, y)) return false;
    RunFrames(3);
    if (Xdotool("click 1") != 0) return false;
    // Up to four clicks, each with 5 seconds for `done` to hold; a failing xdotool ends the
    // attempts at once.
    if (RunFramesUntil(done, 5)) return true;
  }
  return false;
}

}  // namespace OvTest
