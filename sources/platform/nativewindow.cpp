/*
 * Finds and moves the X11 window behind a GLFW window, using GLFW calls for a top-level window and
 * raw Xlib requests for an embedded one. Every public function first fetches the display and gives
 * up without one. An embedded window going full screen stores its parent's id in a property before
 * moving to the root, and ReparentIntoHostWindow reads that property to bring it back. No
 * full-screen flag is kept: the state is derived from the decoration or the actual parent.
 */
#include "platform/nativewindow.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's X11 accessors (its native header would also want the RandR headers).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

#include <cstdint>

namespace Platform {

namespace {

Display* X11Display(GLFWwindow* window) {
  if (!window) return nullptr;
  // Off X11 this answers null (and GLFW reports the platform error, which is only logged).
  return glfwGetX11Display();
}

// An X error (a parent destroyed meanwhile) is answered here instead of ending the process.
int g_lastXError = 0;
int RecordXError(Display*, XErrorEvent* event) {
  g_lastXError = event->error_code;
  return 0;
}

}  // namespace

void* GetNativeWindowHandle(GLFWwindow* window) {
  if (!X11Display(window)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(glfwGetX11Window(window)));
}

bool ReparentIntoHostWindow(GLFWwindow* window) {
  Display* display = X11Display(window);
  if (!display) return false;
  const Window own = glfwGetX11Window(window);
  // True asks only for an atom that already exists; if no client ever interned the name, no window
  // can carry the property.
  const Atom property = XInternAtom(display, "ORVANTA_PARENT", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length 1 counts 32-bit units, so at most one id is fetched. Any property type is accepted,
  // which is why format and count are checked below.
  if (XGetWindowProperty(display, own, property, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) != Success)
    return false;
  Window parent = 0;
  // Xlib returns format-32 items as unsigned long, 8 bytes each on 64-bit Linux, so the data is
  // not read as uint32_t.
  if (data && format == 32 && count == 1)
    parent = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  if (parent == 0) return false;

  g_lastXError = 0;
  // The handler is process-wide, so it is swapped in only for these requests and put back
  // afterwards.
  XErrorHandler previous = XSetErrorHandler(RecordXError);
  XWindowAttributes attributes{};
  const bool found = XGetWindowAttributes(display, parent, &attributes) != 0;
  XSync(display, False);
  if (found && g_lastXError == 0) {
    XReparentWindow(display, own, parent, 0, 0);
    XResizeWindow(display, own, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height));
    // Requests are buffered and their errors arrive later. Waiting here delivers them to
    // RecordXError; after the restore they would reach the previous handler, and Xlib's default
    // one exits.
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  return found && g_lastXError == 0;
}

namespace {

// The window's parent, or 0 when it cannot be asked.
Window ParentOf(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

}  // namespace

void SetWindowFullscreen(GLFWwindow* window, bool fullscreen, bool childWindow) {
  Display* display = X11Display(window);
  if (!display) return;
  if (!childWindow) {
    glfwSetWindowAttrib(window, GLFW_DECORATED, fullscreen ? GLFW_FALSE : GLFW_TRUE);
    if (fullscreen) {
      if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
          glfwSetWindowPos(window, 0, 0);
          glfwSetWindowSize(window, mode->width, mode->height);
        }
      }
    }
    return;
  }
  const Window own = glfwGetX11Window(window);
  if (fullscreen) {
    const Window root = DefaultRootWindow(display);
    const Window parent = ParentOf(display, own);
    // A window already on the root has no host to remember; writing the property now would replace
    // the host's id with the root's.
    if (parent == 0 || parent == root) return;
    const Atom property = XInternAtom(display, "ORVANTA_PARENT", False);
    const unsigned long value = parent;
    XChangeProperty(display, own, property, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    Screen* screen = DefaultScreenOfDisplay(display);
    XReparentWindow(display, own, root, 0, 0);
    XMoveResizeWindow(display, own, 0, 0, unsigned(WidthOfScreen(screen)),
                      unsigned(HeightOfScreen(screen)));
    // Mapped again, the window takes input at its new place.
    XUnmapWindow(display, own);
    XMapWindow(display, own);
    XSync(display, False);
  } else {
    ReparentIntoHostWindow(window);
  }
}

bool IsWindowFullscreen(GLFWwindow* window, bool childWindow) {
  Display* display = X11Display(window);
  if (!display) return false;
  if (!childWindow) return glfwGetWindowAttrib(window, GLFW_DECORATED) == GLFW_FALSE;
  // A failed query gives parent 0, which never equals the root, so it counts as not full screen.
  return ParentOf(display, glfwGetX11Window(window)) == DefaultRootWindow(display);
}

}  // namespace Platform
