// QF::TextureManager: the process-wide cache of PVR textures by GL context and file name.
//
// The cache holds its textures weakly: a texture is shared by everyone who asks for its name
// in the same context while somebody holds it, and once the last holder lets go its GL memory
// goes and the next request reads the file again. A texture name means nothing in another
// context (or, worse, another object), so each context current on the asking thread has its
// own entries: a second application's window reads the file for itself while the first one
// still holds its texture. The sRGB flag matters only when the file is read; a living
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
#include <utility>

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

  // The texture of `name` (base path / name) for the context current on this thread, read
  // on its first use there. Never null.
  std::shared_ptr<Texture> GetTexture(const std::string& name, bool sRGB);

  // The context current on this thread is about to go: its entries are dropped, so that a
  // later context that happens to get the same handle reads its files again. Textures still
  // held elsewhere stay with their holders.
  void ForgetContext();

 private:
  TextureManager() = default;

  // By the current context's handle (null without one) and file name.
  std::map<std::pair<const void*, std::string>, std::weak_ptr<Texture>> m_textures;
  std::string m_basePath;
};

}  // namespace QF
