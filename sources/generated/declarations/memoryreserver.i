/* The memory budget: `MemoryReservation`, a share of a reservation record that rasters and
 * block reads charge their bytes to, and `MemoryReserver`, a project's budget, which callers
 * only receive and free.
 */

%{
#include "foundation/memorymanagement/memoryreserver.h"
%}

class MemoryReservation {
 public:
  MemoryReservation();
};

// Made only from its two callbacks, so results are held without a default construction.
%feature("valuewrapper") MemoryReserver;
%nodefaultctor MemoryReserver;
class MemoryReserver {};
