// LabelTextureFactory: renders short texts into textures for labels, HUD messages and panels.
//
// A text is rendered once, by the text engine into a texture of the requested size, and the
// same texture is handed out for every later request of the same text, whatever colours,
// style or size that request names (the key is the text alone). At most 100 textures stay
// cached; the oldest created goes first (hits do not refresh an entry). Callers draw the
// texture on a quad themselves and may keep it after it left the cache.
// Rendering restores the framebuffer and viewport it found; it leaves blending on, the depth
// test off and the text engine at 72 DPI.
// Ownership: the factory shares its textures with the callers.
// Thread safety: the frame thread (the one that owns the GL context).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "qfframework/qffbo.h"

namespace QF {
class Texture;
}

class LabelTextureFactory {
 public:
  // What the request that rendered a text asked for.
  struct Request {
    std::string text;
    glm::ivec4 textColour{0};
    glm::vec4 background{0.0f};
    int style = 0;
    glm::ivec2 size{0};
    bool fromCodePage = true;
  };

  static constexpr size_t kCapacity = 100;

  LabelTextureFactory() = default;
  LabelTextureFactory(const LabelTextureFactory&) = delete;
  LabelTextureFactory& operator=(const LabelTextureFactory&) = delete;

  // Creates the frame buffer rendered through (with a current GL context).
  void Init();
  // The texture of `text`: text colour 0-255 (truncated), background 0-1, a text-engine
  // style, the texture size in pixels (clamped to 1 ... the GL maximum) and whether the text
  // is in the system code page. A text the engine cannot decode throws its decoding
  // exception, and nothing is cached. The reference is the cache's: it stays valid until the
  // next request (which may evict it), so callers copy the pointer to keep the texture; a hit
  // then costs one map lookup.
  const std::shared_ptr<QF::Texture>& GetLabelTexture(const std::string& text, const glm::vec4& textColour,
                                               const glm::vec4& background, int style,
                                               const glm::ivec2& size, bool fromCodePage = true);

  // The cached texts with the requests that rendered them.
  const std::map<std::string, Request>& GetRequests() const { return m_requests; }
  size_t GetCachedCount() const { return m_cache.size(); }

 private:
  using Cache = std::map<std::string, std::shared_ptr<QF::Texture>>;
  std::shared_ptr<QF::Texture> Render(const Request& request);

  Cache m_cache;
  std::deque<Cache::iterator> m_order;
  QF::FBO m_frameBuffer;
  std::map<std::string, Request> m_requests;
};
