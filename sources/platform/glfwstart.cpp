#include "platform/glfwstart.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace Platform {

namespace {
// The errors of the current try, kept for the caller's callback.
thread_local std::vector<std::pair<int, std::string>> t_errors;
}  // namespace

bool DisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

bool StartGlfw(int attempts) {
  if (!DisplayNamed()) attempts = 1;
  GLFWerrorfun previous = glfwSetErrorCallback([](int code, const char* description) {
    t_errors.emplace_back(code, description ? description : "");
  });
  bool ready = false;
  for (int attempt = 0; attempt < attempts && !ready; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    t_errors.clear();
    ready = glfwInit() == GLFW_TRUE;
  }
  glfwSetErrorCallback(previous);
  if (!ready && previous)
    for (const auto& [code, description] : t_errors) previous(code, description.c_str());
  t_errors.clear();
  return ready;
}

}  // namespace Platform
