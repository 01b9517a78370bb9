// The installation's own Python folder on the module path of a running interpreter.
//
// Compiled into the Python module and into the embedding library, like numpyarrays.h.
// Thread safety: REQUIRES the interpreter to run and the calling thread to hold its lock.
#pragma once

namespace Ovpy {

// Appends the absolute path of "python" in the installation folder (two levels above the
// working directory), as a narrow text, to `sys.path`. A Python error is left set when the
// path cannot be changed (no `sys.path` list, no memory); nothing else is changed.
void InitSkimage();

}  // namespace Ovpy
