// A test fixture with a hidden GLFW window and a real OpenGL context, current on the test's
// thread, with the engine's entry points loaded (QF::GL::LoadEntryPoints). The context is
// the engine's own: GLFW's default (Mesa gives 4.5 compatibility), so the default vertex
// array exists. Like the engine, a test program keeps one context for its whole run: the
// framework's process-wide caches (programs, textures) stay valid from test to test. Each
// test starts with framebuffer 0, no program, texture unit 0, depth writes on, sRGB writes
// off and no pending error; between tests the context is not current and the entry points
// count as unloaded.
// Tests that use it live in *_gltest.cpp files and run under xvfb-run with Mesa's software
// renderer. Without a display the fixture fails the test rather than skipping it: a GL test
// that silently skips proves nothing.
#pragma once

#include <gtest/gtest.h>

struct GLFWwindow;

namespace OvTest {

class GLContextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  GLFWwindow* Window() const;
  // Loads an OpenGL entry point of the current context.
  static void* GetProc(const char* name);
};

// A second hidden window with a context of its own (sharing no objects with the test's), as
// a second engine's window is: current, with the entry points loaded, while it lives; then
// the test's context is current again.
class OtherContext {
 public:
  OtherContext();
  ~OtherContext();
  OtherContext(const OtherContext&) = delete;
  OtherContext& operator=(const OtherContext&) = delete;
  // False when the window or its entry points could not be had.
  bool Ready() const { return m_ready; }

 private:
  GLFWwindow* m_previous = nullptr;
  GLFWwindow* m_window = nullptr;
  bool m_ready = false;
};

// The program's test window current for the scope, with its entry points loaded, for a
// fixture that puts back state drawn with that context (text engine's atlas, say) where no GL
// test is running; then the context current before, or none, again. Nothing when no GL test
// made the window yet.
class TestContextCurrent {
 public:
  TestContextCurrent();
  ~TestContextCurrent();
  TestContextCurrent(const TestContextCurrent&) = delete;
  TestContextCurrent& operator=(const TestContextCurrent&) = delete;

 private:
  GLFWwindow* m_previous = nullptr;
  bool m_made = false;
};

}  // namespace OvTest
