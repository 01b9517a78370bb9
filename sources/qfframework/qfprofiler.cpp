#include "qfframework/qfprofiler.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crashhandler.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qffixedconstants.h"

Profiler& Profiler::GetInstance() {
  // Never freed: workers and exit-time destructors may still report after main returns.
  static Profiler* const instance = new Profiler();
  return *instance;
}

void Profiler::RegisterThreadPool(const std::string& name, const std::vector<uint32_t>& threadIds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pools[name] = threadIds;
  for (uint32_t id : threadIds) m_threadStates[id] = Waiting;
}

void Profiler::SetThreadState(uint32_t threadId, uint8_t state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_threadStates[threadId] = state;
}

std::map<std::string, std::vector<uint32_t>> Profiler::GetThreadPools() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pools;
}

std::map<uint32_t, uint8_t> Profiler::GetThreadStates() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_threadStates;
}

ProfilerLog& ProfilerLog::GetInstance() {
  static ProfilerLog* const instance = new ProfilerLog();
  return *instance;
}

namespace {

// Formats outside any lock: only appends are serialised.
std::string Format(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  std::string text;
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length) + 1);
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(length));
  }
  return text;
}

// The pieces of the current thread's unfinished line.
struct PendingLine {
  std::string text;
  ~PendingLine() {
    if (!text.empty()) ProfilerLog::GetInstance().AddText(text);
  }
};

}  // namespace

void ProfilerLog::AddLog(const char* format, va_list args) {
  AddText(Format(format, args));
}

void ProfilerLog::AddText(const std::string& text) {
  if (text.empty()) return;
  Lock lock(*this);
  size_t start = m_text.size();
  m_text += text;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') m_lineOffsets.push_back(start + i + 1);
  m_scrollToBottom = true;
  if (m_text.size() <= kMaxTextBytes) return;
  // Cut at the first line start that leaves at most the kept size (mid-line only when a
  // single line is longer than that); cutting well below the bound keeps the copying rare.
  const size_t least = m_text.size() - kKeptTextBytes;
  const auto firstKept = std::lower_bound(m_lineOffsets.begin(), m_lineOffsets.end(), least);
  const size_t cut = firstKept != m_lineOffsets.end() ? *firstKept : least;
  m_text.erase(0, cut);
  m_lineOffsets.erase(m_lineOffsets.begin(),
                      std::upper_bound(m_lineOffsets.begin(), m_lineOffsets.end(), cut));
  for (size_t& offset : m_lineOffsets) offset -= cut;
}

void ProfilerLog::Clear() {
  Lock lock(*this);
  m_text.clear();
  m_lineOffsets.clear();
}

std::string ProfilerLog::GetText() const {
  Lock lock(*this);
  return m_text;
}

std::vector<size_t> ProfilerLog::GetLineOffsets() const {
  Lock lock(*this);
  return m_lineOffsets;
}

bool ProfilerLog::TakeScrollToBottom() {
  Lock lock(*this);
  bool value = m_scrollToBottom;
  m_scrollToBottom = false;
  return value;
}

void LogToProfiler(const char* format, va_list args) {
  thread_local PendingLine pending;
  pending.text += Format(format, args);
  size_t lastBreak = pending.text.rfind('\n');
  if (lastBreak == std::string::npos) return;
  if (lastBreak + 1 == pending.text.size()) {
    ProfilerLog::GetInstance().AddText(pending.text);
    pending.text.clear();
  } else {
    ProfilerLog::GetInstance().AddText(pending.text.substr(0, lastBreak + 1));
    pending.text.erase(0, lastBreak + 1);
  }
}

namespace {

long ThisThread() {
  thread_local const long id = static_cast<long>(syscall(SYS_gettid));
  return id;
}

// The crash writer's piece buffer: static rather than on the stack, since the handler may
// run on a 64 KiB alternate stack; reports run one at a time, so it is never shared.
char g_crashPiece[64 * 1024];

}  // namespace

ProfilerLog::Lock::Lock(const ProfilerLog& log) : m_log(log) {
  m_log.m_mutex.lock();
  m_log.m_holder.store(ThisThread());
}

ProfilerLog::Lock::~Lock() {
  m_log.m_holder.store(0);
  m_log.m_mutex.unlock();
}

bool ProfilerLog::WriteScrambledToDescriptor(int fd) const {
  bool locked = false;
  if (m_holder.load() != ThisThread()) {
    // Another thread may be appending: wait for it, but never for long in a crash.
    for (int attempt = 0; attempt < 200 && !(locked = m_mutex.try_lock()); ++attempt) {
      timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  const char* text = m_text.data();
  const size_t size = m_text.size();
  QF::XorScrambleStream stream(QF::kLogScrambleKey);
  bool ok = true;
  for (size_t offset = 0; offset < size && ok; offset += sizeof g_crashPiece) {
    const size_t piece = std::min(sizeof g_crashPiece, size - offset);
    std::memcpy(g_crashPiece, text + offset, piece);
    stream.Apply(g_crashPiece, piece);
    ok = Platform::WriteAll(fd, g_crashPiece, piece);
  }
  if (locked) m_mutex.unlock();
  return ok;
}

void ClearProfilerLog() {
  ProfilerLog::GetInstance().Clear();
}

bool WriteScrambledLog(QF::FileHandle file) {
  std::string text = ProfilerLog::GetInstance().GetText();
  QF::XorScramble(text.data(), text.size(), QF::kLogScrambleKey);
  if (!file.Valid()) return false;
  file.Seek(0);
  const bool written = file.Write(text.data(), text.size());
  file.Close();
  return written;
}
