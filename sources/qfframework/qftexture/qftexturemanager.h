// QF::TextureManager: the process-wide cache of PVR textures by file name.
//
// The cache holds its textures weakly: a texture is shared by everyone who asks for its name
// while somebody holds it, and once the last holder lets go its GL memory goes and the next
// request reads the file again. The sRGB flag matters only when the file is read; a living
// texture is returned whatever flag a later request passes. A missing file raises the
// framework assertion "Texture '<name>' can not be found." and gives an imageless texture,
// cached like any other.
//
// Ownership: callers share the textures; the manager keeps weak references only.
// Thread safety: creating the manager is thread-safe; everything else runs on the thread
// that owns the GL context.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "qfframework/qftexture/qftexture.h"

namespace QF {

class TextureManager {
 public:
  static TextureManager& GetInstance();

  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // The folder prefixed to every name ("Textures/" in the application).
  void SetBasePath(const std::string& basePath) { m_basePath = basePath; }
  // Whether the data folders hold the texture file `name` (GetTexture asserts when not).
  bool HasTextureFile(const std::string& name) const;

  // The texture of `name` (base path / name), read on first use. Never null.
  std::shared_ptr<Texture> GetTexture(const std::string& name, bool sRGB);

 private:
  TextureManager() = default;

  std::map<std::string, std::weak_ptr<Texture>> m_textures;
  std::string m_basePath;
};

}  // namespace QF
