// Names from users, projects and peers that become part of a file name.
//
// `OneFileNameComponent` reduces any text to a single component of a path, so that a file
// named after it lands inside the folder it was meant for: every '/', '\\', ':' and control
// character (bytes below 0x20 and 0x7F) becomes '_', and so does a leading '.', so the result
// is never "." or ".." nor a hidden file. An empty text becomes "_". Other bytes (UTF-8 text)
// are kept as they are.
// Thread safety: a pure function.
#pragma once

#include <string>

namespace QF {

std::string OneFileNameComponent(const std::string& name);

}  // namespace QF
