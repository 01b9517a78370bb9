/*
 * Puts the installation's Python folder last on sys.path, so a module found through an earlier
 * entry wins.
 */
#include "ovpy/embeddedpython.h"

#include <Python.h>

#include <string>

#include "qfframework/qffilesystem/qffilesystem.h"

namespace Ovpy {

void InitSkimage() {
  const std::string folder =
      QF::FileSystem::GetAbsolutePath("python", QF::Location::InstallationDir).string();
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (!path || !PyList_Check(path)) {
    PyErr_SetString(PyExc_RuntimeError, "sys.path is not a list");
    return;
  }
  PyObject* entry = PyUnicode_DecodeFSDefaultAndSize(folder.data(), Py_ssize_t(folder.size()));
  if (!entry) return;
  PyList_Append(path, entry);
  // PyList_Append takes a reference of its own, so this one is given up.
  Py_DECREF(entry);
}

}  // namespace Ovpy
