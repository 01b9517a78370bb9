/*
 * Derives the integer and hexadecimal colours from the one float lookup, so the three forms agree
 * for an index.
 */
#include "foundation/swcmanager/palettecolor.h"

#include <cstdio>

#include "qfframework/qfcommon.h"

glm::vec3 GetPaletteColor(int index) {
  return glm::vec3(static_cast<float>(kPaletteRed[index % kPaletteRed.size()]),
                   static_cast<float>(kPaletteGreen[index % kPaletteGreen.size()]),
                   static_cast<float>(kPaletteBlue[index % kPaletteBlue.size()]));
}

glm::ivec4 GetPaletteColorInt(int index) {
  return glm::ivec4(glm::ivec3(GetPaletteColor(index)), 255);
}

std::string GetPaletteColorHex(int index) {
  const glm::ivec4 c = GetPaletteColorInt(index);
  // Eight digits and the terminating null; the masks below keep each channel to two digits.
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02xff", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
  return text;
}
