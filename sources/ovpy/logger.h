// The `logger` module: Python's standard output and standard error captured in memory.
//
// An embedding program calls `PyInit_logger` once its interpreter runs; the module then
// stands in for both `sys.stdout` and `sys.stderr`, and everything Python prints (error
// reports included) is appended to one process-wide text. The text grows for the life of
// the process; the engine itself never reads or clears it.
// Thread safety: REQUIRES the interpreter's global lock, which alone guards the text.
#pragma once

#include <Python.h>

#include <string>

// The new `logger` module, set as sys.stdout and sys.stderr; null with a Python error set
// when it cannot be made.
extern "C" PyMODINIT_FUNC PyInit_logger();

namespace Ovpy {

// Everything written through `logger` so far.
__attribute__((visibility("default"))) const std::string& CapturedOutput();

}  // namespace Ovpy
