// `orvanta presentation`: describes a presentation file (.ovp), deciphering it with a key
// file when it is enciphered.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

int RunPresentation(const std::vector<std::string>& args);

// The key of a key file: its text without one trailing line feed. False when it does not open.
bool ReadPresentationKey(const std::string& path, std::string& key);

}  // namespace OrvantaHost
