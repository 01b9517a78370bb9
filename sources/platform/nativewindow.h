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

// Full screen. A top-level window (`childWindow` false) goes undecorated to (0, 0) at the
// primary monitor's video-mode size, and back to decorated. An embedded window
// (`childWindow` true) is moved out of its parent onto the root window at (0, 0) with the
// screen's size, the parent being remembered in its "ORVANTA_PARENT" property, and mapped
// again so that it takes input; leaving full screen puts it back into that parent at the
// parent's size. Nothing off X11.
void SetWindowFullscreen(GLFWwindow* window, bool fullscreen, bool childWindow);
// An embedded window is full screen while its parent is the root window; a top-level one
// while it is undecorated.
bool IsWindowFullscreen(GLFWwindow* window, bool childWindow);

}  // namespace Platform
