#include "fuzzsupport.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace OvFuzz {

namespace {

std::filesystem::path g_scratch;

void RemoveScratch() {
  std::error_code error;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, error);
}

int AnswerQuietly(QF::MessageBoxKind kind, const std::string&, const std::string&,
                  const std::vector<std::string>&) {
  return QF::DefaultMessageBoxAnswer(kind);
}

}  // namespace

void FuzzSetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    g_scratch = pattern;
    std::atexit(RemoveScratch);
    // Every user folder of the engine lies in the private folder.
    setenv("HOME", g_scratch.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR"})
      unsetenv(name);
    const std::string temporary = (g_scratch / "tmp").string();
    std::filesystem::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    setenv("TEMP", temporary.c_str(), 1);
    LoggingFunc = nullptr;
    QF::SetMessageBoxHandler(AnswerQuietly);
    SetBoxCopyToStandardOutput(false);
  });
}

const std::filesystem::path& Scratch() {
  return g_scratch;
}

void WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void Empty(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    std::filesystem::remove_all(entry.path(), error);
}

Split SplitInput(const uint8_t* data, size_t size) {
  Split split;
  uint32_t length = 0;
  if (size < 4) return split;
  std::memcpy(&length, data, 4);
  length &= 0x7FFFFFFFu;
  const size_t first = std::min<size_t>(length, size - 4);
  split.first.assign(reinterpret_cast<const char*>(data) + 4, first);
  split.second.assign(reinterpret_cast<const char*>(data) + 4 + first, size - 4 - first);
  return split;
}

std::string JoinInput(const std::string& first, const std::string& second, bool flag) {
  const uint32_t length = uint32_t(first.size()) | (flag ? 0x80000000u : 0u);
  return std::string(reinterpret_cast<const char*>(&length), 4) + first + second;
}

}  // namespace OvFuzz
