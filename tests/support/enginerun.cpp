/*
 * Lets tests run the engine against a real X display and watch it from outside. The fixture moves
 * the process into a fresh folder with a link to the data archive and starts the shared pools; a
 * test then drives an ExecutionDriver frame by frame until a condition holds. Thread counts come
 * from /proc, while window queries and close requests go through separate programs that are given
 * the X window id.
 */
#include "support/enginerun.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "core.h"
#include "executiondriver.h"
#include "online/requestservice.h"
#include "ovapplication.h"
#include "support/glcontext.h"
#include "support/gridproject.h"
#include "support/wait.h"
#include "support/windowshot.h"
#include "taskmanager/taskmanager.h"

// Last: its macros (None, Status, Bool) would rename the engine's own names.
#include <X11/Xlib.h>

namespace OvTest {

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& folder)
    : m_saved(std::filesystem::current_path()) {
  // Throws if the folder cannot be entered; the destructor then does not run, and the working
  // folder is unchanged.
  std::filesystem::current_path(folder);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code error;
  // The error code keeps the destructor from throwing when the saved folder is gone.
  std::filesystem::current_path(m_saved, error);
}

std::filesystem::path BuiltDataArchive() {
  return std::filesystem::path(OV_ENGINE_LIBRARY).parent_path() / "data.qf";
}

// The comma expression creates the link before m_cwd enters the folder. It needs m_folder declared
// first, which also means the old working folder is restored before the temporary one is
// destroyed.
EngineWorkingDir::EngineWorkingDir()
    : m_cwd((std::filesystem::create_symlink(BuiltDataArchive(), m_folder / "data.qf"),
             m_folder.Path())) {}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // rfind at position 0 tests only the start of the line. Adding 8 skips "Threads:" and atoi skips
  // the whitespace, so a line ending in 12 gives 12.
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

XWindowInfo QueryXWindow(unsigned long window) {
  XWindowInfo info;
  std::string output;
  std::ostringstream command;
  command << "xwininfo -children -id " << window << " 2>/dev/null";
  // The -children query supplies the parent line, the plain one the size and map state. The shell
  // returns the last command's status, so the second query decides whether the window was found.
  if (RunCommand(command.str() + "; xwininfo -id " + std::to_string(window) + " 2>/dev/null",
                 &output) != 0)
    return info;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Points into `line` just past the key, so the result is valid only until the next getline.
    const auto value = [&](const char* key) -> const char* {
      const size_t at = line.find(key);
      return at == std::string::npos ? nullptr
                                     : line.c_str() + at + std::char_traits<char>::length(key);
    };
    if (const char* v = value("Map State: ")) info.mapState = v;
    if (const char* v = value("  Width: ")) info.width = std::atoi(v);
    if (const char* v = value("  Height: ")) info.height = std::atoi(v);
    // Base 0 accepts the 0x prefix and parsing stops at the space: "0x1e7 (the root window)" gives
    // 487.
    if (const char* v = value("Parent window id: ")) info.parent = std::strtoul(v, nullptr, 0);
  }
  return info;
}

EngineTest::~EngineTest() {
  // Declared first so that the context stays current through both restores.
  const TestContextCurrent context;
  m_keptText.Restore();
  m_schemes.Put();
}

void EngineTest::SetUp() {
  TempHomeTest::SetUp();
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  // A symlink can be created to a target that does not exist, so a missing archive is caught here,
  // before the link is made.
  ASSERT_TRUE(std::filesystem::exists(BuiltDataArchive()));
  AddShippedResources();
  m_cwd = std::make_unique<EngineWorkingDir>();
  // Process-wide pools that live until the process ends, made before a test counts threads:
  // the engine's tasks, its web service and the messaging library's (the IPC listener's
  // first socket starts it).
  TaskManager::GetInstance();
  WebUtils::Service::GetInstance();
  nng_socket messaging = NNG_SOCKET_INITIALIZER;
  if (nng_pair0_open(&messaging) == 0) nng_close(messaging);
}

bool RunFramesUntil(ExecutionDriver& driver, const std::function<bool()>& done, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(seconds));
  // The condition is checked before the clock, so a frame that overruns the deadline still counts
  // if it satisfies `done`.
  do {
    driver.Update();
    if (done()) return true;
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool OpenGridProjectInForeground(ExecutionDriver& driver, const std::filesystem::path& folder,
                                 const std::string& name) {
  GridProjectSpec spec;
  spec.blockSize = glm::ivec3(32);
  spec.height = 1;
  // The mask keeps values within 0 to 255: x = 100, y = 0 gives 300, stored as 44. z plays no
  // part.
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x * 3 + p.y) & 0xFFu; };
  WriteGridProject(folder, name, spec);
  const std::filesystem::path path = folder / name / (name + ".ovg");
  // A refusal returns before any frame runs; after acceptance, frames still have to run until the
  // project and the foreground state appear.
  if (!driver.GetApp()->OpenProjectByPath(path.string(), "", false)) return false;
  driver.BringForeground();
  return RunFramesUntil(driver, [&] {
    return driver.GetApp()->GetCore()->GetProject() != nullptr && driver.IsRunningForeground();
  });
}

unsigned long WindowOf(ExecutionDriver& driver) {
  // The handle's value is itself the window id, so it is converted and never dereferenced.
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(driver.GetHWND()));
}

bool SendCloseRequest(unsigned long window) {
  const std::string script =
      "import sys\n"
      "from Xlib import X, display, protocol\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "protocols = d.intern_atom('WM_PROTOCOLS')\n"
      "delete = d.intern_atom('WM_DELETE_WINDOW')\n"
      "event = protocol.event.ClientMessage(window=w, client_type=protocols,\n"
      "                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(event, event_mask=X.NoEventMask)\n"
      "d.sync()\n";
  // The id is passed as sys.argv[1]. Success means the event was sent, not that the window has
  // closed.
  return RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + std::to_string(window) +
                    " 2>&1") == 0;
}

XHostWindow::XHostWindow(int width, int height) {
  Display* display = OpenXDisplay();
  m_display = display;
  // Without a display Id() stays 0 and the destructor has nothing to release.
  if (!display) return;
  m_window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XMapWindow(display, m_window);
  // Waits until the server has processed the requests, so other connections can use the id on
  // return.
  XSync(display, False);
}

XHostWindow::~XHostWindow() {
  if (!m_display) return;
  Display* display = static_cast<Display*>(m_display);
  if (m_window) XDestroyWindow(display, m_window);
  XCloseDisplay(display);
}

}  // namespace OvTest
