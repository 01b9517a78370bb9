// Screenshots of a window on the test's X server, read in the test's own process: the
// window's pixels as the X server holds them (XGetImage), the same picture ImageMagick's
// `import -window ID` takes, without a process per shot. The suites that drive the engine's
// window take every shot through this.
// Thread safety: each call opens an X connection of its own; calls may run on any thread.
#pragma once

#include <filesystem>
#include <string>

// Xlib's Display, declared as Xlib.h does, without its macros.
struct _XDisplay;

namespace OvTest {

// Writes window `window` (an X window id, decimal or "0x" hex, as xdotool prints it) of the
// display in DISPLAY as an 8-bit RGB PNG at `png`, top row first. False, with the reason on
// stderr, when the display, the window or its pixels could not be read (an unmapped window)
// or the file could not be written; the file is then left as it was.
bool WindowShot(const std::string& window, const std::filesystem::path& png);

// A connection to the display in DISPLAY (closed with XCloseDisplay), asked for again until
// the server takes it: a server busy with other clients' starts refuses one now and then. Null
// when it still refuses after 10 s (stretched on a loaded machine, as every wait of
// support/wait.h).
_XDisplay* OpenXDisplay();

}  // namespace OvTest
