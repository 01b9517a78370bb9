// FileDialog: one modal open or save dialog through which the engine asks the user for a
// file; ShowProjectFileDialog: the dialog for a project description file (JSON).
//
// The dialog itself is the platform's file chooser (platform/filechooser.h): without one
// installed every dialog answers "not accepted" at once. The filter is written as display
// text and patterns separated by '|' and ended by '|' ("Project file (*.json)|*.json|").
// A filter or a chosen path of 2048 bytes or more is refused with a warning (not accepted,
// empty path): a path is never returned cut short. The working directory is not changed.
// Thread safety: the dialog blocks its caller; one object per call.
#pragma once

#include <string>

class FileDialog {
 public:
  // Filters and paths must be shorter than this many bytes.
  static constexpr size_t kMaxBytes = 2048;

  FileDialog() = default;

  // Runs one dialog ("Save dialog" when `save`, else "Open dialog") and fills the path and
  // the accepted flag; a cancel leaves an empty path.
  void Show(const std::string& filter, bool save);
  std::string GetPath() const { return m_path; }
  bool WasAccepted() const { return m_accepted; }

 private:
  std::string m_path;
  bool m_accepted = false;
};

// Asks for a project file; on acceptance sets `path`, prints "Opening file: <path>" on the
// standard output and returns true. Otherwise returns false and leaves `path` unchanged.
bool ShowProjectFileDialog(std::string& path);
