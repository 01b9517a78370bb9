// How many processors this process may run on.
#pragma once

namespace Platform {

// The processors of the process's affinity mask (what `taskset`, a container's cpuset or a
// batch system leaves it), at least 1. std::thread::hardware_concurrency() answers the
// machine's online count instead, which oversubscribes a process held to a few of them.
unsigned UsableProcessorCount();

}  // namespace Platform
