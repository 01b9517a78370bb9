// Colour lookups in the label palette of 24 colours, which colours mask labels, meshes,
// skeleton components and other numbered items. Any index is valid: it is widened with its
// sign to 64 bits and each channel reads its table at the unsigned value modulo 24, so the
// palette repeats every 24 indices and -1 gives colour 15.
// Thread safety: pure functions over constant tables.
#pragma once

#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// R, G, B, each 0 to 255.
glm::vec3 GetPaletteColor(int index);
// R, G, B and alpha 255.
glm::vec4 GetPaletteColorRGBA(int index);
glm::ivec3 GetPaletteColorInt(int index);
glm::ivec4 GetPaletteColorIntRGBA(int index);
// Eight lowercase hexadecimal digits: R, G, B, then "ff" (index 0 gives "ff0000ff").
std::string GetPaletteColorHex(int index);
