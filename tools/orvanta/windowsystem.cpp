/*
 * Each check returns an empty string on success or a one-line reason; the drawing check runs the
 * window system probe first and only rewords its failure.
 */
#include "windowsystem.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ovapplication.h"
#include "platform/glfwstart.h"

namespace OrvantaHost {

std::string WindowSystemProblem() {
  // Static because GLFW takes a plain function pointer, so the lambda cannot capture a local;
  // cleared so an earlier call's error does not linger.
  static std::string problem;
  problem.clear();
  GLFWerrorfun previous = glfwSetErrorCallback([](int, const char* description) {
    // The first report wins; later ones are dropped.
    if (problem.empty()) problem = description ? description : "unknown error";
  });
  const bool ready = Platform::StartGlfw();
  // This ends GLFW for the whole process, so probe before creating any window.
  if (ready) glfwTerminate();
  glfwSetErrorCallback(previous);
  if (!ready && problem.empty()) problem = "the window system does not start";
  // Errors reported during a start that succeeds are discarded.
  return ready ? std::string() : problem;
}

std::string DrawingWindowProblem() {
  const std::string problem = WindowSystemProblem();
  if (problem.empty()) return problem;
  if (!Platform::DisplayNamed()) return "no OpenGL display; run it under xvfb-run";
  return "no window can be opened: " + problem;
}

std::string EngineDataProblem() {
  if (ovApplication::OpenDataArchive().Valid()) return "";
  std::string tried;
  for (const std::string& candidate : ovApplication::DataArchiveCandidates())
    tried += (tried.empty() ? "" : ", ") + candidate;
  return "the engine's data archive data.qf is missing (looked for " + tried +
         "): build the target orvanta_data, or install again";
}

}  // namespace OrvantaHost
