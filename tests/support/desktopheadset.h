// A fixture for tests that use the engine as a person at a monitor does with the desktop
// headset: the whole engine with the built data archive, on an X server of the suite's own,
// its real window driven with xdotool. The overlay's headset buttons start the headset; the
// mouse is then the right hand.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "executiondriver.h"
#include "support/enginerun.h"
#include "support/privatedisplay.h"

class Core;
class GUIElement;
class Toolchain;

namespace OvTest {

class DesktopHeadsetTest : public EngineTest {
 protected:
  // The suite's X server as Xvfb starts it, where GLFW assumes 96 dots per inch: the engine's
  // window (12.5 x 8.33 inches) is 1200 x 799, as on a common monitor.
  static void SetUpTestSuite() { StartDisplay(0); }
  static void TearDownTestSuite();
  // The suite's X server at `dpi` dots per inch (0: as above; a suite's own SetUpTestSuite
  // calls it): the window is 12.5 x 8.33 inches at that density, and each of the headset's two
  // eyes draws the window's width and twice its height a frame. The tests compute what they
  // click and look at from the window's size.
  static void StartDisplay(int dpi);
  // Starts the engine (no project yet).
  void SetUp() override;

  // After a project is open and the window in front: the window's id and size.
  void TakeWindow();
  // Clicks "vr_enable", then "vr_vive", and waits for the right hand; false when the headset
  // did not start.
  bool StartHeadset();

  ::Core& Core();
  Toolchain& Tools();
  bool RunFramesUntil(const std::function<bool()>& done, int seconds = 20);
  void RunFrames(int count);
  int Xdotool(const std::string& arguments);
  // Moves the pointer to the window's pixel; false when xdotool failed.
  bool MoveMouse(int x, int y);
  // Clicks the overlay button whose right edge is `right` points from the window's right (the
  // overlay's buttons are 60 points wide, 20 above the bottom; a point is a pixel of an
  // 800-pixel-high window) until `done` holds, as a person clicks again when the first click
  // came before the window took input.
  bool ClickOverlayUntil(int right, const std::function<bool()>& done);
  // The window pixel (y from the top) where the headset's eye shows a world point.
  glm::vec2 ShownWorld(const glm::vec3& world);
  // The window pixel where the eye shows the middle of `element`, laid out on the virtual
  // display's view `view` (as the panels are drawn and picked now).
  glm::vec2 ShownElement(int view, const GUIElement& element);

  ExecutionDriver m_driver;
  std::string m_window;
  glm::ivec2 m_size{0};
};

}  // namespace OvTest
