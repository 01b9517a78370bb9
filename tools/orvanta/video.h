// The host's "video" command: the key frames stored with a project recorded as an MP4 file by
// the engine in a hidden window.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

struct Invocation;

// orvanta video PROJECT OUT.mp4 [--size WxH]
int RunVideo(const Invocation& call);

}  // namespace OrvantaHost
