// QF::FBO and QF::FloatFBO: off-screen render targets.
//
// A QF::FBO is a framebuffer with a colour texture (RGB or RGBA, 8 bits per channel, sRGB
// when asked, linear or nearest filtering) and optionally a depth texture (depth only, or
// depth 24 with stencil 8 when the stencil option is set before initialising). It has no GL
// objects until its first `Init`; later initialisations and resizes re-specify the same
// objects. A multisampled target uses min(16, what the driver allows) samples; without a
// depth texture it carries a depth-stencil renderbuffer of its own.
// An incomplete framebuffer is logged at error level by its status name
// ("INCOMPLETE_ATTACHMENT", "MISSING_ATTACHMENT", "UNSUPPORTED", "INCOMPLETE_MULTISAMPLE",
// any other "UKNOWN") and the call returns -1; the object keeps its GL objects and stays
// bound, and the caller may go on drawing into it.
// A QF::FloatFBO is a framebuffer with one single-channel 32-bit float texture instead.
//
// Ownership: the object owns its framebuffer and renderbuffer and shares its textures (they
// go with their last holder). Moving transfers the GL objects; copying is not allowed.
// Thread safety: the thread that owns the GL context only. While the GL entry points are not
// loaded, initialisation fails (-1, or 1 for the float target) and destruction only forgets.
#pragma once

#include <cstdint>
#include <memory>

#include "qfframework/qftexture/qftexture.h"

namespace QF {

class FBO {
 public:
  FBO() = default;
  ~FBO();
  FBO(const FBO&) = delete;
  FBO& operator=(const FBO&) = delete;
  FBO(FBO&& other) noexcept;
  FBO& operator=(FBO&& other) noexcept;

  // Stores size and options, creates what is missing (framebuffer, colour texture, depth
  // texture when `depth`), specifies the textures at this size and attaches them. 0 when the
  // framebuffer is complete (framebuffer 0 is then bound), -1 otherwise.
  int Init(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
  // The same with multisampled attachments (OpenGL 3.2).
  int InitMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB);
  // Re-initialise with the stored options when the size differs, keeping the bound
  // framebuffer and the viewport. `ResizeMultisample` always asks for depth.
  void Resize(int width, int height);
  void ResizeMultisample(int width, int height);
  // New framebuffer and textures with the stored size and options; the old framebuffer is
  // deleted, and the old textures go with their last holder.
  void Recreate(bool multisample);

  // Attaches `texture` as the colour attachment in place of the current one.
  void SetColorTexture(const std::shared_ptr<Texture>& texture);
  // Options for the next initialisation.
  void SetSRGB(bool sRGB) { m_sRGB = sRGB; }
  void SetStencil(bool stencil) { m_stencil = stencil; }
  bool GetSRGB() const { return m_sRGB; }
  bool GetStencil() const { return m_stencil; }

  // Bind on GL_FRAMEBUFFER, GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER; Unbind binds 0 on
  // GL_FRAMEBUFFER.
  void Bind() const;
  void BindRead() const;
  void BindDraw() const;
  void Unbind() const;
  // Binds the colour texture on `unit` (2-D).
  void BindColorTexture(int unit) const;

  void GetSize(int& width, int& height) const {
    width = m_width;
    height = m_height;
  }
  const std::shared_ptr<Texture>& GetColorTexture() const { return m_color; }
  const std::shared_ptr<Texture>& GetDepthTexture() const { return m_depthTexture; }
  // The GL framebuffer name: -1 before the first initialisation.
  uint32_t GetFramebufferID() const { return m_framebuffer; }

 protected:
  // Deletes the framebuffer and the renderbuffer when GL confirms them.
  void DeleteFramebuffer();
  void DeleteRenderbuffer();

  uint32_t m_framebuffer = static_cast<uint32_t>(-1);
  std::shared_ptr<Texture> m_color;
  std::shared_ptr<Texture> m_depthTexture;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_depth = false;
  bool m_linear = false;
  bool m_alpha = false;
  bool m_sRGB = false;
  bool m_stencil = false;
  // The depth-stencil renderbuffer of a multisampled target without depth texture; 0 none.
  uint32_t m_renderbuffer = 0;

 private:
  int InitTextures(int width, int height, bool depth, bool linear, bool alpha, bool sRGB,
                   bool multisample);
};

class FloatFBO : public FBO {
 public:
  FloatFBO() = default;
  ~FloatFBO();
  FloatFBO(FloatFBO&& other) noexcept;
  FloatFBO& operator=(FloatFBO&& other) noexcept;

  // Deletes any earlier framebuffer and texture and makes new ones: one GL_R32F texture
  // (GL_RG32F with `channels` 2), clamped, linear. 0 when complete (framebuffer 0 is then
  // bound), otherwise logs "FAILED to init float point buffer" and returns 1.
  // REQUIRES: channels is 1 or 2.
  int Init(int width, int height, int channels = 1);
  // Re-creates at the new size when it differs, keeping the bound framebuffer and viewport.
  void Resize(int width, int height);
  // Binds the float texture on `unit` (2-D).
  void BindTexture(int unit) const;
  // Deletes the framebuffer and the texture.
  void Release();

  uint32_t GetTextureID() const { return m_floatTexture; }

 private:
  uint32_t m_floatTexture = 0;
  int m_channels = 1;
};

}  // namespace QF
