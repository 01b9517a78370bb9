#include "executiondriver.h"

#include "platform/gl/glloader.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <png.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "glfwcallbacks/glfwcallbacks.h"
#include "menustates/menustatemachine.h"
#include "platform/glfwlock.h"
#include "platform/glfwstart.h"
#include "platform/knownfolders.h"
#include "platform/memorystatus.h"
#include "platform/nativewindow.h"
#include "platform/videomemory.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcrashdump.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "splashscreen/splashscreen.h"

namespace {

// Every wait looks again this often, so that a stopped worker cannot leave a waiter behind.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// A frame that does not draw sleeps this long.
constexpr auto kIdleFrame = std::chrono::milliseconds(10);
// The DPI assumed when the monitor does not tell its physical size.
constexpr int kDefaultDPI = 96;

// The archive's "icon.png" as the window's icon; nothing when it is missing or unreadable.
void SetWindowIcon(GLFWwindow* window) {
  QF::FileHandle file =
      QF::FileSystem::OpenFile("icon.png", QF::IFile::FILE_READ, QF::Location::Resources);
  std::string bytes;
  if (!file.Valid() || !file.ReadToString(bytes)) return;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return;
  image.format = PNG_FORMAT_RGBA;
  // An icon is small; a header that claims a huge one is not read.
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    png_image_free(&image);
    return;
  }
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return;
  GLFWimage icon{static_cast<int>(image.width), static_cast<int>(image.height), pixels.data()};
  glfwSetWindowIcon(window, 1, &icon);
}

int RoundedDPI(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return kDefaultDPI;
  return static_cast<int>(std::lround(25.4 / millimetres * pixels));
}

}  // namespace

ExecutionDriver::ExecutionDriver() = default;

ExecutionDriver::~ExecutionDriver() {
  _Terminate();
  // Manual mode (or a worker that never ran): the host's thread owns the window.
  ShutDownOnOwnerThread();
  m_crashDump.reset();
  // The profiler window's thread draws into a GLFW window: it ends before GLFW does.
  Profiler::GetInstance().CloseWindow();
  ReleaseGlfw();
}

void ExecutionDriver::ReleaseGlfw() {
  if (m_glfwStarted.exchange(false)) Platform::StopGlfw();
}

bool ExecutionDriver::RefusesSecondStart() {
  // A second start would build a second window and application over the running ones. A
  // Manual driver that was told to terminate (an async call, reported) is back to
  // NotInitialized but still holds both.
  if (m_mode == NotInitialized && !m_window && !m_app.GetCore()) return false;
  if (m_mode == NotInitialized)
    PRINTFUNC_LOCATED(2, "Execution Driver still holds the window and engine of its last start");
  return true;
}

int ExecutionDriver::Initialize(bool crashDumps) {
  OVASSERT(m_mode == NotInitialized, "Execution Driver was previously initialized");
  if (RefusesSecondStart()) return 1;
  m_mode = Manual;
  return _Initialize(true, crashDumps);
}

int ExecutionDriver::RunAsync(bool console, bool autoLoop, bool crashDumps) {
  OVASSERT(m_mode == NotInitialized, "Execution Driver was already initialized");
  if (RefusesSecondStart()) return 1;
  m_mode = autoLoop ? AsyncAuto : Async;
  return _RunAsync(console, true, autoLoop, crashDumps);
}

void ExecutionDriver::Update() {
  OVASSERT(m_mode == Manual, "\"Update\" should not be called if in async mode");
  if (m_mode == Manual) _Update();
}

void ExecutionDriver::RequestUpdate() {
  OVASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode");
  _RequestUpdate();
}

void ExecutionDriver::Wait() {
  OVASSERT(m_mode == Async || m_mode == AsyncAuto,
           "Execution Driver is not in async mode, nothing to wait for");
  _Wait();
}

