// `orvanta serve [NAME]`: hosts a multi-user session without a window until SIGINT or
// SIGTERM. Prints "Running server: NAME", then the client list (one line per client, as the
// monitor shows it) whenever a client joins or leaves.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunServe(const Invocation& call);

}  // namespace OrvantaHost
