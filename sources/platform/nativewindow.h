// The window system under the engine's GLFW window: its native handle and embedding into the
// host's window.
//
// On X11 the native handle is the window's id; elsewhere there is none (null). A host that
// embeds the engine names its window by setting the 32-bit property "ORVANTA_PARENT" (the
// parent window's id) on the engine's window; closing the window then moves it into that
// parent at (0, 0) with the parent's size instead of closing it.
// Thread safety: the thread that owns the window.
#pragma once

struct GLFWwindow;

namespace Platform {

// The X11 window id, or null off X11.
void* GetNativeWindowHandle(GLFWwindow* window);
// Reparents the window into the window named by its "ORVANTA_PARENT" property. False (and
// nothing done) without the property, with a parent that does not exist, or off X11.
bool ReparentIntoHostWindow(GLFWwindow* window);

}  // namespace Platform
