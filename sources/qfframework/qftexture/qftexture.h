// QF::Texture: the framework's handle of one GL texture object.
//
// Always held through a std::shared_ptr made by `Create`; the GL texture is deleted with the
// last holder (materials, frame buffers, text, the texture manager's users). Image textures
// read from PVR files (qfpvrreader.h) also carry the file's format, size and mip count;
// textures made by other code (frame-buffer attachments, label, glyph and volume textures)
// use the GL name, the cube flag and the unit, and may record their size for their readers.
// The GL name is a uint32 with -1 for none.
//
// Bind and Unbind leave the active texture unit at the texture's unit.
// Thread safety: none; every call runs on the thread that owns the GL context. While the GL
// entry points are not loaded, `Create` gives a texture without a GL name, the bind calls
// do nothing and the deleter only forgets the name.
#pragma once

#include <cstdint>
#include <memory>

namespace QF {

class Texture {
 public:
  // A new texture with a fresh GL name (glGenTextures), not a cube map.
  static std::shared_ptr<Texture> Create();

  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Records the unit and binds the texture there on GL_TEXTURE_CUBE_MAP for a cube map,
  // else on GL_TEXTURE_2D. `Unbind` binds 0 on the same target of the recorded unit.
  void Bind(int unit);
  void Unbind();
  // The same on GL_TEXTURE_3D.
  void Bind3D(int unit);
  void Unbind3D();
  // The same on GL_TEXTURE_2D_MULTISAMPLE (the attachments of multisampled frame buffers).
  void BindMultisample(int unit);
  void UnbindMultisample();

  uint32_t GetID() const { return m_name; }
  int32_t GetUnit() const { return m_unit; }
  bool IsCube() const { return m_cube; }
  void SetCube(bool cube) { m_cube = cube; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // Records the size of the image the owner specified.
  void SetSize(int32_t width, int32_t height) {
    m_width = width;
    m_height = height;
  }
  // Records the bytes of storage the owner specified, counted as taken from the card's free
  // memory (platform/videomemory.h) until the next call or the texture's deletion.
  void SetStorageBytes(uint64_t bytes);
  int32_t GetMipCount() const { return m_mipCount; }
  // The PVR pixel format's low word (7 DXT1, 11 DXT5 for compressed data) and high word
  // (non-zero for uncompressed data), and the file's colour space (0 linear, 1 sRGB).
  uint32_t GetPixelFormat() const { return m_pixelFormat; }
  uint32_t GetChannelBits() const { return m_channelBits; }
  uint32_t GetColourSpace() const { return m_colourSpace; }

 private:
  friend class PVRReader;
  Texture() = default;
  ~Texture() = default;
  void BindOn(uint32_t target, int unit);
  void UnbindFrom(uint32_t target);
  static void Delete(Texture* texture);

  uint32_t m_pixelFormat = 0;
  uint32_t m_channelBits = 0;
  uint32_t m_colourSpace = 0;
  int32_t m_height = 0;
  int32_t m_width = 0;
  int32_t m_mipCount = 0;
  uint64_t m_storageBytes = 0;
  bool m_cube = false;
  uint32_t m_name = static_cast<uint32_t>(-1);
  int32_t m_unit = 0;
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace QF
