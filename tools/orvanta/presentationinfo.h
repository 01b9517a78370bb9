// `orvanta presentation`: describes a presentation file (.ovp), deciphering it with a key
// file when it is enciphered.
#pragma once

#include <string>
#include <vector>

#include "datalibraries/presentationfile.h"

namespace OrvantaHost {

struct Invocation;

int RunPresentation(const Invocation& call);

// The key of a key file: its text without one trailing line feed. False when it does not open.
bool ReadPresentationKey(const std::string& path, std::string& key);
// Reads the key file (--key-file, when given) and the whole presentation file (the one
// operand), deciphered. "" when both read, else the command's one line ("cannot open ...",
// "... is enciphered; give --key-file", "... is damaged: ...").
std::string ReadPresentationArguments(const Invocation& call, std::string& key,
                                      PresentationFile& model);

}  // namespace OrvantaHost
