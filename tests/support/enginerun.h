// Test helpers for running the whole engine: a working folder for the scope, one holding the
// built data archive (where the engine looks for it), the process's thread count, what the X
// server says of a window, a fixture for tests of the started engine, and the window
// manager's and a host's part in closing and embedding.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/voxels/renderschemes/schemefixture.h"
#include "support/tempdir.h"
#include "support/textenginestate.h"

class ExecutionDriver;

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

// A test of the whole engine: its own temporary HOME, the built data archive in a fresh
// working folder, the settings' shipped defaults on the search paths (for what a test stores
// before the engine mounts its archive) and the process-wide pools started, so that threads
// can be counted. Fails without a display.
// The engine a test starts loads its faces into the process's one text engine, with its own
// context's atlas and program, and shuts it down when it is freed: the text engine the test
// found (the program's started application's, support/frameapp.h) is put back when the fixture
// goes, on the test window's context. Likewise it reads the scheme file into the process's
// render-scheme registries (programs of its own context) and its end empties their palettes:
// the registries the test found are put back. Both once its drivers are gone, fixture members
// included (hence the destructor).
class EngineTest : public TempHomeTest {
 protected:
  ~EngineTest() override;
  void SetUp() override;
  std::unique_ptr<EngineWorkingDir> m_cwd;

 private:
  KeptTextEngine m_keptText;
  SchemeRegistries m_schemes = SchemeRegistries::Now();
};

// Runs frames of `driver` until `done` holds (true), for `seconds` at most (false), stretched
// for a busy machine (OvTest::Scaled); at least one frame.
bool RunFramesUntil(ExecutionDriver& driver, const std::function<bool()>& done, int seconds = 5);

// Writes a small one-level grid project `name` (32-voxel blocks of x * 3 + y) into `folder`,
// opens it in `driver` (initialised) and brings the window to the foreground; true once the
// project is open and the window runs in the foreground.
bool OpenGridProjectInForeground(ExecutionDriver& driver, const std::filesystem::path& folder,
                                 const std::string& name);

// The X window id of a driver's window.
unsigned long WindowOf(ExecutionDriver& driver);

// Asks the window to close as a window manager does (a WM_DELETE_WINDOW client message,
// sent with python3-xlib). False when the message could not be sent.
bool SendCloseRequest(unsigned long window);

// A plain mapped top-level window on its own X connection, for embedding tests.
class XHostWindow {
 public:
  XHostWindow(int width, int height);
  ~XHostWindow();
  XHostWindow(const XHostWindow&) = delete;
  XHostWindow& operator=(const XHostWindow&) = delete;
  unsigned long Id() const { return m_window; }

 private:
  void* m_display = nullptr;
  unsigned long m_window = 0;
};

}  // namespace OvTest
