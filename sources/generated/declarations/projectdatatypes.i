/* The voxel type and channel count of a project, crossing as their integer values. */

%{
#include "foundation/voxels/projectdatatypes.h"
%}

namespace ProjectIO {

enum DataType { UINT8 = 0, UINT16 = 1, UINT32 = 2, HALF_FLOAT = 3, FLOAT = 4 };
enum Channels { SingleChannel = 1, TwoChannels = 2, ThreeChannels = 3, FourChannels = 4 };

}  // namespace ProjectIO
