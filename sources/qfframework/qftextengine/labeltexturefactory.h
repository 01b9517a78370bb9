// LabelTextureFactory: renders short texts into textures for labels and billboards.
//
// So far it keeps the last request for each text (colours, style, size), as a texture cache
// keyed by the text would, and hands back no texture; rendering the text into an off-screen
// target comes with the text engine.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace QF {
class Texture;
}

class LabelTextureFactory {
 public:
  struct Request {
    std::string text;
    glm::ivec4 textColour{0};
    glm::vec4 background{0.0f};
    int style = 0;
    glm::ivec2 size{0};
  };

  LabelTextureFactory() = default;
  LabelTextureFactory(const LabelTextureFactory&) = delete;
  LabelTextureFactory& operator=(const LabelTextureFactory&) = delete;

  void Init() {}
  std::shared_ptr<QF::Texture> GetLabelTexture(const std::string& text,
                                               const glm::ivec4& textColour,
                                               const glm::vec4& background, int style,
                                               const glm::ivec2& size) {
    Request& request = m_requests[text];
    request = {text, textColour, background, style, size};
    return nullptr;
  }
  const std::map<std::string, Request>& GetRequests() const { return m_requests; }

 private:
  std::map<std::string, Request> m_requests;
};
