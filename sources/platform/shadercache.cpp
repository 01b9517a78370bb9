#include "platform/shadercache.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "printfunc.h"

namespace Platform {

namespace {

// Mesa's index alone is 1.3 MB and its cache grows by whole shaders: a disk with less than
// this free is as good as full for it.
constexpr uint64_t kShaderCacheRoom = uint64_t(64) << 20;

std::string ShaderCacheVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : "";
}

// Mesa takes any value other than false/0/no/n/f/off as turning the cache off.
bool ShaderCacheTurnedOff() {
  for (const char* name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
    std::string value = ShaderCacheVariable(name);
    for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!value.empty() && value != "false" && value != "0" && value != "no" && value != "n" &&
        value != "f" && value != "off")
      return true;
  }
  return false;
}

}  // namespace

std::string ShaderCacheFolder() {
  std::string base = ShaderCacheVariable("MESA_SHADER_CACHE_DIR");
  if (base.empty()) base = ShaderCacheVariable("MESA_GLSL_CACHE_DIR");
  if (base.empty()) base = ShaderCacheVariable("XDG_CACHE_HOME");
  if (base.empty()) {
    // Mesa reads the home folder from the password entry, not from $HOME.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
      return "";
    base = std::string(found->pw_dir) + "/.cache";
  }
  return base + "/mesa_shader_cache";
}

std::string ShaderCacheProblem(const std::string& folder, uint64_t needed) {
  if (folder.empty()) return "";
  // The folder, or the nearest folder above it that exists, which Mesa would make it in.
  std::string existing = folder;
  while (access(existing.c_str(), F_OK) != 0) {
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "";
    existing.resize(slash);
  }
  if (access(existing.c_str(), W_OK) != 0) return std::strerror(errno);
  struct statvfs disk {};
  if (statvfs(existing.c_str(), &disk) != 0) return "";
  const uint64_t free = uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize);
  if (free < needed) return "only " + std::to_string(free >> 10) + " KiB free";
  return "";
}

bool GuardShaderCache() {
  static std::once_flag once;
  static bool turnedOff = false;
  std::call_once(once, [] {
    if (ShaderCacheTurnedOff()) return;
    const std::string folder = ShaderCacheFolder();
    const std::string problem = ShaderCacheProblem(folder, kShaderCacheRoom);
    if (problem.empty()) return;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    turnedOff = true;
    PrintFunc(1,
              "The shader cache folder %s cannot be written (%s): the shader disk cache is off "
              "for this run",
              folder.c_str(), problem.c_str());
  });
  return turnedOff;
}

}  // namespace Platform
