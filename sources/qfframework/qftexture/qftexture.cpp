/*
 * Creates a GL texture name behind a shared_ptr, binds it to a texture unit and deletes it with
 * the last holder. The public bind calls choose a target and pass it to BindOn or UnbindFrom,
 * which share the recorded unit.
 */
#include "qfframework/qftexture/qftexture.h"

#include "platform/gl/glloader.h"
#include "platform/videomemory.h"

namespace QF {

namespace {
constexpr uint32_t kNoName = static_cast<uint32_t>(-1);
}

std::shared_ptr<Texture> Texture::Create() {
  // The destructor is private, so the pointer carries Delete, which as a member may call it.
  std::shared_ptr<Texture> texture(new Texture(), &Texture::Delete);
  if (GL::IsLoaded()) {
    GLuint name = 0;
    glGenTextures(1, &name);
    texture->m_name = name;
  }
  return texture;
}

void Texture::Delete(Texture* texture) {
  if (texture->m_name != kNoName && GL::IsLoaded() && glIsTexture(texture->m_name)) {
    GLuint name = texture->m_name;
    glDeleteTextures(1, &name);
  }
  texture->m_name = kNoName;
  texture->SetStorageBytes(0);
  delete texture;
}

void Texture::SetStorageBytes(uint64_t bytes) {
  // Reports the signed change: going from 4 MiB to 1 MiB counts -3 MiB, and the 0 from Delete
  // gives back the rest.
  Platform::CountTextureBytes(int64_t(bytes) - int64_t(m_storageBytes));
  m_storageBytes = bytes;
}

void Texture::BindOn(uint32_t target, int unit) {
  m_unit = unit;
  if (!GL::IsLoaded()) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(target, m_name);
}

void Texture::UnbindFrom(uint32_t target) {
  if (!GL::IsLoaded()) return;
  // Another unit may have become active since the bind, so the recorded one is selected again.
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_unit));
  glBindTexture(target, 0);
}

void Texture::Bind(int unit) {
  BindOn(m_cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, unit);
}

void Texture::Unbind() {
  UnbindFrom(m_cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
}

void Texture::Bind3D(int unit) {
  BindOn(GL_TEXTURE_3D, unit);
}

void Texture::Unbind3D() {
  UnbindFrom(GL_TEXTURE_3D);
}

void Texture::BindMultisample(int unit) {
  BindOn(GL_TEXTURE_2D_MULTISAMPLE, unit);
}

void Texture::UnbindMultisample() {
  UnbindFrom(GL_TEXTURE_2D_MULTISAMPLE);
}

}  // namespace QF
