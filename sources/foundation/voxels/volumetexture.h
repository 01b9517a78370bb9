// VolumeTexture: one Raster as a 3-D texture on the graphics card.
//
// A value type: copies share the GL texture once it exists (a copy taken before then makes
// its own when first used); `frame` and the size are the copy's own. The GL format follows
// the raster's type (8- and 16-bit integers normalised, 32-bit integers as normalised floats,
// floats and half floats as they are) and the channels map onto RGBA by a swizzle: one
// channel samples as (r, r, r, 0), two as (r, g, 0, 0), three as (r, g, b, 0), four as they
// are. Filters follow the setting "interpolateVoxels" at each upload; wrapping clamps.
//
// Empty means the 4 x 4 x 4 placeholder: a new or reset texture has that size and holds no
// data. A texture holds data once a raster was set, whatever its size: a project (or mask) of
// 4 x 4 x 4 blocks has real blocks of the placeholder's size. No GL call is made before the first
// `SetRaster`, `SetRasterAsBytes`, `Bind` or `GetTextureID`: a tree of a million blocks costs
// no GL texture until a block arrives (a `Reset` of a texture that has none stays without
// GL). The first `Bind` or `GetTextureID` of a texture that has none makes one holding the
// placeholder.
//
// A raster shorter than the padded length of its type and size (rows padded to 4 bytes) is
// refused with the error "VolumeTexture: raster data does not match its size and type.", and
// the texture stays as it was. While the GL entry points are not loaded the setters record
// the size and make no GL call.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"

namespace QF {
class Texture;
}

class VolumeTexture {
 public:
  VolumeTexture() = default;

  // Uploads the raster with its type's format; the previous unpack alignment is restored.
  void SetRaster(Raster raster);
  // Uploads the raster's bytes as an 8-bit, single-channel texture x * bytes-per-voxel wide,
  // with nearest filtering; the unpack alignment is 4 afterwards.
  void SetRasterAsBytes(Raster raster);
  // Back to the placeholder.
  void Reset();

  // Binds on GL_TEXTURE_3D of texture unit `unit` and remembers the unit.
  void Bind(int unit);
  // Binds 3-D texture 0 on the remembered unit.
  void Unbind();
  // The GL texture name (0 while the GL entry points are not loaded).
  uint32_t GetTextureID();

  // For compute passes: binds level 0 as a layered image on image unit `unit` with `access`
  // (GL_READ_ONLY, GL_WRITE_ONLY, GL_READ_WRITE) and image `format` (GL_R8, GL_RGBA8, ...).
  void BindImage(int unit, uint32_t access, uint32_t format);
  // Reads level 0 back as `format`/`type` into `raster`, rows padded to 4 bytes. False, and
  // the raster unchanged, while GL is not loaded or when the raster's byte length is not
  // exactly that of the texture's size in that format.
  bool ReadBack(Raster& raster, uint32_t format, uint32_t type);

  glm::ivec3 GetSize() const { return m_size; }
  // The type of the raster it was last filled from (RGBA8 for the placeholder, R8 for bytes).
  Raster::DataType GetDataType() const { return m_type; }
  bool HasData() const { return m_hasData; }

  // The owner's tag (the octree driver keeps the time frame of the data here).
  int32_t frame = 0;

 private:
  // False while the entry points are not loaded; else makes the GL texture when there is
  // none yet, holding the placeholder when `placeholder` is set (else the caller specifies it).
  bool EnsureTexture(bool placeholder);
  // Specifies level 0 from `raster` with `internalFormat`, `format`, `type` and `width`.
  void Upload(const Raster& raster, int internalFormat, int format, int type, int width,
              const int* swizzle, bool linear);

  glm::ivec3 m_size{4, 4, 4};
  Raster::DataType m_type = Raster::RGBA8;
  // Set by SetRaster and SetRasterAsBytes, cleared by Reset; a copy's own, as the size is.
  bool m_hasData = false;
  // Holds an image from its creation on.
  std::shared_ptr<QF::Texture> m_texture;
};
