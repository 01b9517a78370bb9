// The host's "make-presentation" command: a presentation made of narrations of the user's
// narration library (those the narrator tool saves), as a host's presentation editor makes one.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

// orvanta make-presentation TITLE NARRATION [NARRATION...]
int RunMakePresentation(const Invocation& call);

}  // namespace OrvantaHost
