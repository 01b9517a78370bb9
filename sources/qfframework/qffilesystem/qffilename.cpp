/*
 * Rewrites a copy byte by byte, so the length stays the same except that an empty name grows to
 * one character.
 */
#include "qfframework/qffilesystem/qffilename.h"

namespace QF {

std::string OneFileNameComponent(const std::string& name) {
  if (name.empty()) return "_";
  std::string safe = name;
  for (char& c : safe) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

}  // namespace QF
