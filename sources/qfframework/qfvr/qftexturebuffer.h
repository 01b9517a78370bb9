// QF::VR::TextureBuffer: one eye's Oculus texture swap chain with an OpenGL framebuffer and a
// depth-stencil texture per swap-chain image.
//
// A chain that the runtime refuses leaves the buffer without images: binding it then binds
// nothing and nothing is drawn into it. Destroying it destroys the chain, the framebuffers
// and the depth textures (with the GL context current).
// Thread safety: the frame thread.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "platform/oculus/oculus.h"

namespace QF::VR {

class TextureBuffer {
 public:
  // REQUIRES: `session` is set.
  TextureBuffer(Platform::Oculus::Session session, const glm::ivec2& size);
  ~TextureBuffer();
  TextureBuffer(const TextureBuffer&) = delete;
  TextureBuffer& operator=(const TextureBuffer&) = delete;

  // Binds the framebuffer of the chain's current image, sets the viewport and clears colour
  // and depth.
  void SetAndClearRenderSurface();
  // The depth texture of the current image (0 without images).
  unsigned GetDepthTexture() const;
  glm::ivec2 GetSize() const { return m_size; }
  void Commit();
  Platform::Oculus::TextureSwapChain GetSwapChain() const { return m_chain; }
  const std::vector<unsigned>& GetFramebuffers() const { return m_framebuffers; }
  const std::vector<unsigned>& GetDepthTextures() const { return m_depthTextures; }

 private:
  int CurrentIndex() const;

  Platform::Oculus::Session m_session;
  Platform::Oculus::TextureSwapChain m_chain = nullptr;
  std::vector<unsigned> m_framebuffers;
  std::vector<unsigned> m_depthTextures;
  glm::ivec2 m_size;
};

}  // namespace QF::VR
