// Test helper: builds PVR (version 3) texture files in memory, header field by field, so
// tests can make valid files and files that break one rule at a time.
#pragma once

#include <cstdint>
#include <string>

namespace OvTest {

struct PvrFile {
  uint32_t version = 0x03525650;
  uint32_t flags = 0;
  uint32_t pixelFormat = 0;           // low word: 7 DXT1, 11 DXT5 when channelBits is 0
  uint32_t channelBits = 0x08080808;  // high word: non-zero for 8-bit RGBA
  uint32_t colourSpace = 0;
  uint32_t channelType = 0;
  uint32_t height = 1;
  uint32_t width = 1;
  uint32_t depth = 1;
  uint32_t surfaces = 1;
  uint32_t faces = 1;
  uint32_t mipCount = 1;
  std::string metadata;
  std::string data;

  // The header, the metadata (its size in the header) and the data.
  std::string Bytes() const;
  // An uncompressed image of `levels` levels and `faces` faces whose every image is filled
  // with one colour per (level, face): RGBA (level * 40 + face * 7, 255 - level, face * 30, 200).
  static PvrFile Rgba(int width, int height, int levels, int faces = 1);
};

}  // namespace OvTest
