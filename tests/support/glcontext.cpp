#include "support/glcontext.h"

#include "platform/gl/glloader.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/glfwstart.h"
#include "qfframework/qfshader/qfshader.h"

namespace OvTest {

namespace {
std::string g_lastGlfwError;
void OnGlfwError(int code, const char* text) {
  g_lastGlfwError = std::to_string(code) + ": " + (text ? text : "");
}
// The program's one window; it lives until the process ends. Its start of GLFW is never
// stopped: an engine's driver that a test starts and ends stops only its own start, and GLFW
// (this window with it) keeps running.
GLFWwindow* g_window = nullptr;
}  // namespace

void GLContextTest::SetUp() {
  if (!g_window) {
    glfwSetErrorCallback(OnGlfwError);
    // The test server is shared by every test process of the run; a refused start is tried
    // again for up to four and a half seconds before the test fails.
    // A server that drops a connection during its handshake would otherwise end the process
    // with SIGPIPE on the next write instead of failing the start, which is tried again.
    ::signal(SIGPIPE, SIG_IGN);
    const bool started = Platform::StartGlfw(10);
    ASSERT_TRUE(started) << "glfwInit failed (is DISPLAY set? run under xvfb-run): "
                         << g_lastGlfwError;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    g_window = glfwCreateWindow(64, 64, "orvanta-test", nullptr, nullptr);
    ASSERT_NE(g_window, nullptr) << "no OpenGL context: " << g_lastGlfwError;
  }
  glfwMakeContextCurrent(g_window);
  ASSERT_TRUE(QF::GL::LoadEntryPoints()) << "the OpenGL entry points did not load";
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glUseProgram(0);
  QF::Shader::s_currentProgram = -1;
  glActiveTexture(GL_TEXTURE0);
  glDepthMask(GL_TRUE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glViewport(0, 0, 64, 64);
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GLContextTest::TearDown() {
  QF::GL::ForgetEntryPoints();
  QF::Shader::s_currentProgram = -1;
  glfwMakeContextCurrent(nullptr);
}

GLFWwindow* GLContextTest::Window() const {
  return g_window;
}

void* GLContextTest::GetProc(const char* name) {
  return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

OtherContext::OtherContext() : m_previous(glfwGetCurrentContext()) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  m_window = glfwCreateWindow(16, 16, "orvanta-test-other", nullptr, nullptr);
  glfwDefaultWindowHints();
  if (!m_window) return;
  glfwMakeContextCurrent(m_window);
  m_ready = QF::GL::LoadEntryPoints();
}

OtherContext::~OtherContext() {
  glfwMakeContextCurrent(nullptr);
  if (m_window) glfwDestroyWindow(m_window);
  glfwMakeContextCurrent(m_previous);
  if (m_previous) QF::GL::LoadEntryPoints();
}

TestContextCurrent::TestContextCurrent() : m_previous(glfwGetCurrentContext()) {
  if (!g_window || m_previous == g_window) return;
  glfwMakeContextCurrent(g_window);
  m_made = true;
  QF::Shader::s_currentProgram = -1;
  QF::GL::LoadEntryPoints();
}

TestContextCurrent::~TestContextCurrent() {
  if (!m_made) return;
  QF::Shader::s_currentProgram = -1;
  glfwMakeContextCurrent(m_previous);
  if (m_previous)
    QF::GL::LoadEntryPoints();
  else
    QF::GL::ForgetEntryPoints();
}

}  // namespace OvTest