void ExecutionDriver::Terminate() {
  // A Manual driver has no worker to stop: terminating it frees the engine and the window
  // on the host's thread, which owns them.
  if (m_mode == Manual) {
    ShutDownManual();
    return;
  }
  OVASSERT(m_mode == Async || m_mode == AsyncAuto,
           "Execution Driver is not in async mode, nothing to terminate");
  _Terminate();
}

void ExecutionDriver::ShutDownManual() {
  if (m_mode != Manual) return;
  ShutDownOnOwnerThread();
  m_mode = NotInitialized;
}

void ExecutionDriver::BringForeground() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_windowState = GoingToForeground;
}

void ExecutionDriver::BringBackground() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_windowState = GoingToBackground;
}

void ExecutionDriver::Close() {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_windowState = GoingToExit;
}

bool ExecutionDriver::IsGoingToExit() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_windowState == GoingToExit;
}

bool ExecutionDriver::HasDrawCycle() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_windowState == RunningForeground;
}

void* ExecutionDriver::GetHWND() {
  return Platform::GetNativeWindowHandle(m_window);
}

void ExecutionDriver::SetIsChildWindow(bool child) {
  if (m_useWindow) m_pendingCloseCallback = child ? NoCallback : Reparent;
  ConfigManager::SetBoolVariable("childWindow", child);
}

void ExecutionDriver::SetCloseToBackground(bool toBackground) {
  if (m_useWindow) m_pendingCloseCallback = toBackground ? ToBackground : Reparent;
}

void ExecutionDriver::InstallPendingCloseCallback() {
  const int32_t pending = m_pendingCloseCallback.exchange(KeepCallback);
  if (pending == KeepCallback || !m_window) return;
  glfwSetWindowCloseCallback(m_window, pending == Reparent ? GlfwCallbacks::OnCloseReparent
                                       : pending == ToBackground
                                           ? GlfwCallbacks::OnCloseToBackground
                                           : nullptr);
}

void ExecutionDriver::LogMemory() {
  const Platform::SystemMemoryStatus memory = Platform::GetSystemMemoryStatus();
  PrintFunc(0, "-------------------------- RAM USAGE --------------------------");
  PrintFunc(0, "There is\t%" PRId64 " percent of memory in use.",
            int64_t(Platform::GetMemoryLoad()));
  PrintFunc(0, "There are %" PRId64 " total of physical memory.", int64_t(memory.totalPhysical));
  PrintFunc(0, "There are %" PRId64 " free of physical memory.", int64_t(memory.availablePhysical));
  PrintFunc(0, "There are %" PRId64 " total of paging file.", int64_t(memory.totalSwap));
  PrintFunc(0, "There are %" PRId64 " free of paging file.", int64_t(memory.availableSwap));
  PrintFunc(0, "There are %" PRId64 " total of virtual memory.", int64_t(memory.totalVirtual));
  PrintFunc(0, "There are %" PRId64 " free of virtual memory.", int64_t(memory.availableVirtual));
  PrintFunc(0, "There are %" PRId64 " free of extended memory.", int64_t(0));
  PrintFunc(0, "----------------8<--------------------------8<-----------------");
}

void ExecutionDriver::LogVideoMemory() {
  // Only the free figure is known here; a query the driver does not offer is never issued.
  int figures[4];
  Platform::QueryFreeVideoMemoryKiB(figures);
  PrintFunc(0, "-------------------------- VRAM USAGE --------------------------");
  PrintFunc(0, "TGPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX\t %d kb.", 0);
  PrintFunc(0, "GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX %d Kb", 0);
  PrintFunc(0, "GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX %d Kb", figures[0]);
  PrintFunc(0, "----------------8<--------------------------8<-----------------");
}

