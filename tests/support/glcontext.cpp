#include "support/glcontext.h"

#include "platform/gl/glloader.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "qfframework/qfshader/qfshader.h"

namespace OvTest {

namespace {
std::string g_lastGlfwError;
void OnGlfwError(int code, const char* text) {
  g_lastGlfwError = std::to_string(code) + ": " + (text ? text : "");
}
}  // namespace

void GLContextTest::SetUp() {
  glfwSetErrorCallback(OnGlfwError);
  ASSERT_TRUE(glfwInit()) << "glfwInit failed (is DISPLAY set? run under xvfb-run): "
                          << g_lastGlfwError;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  m_window = glfwCreateWindow(64, 64, "orvanta-test", nullptr, nullptr);
  ASSERT_NE(m_window, nullptr) << "no OpenGL context: " << g_lastGlfwError;
  glfwMakeContextCurrent(m_window);
  ASSERT_TRUE(QF::GL::LoadEntryPoints()) << "the OpenGL entry points did not load";
  // A fresh context has no program in use, whatever an earlier test left recorded.
  QF::Shader::s_currentProgram = -1;
}

void GLContextTest::TearDown() {
  QF::GL::ForgetEntryPoints();
  QF::Shader::s_currentProgram = -1;
  if (m_window) {
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(m_window);
    m_window = nullptr;
  }
  glfwTerminate();
}

void* GLContextTest::GetProc(const char* name) {
  return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

}  // namespace OvTest
