// The host's "video" command: the key frames stored with a project recorded as an MP4 file by
// the engine in a hidden window.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

// orvanta video PROJECT OUT.mp4 [--size WxH]
int RunVideo(const std::vector<std::string>& args);

}  // namespace OrvantaHost
