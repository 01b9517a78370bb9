/*
 * Python hands its printed text to Write, which appends it to one string that CapturedOutput
 * exposes; PyInit_logger makes the module and installs it as both streams.
 */
#include "ovpy/logger.h"

namespace Ovpy {
namespace {

// Made on first use, freed when the library unloads.
std::string& Captured() {
  static std::string text;
  return text;
}

PyObject* Write(PyObject*, PyObject* arguments) {
  const char* text = nullptr;
  if (!PyArg_ParseTuple(arguments, "s", &text)) return nullptr;
  // A C++ exception must not unwind through the interpreter's C frames, so it becomes a
  // MemoryError.
  try {
    Captured() += text;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  Py_RETURN_NONE;
}

PyObject* Flush(PyObject*, PyObject*) {
  // Write stores its text at once, so nothing is left to push out.
  Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"write", Write, METH_VARARGS, "doc for write"},
    {"flush", Flush, METH_VARARGS, "doc for flush"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "logger", "doc for logger", -1, g_methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

const std::string& CapturedOutput() {
  return Captured();
}

}  // namespace Ovpy

PyMODINIT_FUNC PyInit_logger() {
  PyObject* module = PyModule_Create(&Ovpy::g_module);
  if (!module) return nullptr;
  if (PySys_SetObject("stdout", module) != 0 || PySys_SetObject("stderr", module) != 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
