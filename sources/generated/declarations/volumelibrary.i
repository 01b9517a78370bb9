/* One entry of the volume library, as lists carry it. */

%{
#include "datalibraries/volumelibrary.h"
%}

%nodefaultctor VolumeLibrary;
%nodefaultdtor VolumeLibrary;
class VolumeLibrary {
 public:
  struct LibraryEntry {
    LibraryEntry();
  };
};
