// Whether the host can open a window before it starts the engine.
#pragma once

#include <string>

namespace OrvantaHost {

// Why no window can be opened here ("" when one can): the window system is asked on this
// thread before the engine starts, so that a missing display gives one line in every mode
// (the asynchronous modes start the engine on its worker, whose reports are not held back).
// A named display that refuses is asked again for up to a second and a half.
std::string WindowSystemProblem();

// The same for a command that draws without showing a window, as its one line ("" when a
// window can be opened): without a display, how to get one; with a display that refuses,
// what the window system said.
std::string DrawingWindowProblem();

}  // namespace OrvantaHost
