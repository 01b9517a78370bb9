// Whether the host can start the engine's window: a window system, and the data archive that
// holds the engine's shaders, menus and textures.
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

// Why the engine would start without its data ("" when the archive opens): the one line names
// every place the archive was looked for. Without it the engine draws nothing it could show.
std::string EngineDataProblem();

}  // namespace OrvantaHost
