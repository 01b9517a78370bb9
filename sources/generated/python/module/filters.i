/* The raster operators and the free filter functions (`Operator` to `ExtractChannel` in the
 * table).
 */


