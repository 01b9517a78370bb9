// Test helpers for running the whole engine: a working folder for the scope, one holding the
// built data archive (where the engine looks for it), the process's thread count, and what
// the X server says of a window.
#pragma once

#include <filesystem>
#include <string>

#include "support/tempdir.h"

namespace OvTest {

// Changes the working folder for the scope and changes it back afterwards.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& folder);
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path m_saved;
};

// A fresh working folder with the build's "data.qf" (linked), current for the scope.
class EngineWorkingDir {
 public:
  EngineWorkingDir();
  const std::filesystem::path& Path() const { return m_folder.Path(); }

 private:
  TempDir m_folder;
  ScopedWorkingDir m_cwd;
};

// The build's data archive, beside the engine's library.
std::filesystem::path BuiltDataArchive();

// Threads of this process now (/proc/self/status).
int ThreadCount();

// `xwininfo` of a window: map state ("IsViewable", "IsUnMapped", ...), size and parent;
// an empty state when the window is not there.
struct XWindowInfo {
  std::string mapState;
  int width = 0;
  int height = 0;
  unsigned long parent = 0;
};
XWindowInfo QueryXWindow(unsigned long window);

}  // namespace OvTest
