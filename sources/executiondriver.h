// ExecutionDriver: how a host starts, runs and stops the engine.
//
// It holds the one application object by value, owns the GLFW window with its OpenGL
// context, the splash screen and the crash-report writer, and runs the frame loop in one of
// three modes: Manual (`Initialize`; the host calls `Update` once per frame on its own
// thread), Async (`RunAsync`; one worker thread owns the context and runs one frame per
// `RequestUpdate`) and AsyncAuto (the worker requests its next frame itself). The window
// state (`BringForeground`, `BringBackground`, `Close`) is applied by the next frame: only a
// window in the foreground draws; any other frame polls, updates and sleeps 10 ms.
//
// Stopping: whatever ends the worker (the exit state, `Terminate`, the destructor), the
// worker frees the application, releases its GL objects and destroys the window on its own
// thread before it ends. In Manual mode the destructor does the same on the host's thread;
// the host stops calling `Update` once `IsGoingToExit` is true.
// A call in the wrong mode raises an assertion and then goes on; only `Update` refuses to run
// a frame outside Manual mode. Waits are bounded: they look again every 100 ms and end once
// the worker has stopped.
// Thread safety: the public members may be called from any of the host's threads; the
// window, GL and the application run on the thread that created the window (the worker in
// the asynchronous modes). The window-state and request flags are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ovapplication.h"

struct GLFWwindow;
class SplashScreen;
class CrashDump;

class ExecutionDriver {
 public:
  enum Mode : int32_t { NotInitialized = 0, Manual = 1, Async = 2, AsyncAuto = 3 };
  enum WindowState : int32_t {
    None = 0,
    RunningBackground = 1,
    GoingToForeground = 2,
    GoingToBackground = 3,
    RunningForeground = 4,
    GoingToExit = 5,
  };

  ExecutionDriver();
  ~ExecutionDriver();
  ExecutionDriver(const ExecutionDriver&) = delete;
  ExecutionDriver& operator=(const ExecutionDriver&) = delete;

  // Manual mode: initialises on this thread. 0 on success, 1 on failure. A driver that was
  // started already (an async one until `Terminate`, a Manual one until `Terminate` or
  // `ShutDownManual`: its window and application stay till then) is reported and left as it
  // is (1).
  int Initialize(bool crashDumps = true);
  // Async (or AsyncAuto with `autoLoop`) mode: starts the worker and waits for it to
  // initialise. 0 on success; 1 when the initialisation failed, after which the worker has
  // been stopped, or when the driver was started already (reported, left as it is).
  int RunAsync(bool console, bool autoLoop, bool crashDumps = true);
  // One frame (Manual mode only).
  void Update();
  void RequestUpdate();
  // Until the worker has no request left and runs none.
  void Wait();
  // Stops and joins the worker; in Manual mode, as `ShutDownManual`, frees the engine on
  // this thread. The mode returns to NotInitialized.
  void Terminate();
  // Manual mode: frees the application and its window on this thread (the one that runs the
  // frames); the mode returns to NotInitialized and the driver may start again. Nothing in
  // another mode.
  void ShutDownManual();

  void BringForeground();
  void BringBackground();
  void Close();
  bool IsGoingToEnterForeground() const { return m_windowState.load() == GoingToForeground; }
  bool IsGoingToEnterBackground() const { return m_windowState.load() == GoingToBackground; }
  bool IsRunningBringBackground() const { return m_windowState.load() == RunningBackground; }
  bool IsRunningForeground() const { return m_windowState.load() == RunningForeground; }
  bool IsGoingToExit() const;

  ovApplication* GetApp() { return &m_app; }
  // The native window (the X11 window id), null without one.
  void* GetHWND();
  // Window decorations; takes effect when the window is created.
  void SetDecorated() { m_decorated = true; }
  // Closing a child window moves it to the background; otherwise closing re-parents it into
  // the host's window. Stores "childWindow".
  void SetIsChildWindow(bool child);
  // Closing moves the window to the background (true) or re-parents it (false).
  void SetCloseToBackground(bool toBackground);
  static void DoUpdateFinalize() {}

 private:
  // Which close callback the frame thread installs before its next poll.
  enum CloseCallback : int32_t { KeepCallback = 0, NoCallback, Reparent, ToBackground };

  int _Initialize(bool splash, bool crashDumps);
  int _RunAsync(bool console, bool splash, bool autoLoop, bool crashDumps);
  void Worker();
  void _RequestUpdate();
  void _Update();
  void _Wait();
  void _Terminate();
  bool HasDrawCycle() const;
  // True (and reported) when the driver still runs, or still holds the window and the
  // application of an earlier start.
  bool RefusesSecondStart();
  void CreateConsole() {}
  // On the thread that owns the window: frees the application, releases its GL objects and
  // destroys the window.
  void ShutDownOnOwnerThread();
  // Ends this driver's start of GLFW (Platform::StopGlfw), once; nothing when it has none.
  void ReleaseGlfw();
  void InstallPendingCloseCallback();
  void LogMemory();
  void LogVideoMemory();

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_updateRequested{false};
  std::atomic<bool> m_updating{false};
  std::mutex m_requestMutex;
  std::condition_variable m_requestCondition;
  std::condition_variable m_doneCondition;
  std::atomic<bool> m_initialised{false};
  std::condition_variable m_initCondition;
  std::mutex m_initMutex;
  std::atomic<int> m_initResult{0};
  std::atomic<bool> m_workerRunning{false};
  std::thread m_worker;
  std::function<void()> m_request;
  ovApplication m_app;
  std::unique_ptr<SplashScreen> m_splashScreen;
  GLFWwindow* m_window = nullptr;
  // Whether this driver started GLFW and has not released it yet.
  std::atomic<bool> m_glfwStarted{false};
  double m_lastFrameTime = 0.0;
  std::atomic<int32_t> m_windowState{None};
  mutable std::mutex m_stateMutex;
  std::unique_ptr<CrashDump> m_crashDump;
  bool m_decorated = false;
  std::atomic<bool> m_useWindow{true};
  std::atomic<int32_t> m_mode{NotInitialized};
  std::atomic<int32_t> m_pendingCloseCallback{KeepCallback};
};

// The execution driver of the LabVIEW front end, constructed when the library is loaded and
// destroyed when it is unloaded.
ExecutionDriver& GetLabViewDriver();
