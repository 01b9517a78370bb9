// The desktop headset's hooks on a real GLFW window: a window at an address hooked before, as
// the next engine's window of a process often is (the destroyed window's memory reused), gets
// the hooks too (its left button the trigger, taps kept between two polls), and they pass what
// they do not take to that window's own handler, not the earlier one's.
#include "platform/openvr/desktopruntime.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <vector>

#include "support/glcontext.h"

namespace {

class DesktopRuntimeHooksTest : public OvTest::GLContextTest {
 protected:
  void TearDown() override {
    if (m_window) glfwDestroyWindow(m_window);
    glfwMakeContextCurrent(Window());
    OvTest::GLContextTest::TearDown();
  }
  GLFWwindow* m_window = nullptr;
};

// The buttons the window's own handlers heard: the first engine's and the next one's.
std::vector<int> g_firstHeard, g_nextHeard;

TEST_F(DesktopRuntimeHooksTest, AWindowAtAnAddressHookedBeforeIsHookedAndKeepsItsOwnHandler) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  m_window = glfwCreateWindow(32, 32, "orvanta-test-hooks", nullptr, nullptr);
  ASSERT_NE(m_window, nullptr);
  const GLFWmousebuttonfun first = [](GLFWwindow*, int button, int, int) {
    g_firstHeard.push_back(button);
  };
  const GLFWmousebuttonfun next = [](GLFWwindow*, int button, int, int) {
    g_nextHeard.push_back(button);
  };
  glfwSetMouseButtonCallback(m_window, first);
  glfwMakeContextCurrent(m_window);
  EXPECT_TRUE(Platform::OpenVR::GlfwDesktopInput().window);
  EXPECT_EQ(glfwGetInputMode(m_window, GLFW_STICKY_MOUSE_BUTTONS), GLFW_TRUE);

  // To the hooks a new window at a destroyed one's address (GLFW's memory for it reused, as
  // the next engine's window of a process often gets) is this window with the next owner's
  // handlers and GLFW's default modes: that is what it is given here.
  glfwSetMouseButtonCallback(m_window, next);
  glfwSetScrollCallback(m_window, nullptr);
  glfwSetKeyCallback(m_window, nullptr);
  glfwSetInputMode(m_window, GLFW_STICKY_MOUSE_BUTTONS, GLFW_FALSE);
  glfwSetInputMode(m_window, GLFW_STICKY_KEYS, GLFW_FALSE);
  EXPECT_TRUE(Platform::OpenVR::GlfwDesktopInput().window);
  EXPECT_TRUE(Platform::OpenVR::GlfwDesktopInput().window);  // a second poll hooks nothing more

  // A click between two polls still reads as held, and the buttons are the headset's.
  EXPECT_EQ(glfwGetInputMode(m_window, GLFW_STICKY_MOUSE_BUTTONS), GLFW_TRUE);
  EXPECT_EQ(glfwGetInputMode(m_window, GLFW_STICKY_KEYS), GLFW_TRUE);
  const GLFWmousebuttonfun hook = glfwSetMouseButtonCallback(m_window, next);
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(hook, next) << "the window's buttons are not the headset's";
  glfwSetMouseButtonCallback(m_window, hook);
  // What the headset does not take (the right button) reaches the next owner's handler, once,
  // and not the first one's.
  g_firstHeard.clear();
  g_nextHeard.clear();
  hook(m_window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
  EXPECT_TRUE(g_firstHeard.empty());
  EXPECT_EQ(g_nextHeard, std::vector<int>{GLFW_MOUSE_BUTTON_RIGHT});
  glfwMakeContextCurrent(nullptr);
}

}  // namespace
