/* The voxel type and channel count of a project, crossing as their integer values. */

%{
#include "foundation/voxels/projectdatatypes.h"
%}

namespace ProjectIO {

enum DataType { UINT8 = 0, UINT16 = 1, UINT32 = 2, HALF_FLOAT = 3, FLOAT = 4 };
enum Channels { SingleChannel = 1, TwoChannels = 2, ThreeChannels = 3, FourChannels = 4 };

}  // namespace ProjectIO

// The conversions between the two descriptions and the raster's type; unknown values give
// -1 (see projectdatatypes.h). Python lists them after the project-file functions, so it
// declares them there (OV_PROJECT_DATA_TYPE_FUNCTIONS).
%define OV_PROJECT_DATA_TYPE_FUNCTIONS
namespace ProjectIO {
Raster::DataType DataTypeAndChannelToRasterType(ProjectIO::DataType dataType,
                                                ProjectIO::Channels channels);
void RasterTypeToDataTypeAndChannel(Raster::DataType rasterType, ProjectIO::DataType& dataType,
                                    ProjectIO::Channels& channels);
std::string GetDataTypeAsString(ProjectIO::DataType dataType);
}
%enddef

#ifdef SWIGCSHARP
OV_PROJECT_DATA_TYPE_FUNCTIONS
#endif
