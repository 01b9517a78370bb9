/* The embedded-Python helpers: rasters to and from numpy arrays and the package functions
 * (`GetRasterAsNumpyArray` to `InitSkimage` in the table).
 */


