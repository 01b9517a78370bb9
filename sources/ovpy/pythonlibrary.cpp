#include "ovpy/pythonlibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/enginemodule.h"
#include "printfunc.h"

namespace Ovpy {
namespace {

// Opens the embedding library beside the engine (platform/enginemodule.h) and finds every
// entry point; false, logged, otherwise.
bool Load(PythonEntryPoints& entries) {
  // Kept for the life of the process: the interpreter it starts lives until unload.
  std::string why;
  void* library = Platform::OpenBesideEngine(kPythonLibraryName, &why);
  if (!library) {
    PrintFunc(0, "Python helpers: %s", why.c_str());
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
      PrintFunc(0, "Python helpers: %s lacks %s", kPythonLibraryName, entry.name);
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
