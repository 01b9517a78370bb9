// The entry points of the embedding library "libOrvantaPython.so" (see pythonlibrary.h for
// their contract), which the engine finds by name with dlsym, and `PyInit_logger`.
//
// A caller without Python of its own (the managed host) gets an interpreter: the first entry
// point called while none runs starts one, without Python's signal handlers, and it stays
// until the library unloads, so the arrays handed out keep a live runtime. Each call takes
// the interpreter's lock for its own length, from whatever thread it comes.
#include <Python.h>
#include <dlfcn.h>

#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "foundation/voxels/raster.h"
#include "ovpy/embeddedpython.h"
#include "ovpy/numpyarrays.h"
#include "ovpy/pythonlibrary.h"
#include "printfunc.h"

namespace {

// The interpreter this library started, if it started one.
class Interpreter {
 public:
  // True when an interpreter runs (this library's or the program's own).
  static bool Ensure() {
    static Interpreter interpreter;
    (void)interpreter;
    return Py_IsInitialized();
  }
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

 private:
  Interpreter() {
    if (Py_IsInitialized()) return;
    // The engine opened this library, and so the runtime it needs, with local symbols;
    // numpy's extension modules expect the runtime's symbols to be visible to them.
    Dl_info runtime{};
    if (dladdr(reinterpret_cast<void*>(&Py_IsInitialized), &runtime) && runtime.dli_fname)
      dlopen(runtime.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);  // kept open
    // Named after the interpreter of the runtime it embeds (not whichever "python3" comes
    // first on the path), so that sys.executable and the prefix are that installation's.
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, OV_PYTHON_PROGRAM);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
      PrintFunc(2, "Python could not be started: %s", status.err_msg ? status.err_msg : "");
      return;
    }
    m_starter = std::this_thread::get_id();
    // Lets go of the lock that starting left with this thread; every call takes it anew.
    m_state = PyEval_SaveThread();
  }
  // Python is stopped only from the thread that started it: its threading module expects
  // that thread to end it. Any other unload leaves it to the process's end.
  ~Interpreter() {
    if (!m_state || std::this_thread::get_id() != m_starter) return;
    PyEval_RestoreThread(m_state);
    Py_FinalizeEx();
  }

  PyThreadState* m_state = nullptr;
  std::thread::id m_starter;
};

class PythonLock {
 public:
  PythonLock() : m_state(PyGILState_Ensure()) {}
  ~PythonLock() { PyGILState_Release(m_state); }
  PythonLock(const PythonLock&) = delete;
  PythonLock& operator=(const PythonLock&) = delete;

 private:
  PyGILState_STATE m_state;
};

// The text of the pending Python error, which is cleared.
std::string TakeError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = "unknown Python error";
  if (PyObject* shown = value ? PyObject_Str(value) : nullptr) {
    if (const char* utf8 = PyUnicode_AsUTF8(shown)) text = utf8;
    Py_DECREF(shown);
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

void Report(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Runs `call` in the interpreter, holding its lock; false, with the reason in `*error`, when
// it left a Python error (which is cleared) or ran out of memory.
template <class Call>
bool RunInPython(std::string* error, Call&& call) {
  try {
    if (!Interpreter::Ensure()) {
      Report(error, "Python could not be started");
      return false;
    }
    PythonLock lock;
    call();
    if (!PyErr_Occurred()) return true;
    Report(error, TakeError());
  } catch (const std::bad_alloc&) {
    Report(error, "out of memory");
  }
  return false;
}

}  // namespace

#define OV_ENTRY_POINT extern "C" __attribute__((visibility("default")))

OV_ENTRY_POINT PyObject* OvpyGetRasterAsNumpyArray(const Raster& raster, bool channelAxis,
                                                   std::string* error) {
  static_assert(std::is_same_v<decltype(&OvpyGetRasterAsNumpyArray), Ovpy::RasterAsNumpyArrayFunc>);
  PyObject* array = nullptr;
  RunInPython(error, [&] { array = Ovpy::GetRasterAsNumpyArray(raster, channelAxis); });
  return array;
}

OV_ENTRY_POINT bool OvpyGetRasterFromNumpyArray(PyObject* array, Raster* result,
                                                std::string* error) {
  static_assert(std::is_same_v<decltype(&OvpyGetRasterFromNumpyArray), Ovpy::RasterFromNumpyArrayFunc>);
  Raster raster;
  if (!RunInPython(error, [&] { raster = Ovpy::GetRasterFromNumpyArray(array); })) return false;
  *result = std::move(raster);
  return true;
}

OV_ENTRY_POINT bool OvpyInitSkimage(std::string* error) {
  static_assert(std::is_same_v<decltype(&OvpyInitSkimage), Ovpy::InitSkimageFunc>);
  return RunInPython(error, [] { Ovpy::InitSkimage(); });
}
