/*
 * Gives each harness a private scratch folder, a quiet engine, and helpers that turn one input
 * into parts, files on disk or an empty database. FuzzSetUp must run first: it fills g_scratch,
 * the shared path that Scratch hands out and EmptyDB builds on. SplitInput is the basic decoder,
 * and SplitFiles applies it repeatedly to peel off named records whose names are safe to join to a
 * folder, which WriteFiles then does. JoinInput and JoinFiles build the same layouts for seeds.
 */
#include "fuzzsupport.h"

#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include <leveldb/options.h>

#include "configsettings/configmanager.h"
#include "platform/messagebox.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace OvFuzz {

namespace {

// Empty until FuzzSetUp has run; a path built on it before then would be relative to the working
// directory.
std::filesystem::path g_scratch;

void RemoveScratch() {
  std::error_code error;
  // The error code overload keeps a failed removal from throwing out of an exit handler, which
  // would terminate the process.
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, error);
}

void LogToStandardError(const char* format, va_list args) {
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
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
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    g_scratch = pattern;
    // Registered after g_scratch was constructed, so at exit it runs before that path is
    // destroyed.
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
    // ORVANTA_FUZZ_LOG=1 keeps the engine's log, to see how far an input gets.
    LoggingFunc = getenv("ORVANTA_FUZZ_LOG") ? LogToStandardError : nullptr;
    QF::SetMessageBoxHandler(AnswerQuietly);
    SetBoxCopyToStandardOutput(false);
    // Every setting at its shipped default (written into the private folder).
    QF::FileSystem::AddResourcesSearchPath(OV_RESOURCES_DIR);
    QF::FileSystem::AddResourcesSearchPath(OV_GENERATED_RESOURCES_DIR);
    // Comes after the environment and search paths are set, since it relies on both.
    ConfigManager::ResetConfig();
  });
}

ProjectIO::DBAccessor& EmptyDB() {
  // Held by a pointer that is never deleted, so no destructor runs at exit.
  static ProjectIO::DBAccessor* const db = [] {
    auto* opened = new ProjectIO::DBAccessor();
    opened->SetPath((Scratch() / "database").string());
    leveldb::Options options;
    options.create_if_missing = true;
    if (!opened->Open(options).ok()) std::abort();
    return opened;
  }();
  // Outside the initialiser, so it runs on later calls too; records stored through an earlier
  // reference are gone.
  db->DeletePrefix("");
  return *db;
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
  // A missing folder yields an empty range here instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    std::filesystem::remove_all(entry.path(), error);
}

Split SplitInput(const uint8_t* data, size_t size) {
  Split split;
  uint32_t length = 0;
  // Also keeps size - 4 below from wrapping; shorter input gives two empty parts.
  if (size < 4) return split;
  std::memcpy(&length, data, 4);
  length &= 0x7FFFFFFFu;
  // With size 10 and a stored length of 100, first takes the 6 bytes left and second is empty;
  // with length 2 they get 2 and 4.
  const size_t first = std::min<size_t>(length, size - 4);
  split.first.assign(reinterpret_cast<const char*>(data) + 4, first);
  split.second.assign(reinterpret_cast<const char*>(data) + 4 + first, size - 4 - first);
  return split;
}

// The size of first must stay below 2^31, because bit 31 of the length carries the flag.
std::string JoinInput(const std::string& first, const std::string& second, bool flag) {
  const uint32_t length = uint32_t(first.size()) | (flag ? 0x80000000u : 0u);
  return std::string(reinterpret_cast<const char*>(&length), 4) + first + second;
}

namespace {

// A safe relative path made of the name's usable components; empty when none is.
std::string SafeName(const std::string& name) {
  std::string out, component;
  auto flush = [&] {
    if (!component.empty() && component != "." && component != "..")
      out += (out.empty() ? "" : "/") + component;
    component.clear();
  };
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (kept)
      component += c;
    else if (c == '/')
      flush();
  }
  // The last component has no slash after it to flush it.
  flush();
  return out;
}

}  // namespace

std::vector<File> SplitFiles(const uint8_t* data, size_t size, size_t limit) {
  std::vector<File> files;
  std::string rest(reinterpret_cast<const char*>(data), size);
  // Each pass consumes at least the 4 length bytes, so the loop ends even on zero lengths. Dropped
  // records do not count towards the limit.
  while (rest.size() >= 4 && files.size() < limit) {
    Split split = SplitInput(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    // Only the first NUL separates; later ones belong to the file's bytes.
    const size_t nul = split.first.find('\0');
    if (nul != std::string::npos) {
      File file{SafeName(split.first.substr(0, nul)), split.first.substr(nul + 1)};
      if (!file.name.empty()) files.push_back(std::move(file));
    }
    rest = std::move(split.second);
  }
  return files;
}

std::string JoinFiles(const std::vector<File>& files) {
  std::string out;
  for (const File& file : files) {
    // Names are written unchecked, so a file survives the round trip only if SafeName would leave
    // its name unchanged.
    const std::string record = file.name + std::string(1, '\0') + file.bytes;
    const uint32_t length = uint32_t(record.size());
    out += std::string(reinterpret_cast<const char*>(&length), 4) + record;
  }
  return out;
}

std::vector<std::filesystem::path> WriteFiles(const std::filesystem::path& folder,
                                              const std::vector<File>& files) {
  std::filesystem::create_directories(folder);
  Empty(folder);
  std::vector<std::filesystem::path> paths;
  for (const File& file : files) {
    const std::filesystem::path path = folder / file.name;
    std::error_code error;
    // A name may already be a folder of an earlier file ("a" after "a/b"): that file is lost.
    if (std::filesystem::is_directory(path, error)) continue;
    std::filesystem::create_directories(path.parent_path(), error);
    // The opposite clash, "a/b" after a file "a", ends here: the parent cannot become a folder.
    // Skipped files have no entry in the result, so its indexes may not match those of files.
    if (error) continue;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
    paths.push_back(path);
  }
  return paths;
}

}  // namespace OvFuzz
