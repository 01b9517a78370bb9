/*
 * Serialises a PVR file as thirteen 32-bit header words, then metadata, then image data. Rgba
 * fills in the header and appends the images, and Bytes joins the parts without checking that they
 * agree, so a caller may change fields in between.
 */
#include "support/pvr.h"

#include <algorithm>
#include <cstring>

namespace OvTest {

std::string PvrFile::Bytes() const {
  // The order is the file's layout: height comes before width, and the metadata size is last.
  const uint32_t words[13] = {version,
                              flags,
                              pixelFormat,
                              channelBits,
                              colourSpace,
                              channelType,
                              height,
                              width,
                              depth,
                              surfaces,
                              faces,
                              mipCount,
                              static_cast<uint32_t>(metadata.size())};
  std::string bytes(sizeof words, '\0');
  std::memcpy(bytes.data(), words, sizeof words);
  return bytes + metadata + data;
}

PvrFile PvrFile::Rgba(int width, int height, int levels, int faces) {
  PvrFile file;
  file.width = static_cast<uint32_t>(width);
  file.height = static_cast<uint32_t>(height);
  file.mipCount = static_cast<uint32_t>(levels);
  file.faces = static_cast<uint32_t>(faces);
  for (int level = 0; level < levels; ++level) {
    // Each level halves the size but stops at 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1.
    const int w = std::max(1, width >> level), h = std::max(1, height >> level);
    for (int face = 0; face < faces; ++face) {
      // Level 1, face 2 gives the bytes 54, 254, 60, 200.
      const char pixel[4] = {static_cast<char>(level * 40 + face * 7),
                             static_cast<char>(255 - level), static_cast<char>(face * 30),
                             static_cast<char>(200)};
      for (int i = 0; i < w * h; ++i) file.data.append(pixel, 4);
    }
  }
  return file;
}

}  // namespace OvTest
