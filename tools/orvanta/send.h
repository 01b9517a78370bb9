// `orvanta send TYPE [TEXT]`: one command to the running engine over the local IPC channel.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunSend(const std::vector<std::string>& args);

}  // namespace OrvantaHost