int ExecutionDriver::_Initialize(bool splash, bool crashDumps) {
  try {
    PrintFunc(0, "Working directory: %s", boost::filesystem::current_path().string().c_str());
    m_app.SetupFileSystem();
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "Setting up the file system failed: %s", e.what());
    return 1;
  }
  const boost::filesystem::path crashFolder =
      QF::FileSystem::GetAbsolutePath("CrashDumps", QF::Location::Documents);
  if (crashDumps && !m_crashDump) {
    // The product folder is private: crash reports hold the log.
    const std::string product =
        Platform::GetKnownFolder(Platform::KnownFolder::Documents) + "/Orvanta";
    ::mkdir(Platform::GetKnownFolder(Platform::KnownFolder::Documents).c_str(), 0700);
    ::mkdir(product.c_str(), 0700);
    m_crashDump = std::make_unique<CrashDump>();
    CrashDump::SetPathForSavingCrashDumps(crashFolder.string());
    CrashDump::SetBuildNumber(m_app.GetBuildNumber(), m_app.GetGitDescribe());
    CrashDump::AddPostMortem([this] {
      m_app.CloseOpenedProject();
      m_app.Free();
      glfwTerminate();
      std::_Exit(-1);
    });
  }
  LogMemory();
  if (splash) {
    m_splashScreen = std::make_unique<SplashScreen>();
    m_splashScreen->Show();
  }

  std::unique_lock<std::recursive_mutex> glfwLock(Platform::GlfwLock());
  glfwSetErrorCallback(GlfwCallbacks::OnError);
  PrintFunc(0, "Compiled against GLFW %d.%d.%d", GLFW_VERSION_MAJOR, GLFW_VERSION_MINOR,
            GLFW_VERSION_REVISION);
  if (!Platform::StartGlfw()) {
    PRINTFUNC_LOCATED(2, "Failed to initialize GLFW");
    return 1;
  }
  m_glfwStarted = true;
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, m_decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);

  int dpiX = kDefaultDPI, dpiY = kDefaultDPI;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    int widthMm = 0, heightMm = 0;
    glfwGetMonitorPhysicalSize(monitor, &widthMm, &heightMm);
    if (mode) {
      dpiX = RoundedDPI(mode->width, widthMm);
      dpiY = RoundedDPI(mode->height, heightMm);
    }
  }
  m_app.SetDPI(dpiX * 72 / 95, dpiY * 72 / 95);

  m_window = glfwCreateWindow(static_cast<int>(dpiX * 12.5), static_cast<int>(dpiX * 8.333333),
                              "Orvanta", nullptr, nullptr);
  if (!m_window) {
    ReleaseGlfw();
    PRINTFUNC_LOCATED(2, "Failed to create window");
    m_useWindow = false;
  } else {
    glfwSetWindowUserPointer(m_window, this);
    glfwMakeContextCurrent(m_window);
    if (!QF::GL::LoadEntryPoints()) {
      // Without a usable context the engine runs as if it had no window.
      PRINTFUNC_LOCATED(2, "failed to initialize OpenGL");
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(m_window);
      m_window = nullptr;
      m_useWindow = false;
    }
  }
  if (m_useWindow) {
    PrintFunc(0, "OpenGL %s GLSL: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    LogVideoMemory();
    glEnable(GL_FRAMEBUFFER_SRGB);
    glfwSetMouseButtonCallback(m_window, GlfwCallbacks::OnMouseButton);
    glfwSetCursorPosCallback(m_window, GlfwCallbacks::OnCursorPosition);
    glfwSetScrollCallback(m_window, GlfwCallbacks::OnScroll);
    glfwSetKeyCallback(m_window, GlfwCallbacks::OnKey);
    glfwSetCharCallback(m_window, GlfwCallbacks::OnChar);
    glfwSetWindowIconifyCallback(m_window, GlfwCallbacks::OnIconify);
    glfwSetDropCallback(m_window, GlfwCallbacks::OnFileDrop);
    glfwSwapInterval(0);
  }
  glfwLock.unlock();

  m_app.SetHasGlfw(m_useWindow);
  int result = 1;
  try {
    result = m_app.Init();
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "Starting the application failed: %s", e.what());
  }
  if (result != 0) return 1;
  if (m_useWindow) m_app.InjectHWND(Platform::GetNativeWindowHandle(m_window));
  ConfigManager::SetBoolVariable("childWindow", false);
  return 0;
}

