/* The voxel type and channel count of a project, crossing as their integer values. */

%{
#include "foundation/voxels/projectdatatypes.h"
%}

namespace ProjectIO {

enum DataType { UINT8 = 0, UINT16 = 1, UINT32 = 2, HALF_FLOAT = 3, FLOAT = 4 };
enum Channels { SingleChannel = 1, TwoChannels = 2, ThreeChannels = 3, FourChannels = 4 };

#ifdef SWIGCSHARP
// The conversions between the two descriptions and the raster's type; unknown values give
// -1 (see projectdatatypes.h).
std::string GetDataTypeAsString(ProjectIO::DataType dataType);
Raster::DataType DataTypeAndChannelToRasterType(ProjectIO::DataType dataType,
                                                ProjectIO::Channels channels);
void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, ProjectIO::DataType& dataType,
                                    ProjectIO::Channels& channels);
#endif

}  // namespace ProjectIO
