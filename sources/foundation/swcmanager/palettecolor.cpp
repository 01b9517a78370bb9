#include "foundation/swcmanager/palettecolor.h"

#include <cstdint>

#include "qfframework/qfcommon.h"

namespace {

int Channel(const std::vector<int>& table, int index) {
  return table[size_t(uint64_t(int64_t(index)) % uint64_t(table.size()))];
}

}  // namespace

glm::ivec3 GetPaletteColorInt(int index) {
  return glm::ivec3(Channel(kPaletteRed, index), Channel(kPaletteGreen, index),
                    Channel(kPaletteBlue, index));
}

glm::ivec4 GetPaletteColorIntRGBA(int index) {
  return glm::ivec4(GetPaletteColorInt(index), 255);
}

glm::vec3 GetPaletteColor(int index) {
  return glm::vec3(GetPaletteColorInt(index));
}

glm::vec4 GetPaletteColorRGBA(int index) {
  return glm::vec4(GetPaletteColor(index), 255.0f);
}

std::string GetPaletteColorHex(int index) {
  static const char kDigits[] = "0123456789abcdef";
  const glm::ivec4 c = GetPaletteColorIntRGBA(index);
  std::string text(8, '0');
  for (int i = 0; i < 4; ++i) {
    text[size_t(2 * i)] = kDigits[(c[i] >> 4) & 0xF];
    text[size_t(2 * i + 1)] = kDigits[c[i] & 0xF];
  }
  return text;
}
