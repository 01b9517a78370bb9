/* The embedded-Python helpers: rasters to and from numpy arrays and the package functions
 * (`GetRasterAsNumpyArray` to `InitSkimage` in the table).
 *
 * The module runs inside the interpreter, so it calls the helpers (ovpy/, compiled into it)
 * directly; the host reaches the same code through the embedding library
 * (declarations/embeddedpython.i). A refused conversion raises the error the helper set:
 * ValueError "array shape or type not supported", ImportError without numpy.
 */

%{
#include "ovpy/embeddedpython.h"
#include "ovpy/numpyarrays.h"
#include "ovpy/pythonpackages.h"
#include "slic.h"
%}

// The helpers leave a Python error set when they fail.
%define OV_PY_HELPER_FAILS_WITH_PYTHON_ERROR(NAME)
%exception NAME {
  try {
    $action
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  }
  if (PyErr_Occurred()) SWIG_fail;
}
%enddef
OV_PY_HELPER_FAILS_WITH_PYTHON_ERROR(Ovpy::GetRasterAsNumpyArray)
OV_PY_HELPER_FAILS_WITH_PYTHON_ERROR(Ovpy::GetRasterFromNumpyArray)
OV_PY_HELPER_FAILS_WITH_PYTHON_ERROR(Ovpy::InitSkimage)

namespace Ovpy {
PyObject* GetRasterAsNumpyArray(Raster const& raster, bool channelAxis = true);
Raster GetRasterFromNumpyArray(PyObject* array);
}  // namespace Ovpy

Raster SLIC(Raster const& image, Raster const& foreground, glm::vec3 const& voxelSize,
            float compactness, int segments);

namespace Ovpy {
std::string RunPythonScript(std::string const& script,
                            std::vector< std::string,std::allocator< std::string > > const& arguments);
std::string GetPackageVersionString(std::string name);
double GetExpectedOrvantaPythonPackageVersion();
void InitSkimage();
}  // namespace Ovpy
