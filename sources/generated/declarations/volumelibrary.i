/* One entry of the volume library, as lists carry it, with whether its project is signed and
 * what kind of volume it holds. */

%{
#include "datalibraries/volumelibrary.h"
%}

OV_NESTED_NAME(VolumeLibrary, LibraryEntry)
%nodefaultctor VolumeLibrary;
%nodefaultdtor VolumeLibrary;
class VolumeLibrary {
 public:
  struct LibraryEntry {
    enum Signed { NOT_SIGNED = 0, SIGNED = 1, UNKNOWN = 2 };
    enum Type { DENSE = 0, SPARSE = 1 };
    LibraryEntry();
  };
};
