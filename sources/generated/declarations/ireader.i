/* The description of one volume of a multi-volume source, as lists carry it. */

%{
#include "foundation/voxels/ireader.h"
%}

OV_NESTED_NAME(IReader, VolumeInfo)
%nodefaultctor IReader;
%nodefaultdtor IReader;
class IReader {
 public:
  struct VolumeInfo {
    VolumeInfo();
  };
};
