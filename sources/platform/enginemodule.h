// The engine's own optional libraries.
//
// Code that needs one of the large outside libraries (Open CASCADE for STEP files, ITK for
// the registration's images, FFmpeg for videos and recordings, pocketsphinx for voice
// commands) is built into a small library of its own ("libOrvanta<Name>.so", installed
// beside libOrvanta.so) that the engine opens the first time it is needed. A program that uses the
// engine then does not load those libraries' two hundred files, and resolve their symbols, every
// time it starts.
//
// A module links no engine code: it exports one C function that answers its table of entry
// points (a struct of function pointers, declared in a header the engine and the module
// share), and the engine hands it what it needs of the engine (its log) through that table.
// The module is opened by its full path, never through the loader's search path, so no
// other file of that name runs: from the folder of the file that holds the engine's code
// (libOrvanta.so), else from "../lib/" beside it (a program of the build tree that holds the
// engine itself, such as the test programs in build/tests; a module links no engine code, so
// it serves such a program as well). It stays open for the life of the process.
// Thread safety: every function may be called from any thread; `EngineModuleTable` looks for
// a module once.
#pragma once

#include <string>

namespace Platform {

// The folder of the file that holds the engine's code, with its trailing '/'; empty when
// the loader cannot tell.
std::string EngineFolder();

// Opens `fileName` from the engine's folder only (a library that links libOrvanta.so itself,
// such as the Python embedding library, must not be opened by a program that holds the engine
// statically); null, with the loader's reason in `*error`, otherwise.
void* OpenBesideEngine(const std::string& fileName, std::string* error);

// Opens module `fileName` from the engine's folder or "../lib/" beside it, as described
// above; null, with the loader's reasons in `*error`, when neither opens.
void* OpenEngineModule(const std::string& fileName, std::string* error);

// Opens `fileName`, looks up its entry `entryName` (a C function taking nothing and
// answering a pointer to the module's table) and answers what `call` makes of it. Null, with
// one error line naming the module and the reason, when the module, its entry or its table
// is missing. `call` calls the entry through a pointer of the entry's own type: a call
// through any other type (such as `const void* (*)()`) is undefined, and the sanitizers'
// function check stops it.
const void* LoadEngineModuleTable(const char* fileName, const char* entryName,
                                  const void* (*call)(void* entry));

// The engine's log as a module's `setLog` entry takes it: one line at `level` (0
// information, 1 warning, 2 error).
void LogFromModule(int level, const char* text);

// The table of module `fileName`, loaded at the first call; every later call answers the
// same (null included) without looking again. A table with a `setLog` entry is handed the
// engine's log before it is answered.
template <class Table>
const Table* EngineModuleTable(const char* fileName, const char* entryName) {
  static const Table* const table = [=] {
    const auto* loaded = static_cast<const Table*>(LoadEngineModuleTable(
        fileName, entryName,
        [](void* entry) -> const void* { return reinterpret_cast<const Table* (*)()>(entry)(); }));
    if constexpr (requires { loaded->setLog(LogFromModule); }) {
      if (loaded) loaded->setLog(LogFromModule);
    }
    return loaded;
  }();
  return table;
}

}  // namespace Platform
