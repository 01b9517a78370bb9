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
// Files on disk are read in bands of rows of about this many bytes.
constexpr uint64_t kStreamChunk = uint64_t(1) << 20;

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

  const bool compressed = header.channelBits == 0;
  GLenum internal = sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8;
  if (compressed && header.pixelFormat == kDXT1)
    internal = sRGB ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  else if (compressed)
    internal = sRGB ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  // Rows of pixels, or of 4 x 4 blocks, uploaded from `data` into [y, y + rows) of an image
  // whose storage exists.
  auto uploadRows = [&](GLenum target, GLint level, GLsizei w, GLsizei y, GLsizei rows,
                        const uint8_t* data, uint64_t bytes) {
    if (compressed)
      glCompressedTexSubImage2D(target, level, 0, y, w, rows, internal, static_cast<GLsizei>(bytes),
                                data);
    else
      glTexSubImage2D(target, level, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
  };
  // Uncompressed images go into immutable storage (OpenGL 4.2), allocated once up front and
  // filled in place: specifying a level without data would first clear it, a second pass over
  // the texture's memory. Compressed images keep the plain upload, whose decoding drivers
  // match the reference decoders.
  const bool immutable = !compressed && GL::HasVersion(4, 2);
  if (immutable)
    glTexStorage2D(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                   static_cast<GLsizei>(header.mipCount), internal,
                   static_cast<GLsizei>(header.width), static_cast<GLsizei>(header.height));
  auto specify = [&](GLenum target, GLint level, GLsizei w, GLsizei h, const uint8_t* data,
                     uint64_t bytes) {
    if (immutable) {
      if (data) uploadRows(target, level, w, 0, h, data, bytes);
    } else if (compressed)
      glCompressedTexImage2D(target, level, internal, w, h, 0, static_cast<GLsizei>(bytes), data);
    else
      glTexImage2D(target, level, static_cast<GLint>(internal), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   data);
  };

  // Bytes in memory are uploaded in place. A file on disk is streamed through a small
  // scratch buffer a band of rows at a time: the buffer stays in the processor's cache, so
  // the file costs about what the same bytes in memory cost.
  const uint8_t* memory = file.GetPointerConst();
  if (memory) {
    memory += dataStart;
  } else {
    file.Seek(dataStart);
  }
  std::vector<uint8_t>& scratch = Scratch();
  bool readFailed = false;
  for (uint32_t level = 0; level < header.mipCount && !readFailed; ++level) {
    const GLsizei w = static_cast<GLsizei>(std::max<uint32_t>(1, header.width >> level));
    const GLsizei h = static_cast<GLsizei>(std::max<uint32_t>(1, header.height >> level));
    const uint64_t size = ImageSize(header.pixelFormat, header.channelBits, w, h);
    // One band: a row of pixels, or of blocks (4 pixel rows).
    const uint64_t bandBytes = ImageSize(header.pixelFormat, header.channelBits, w, 1);
    const GLsizei bandRows = compressed ? 4 : 1;
    for (uint32_t face = 0; face < numFaces && !readFailed; ++face) {
      const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      const GLint glLevel = static_cast<GLint>(level);
      if (memory) {
        specify(target, glLevel, w, h, memory, size);
        memory += size;
        continue;
      }
      if (size <= kStreamChunk) {
        scratch.resize(static_cast<size_t>(size));
        if (!(readFailed = !file.Read(scratch.data(), size)))
          specify(target, glLevel, w, h, scratch.data(), size);
        continue;
      }
      specify(target, glLevel, w, h, nullptr, size);
      const uint64_t bandsPerChunk = std::max<uint64_t>(1, kStreamChunk / bandBytes);
      scratch.resize(static_cast<size_t>(bandsPerChunk * bandBytes));
      for (GLsizei y = 0; y < h && !readFailed;) {
        const uint64_t bands = std::min<uint64_t>(bandsPerChunk, (h - y + bandRows - 1) / bandRows);
        const GLsizei rows = std::min<GLsizei>(static_cast<GLsizei>(bands) * bandRows, h - y);
        readFailed = !file.Read(scratch.data(), bands * bandBytes);
        if (!readFailed) uploadRows(target, glLevel, w, y, rows, scratch.data(), bands * bandBytes);
        y += rows;
      }
    }
  }
  if (readFailed) {
    // The file shrank under the reader after its size was checked.
    ReportUnreadable();
    texture.Unbind();
    return false;
  }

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
