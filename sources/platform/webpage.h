// Opening a web page in the user's browser, outside the engine's window.
//
// The default opener starts `xdg-open` with the address as its one argument (no shell, found
// on PATH) and does not wait for it; a helper thread reaps the child. Only http and https
// addresses are opened: anything else (a local file, a desktop entry, an option-like text)
// is refused, as `xdg-open` would hand it to whatever program the desktop binds to it. Tests
// install their own opener.
// Thread safety: the opener pointer is guarded; any thread may open a page.
#pragma once

#include <functional>
#include <string>

namespace Platform {

// Returns true when the page was handed to a browser.
using WebPageOpener = std::function<bool(const std::string& url)>;

// Installs the opener; an empty function restores the default.
void SetWebPageOpener(WebPageOpener opener);

// True for an address this layer hands out: "http://" or "https://" (letter case ignored),
// something after it, and no control characters.
bool IsWebAddress(const std::string& url);

// Opens the page through the installed opener. A refused address is logged and gives false.
bool OpenWebPage(const std::string& url);

// The default opener: posix_spawnp("xdg-open", url). False when it cannot start.
bool OpenWithXdgOpen(const std::string& url);

}  // namespace Platform
