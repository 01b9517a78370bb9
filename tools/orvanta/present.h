// The host's "present" command: a presentation file played by the engine in a hidden window
// and filmed as an MP4 video.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

// orvanta present FILE.ovp [--key-file KEY]
int RunPresent(const Invocation& call);

}  // namespace OrvantaHost
