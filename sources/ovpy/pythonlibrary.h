// The engine's way to the embedded Python helpers (rasters to and from numpy arrays, the
// installation's Python folder on the module path).
//
// The helpers need libpython, which the engine does not link: a process that loads the Python
// module or a host that never touches Python must not get a second runtime, or any runtime.
// They live in the embedding library "libOrvantaPython.so", installed beside libOrvanta.so,
// which libOrvanta.so opens at the first call that needs Python and keeps for the life of
// the process. Without it (or without one of its entry points) those calls answer empty and
// their callers report "Python is not available".
//
// This file is the engine's side only (compiled into libOrvanta.so): it declares the entry
// points the embedding library exports, by their C names, and finds them.
// Thread safety: `PythonLibrary` may be called from any thread; the library is looked for
// once. The entry points may be called from any thread, with or without Python's global lock:
// each starts the interpreter when none runs (it then stays until the library unloads) and
// takes the lock for the length of the call. A Python error they meet is cleared and its
// text handed back, so no error is left pending for a caller that has no Python of its own.
#pragma once

#include <stdexcept>
#include <string>

class Raster;

// The interpreter's object type, declared as Python's own header declares it.
struct _object;
using PyObject = _object;

namespace Ovpy {

// A new reference to a numpy array holding a copy of `raster`'s voxels: shape (z, y, x,
// channels) with `channelAxis`, else (z, y, x); null with the reason in `*error` on failure.
using RasterAsNumpyArrayFunc = PyObject* (*)(const Raster& raster, bool channelAxis,
                                             std::string* error);
// The voxels of the numpy array `array` copied into `*result`; false with the reason in
// `*error` when the array cannot be converted (`*result` is then left as it was).
using RasterFromNumpyArrayFunc = bool (*)(PyObject* array, Raster* result, std::string* error);
// Appends the installation's "python" folder to the interpreter's module path; false with the
// reason in `*error` when the path cannot be changed.
using InitSkimageFunc = bool (*)(std::string* error);

// A refusal of the embedding library (numpy missing, an array rasters cannot hold) as the
// host's exports throw it: logged as the export's error line, the host gets an empty answer
// and no exception, as when Python is not available.
struct PythonRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The names under which the embedding library exports them (C linkage).
inline constexpr const char* kPythonLibraryName = "libOrvantaPython.so";
inline constexpr const char* kRasterAsNumpyArrayEntry = "OvpyGetRasterAsNumpyArray";
inline constexpr const char* kRasterFromNumpyArrayEntry = "OvpyGetRasterFromNumpyArray";
inline constexpr const char* kInitSkimageEntry = "OvpyInitSkimage";

struct PythonEntryPoints {
  RasterAsNumpyArrayFunc rasterAsNumpyArray = nullptr;
  RasterFromNumpyArrayFunc rasterFromNumpyArray = nullptr;
  InitSkimageFunc initSkimage = nullptr;
};

// The embedding library's entry points, or null when the library or one of them is absent.
// The first call looks for the library beside libOrvanta.so and logs why it could not be
// used (an information line); later calls answer the same without looking again.
const PythonEntryPoints* PythonLibrary();

}  // namespace Ovpy
