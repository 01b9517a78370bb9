// `orvanta presentation`: describes a presentation file (.ovp), deciphering it with a key
// file when it is enciphered.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunPresentation(const std::vector<std::string>& args);

}  // namespace OrvantaHost
