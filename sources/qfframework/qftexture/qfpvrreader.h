// QF::PVRReader: reads version 3 of the PVR texture container into a QF::Texture.
//
// Accepted (little-endian, 52-byte header, then metadata, then for each mip level from the
// largest and each face (+X, -X, +Y, -Y, +Z, -Z for cube maps) the level's image):
//   version 0x03525650; flags 0 or 2; pixel format 8-bit RGBA (any non-zero high word,
//   4 bytes per pixel) or DXT1 (7) / DXT5 (11); colour space 0 or 1; channel type 0;
//   depth 1; one surface; 1 face (2-D) or 6 (cube map); width and height at least 1; a
//   mip count from 1 to floor(log2(max(width, height))) + 1 (a width of 1 forces one level).
// A file that fails a check is refused: the failed condition (or "Error reading texture")
// is reported, nothing is uploaded, and the texture keeps its GL name without an image. The
// caller's sRGB flag, not the file's colour space, chooses the sRGB internal formats.
// Files whose bytes are in memory (memory and archive files) are uploaded from those bytes
// in place; others are streamed in bands of rows through a scratch buffer of about 1 MiB that
// the reader keeps for the next file.
// Thread safety: the thread that owns the GL context only.
#pragma once

#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qftexture/qftexture.h"

namespace QF {

class PVRReader {
 public:
  // Fills `texture` from the open file. True when the image was uploaded; false for an
  // empty or closed handle (silently), for a refused file (reported) and while the GL entry
  // points are not loaded.
  static bool Read(Texture& texture, const FileHandle& file, bool sRGB);
};

}  // namespace QF