int ExecutionDriver::_RunAsync(bool console, bool splash, bool autoLoop, bool crashDumps) {
  if (console) CreateConsole();
  // A worker that ended on its own (the exit state) is joined before the next one starts.
  if (m_worker.joinable()) {
    m_stop = true;
    m_requestCondition.notify_all();
    m_worker.join();
    m_stop = false;
  }
  m_initialised = false;
  m_initResult = 0;
  m_request = [this, splash, autoLoop, crashDumps] {
    if (!m_initialised) {
      const int result = _Initialize(splash, crashDumps);
      {
        std::lock_guard<std::mutex> lock(m_initMutex);
        m_initResult = result;
        m_initialised = true;
      }
      m_initCondition.notify_all();
      // The worker's own loop starts with the first frame: a request is taken when it
      // runs, so nothing else would ask for that frame.
      if (autoLoop && result == 0) _RequestUpdate();
    } else {
      _Update();
      if (autoLoop) _RequestUpdate();
    }
    if (IsGoingToExit()) {
      m_stop = true;
      m_initialised = true;
      m_doneCondition.notify_all();
      m_initCondition.notify_all();
      m_requestCondition.notify_all();
    }
  };
  m_workerRunning = true;
  m_worker = std::thread(&ExecutionDriver::Worker, this);
  RequestUpdate();
  {
    std::unique_lock<std::mutex> lock(m_initMutex);
    while (!m_initialised && !m_stop && m_workerRunning) m_initCondition.wait_for(lock, kWaitSlice);
  }
  if (!m_initialised || m_initResult != 0) {
    m_doneCondition.notify_all();
    _Terminate();
    return 1;
  }
  return 0;
}

void ExecutionDriver::Worker() {
  {
    std::unique_lock<std::mutex> lock(m_requestMutex);
    for (;;) {
      while (!m_updateRequested) {
        m_doneCondition.notify_all();
        if (m_stop) break;
        m_requestCondition.wait_for(lock, kWaitSlice);
      }
      if (m_stop) break;
      // Async runs one frame per request: the request is taken with the work.
      m_updateRequested = false;
      m_updating = true;
      lock.unlock();
      try {
        m_request();
      } catch (const std::exception& e) {
        PRINTFUNC_LOCATED(2, "A frame failed: %s", e.what());
      }
      lock.lock();
      m_updating = false;
      m_doneCondition.notify_all();
    }
    m_updating = false;
  }
  m_doneCondition.notify_all();
  ShutDownOnOwnerThread();
  m_workerRunning = false;
  m_doneCondition.notify_all();
  m_initCondition.notify_all();
}

void ExecutionDriver::_RequestUpdate() {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_updateRequested = true;
  m_requestCondition.notify_all();
}

void ExecutionDriver::_Wait() {
  std::unique_lock<std::mutex> lock(m_requestMutex);
  while ((m_updateRequested || m_updating) && m_workerRunning) {
    if (m_stop) break;
    m_doneCondition.wait_for(lock, kWaitSlice);
  }
  const bool stopped = m_stop || !m_workerRunning;
  lock.unlock();
  // Joining needs the request mutex free: the worker takes it on its way out.
  if (stopped && m_worker.joinable()) _Terminate();
}

void ExecutionDriver::_Terminate() {
  m_stop = true;
  m_initialised = true;
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_doneCondition.notify_all();
    m_requestCondition.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m_initMutex);
    m_initCondition.notify_all();
  }
  if (m_worker.joinable()) {
    if (m_worker.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_worker.join();
  }
  m_stop = false;
  m_initialised = false;
  m_updateRequested = false;
  m_mode = NotInitialized;
}

