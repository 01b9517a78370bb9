// The engine's MP3 and MP4 encoders live in the video module (libOrvantaVideo.so, see
// platform/modules/video/videomodule.h and platform/enginemodule.h), so that a program that
// records nothing does not load FFmpeg. `VideoEncoders` opens it at the first call and routes
// FFmpeg's log lines to the engine log (information as such, warnings and errors with their
// level; what is finer is dropped); null, with one error line, when the module is missing.
// Thread safety: any thread; the module is looked for once.
#pragma once

#include "platform/modules/video/videomodule.h"

namespace Platform {

const VideoModule::Table* VideoEncoders();

// The name of the module file, for error lines.
inline constexpr const char* kVideoModuleFile = "libOrvantaVideo.so";

}  // namespace Platform
