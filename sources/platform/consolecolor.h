// The console's text colour, in its terminal form.
//
// `SetConsoleColor` takes a console text attribute (foreground bits 0-3: blue 0x01, green
// 0x02, red 0x04, intensity 0x08; background the same in bits 4-7) and a high byte (0x40
// reverse video, 0x80 underscore), and writes the matching escape sequence
// "\x1b[0;F;B[;4][;7]m" to standard output, only when standard output is a terminal.
// Thread safety: any thread.
#pragma once

void SetConsoleColor(int attribute, int highByte);
