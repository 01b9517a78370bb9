// Benchmarks that draw: one hidden GLFW window whose OpenGL context stays current on the
// benchmark thread for the whole program, with the engine's entry points loaded. Run such
// programs under xvfb-run.
#pragma once

#include "platform/gl/glloader.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace OvBench {

// True once the window and its context exist and the entry points are loaded.
inline bool HiddenGLContext() {
  static bool ready = [] {
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "orvanta-bench", nullptr, nullptr);
    if (!window) return false;
    glfwMakeContextCurrent(window);
    return QF::GL::LoadEntryPoints();
  }();
  return ready;
}

}  // namespace OvBench
