// The host's "render" command: a picture of a project's volume, drawn by the engine in a
// hidden window and written as PNG, JPEG or TIFF.
#pragma once

#include <string>
#include <vector>

namespace OrvantaHost {

// orvanta render PROJECT OUT [--size WxH] [--view auto|x|y|z]
int RunRender(const std::vector<std::string>& args);

}  // namespace OrvantaHost
