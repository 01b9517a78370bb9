// Starting GLFW on a display that may be busy, and ending it with its last user.
// Thread safety: the thread that makes GLFW's other calls, as glfwInit itself.
#pragma once

namespace Platform {

// glfwInit, asked again while a display that DISPLAY names turns the connection away: a
// server that many programs connect to at once can refuse one while its queue of waiting
// connections is full. Up to `attempts` tries, the n-th after a pause of n tenths of a
// second; one try without DISPLAY, where there is nothing to wait for. The error callback
// set beforehand hears only the last try's errors, and none when a later try succeeds.
// A start that succeeds counts as one user of GLFW until its StopGlfw.
bool StartGlfw(int attempts = 6);

// Ends one user's start. GLFW has one state per process and glfwInit does not count its
// callers, so glfwTerminate would take every window of the process with it, also those of
// another user (a second engine, a host's own window): GLFW ends with the last start's
// stop, and never when it was already running before the first start (a host that started it
// ends it itself). REQUIRES: a StartGlfw that succeeded and was not stopped yet.
void StopGlfw();

// Whether DISPLAY names a display (set and not empty).
bool DisplayNamed();

}  // namespace Platform
