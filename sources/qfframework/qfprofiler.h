// The process-wide profiler: the registered worker pools, the state of every worker thread,
// and the process's log text.
//
// Worker pools register their thread ids by name; each worker reports Working/Waiting
// around its tasks. `LogToProfiler` is the initial value of the log hook `LoggingFunc`,
// so every log line lands in `ProfilerLog` unless the host installs its own hook.
// Both objects are created on first use and are never destroyed: threads and the
// destructors of other globals may still log while the process exits.
// Thread safety: every operation may be called from any thread; the maps are guarded by
// one mutex and the log text by another, the memory figures are atomic. The crash writer
// reads the log without its lock only when the crashing thread itself holds it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"

struct GLFWwindow;

class Profiler {
 public:
  enum ThreadState : uint8_t { Waiting = 0, Working = 1, Throttled = 2 };
  // The id of the global hot key (Alt+P) that opens the window.
  static constexpr int kHotKeyId = 100;

  static Profiler& GetInstance();

  // The pool's entry becomes `threadIds` (created when new); every listed id is set Waiting.
  void RegisterThreadPool(const std::string& name, const std::vector<uint32_t>& threadIds);
  // Stores the state of `threadId`; an id no pool lists is added.
  void SetThreadState(uint32_t threadId, uint8_t state);

  // The memory figures of the block cache: bytes held by memory reservations and the
  // reserver's limit.
  void SetReservedMemory(uint64_t bytes) { m_reservedMemory.store(bytes); }
  void SetCacheSize(uint64_t bytes) { m_cacheSize.store(bytes); }
  uint64_t GetReservedMemory() const { return m_reservedMemory.load(); }
  uint64_t GetCacheSize() const { return m_cacheSize.load(); }

  // Copies of the current figures, for readers such as the profiler window.
  std::map<std::string, std::vector<uint32_t>> GetThreadPools() const;
  std::map<uint32_t, uint8_t> GetThreadStates() const;

  // --- The profiler window (qfprofilerwindow.cpp): "Orvanta profiler", 1800 x 950, with its
  // own GL context and thread, showing the frame statistics, memory graphs, the workers of
  // every registered pool and the log.
  // Closes (and joins) a window that is open, then opens a new one on a fresh thread and
  // returns once it shows. Without a display (GLFW or the window cannot be made) it logs a
  // warning and leaves no thread.
  // Logs "Profiler window requested". Called while this thread holds the GLFW lock (from an
  // event callback, the hot key), it cannot wait for the window thread's GLFW calls: a helper
  // thread opens the window once the lock is free, and the call returns at once.
  // REQUIRES: not called on the window thread (there it only warns).
  void OpenWindow();
  // When a window is open: removes its input callbacks and asks it to close; then joins its
  // thread, unless called on that thread (which then only asks).
  void CloseWindow();
  bool IsWindowOpen() const;

  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

 private:
  Profiler() = default;

  // Closes a window that is open, then opens one and waits until it shows (see OpenWindow).
  void OpenWindowNow();
  // The window thread: makes the window, reports through `opened`, draws until closed.
  void RunWindow(std::shared_ptr<std::promise<bool>> opened);
  // One frame of the window's content.
  void DrawWindows();
  static void ApplyStyle();
  // REQUIRES: m_windowMutex held, not on the window thread.
  void CloseWindowLocked();

  std::mutex m_windowMutex;  // guards the thread handle
  std::thread m_windowThread;
  std::thread m_opener;  // opens the window for a call made under the GLFW lock
  std::atomic<bool> m_opening{false};
  std::atomic<std::thread::id> m_windowThreadId{};
  std::atomic<GLFWwindow*> m_window{nullptr};
  int m_framebufferWidth = 0;
  int m_framebufferHeight = 0;

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<uint32_t>> m_pools;
  std::map<uint32_t, uint8_t> m_threadStates;
  std::atomic<uint64_t> m_reservedMemory{0};
  std::atomic<uint64_t> m_cacheSize{0};
};

// The process's log: the text of the latest lines and the offsets of their line breaks.
// The text keeps a bounded tail: past `kMaxTextBytes` the oldest whole lines go, down to
// `kKeptTextBytes`, so a long session or a flood of lines cannot grow it for ever.
class ProfilerLog {
 public:
  static constexpr size_t kMaxTextBytes = 8u << 20;
  static constexpr size_t kKeptTextBytes = 6u << 20;

  static ProfilerLog& GetInstance();

  // Formats printf-style onto the end of the text, records every new line break and asks
  // the log view to scroll to its end.
  void AddLog(const char* format, va_list args);
  // Appends text as it stands, then drops the oldest lines when the text passed its bound.
  void AddText(const std::string& text);
  // Empties the text and the line offsets.
  void Clear();

  // A copy of the text (without the terminating zero).
  std::string GetText() const;
  // Offsets in the text just past each line break, in order (of the text as it is now).
  std::vector<size_t> GetLineOffsets() const;
  // Returns the scroll-to-bottom request and clears it.
  bool TakeScrollToBottom();

  // The profiler window's "Logs" window (qfprofilerwindow.cpp): Clear, Copy, a filter (Dear
  // ImGui's syntax) and the lines passing it. On the window thread, inside its frame.
  void Draw();
  // The lines (without their line breaks) that pass `filter` in that syntax; every line for
  // an empty filter.
  std::vector<std::string> GetVisibleLines(const std::string& filter) const;

  // For the crash handler: writes the text scrambled with the log key to `fd` with write(2),
  // without allocating. The lock is tried for a bounded time; the text is read without it
  // when the calling thread holds it (it crashed while logging) or the wait ran out.
  bool WriteScrambledToDescriptor(int fd) const;

  ProfilerLog(const ProfilerLog&) = delete;
  ProfilerLog& operator=(const ProfilerLog&) = delete;

 private:
  ProfilerLog() = default;

  // Holds the mutex and records the holder, which the crash writer must know.
  class Lock {
   public:
    explicit Lock(const ProfilerLog& log);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    const ProfilerLog& m_log;
  };

  mutable std::mutex m_mutex;
  mutable std::atomic<long> m_holder{0};
  std::string m_text;
  std::vector<size_t> m_lineOffsets;
  bool m_scrollToBottom = false;
};

// The default log hook: appends to `ProfilerLog`. A log line reaches the hook in pieces
// (prefix, text, line end); each thread gathers its pieces and appends whole lines at once,
// so lines of different threads never mix. A thread's unfinished line is appended when the
// thread ends.
void LogToProfiler(const char* format, va_list args);

// Empties the process log.
void ClearProfilerLog();

// Writes the log text scrambled with the log key (qffixedconstants.h) at the start of `file`
// and lets go of it. False when the write failed.
bool WriteScrambledLog(QF::FileHandle file);
