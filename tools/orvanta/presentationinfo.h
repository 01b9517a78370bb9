// `orvanta presentation`: describes a presentation file (.ovp), deciphering it with a key
// file when it is enciphered.
#pragma once

#include <string>
#include <vector>

#include "datalibraries/presentationfile.h"

namespace OrvantaHost {

int RunPresentation(const std::vector<std::string>& args);

// The key of a key file: its text without one trailing line feed. False when it does not open.
bool ReadPresentationKey(const std::string& path, std::string& key);
// Whether `args` are "FILE.ovp [--key-file KEY]".
bool IsPresentationUsage(const std::vector<std::string>& args);
// Reads the key file (when given) and the whole presentation file, deciphered. "" when both
// read, else the command's one line ("cannot open ...", "... is enciphered; give
// --key-file", "... is damaged: ..."). REQUIRES: IsPresentationUsage(args).
std::string ReadPresentationArguments(const std::vector<std::string>& args, std::string& key,
                                      PresentationFile& model);

}  // namespace OrvantaHost
