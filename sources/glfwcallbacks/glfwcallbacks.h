// The window's callbacks: GLFW calls them on the frame thread while the execution driver
// polls events. They turn GLFW's keys, buttons and positions into the framework's event
// records and hand them to the application's handlers; the close callbacks decide what
// closing the window means when the host embeds it or keeps the engine running.
//
// Every window callback finds the driver through the window's user pointer and the
// application through `ExecutionDriver::GetApp`; a null window or user pointer is ignored.
// The hot key: once registered on a window, Alt+P pressed there (not repeated) reaches the key
// callback as key -1 with the hot key's id as its scan code, in place of the P key. A key
// GLFW cannot translate also arrives as key -1 with its scan code, which the application
// takes as a hot-key id, unless that scan code equals a registered id (a real key would
// otherwise open what the hot key opens).
// Thread safety: the thread that polls the window (GLFW calls them there).
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace GlfwCallbacks {

// The framework key code of a GLFW key; 0 for a key the engine does not use.
int32_t TranslateKey(int glfwKey);
// GLFW release, press and repeat as 2, 1 and 4.
int32_t TranslateAction(int glfwAction);

void OnError(int code, const char* description);
void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods);
void OnChar(GLFWwindow* window, unsigned int codepoint);
void OnMouseButton(GLFWwindow* window, int button, int action, int mods);
void OnCursorPosition(GLFWwindow* window, double x, double y);
void OnScroll(GLFWwindow* window, double xOffset, double yOffset);
void OnIconify(GLFWwindow* window, int iconified);
void OnFileDrop(GLFWwindow* window, int count, const char** paths);
// Moves the window into the host's window ("ORVANTA_PARENT" on the engine's window) and
// keeps it open.
void OnCloseReparent(GLFWwindow* window);
// Closes the opened project, sends the window to the background and keeps it open.
void OnCloseToBackground(GLFWwindow* window);

// Alt+P on `window` delivers `id` from now on (the window's first foreground registers it).
void RegisterHotKey(GLFWwindow* window, int id);
// Forgets the window's hot key (before the window is destroyed).
void UnregisterHotKey(GLFWwindow* window);

}  // namespace GlfwCallbacks
