#include "ovpy/pythonlibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "printfunc.h"

namespace Ovpy {
namespace {

// The folder of the object that holds this code (libOrvanta.so, or a program that links the
// engine statically), with its trailing '/'; empty when the loader cannot tell.
std::string EngineFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PythonLibrary), &info) == 0 || !info.dli_fname) return {};
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

// Opens the embedding library by its full path (never through the loader's search path, so
// no other file of that name is run) and finds every entry point; false, logged, otherwise.
bool Load(PythonEntryPoints& entries) {
  const std::string folder = EngineFolder();
  if (folder.empty()) {
    PrintFunc(0, "Python helpers: the engine's folder is unknown");
    return false;
  }
  const std::string path = folder + kPythonLibraryName;
  // Kept for the life of the process: the interpreter it starts lives until unload.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    PrintFunc(0, "Python helpers: %s", why ? why : path.c_str());
    return false;
  }
  struct Entry {
    const char* name;
    void** address;
  };
  const Entry wanted[] = {
      {kRasterAsNumpyArrayEntry, reinterpret_cast<void**>(&entries.rasterAsNumpyArray)},
      {kRasterFromNumpyArrayEntry, reinterpret_cast<void**>(&entries.rasterFromNumpyArray)},
      {kInitSkimageEntry, reinterpret_cast<void**>(&entries.initSkimage)},
  };
  for (const Entry& entry : wanted) {
    *entry.address = dlsym(library, entry.name);
    if (!*entry.address) {
      PrintFunc(0, "Python helpers: %s lacks %s", path.c_str(), entry.name);
      entries = PythonEntryPoints();
      return false;
    }
  }
  return true;
}

}  // namespace

const PythonEntryPoints* PythonLibrary() {
  static PythonEntryPoints entries;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] { loaded = Load(entries); });
  return loaded ? &entries : nullptr;
}

}  // namespace Ovpy
