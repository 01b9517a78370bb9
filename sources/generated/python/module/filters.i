/* The raster operators and the free filter functions (`Operator` to `ExtractChannel` in the
 * table).
 */

// The shared source pointer has its class later in the table.
class IReaderPtr;

%include "declarations/operator.i"
