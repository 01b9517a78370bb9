#include "platform/consolecolor.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The terminal's colour number (0-7) of a console colour nibble, with 60 added for the
// bright colours.
int ColourCode(int nibble) {
  int colour = ((nibble & 0x04) ? 1 : 0) | ((nibble & 0x02) ? 2 : 0) | ((nibble & 0x01) ? 4 : 0);
  return colour + ((nibble & 0x08) ? 60 : 0);
}

}  // namespace

void SetConsoleColor(int attribute, int highByte) {
  if (!isatty(STDOUT_FILENO)) return;
  const int value = (attribute & 0xFF) | ((highByte & 0xFF) << 8);
  std::string sequence = "\x1b[0;" + std::to_string(30 + ColourCode(value & 0x0F)) + ";" +
                         std::to_string(40 + ColourCode((value >> 4) & 0x0F));
  if (value & 0x8000) sequence += ";4";
  if (value & 0x4000) sequence += ";7";
  sequence += "m";
  std::fflush(stdout);
  ssize_t ignored = write(STDOUT_FILENO, sequence.data(), sequence.size());
  (void)ignored;
}
