// Ending the engine user's own processes of a given program, by name.
//
// Scans /proc for processes owned by the engine's effective user whose command name
// ("comm") is exactly the given one, and sends each SIGTERM. Nothing goes through a shell, and
// other users' processes are never touched.
// Thread safety: none needed; reads /proc and sends signals.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace Platform {

// The ids of the processes that were sent SIGTERM (in /proc order); empty when none matched.
// `procRoot` lets tests pass another tree.
std::vector<pid_t> TerminateOwnProcessesNamed(const std::string& name,
                                              const std::string& procRoot = "/proc");

}  // namespace Platform
