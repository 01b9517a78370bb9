/* Rasters: making, placing, resampling, converting, saving and reading them (`Raster` in the
 * table).
 */

// A failed export is an error: the file the script asked for is not there.
%typemap(out, noblock=1) bool Export {
  if (!$1) {
    PyErr_Format(PyExc_OSError, "Raster export to '%s' failed", arg2.c_str());
    SWIG_fail;
  }
  $result = SWIG_Py_Void();
}
%include "declarations/raster.i"
