#include "windowsystem.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace OrvantaHost {

std::string WindowSystemProblem() {
  static std::string problem;
  GLFWerrorfun previous = glfwSetErrorCallback([](int, const char* description) {
    if (problem.empty()) problem = description ? description : "unknown error";
  });
  // A display that is named but refuses is tried again for a moment: a server that
  // many programs connect to at once can turn a connection away while its queue is full.
  // Without a display there is nothing to wait for.
  const char* display = std::getenv("DISPLAY");
  const int attempts = display && *display ? 6 : 1;
  bool ready = false;
  for (int attempt = 0; attempt < attempts && !ready; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    problem.clear();
    ready = glfwInit() == GLFW_TRUE;
  }
  if (ready) glfwTerminate();
  glfwSetErrorCallback(previous);
  if (!ready && problem.empty()) problem = "the window system does not start";
  return ready ? std::string() : problem;
}

}  // namespace OrvantaHost
