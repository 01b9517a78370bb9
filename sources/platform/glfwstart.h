// Starting GLFW on a display that may be busy.
// Thread safety: the thread that makes GLFW's other calls, as glfwInit itself.
#pragma once

namespace Platform {

// glfwInit, asked again while a display that DISPLAY names turns the connection away: a
// server that many programs connect to at once can refuse one while its queue of waiting
// connections is full. Up to `attempts` tries, the n-th after a pause of n tenths of a
// second; one try without DISPLAY, where there is nothing to wait for. The error callback
// set beforehand hears only the last try's errors, and none when a later try succeeds.
bool StartGlfw(int attempts = 6);

// Whether DISPLAY names a display (set and not empty).
bool DisplayNamed();

}  // namespace Platform
