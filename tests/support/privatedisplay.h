// An X server of a suite's own: Xvfb picks a free display, names it, and becomes DISPLAY for
// the suite. Tests that click at the pointer need one: on a run's shared display another
// test's window may lie over the engine's and take the click.
#pragma once

#include <string>

#include <sys/types.h>

namespace OvTest {

class PrivateDisplay {
 public:
  // Starts Xvfb with one screen of `screen` ("WxHxD"); false when it did not start.
  bool Start(const std::string& screen = "1280x1024x24");
  // Stops it and gives DISPLAY back its earlier value.
  void Stop();

 private:
  pid_t m_pid = -1;
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace OvTest
