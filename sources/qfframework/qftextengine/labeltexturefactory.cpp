/*
 * Keeps a bounded cache of textures, each holding one text drawn centred on a background colour. A
 * miss renders the text through the shared frame buffer and the text engine, then records it in
 * three containers that must stay in step: the textures, their requests and the order of creation.
 * Init must run before the first miss that renders.
 */
#include "qfframework/qftextengine/labeltexturefactory.h"

#include <algorithm>

#include "platform/gl/glloader.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"

void LabelTextureFactory::Init() {
  // No depth, nearest filtering, four channels, not sRGB: only the attachment is used.
  m_frameBuffer.Init(128, 128, false, false, true, false);
}

const std::shared_ptr<QF::Texture>& LabelTextureFactory::GetLabelTexture(
    const std::string& text, const glm::vec4& textColour, const glm::vec4& background, int style,
    const glm::ivec2& size, bool fromCodePage) {
  if (auto hit = m_cache.find(text); hit != m_cache.end()) return hit->second;
  const Request request{text, glm::ivec4(textColour), background, style, size, fromCodePage};
  // Render runs before anything is stored, so an exception leaves the three containers as they
  // were.
  const auto entry = m_cache.emplace(text, Render(request)).first;
  m_requests[text] = request;
  // Map iterators survive other insertions and erasures, which is why the queue can hold them.
  m_order.push_back(entry);
  if (m_order.size() > kCapacity) {
    // The request goes first, because its key is read through the iterator that the next line
    // invalidates. The entry just added sits at the back, so the returned reference survives.
    m_requests.erase(m_order.front()->first);
    m_cache.erase(m_order.front());
    m_order.pop_front();
  }
  return entry->second;
}

std::shared_ptr<QF::Texture> LabelTextureFactory::Render(const Request& request) {
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  if (!QF::GL::IsLoaded()) return texture;
  GLint maxSize = 1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // A requested size of 0 x 20 becomes 1 x 20.
  const glm::ivec2 size = glm::clamp(request.size, glm::ivec2(1), glm::ivec2(std::max(maxSize, 1)));
  texture->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  texture->Unbind();
  texture->SetSize(size.x, size.y);

  // The caller may be in the middle of a pass into its own target.
  GLint framebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);

  m_frameBuffer.SetColorTexture(texture);
  m_frameBuffer.Bind();
  const glm::vec4& b = request.background;
  glClearColor(b.r, b.g, b.b, b.a);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, size.x, size.y);

  const auto restore = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  };
  TextEngine& engine = TextEngine::GetInstance();
  try {
    engine.SetDPI(72, 72);  // one point is one pixel
    // This size stays set in the engine afterwards, until the next SetScreenSize.
    engine.SetScreenSize(size);
    // In GlyphBatch::Add, 0x24 combines 0x20, which moves the text left by half its width, with
    // 0x04, which centres it vertically.
    engine.DrawString(request.text, request.textColour, request.style,
                      glm::vec2(float(size.x / 2), float(size.y / 2)), 0x24, request.fromCodePage);
    engine.Render();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return texture;
}
