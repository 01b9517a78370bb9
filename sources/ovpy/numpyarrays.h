// Rasters to and from numpy arrays, inside a running Python interpreter.
//
// Both conversions copy: the array made from a raster owns its bytes (a capsule frees them
// with the array), the raster made from an array has a buffer of its own. Raster rows are
// padded to 4 bytes and numpy rows are not, so the copies go row by row; nothing is read or
// written beyond either side.
//
// numpy's C interface is taken on the first conversion of the process: the module must be
// numpy 1.x with the ABI these helpers were built for (0x1000009). A failed import prints
// its reason on Python's standard error, leaves the ImportError "numpy.core.multiarray
// failed to import" pending, and is not tried again: every later conversion fails the same.
//
// This code is compiled into the Python module and into the embedding library, each with
// its own copy of numpy's table; the engine library never sees it.
// Thread safety: REQUIRES the interpreter to run and the calling thread to hold its global
// lock. The lock is all that guards the process-wide import state.
#pragma once

#include <Python.h>

#include "foundation/voxels/raster.h"

namespace Ovpy {

// Loads numpy's C interface once per process; true when it is there. False leaves the
// ImportError pending (see above).
bool ImportNumpyArrayApi();

// numpy's type number for the samples of a raster type (unsigned byte 2, unsigned short 4,
// the 32-bit unsigned integer 6, float 11, half 23); -1 for a value outside the raster types.
int NumpyTypeOfRaster(Raster::DataType type);

// A new reference to a C-ordered numpy array of a copy of the voxels: shape (z, y, x,
// channels) with `channelAxis`, else (z, y, x), which covers the first z*y*x samples and so
// the whole raster only for one-channel types. Null with a Python error set on failure
// (numpy missing: ImportError; no memory: MemoryError).
PyObject* GetRasterAsNumpyArray(const Raster& raster, bool channelAxis = true);

// A raster of a copy of the numpy array `array`: size (x, y, z) = dimensions (2, 1, 0),
// channels = dimension 3 of a four-dimensional array. On failure an empty `Raster()` with a
// Python error set: ValueError "array shape or type not supported" for an object that is no
// array, fewer than 3 or more than 4 dimensions, a sample type outside the raster types or
// channels outside 1..4; ImportError without numpy; MemoryError.
Raster GetRasterFromNumpyArray(PyObject* array);

}  // namespace Ovpy
