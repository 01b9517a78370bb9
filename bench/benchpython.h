// Benchmarks of the Python module under Debian's own interpreter: libpython 3.11 embedded in
// the benchmark, the built _ovpy imported from build/python (OV_PYTHON_DIR). Each case runs a
// line of Python against a peer line of plain Python or numpy in the same run.
#pragma once

#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "benchutil.h"

namespace OvBench {

// The interpreter, started once, with the module's folder first on its path.
inline PyObject* PythonGlobals() {
  static PyObject* globals = [] {
    Py_Initialize();
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* dict = PyModule_GetDict(main);
    const int failed = PyRun_SimpleString("import sys\nsys.path.insert(0, '" OV_PYTHON_DIR "')\n");
    if (failed) std::abort();
    return dict;
  }();
  return globals;
}

inline void RunPython(const char* code) {
  if (PyRun_SimpleString(code) != 0) std::abort();
}

// A compiled line, evaluated in the main module's namespace.
class PythonLine {
 public:
  explicit PythonLine(const char* code) : m_code(Py_CompileString(code, "<bench>", Py_file_input)) {
    if (!m_code) {
      PyErr_Print();
      std::abort();
    }
  }
  void operator()() const {
    PyObject* result = PyEval_EvalCode(m_code, PythonGlobals(), PythonGlobals());
    if (!result) {
      PyErr_Print();
      std::abort();
    }
    Py_DECREF(result);
  }

 private:
  PyObject* m_code;
};

// Runs `setup` once, then times the line `ours` against the line `peer`.
inline void ComparePython(benchmark::State& state, const char* setup, const char* ours,
                          const char* peer) {
  PythonGlobals();
  RunPython(setup);
  CompareWithPeer(state, PythonLine(ours), PythonLine(peer));
}

}  // namespace OvBench
