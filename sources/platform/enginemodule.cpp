#include "platform/enginemodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <initializer_list>

#include "printfunc.h"

namespace Platform {

std::string EngineFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&EngineFolder), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      !map || !map->l_name)
    return {};
  std::string self = map->l_name;
  if (self.empty()) {
    // The program itself holds the engine: the loader knows it only by the name it was
    // started with, which may be relative to a folder the program has left.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    self.assign(path, static_cast<size_t>(length));
  }
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

namespace {

// Opens the first of `names` (paths under the engine's folder) that the loader opens.
void* OpenFromEngineFolder(std::initializer_list<std::string> names, std::string* error) {
  const std::string folder = EngineFolder();
  if (folder.empty()) {
    if (error) *error = "the engine's folder is unknown";
    return nullptr;
  }
  std::string reasons;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    const char* why = dlerror();
    if (!reasons.empty()) reasons += "; ";
    reasons += why ? why : path;
  }
  if (error) *error = reasons;
  return nullptr;
}

}  // namespace

void* OpenBesideEngine(const std::string& fileName, std::string* error) {
  return OpenFromEngineFolder({fileName}, error);
}

void* OpenEngineModule(const std::string& fileName, std::string* error) {
  return OpenFromEngineFolder({fileName, "../lib/" + fileName}, error);
}

void LogFromModule(int level, const char* text) {
  PrintFunc(level, "%s", text);
}

const void* LoadEngineModuleTable(const char* fileName, const char* entryName,
                                  const void* (*call)(void* entry)) {
  std::string error;
  void* module = OpenEngineModule(fileName, &error);
  if (!module) {
    PrintFunc(2, "%s could not be opened: %s", fileName, error.c_str());
    return nullptr;
  }
  void* entry = dlsym(module, entryName);
  const void* table = entry ? call(entry) : nullptr;
  if (!table) PrintFunc(2, "%s lacks %s", fileName, entryName);
  return table;
}

}  // namespace Platform
