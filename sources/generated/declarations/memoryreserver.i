/* The memory budget: `MemoryReservation`, a share of a reservation record that rasters and
 * block reads charge their bytes to, and `MemoryReserver`, a project's budget, which callers
 * only receive and free.
 *
 * The host also splits reservations (each answer a new share) and drives the budget's
 * implementation, `IMemoryReserverImpl`, which a budget owns: deleting one through the host
 * frees nothing and logs "E: CSharp_delete_IMemoryReserverImpl: owned by its memory reserver".
 */

%{
#include "foundation/memorymanagement/memoryreserver.h"
%}

class MemoryReservation {
 public:
  MemoryReservation();
#ifdef SWIGCSHARP
  MemoryReservation MakeAReservation(size_t size);
  MemoryReservation SplitOff(size_t size);
#endif
};

#ifdef SWIGCSHARP
namespace std {
template <class Signature> class function;
}  // namespace std

%nodefaultctor IMemoryReserverImpl;
class IMemoryReserverImpl {
 public:
  void Reset(std::function< void () > onRequest, std::function< void () > purge);
  void Reserve(size_t size);
  void SetLimit(size_t limit);
  void Release(size_t size);
  size_t GetLimit();
  size_t GetUsed();
};
%extend IMemoryReserverImpl {
  ~IMemoryReserverImpl() {
    if ($self) OvExportFailed("CSharp_delete_IMemoryReserverImpl", "owned by its memory reserver");
  }
}
#endif

// Made only from its two callbacks, so results are held without a default construction.
%feature("valuewrapper") MemoryReserver;
%nodefaultctor MemoryReserver;
class MemoryReserver {};
