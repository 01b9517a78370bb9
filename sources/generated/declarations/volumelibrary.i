/* One entry of the volume library, as lists carry it. */

%{
#include "datalibraries/volumelibrary.h"
%}

%rename(VolumeLibrary_LibraryEntry) VolumeLibrary::LibraryEntry;
%nodefaultctor VolumeLibrary;
%nodefaultdtor VolumeLibrary;
class VolumeLibrary {
 public:
  struct LibraryEntry {
    LibraryEntry();
  };
};
