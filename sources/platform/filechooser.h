// The file chooser through which the engine asks the user for a file to open or save.
//
// There is no common file dialog on this platform. A host installs one chooser that shows the
// dialog its own way; without one the answer is "not accepted", so nothing ever blocks (tests,
// servers, hosts without a desktop). `ZenityFileChooser` is a ready chooser that runs the
// desktop's `zenity` program as a child (no shell) and reads the chosen path from its output;
// the command-line program installs it when `zenity` is on PATH.
//
// Thread safety: the chooser is kept under a lock; any thread may run it. A chooser blocks its
// caller until the user closes the dialog and must be safe to call from any thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

struct FileChooserRequest {
  // The dialog's title ("Open dialog", "Save dialog").
  std::string title;
  // Display text and patterns of each filter, in order; the first is preselected. Patterns
  // are separated by ';' ("*.json;*.txt").
  std::vector<std::pair<std::string, std::string>> filters;
  bool save = false;
};

// True when the user accepted; `path` then holds the chosen file. False leaves `path` as it
// was.
using FileChooser = std::function<bool(const FileChooserRequest& request, std::string& path)>;

// Installs the chooser; an empty one restores the default (never accepted).
void SetFileChooser(FileChooser chooser);
// Runs the installed chooser; a chooser that throws counts as not accepted.
bool RunFileChooser(const FileChooserRequest& request, std::string& path);

// Runs `zenity --file-selection [--save] --title=TITLE --file-filter=TEXT | PATTERNS...` with
// its output read through a pipe. Exit status 0 with a path is accepted (the line end
// dropped); a cancel (1), any other status or a failed start is not.
bool ZenityFileChooser(const FileChooserRequest& request, std::string& path);

// The full path of `program` found on PATH (an executable regular file), or "".
std::string FindOnPath(const std::string& program);

}  // namespace Platform
