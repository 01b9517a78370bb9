#include "qfframework/qftexture/qfpvrreader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace QF {

namespace {

constexpr uint32_t kVersion = 0x03525650;
constexpr uint32_t kDXT1 = 7;
constexpr uint32_t kDXT5 = 11;
constexpr size_t kHeaderSize = 52;
// The scratch buffer for files read from disk is kept for the next file up to this size.
constexpr size_t kScratchKeptBytes = size_t(64) << 20;

struct Header {
  uint32_t version, flags, pixelFormat, channelBits, colourSpace, channelType;
  uint32_t height, width, depth, numSurfaces, numFaces, mipCount, metadataSize;
};

// The bytes of one level's image; w and h are below 2^31, so nothing overflows.
uint64_t ImageSize(uint32_t pixelFormat, uint32_t channelBits, uint64_t w, uint64_t h) {
  if (channelBits != 0) return w * h * 4;
  uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
  return blocks * (pixelFormat == kDXT1 ? 8 : 16);
}

int MaxMipCount(uint32_t width, uint32_t height) {
  uint32_t largest = std::max(width, height);
  int levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

void ReportUnreadable() {
  PRINTFUNC_LOCATED(1, "Error reading texture\n");
}

std::vector<uint8_t>& Scratch() {
  static std::vector<uint8_t> buffer;
  return buffer;
}

}  // namespace

bool PVRReader::Read(Texture& texture, const FileHandle& file, bool sRGB) {
  if (!file.Valid()) return false;

  uint8_t raw[kHeaderSize];
  file.Seek(0);
  if (!file.Read(raw, kHeaderSize)) {
    ReportUnreadable();
    return false;
  }
  Header header;
  std::memcpy(&header, raw, kHeaderSize);
  texture.m_pixelFormat = header.pixelFormat;
  texture.m_channelBits = header.channelBits;
  texture.m_colourSpace = header.colourSpace;
  texture.m_height = static_cast<int32_t>(header.height);
  texture.m_width = static_cast<int32_t>(header.width);
  texture.m_mipCount = static_cast<int32_t>(header.mipCount);

  if (header.version != kVersion) {
    ReportUnreadable();
    return false;
  }
  // Each failed check is reported with its condition; a file that fails one is refused.
  const uint32_t flags = header.flags, depth = header.depth, channelType = header.channelType;
  const uint32_t numSurfaces = header.numSurfaces, numFaces = header.numFaces;
  bool accepted = true;
#define OV_PVR_REQUIRE(condition)               \
  do {                                          \
    OVASSERT(condition, "Unsupported texture"); \
    accepted = accepted && (condition);         \
  } while (0)
  OV_PVR_REQUIRE(flags == 0 || flags == 2);
  OV_PVR_REQUIRE(depth == 1);
  OV_PVR_REQUIRE(header.colourSpace == 1 || header.colourSpace == 0);
  OV_PVR_REQUIRE(channelType == 0);
  OV_PVR_REQUIRE(numSurfaces == 1);
  OV_PVR_REQUIRE(numFaces == 1 || numFaces == 6);
  if (header.channelBits == 0 && header.pixelFormat != kDXT1 && header.pixelFormat != kDXT5)
    OV_PVR_REQUIRE(false);
#undef OV_PVR_REQUIRE
  if (!accepted) return false;

  // A width of 1 forces a single level.
  if (header.width == 1) header.mipCount = 1;
  texture.m_mipCount = static_cast<int32_t>(header.mipCount);
  const bool sizeOk = header.width >= 1 && header.height >= 1 && header.width <= INT32_MAX &&
                      header.height <= INT32_MAX;
  if (!sizeOk || header.mipCount < 1 ||
      header.mipCount > static_cast<uint32_t>(MaxMipCount(header.width, header.height))) {
    ReportUnreadable();
    return false;
  }
  const uint64_t fileSize = file.GetSize();
  const uint64_t dataStart = kHeaderSize + uint64_t{header.metadataSize};
  if (dataStart > fileSize) {
    ReportUnreadable();
    return false;
  }
  uint64_t dataSize = 0;
  for (uint32_t level = 0; level < header.mipCount; ++level) {
    uint64_t w = std::max<uint64_t>(1, header.width >> level);
    uint64_t h = std::max<uint64_t>(1, header.height >> level);
    dataSize += ImageSize(header.pixelFormat, header.channelBits, w, h) * numFaces;
  }
  if (dataSize > fileSize - dataStart) {
    ReportUnreadable();
    return false;
  }
  if (!GL::IsLoaded()) return false;

  const bool cube = numFaces == 6;
  texture.m_cube = cube;
  texture.Bind(0);

  const uint8_t* data = file.GetPointerConst();
  std::vector<uint8_t>& scratch = Scratch();
  if (data) {
    data += dataStart;
  } else {
    scratch.resize(static_cast<size_t>(dataSize));
    file.Seek(dataStart);
    if (!file.Read(scratch.data(), dataSize)) {
      ReportUnreadable();
      texture.Unbind();
      return false;
    }
    data = scratch.data();
  }

  for (uint32_t level = 0; level < header.mipCount; ++level) {
    GLsizei w = static_cast<GLsizei>(std::max<uint32_t>(1, header.width >> level));
    GLsizei h = static_cast<GLsizei>(std::max<uint32_t>(1, header.height >> level));
    uint64_t size = ImageSize(header.pixelFormat, header.channelBits, w, h);
    for (uint32_t face = 0; face < numFaces; ++face) {
      GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      GLint level_ = static_cast<GLint>(level);
      if (header.channelBits != 0) {
        glTexImage2D(target, level_, sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8, w, h, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, data);
      } else {
        GLenum internal;
        if (header.pixelFormat == kDXT1)
          internal = sRGB ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        else
          internal =
              sRGB ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        glCompressedTexImage2D(target, level_, internal, w, h, 0, static_cast<GLsizei>(size), data);
      }
      data += size;
    }
  }
  if (scratch.capacity() > kScratchKeptBytes) std::vector<uint8_t>().swap(scratch);

  if (cube) {
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    header.mipCount > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  texture.Unbind();
  return true;
}

}  // namespace QF
