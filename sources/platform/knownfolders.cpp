#include "platform/knownfolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/enginemodule.h"

namespace Platform {

namespace {

std::string EnvString(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The install's share folder: the one beside the engine's own library folder
// (PREFIX/lib/../share) when it holds the engine's data, so that an install runs from whatever
// prefix it was put in; else the share folder the build was configured for.
std::string ProgramFilesFolder() {
  const std::string engine = EngineFolder();
  if (!engine.empty()) {
    const std::string share = engine + OV_LIBDIR_TO_DATADIR;
    struct stat info {};
    // (PREFIX/lib/../share read as PREFIX/share.)
    if (::stat((share + "/Orvanta").c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return StripTrailingSlashes(std::filesystem::path(share).lexically_normal().string());
  }
  return StripTrailingSlashes(OV_INSTALL_DATADIR);
}

// $XDG_..._HOME when set and absolute, else ~/<fallback>.
std::string XdgBase(const char* var, const char* fallback) {
  std::string v = EnvString(var);
  if (IsAbsolute(v)) return StripTrailingSlashes(v);
  return GetHomeFolder() + "/" + fallback;
}

// Reads one XDG_<NAME>_DIR value from user-dirs.dirs, in the shell form that
// xdg-user-dirs-update writes: XDG_NAME_DIR="$HOME/..." or an absolute path.
bool ReadUserDirsEntry(const std::string& key, std::string& out) {
  std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  if (!in) return false;
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(start + key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Unescape the shell quoting the file uses (\" \\ \$ \`).
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      plain += value[i];
    }
    if (plain.rfind("$HOME", 0) == 0) plain = GetHomeFolder() + plain.substr(5);
    out = plain;  // the last assignment wins, as when the shell sources the file
    found = true;
  }
  return found;
}

std::string UserDir(const char* name) {
  const std::string key = std::string("XDG_") + name + "_DIR";
  std::string value;
  if (ReadUserDirsEntry(key, value) && !value.empty()) return StripTrailingSlashes(value);
  value = EnvString(key.c_str());
  if (!value.empty()) return StripTrailingSlashes(value);
  return GetHomeFolder();
}

}  // namespace

namespace {

// The process user's password entry: its home folder and login name ("" when unknown).
// getpwuid_r: the plain form is not thread-safe.
void ReadPasswordEntry(std::string& home, std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return;
  home = result->pw_dir ? result->pw_dir : "";
  name = result->pw_name ? result->pw_name : "";
}

}  // namespace

std::string GetHomeFolder() {
  std::string home = EnvString("HOME");
  if (IsAbsolute(home)) return StripTrailingSlashes(home);
  std::string name;
  ReadPasswordEntry(home, name);
  if (IsAbsolute(home)) return StripTrailingSlashes(home);
  return ".";
}

std::string GetUserName() {
  std::string home, name;
  ReadPasswordEntry(home, name);
  return name.empty() ? EnvString("USER") : name;
}

std::string GetKnownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingAppData: return XdgBase("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData: return XdgBase("XDG_DATA_HOME", ".local/share");
    case KnownFolder::ProgramData: return XdgBase("XDG_STATE_HOME", ".local/state");
    case KnownFolder::Pictures: return UserDir("PICTURES");
    case KnownFolder::Videos: return UserDir("VIDEOS");
    case KnownFolder::Music: return UserDir("MUSIC");
    case KnownFolder::Documents: return UserDir("DOCUMENTS");
    case KnownFolder::ProgramFiles: return ProgramFilesFolder();
    case KnownFolder::User: return GetHomeFolder();
    case KnownFolder::Temp: {
      std::string t = EnvString("TEMP");
      if (t.empty()) t = EnvString("TMPDIR");
      if (t.empty()) t = "/tmp";
      return StripTrailingSlashes(t);
    }
  }
  return GetHomeFolder();
}

}  // namespace Platform
