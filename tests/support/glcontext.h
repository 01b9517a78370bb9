// A test fixture that owns a hidden GLFW window with a real OpenGL context, current on the
// test's thread, with the engine's entry points loaded (QF::GL::LoadEntryPoints). The context
// is the engine's own: GLFW's default (Mesa gives 4.5 compatibility), so the default vertex
// array exists. Tests that use it live in *_gltest.cpp files and run under xvfb-run with
// Mesa's software renderer. Without a display the fixture fails the test rather than
// skipping it: a GL test that silently skips proves nothing.
#pragma once

#include <gtest/gtest.h>

struct GLFWwindow;

namespace OvTest {

class GLContextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  GLFWwindow* Window() const { return m_window; }
  // Loads an OpenGL entry point of the current context.
  static void* GetProc(const char* name);

 private:
  GLFWwindow* m_window = nullptr;
};

}  // namespace OvTest
