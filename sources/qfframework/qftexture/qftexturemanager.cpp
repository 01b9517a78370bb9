/*
 * Finds a texture by GL context and name, reads its PVR file through FileSystem only when no
 * living texture answers, and drops all entries of a context on request.
 */
#include "qfframework/qftexture/qftexturemanager.h"

#include "platform/gl/glloader.h"
#include <boost/filesystem/path.hpp>

#include <iterator>

#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qfpvrreader.h"

namespace QF {

TextureManager& TextureManager::GetInstance() {
  static TextureManager instance;
  return instance;
}

bool TextureManager::HasTextureFile(const std::string& name) const {
  return FileSystem::OpenFile(boost::filesystem::path(m_basePath) / name).Valid();
}

std::shared_ptr<Texture> TextureManager::GetTexture(const std::string& name, bool sRGB) {
  // operator[] inserts an empty weak_ptr for an unknown key, so a new name and an expired texture
  // take the same path below: lock() yields null, the file is read and the entry is filled again.
  std::weak_ptr<Texture>& entry = m_textures[{GL::CurrentContext(), name}];
  if (std::shared_ptr<Texture> alive = entry.lock()) return alive;

  std::shared_ptr<Texture> texture = Texture::Create();
  FileHandle file = FileSystem::OpenFile(boost::filesystem::path(m_basePath) / name);
  OVASSERT(file.Valid(), "Texture '%s' can not be found.", name.c_str());
  PVRReader::Read(*texture, file, sRGB);
  entry = texture;
  return texture;
}

void TextureManager::ForgetContext() {
  const void* context = GL::CurrentContext();
  for (auto entry = m_textures.begin(); entry != m_textures.end();)
    entry = entry->first.first == context ? m_textures.erase(entry) : std::next(entry);
}

}  // namespace QF
