// `orvanta send TYPE [TEXT]`: one command to the running engine over the local IPC channel.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

int RunSend(const Invocation& call);

}  // namespace OrvantaHost
