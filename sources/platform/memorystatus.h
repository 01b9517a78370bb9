// Machine and process memory figures, read from /proc.
//
// Machine: /proc/meminfo (MemTotal, MemAvailable, SwapTotal, SwapFree). The available
// figure is also bounded by the process's memory cgroups (version 1 or 2, its own and every
// ancestor's): by the room each limit leaves beside what its group holds apart from page
// cache. A group without a limit, or whose files cannot be read, bounds nothing.
// Process: /proc/self/status (VmSize, VmRSS, RssAnon, VmSwap). The address space
// available to the process is 2^47 (the x86-64 user half) less VmSize; private bytes
// are RssAnon + VmSwap.
// A figure that cannot be read is 0 and `valid` is false. Thread safety: none needed.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

struct SystemMemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t totalSwap = 0;
  uint64_t availableSwap = 0;
  uint64_t totalVirtual = 0;      // 2^47
  uint64_t availableVirtual = 0;  // 2^47 - VmSize
  bool valid = false;
};

struct ProcessMemoryStatus {
  uint64_t virtualSize = 0;   // VmSize
  uint64_t residentSize = 0;  // VmRSS (the working set)
  uint64_t privateBytes = 0;  // RssAnon + VmSwap
  bool valid = false;
};

SystemMemoryStatus GetSystemMemoryStatus();
// The machine's memory load in percent: 100 - 100 * MemAvailable / MemTotal (0 when unknown).
uint32_t GetMemoryLoad();
ProcessMemoryStatus GetProcessMemoryStatus();

// The memory the cgroups named in `selfCgroup` (the text of /proc/self/cgroup: version 1
// "N:memory:/path" lines and the version 2 "0::/path" line) leave the process, their files
// read under `root` ("/sys/fs/cgroup"; version 1 under root/memory, version 2 under root and
// root/unified): for each group with a limit and each of its ancestors, the limit less the
// usage beyond page cache, the smallest of them. UINT64_MAX where nothing limits.
uint64_t CgroupAvailableMemory(const std::string& selfCgroup, const std::string& root);

}  // namespace Platform
