#include "foundation/voxels/volumetexture.h"

#include "platform/gl/glloader.h"

#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qftexture/qftexture.h"

namespace {

struct Format {
  GLint internalFormat;
  GLenum format;
  GLenum type;
  int channels;
};

// By Raster::DataType. 32-bit integers become normalised floats: the volume shaders sample
// every integer type as a normalised sampler3D, linear filtering works on them, and 24 bits
// of mantissa are more than display needs.
constexpr Format kFormats[20] = {
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 1},
    {GL_R32F, GL_RED, GL_UNSIGNED_INT, 1},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 2},
    {GL_RG32F, GL_RG, GL_UNSIGNED_INT, 2},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 3},
    {GL_RGB32F, GL_RGB, GL_UNSIGNED_INT, 3},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4},
    {GL_RGBA32F, GL_RGBA, GL_UNSIGNED_INT, 4},
    {GL_R32F, GL_RED, GL_FLOAT, 1},
    {GL_RG32F, GL_RG, GL_FLOAT, 2},
    {GL_RGB32F, GL_RGB, GL_FLOAT, 3},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 4},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 1},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 2},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 3},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4},
};

constexpr GLint kSwizzles[4][4] = {{GL_RED, GL_RED, GL_RED, GL_ZERO},
                                   {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO},
                                   {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO},
                                   {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};

// Values outside the table read as 8-bit grey.
Raster::DataType KnownType(Raster::DataType type) {
  return type >= 0 && type < 20 ? type : Raster::R8;
}

// The raster covers every padded row of `type` at its size.
bool CoversRows(const Raster& raster, Raster::DataType type) {
  const glm::ivec3 size = raster.GetSize();
  if (size.x < 0 || size.y < 0 || size.z < 0) return false;
  return raster.GetDataSize() >= Raster::GetPaddedLength(type, size);
}

bool Refuse() {
  PrintFunc(2, "VolumeTexture: raster data does not match its size and type.");
  return false;
}

const Raster& Placeholder() {
  static const Raster placeholder = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4));
  return placeholder;
}

}  // namespace

bool VolumeTexture::EnsureTexture(bool placeholder) {
  if (!QF::GL::IsLoaded()) return false;
  if (m_texture) return true;
  m_texture = QF::Texture::Create();
  if (placeholder) {
    const Format& f = kFormats[Raster::RGBA8];
    Upload(Placeholder(), f.internalFormat, GLint(f.format), GLint(f.type), 4, kSwizzles[3], false);
  }
  return true;
}

void VolumeTexture::Upload(const Raster& raster, int internalFormat, int format, int type,
                           int width, const int* swizzle, bool linear) {
  const glm::ivec3 size = raster.GetSize();
  const void* pixels = raster.GetDataSize() ? raster.GetScanLinePtr(0, 0) : nullptr;
  m_texture->Bind3D(0);
  glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, width, size.y, size.z, 0, GLenum(format),
               GLenum(type), pixels);
  // As many bytes as the raster's voxels whether they go up as texels or as bytes.
  m_texture->SetStorageBytes(uint64_t(size.x) * uint64_t(size.y) * uint64_t(size.z) *
                             raster.GetBytesPerVoxel());
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
  // Inside 0 .. 1 a mirrored repeat samples as clamping to the edge does (the samplers clamp
  // what reaches past it themselves). Filtered, it takes a software rasteriser off its
  // fixed-point path, which filters all four channels of a one-channel texel, to filtering
  // the one channel in floating point: about a tenth of a ray-cast frame's time. Unfiltered,
  // the fixed-point path is the faster.
  const GLint wrap = linear ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, wrap);
  m_texture->Unbind3D();
}

void VolumeTexture::SetRaster(Raster raster) {
  const Raster::DataType type = KnownType(raster.GetDataType());
  if (!CoversRows(raster, type)) {
    Refuse();
    return;
  }
  m_size = raster.GetSize();
  m_type = type;
  m_hasData = true;
  if (!EnsureTexture(false)) return;
  const Format& f = kFormats[type];
  // Rows are padded to 4 bytes; the caller's alignment is put back afterwards.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  Upload(raster, f.internalFormat, GLint(f.format), GLint(f.type), m_size.x,
         kSwizzles[f.channels - 1], ConfigManager::GetBoolVariable("interpolateVoxels"));
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void VolumeTexture::SetRasterAsBytes(Raster raster) {
  const Raster::DataType type = KnownType(raster.GetDataType());
  if (!CoversRows(raster, type)) {
    Refuse();
    return;
  }
  const glm::ivec3 size = raster.GetSize();
  m_size = glm::ivec3(size.x * int(Raster::GetBytesPerVoxel(type)), size.y, size.z);
  m_type = Raster::R8;
  m_hasData = true;
  if (!EnsureTexture(false)) return;
  // The byte rows are the raster's padded rows; alignment 4 reads them whole.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  Upload(raster, GL_R8, GL_RED, GL_UNSIGNED_BYTE, m_size.x, kSwizzles[0], false);
}

void VolumeTexture::Reset() {
  // Without a GL texture there is nothing to replace: it stays without one until used.
  if (m_texture && QF::GL::IsLoaded()) {
    SetRaster(Placeholder());
  } else {
    m_size = glm::ivec3(4);
    m_type = Raster::RGBA8;
  }
  m_hasData = false;
}

void VolumeTexture::Bind(int unit) {
  if (EnsureTexture(true)) m_texture->Bind3D(unit);
}

void VolumeTexture::Unbind() {
  if (m_texture && QF::GL::IsLoaded()) m_texture->Unbind3D();
}

uint32_t VolumeTexture::GetTextureID() {
  return EnsureTexture(true) ? m_texture->GetID() : 0;
}

void VolumeTexture::BindImage(int unit, uint32_t access, uint32_t format) {
  if (!EnsureTexture(true)) return;
  glBindImageTexture(GLuint(unit), m_texture->GetID(), 0, GL_TRUE, 0, access, format);
}

bool VolumeTexture::ReadBack(Raster& raster, uint32_t format, uint32_t type) {
  if (!QF::GL::IsLoaded() || !m_texture) return false;
  int components = 0;
  switch (format) {
    case GL_RED:
      components = 1;
      break;
    case GL_RG:
      components = 2;
      break;
    case GL_RGB:
      components = 3;
      break;
    case GL_RGBA:
      components = 4;
      break;
    default:
      return false;
  }
  const int bytes = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
  const uint64_t row = (uint64_t(m_size.x) * components * bytes + 3) & ~uint64_t(3);
  const uint64_t length = row * uint64_t(m_size.y) * uint64_t(m_size.z);
  if (raster.GetDataSize() != length || raster.GetSize() != m_size || length == 0 ||
      length > uint64_t(INT32_MAX))
    return false;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(m_texture->GetID(), 0, format, type, GLsizei(length),
                    raster.GetScanLinePtr(0, 0));
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return true;
}
