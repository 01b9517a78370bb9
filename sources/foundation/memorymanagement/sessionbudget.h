// The budget of the buffers that belong to no project: the multi-user transports' packets,
// the client's merge buffer and the scratch of the state codecs. It has no limit and never
// makes anyone wait; it counts, so that the memory these buffers hold can be seen beside the
// block cache's.
// Thread safety: any thread may reserve and release.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/memorymanagement/memoryreserver.h"

std::shared_ptr<IMemoryReserverImpl> SessionBufferReserver();
// A reservation of `size` bytes in that budget, given back with its last handle.
MemoryReservation ReserveSessionBytes(uint64_t size);
