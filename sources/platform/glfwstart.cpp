#include "platform/glfwstart.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "platform/shadercache.h"

namespace Platform {

namespace {
// The errors of the current try, kept for the caller's callback.
thread_local std::vector<std::pair<int, std::string>> t_errors;

// The starts not stopped yet, and whether GLFW was running before the first of them.
std::mutex g_startsMutex;
int g_starts = 0;
bool g_startedOutside = false;

// Whether GLFW runs: glfwGetTime reports GLFW_NOT_INITIALIZED while it does not.
bool GlfwRunning() {
  glfwGetError(nullptr);
  (void)glfwGetTime();
  return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}
}  // namespace

bool DisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

bool StartGlfw(int attempts) {
  if (!DisplayNamed()) attempts = 1;
  // Before the first context, which opens Mesa's shader cache.
  GuardShaderCache();
  GLFWerrorfun previous = glfwSetErrorCallback([](int code, const char* description) {
    t_errors.emplace_back(code, description ? description : "");
  });
  std::lock_guard<std::mutex> lock(g_startsMutex);
  if (g_starts == 0) g_startedOutside = GlfwRunning();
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
  if (ready) ++g_starts;
  return ready;
}

void StopGlfw() {
  std::lock_guard<std::mutex> lock(g_startsMutex);
  if (g_starts == 0) return;
  if (--g_starts == 0 && !g_startedOutside) glfwTerminate();
}

}  // namespace Platform
