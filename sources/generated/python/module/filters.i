/* The raster operators and the free filter functions (`Operator` to `ExtractChannel` in the
 * table).
 */

// The shared source pointer has its class later in the table.
class IReaderPtr;
// The sources' voxel types, channel counts and display models are ints, also here, before
// their enumerations are declared.
%apply int { ProjectIO::DataType, ProjectIO::Channels, IReader::OpticalModel };

%include "declarations/operator.i"
