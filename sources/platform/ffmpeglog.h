// FFmpeg prints its messages on stderr by default; the engine keeps its error output for
// itself. `RouteFFmpegLogToEngine` (once per process, from any thread) sends them to the
// engine's log instead: information as such, warnings and errors with their level; what is
// finer is dropped.
#pragma once

namespace Platform {

void RouteFFmpegLogToEngine();

}  // namespace Platform
