// Full screen of the engine's window on the test's X server, checked with xwininfo: a
// top-level window goes undecorated to (0, 0) at the screen's size; an embedded window moves
// onto the root window and back into its host window.
#include "platform/nativewindow.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/glcontext.h"
#include "support/tempdir.h"

extern "C" {
// Declared by hand; the C linkage has to match the name GLFW exports.
Display* glfwGetX11Display(void);
}

namespace {

class NativeWindowTest : public OvTest::GLContextTest {
 protected:
  // xwininfo is a separate X client, so it reports the server's state and not what GLFW remembers.
  // Its error output is kept too, so a failed check prints it.
  std::string Info(const std::string& options) {
    std::string out;
    const auto id = reinterpret_cast<uintptr_t>(Platform::GetNativeWindowHandle(Window()));
    OvTest::RunCommand("xwininfo " + options + " -id " + std::to_string(id) + " 2>&1", &out);
    return out;
  }
  // Gives the root window's size as "1280x1024", for example. The line end awk prints is cut off
  // so that the part after the x is only the height.
  std::string ScreenSize() {
    std::string out;
    OvTest::RunCommand(
        "xwininfo -root 2>&1 | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w\"x\"h}'", &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

}  // namespace

TEST_F(NativeWindowTest, TopLevelFullScreen) {
  GLFWwindow* window = Window();
  int width0 = 0, height0 = 0, x0 = 0, y0 = 0;
  glfwGetWindowSize(window, &width0, &height0);
  glfwGetWindowPos(window, &x0, &y0);
  Platform::SetWindowFullscreen(window, true, false);
  // Waits until the server has handled the requests sent on this connection. xwininfo asks over
  // its own connection and could otherwise still see the old geometry.
  XSync(glfwGetX11Display(), False);
  EXPECT_TRUE(Platform::IsWindowFullscreen(window, false));
  const std::string info = Info("");
  const std::string size = ScreenSize();
  const std::string width = size.substr(0, size.find('x'));
  const std::string height = size.substr(size.find('x') + 1);
  EXPECT_NE(info.find("Absolute upper-left X:  0"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left Y:  0"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: " + width), std::string::npos) << info;
  EXPECT_NE(info.find("Height: " + height), std::string::npos) << info;
  Platform::SetWindowFullscreen(window, false, false);
  EXPECT_FALSE(Platform::IsWindowFullscreen(window, false));
  // The fixture's window serves the later tests as it was.
  glfwSetWindowSize(window, width0, height0);
  glfwSetWindowPos(window, x0, y0);
}

// Plays the host application: it makes a 300 by 200 window, has the engine's window move into it,
// then goes to full screen and back, reading the parent from the server after each change.
TEST_F(NativeWindowTest, EmbeddedWindowLeavesAndReturnsToItsHost) {
  Display* display = glfwGetX11Display();
  const ::Window root = DefaultRootWindow(display);
  const ::Window host = XCreateSimpleWindow(display, root, 10, 10, 300, 200, 0, 0, 0);
  XMapWindow(display, host);
  GLFWwindow* window = Window();
  const auto own = ::Window(reinterpret_cast<uintptr_t>(Platform::GetNativeWindowHandle(window)));
  const Atom property = XInternAtom(display, "ORVANTA_PARENT", False);
  // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so the id
  // is stored in an unsigned long first.
  const unsigned long value = host;
  // The property on the engine's own window carries the host's id. The reparenting call is given
  // only the GLFW window, so this has to be set before it.
  XChangeProperty(display, own, property, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  ASSERT_TRUE(Platform::ReparentIntoHostWindow(window));
  EXPECT_FALSE(Platform::IsWindowFullscreen(window, true));

  Platform::SetWindowFullscreen(window, true, true);
  EXPECT_TRUE(Platform::IsWindowFullscreen(window, true));
  std::string tree = Info("-tree");
  EXPECT_NE(tree.find("Parent window id: 0x"), std::string::npos);
  EXPECT_NE(tree.find("(the root window)"), std::string::npos) << tree;

  Platform::SetWindowFullscreen(window, false, true);
  EXPECT_FALSE(Platform::IsWindowFullscreen(window, true));
  tree = Info("-tree");
  char hex[32];
  // xwininfo prints window ids in hexadecimal, so the host's id is written the same way for the
  // search.
  std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(host));
  EXPECT_NE(tree.find(std::string("Parent window id: ") + hex), std::string::npos) << tree;
  const std::string info = Info("");
  // 300 is the host's width: the window must fill its host again and not keep the screen's width.
  EXPECT_NE(info.find("Width: 300"), std::string::npos) << info;

  // Back to the root for the fixtures after this one.
  XReparentWindow(display, own, root, 0, 0);
  // The engine's window has left the host by now, which matters because destroying an X window
  // destroys its children too. Without the property, the window no longer names a host that is
  // about to go.
  XDeleteProperty(display, own, property);
  XDestroyWindow(display, host);
  XSync(display, False);
}
