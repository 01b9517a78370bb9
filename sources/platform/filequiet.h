// Whether a file is still being written: a writer that holds a file open keeps changing its
// modification time, so a file left alone for a while is taken as complete.
// Thread safety: any thread.
#pragma once

#include <chrono>
#include <string>

namespace Platform {

// True when `path` (UTF-8) is a regular file whose last modification lies at least `quiet`
// in the past. False for a missing file, a folder, or one modified since.
bool IsFileQuiet(const std::string& path,
                 std::chrono::milliseconds quiet = std::chrono::seconds(1));

}  // namespace Platform