void ExecutionDriver::ShutDownOnOwnerThread() {
  if (m_app.GetCore()) m_app.Free();
  if (m_window) glfwMakeContextCurrent(m_window);
  // The application's frame buffers and passes go while their context still exists.
  m_app = ovApplication();
  if (m_window) QF::TextureManager::GetInstance().ForgetContext();
  QF::GL::ForgetEntryPoints();
  QF::ShaderManager::GetInstance().ForgetContext();
  QF::Shader::s_currentProgram = -1;
  m_splashScreen.reset();
  if (m_window) {
    GlfwCallbacks::UnregisterHotKey(m_window);
    glfwSetWindowUserPointer(m_window, nullptr);
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(m_window);
    m_window = nullptr;
    Profiler::GetInstance().CloseWindow();
    ReleaseGlfw();
  }
}

void ExecutionDriver::_Update() {
  if (m_splashScreen) {
    m_splashScreen->Hide();
    m_splashScreen.reset();
  }
  if (!m_useWindow || !m_window) return;
  InstallPendingCloseCallback();
  const double now = glfwGetTime();
  const double dt = now - m_lastFrameTime;
  m_lastFrameTime = now;
  {
    // The profiler window's thread makes GLFW calls too.
    Platform::GlfwGuard glfw;
    glfwPollEvents();
  }
  try {
    m_app.Update(static_cast<float>(dt));
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "The frame update failed: %s", e.what());
  }

  if (m_windowState == GoingToForeground) {
    Core* core = m_app.GetCore();
    if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr) {
      while (menus->GetAreMenusOpen() && menus->GetStateCount() > 0) menus->PopState();
    }
    m_app.OnShow();
  }
  // Closing the window ends the engine: the open projects are saved first. A save that
  // fails keeps the window and its project the first time a project is closed (the HUD says
  // why); closing again leaves, the records staying in the live database that the next
  // opening reads.
  if (glfwWindowShouldClose(m_window) && !ConfigManager::GetBoolVariable("childWindow")) {
    Core* core = m_app.GetCore();
    if (core && !core->MayCloseProjects()) glfwSetWindowShouldClose(m_window, GLFW_FALSE);
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_windowState == GoingToForeground) {
      m_windowState = RunningForeground;
      glfwShowWindow(m_window);
      glfwFocusWindow(m_window);
      SetWindowIcon(m_window);
      GlfwCallbacks::RegisterHotKey(m_window, Profiler::kHotKeyId);
    }
    const bool goingToBackground = m_windowState == GoingToBackground;
    if (glfwWindowShouldClose(m_window) || goingToBackground) {
      glfwSetWindowShouldClose(m_window, GLFW_FALSE);
      glfwHideWindow(m_window);
      m_windowState = ConfigManager::GetBoolVariable("childWindow") || goingToBackground
                          ? RunningBackground
                          : GoingToExit;
    }
  }
  if (HasDrawCycle()) {
    QF::ScreenBufferSizes sizes;
    glfwGetFramebufferSize(m_window, &sizes.m_framebufferWidth, &sizes.m_framebufferHeight);
    glfwGetWindowSize(m_window, &sizes.m_windowWidth, &sizes.m_windowHeight);
    m_app.SetScreenViewportSize(sizes);
    try {
      m_app.DrawAll();
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(2, "Drawing the frame failed: %s", e.what());
    }
    glfwSwapBuffers(m_window);
  } else {
    std::this_thread::sleep_for(kIdleFrame);
  }
  QF::Shader::s_currentProgram = -1;
}

ExecutionDriver& GetLabViewDriver() {
  static ExecutionDriver* const driver = [] {
    // The profiler's log outlives the driver, which may still log while it is destroyed.
    Profiler::GetInstance();
    static ExecutionDriver instance;
    return &instance;
  }();
  return *driver;
}

namespace {
// The LabVIEW front end's driver exists from library load on.
const bool g_labViewDriverLoaded = (GetLabViewDriver(), true);
}  // namespace
