/* The embedded Python helpers that exchange rasters with numpy arrays: a raster becomes a
 * new numpy array holding a copy of its voxels (with or without the channel axis), an array
 * becomes a new raster. Python objects cross as raw addresses, unchecked.
 *
 * The managed host reaches the helpers through the embedding library (ovpy/pythonlibrary.h),
 * which the engine opens at the first such call; the host's exports check for it first
 * (OV_NEEDS_PYTHON).
 */

#ifdef SWIGCSHARP
%{
#include <string>

#include "foundation/voxels/raster.h"
#include "ovpy/pythonlibrary.h"

namespace {
// Called only once the export found the embedding library. A refusal (numpy missing, an
// array of a shape or type rasters do not hold) comes back as its Python text, which the
// export logs (OV_NEEDS_PYTHON).
PyObject* GetRasterAsNumpyArray(Raster const& raster, bool channelAxis = true) {
  std::string error;
  PyObject* array = Ovpy::PythonLibrary()->rasterAsNumpyArray(raster, channelAxis, &error);
  if (!array) throw Ovpy::PythonRefusal(error);
  return array;
}
Raster GetRasterFromNumpyArray(PyObject* array) {
  Raster raster;
  std::string error;
  if (!Ovpy::PythonLibrary()->rasterFromNumpyArray(array, &raster, &error)) {
    throw Ovpy::PythonRefusal(error);
  }
  return raster;
}
}  // namespace
%}

%apply void *VOID_INT_PTR { PyObject * };
#endif

PyObject* GetRasterAsNumpyArray(Raster const& raster, bool channelAxis = true);
Raster GetRasterFromNumpyArray(PyObject* array);
