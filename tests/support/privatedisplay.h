// An X server of a suite's own: Xvfb picks a free display, names it, and becomes DISPLAY for
// the suite. Tests that click at the pointer need one: on a run's shared display another
// test's window may lie over the engine's and take the click.
#pragma once

#include <string>

#include <sys/types.h>

namespace OvTest {

class PrivateDisplay {
 public:
  // Starts Xvfb with one screen of `screen` ("WxHxD"); false when it did not start. With `dpi`
  // above 0 the screen has that many dots per inch as GLFW reads them, and the engine's window
  // (12.5 x 8.33 inches) follows: GLFW takes a monitor's physical size from RandR, whose output
  // Xvfb leaves without one (GLFW then assumes 96), so that server runs without RandR, and GLFW
  // takes the screen's size in millimetres, which -dpi sets.
  bool Start(const std::string& screen = "1280x1024x24", int dpi = 0);
  // Stops it and gives DISPLAY back its earlier value.
  void Stop();

 private:
  pid_t m_pid = -1;
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace OvTest
