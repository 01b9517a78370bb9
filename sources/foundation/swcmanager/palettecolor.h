// Colour lookups in the label palette, which colours mask labels, meshes and skeleton
// components. Any index is valid: each channel wraps around its own table.
// Thread safety: pure functions over constant tables.
#pragma once

#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// The palette colour of `index` with components 0 to 255. REQUIRES: index >= 0.
glm::vec3 GetPaletteColor(int index);
// (red, green, blue, 255). REQUIRES: index >= 0.
glm::ivec4 GetPaletteColorInt(int index);
// The same colour as eight lowercase hexadecimal digits ("ff0000ff"). REQUIRES: index >= 0.
std::string GetPaletteColorHex(int index);
