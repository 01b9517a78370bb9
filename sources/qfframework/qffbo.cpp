#include "qfframework/qffbo.h"

#include <algorithm>
#include <utility>

#include "platform/gl/glloader.h"
#include "printfunc.h"

namespace QF {

namespace {

constexpr uint32_t kNone = static_cast<uint32_t>(-1);

const char* StatusName(GLenum status, bool multisample) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      return multisample ? "UKNOWN" : "INCOMPLETE_MULTISAMPLE";
    default:
      return "UKNOWN";
  }
}

// The sample count that every attachment kind allows: asking more than the driver offers
// fails the whole framebuffer.
GLsizei SampleCount() {
  GLint maxSamples = 16, maxColor = 16, maxDepth = 16;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxColor);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &maxDepth);
  return std::max(1, std::min({16, maxSamples, maxColor, maxDepth}));
}

// The framebuffer bindings and the viewport, put back when the object goes. Reading and
// drawing bindings are kept apart: a caller that reads from one target while it draws into
// another (a blit) finds both as they were.
class SavedTarget {
 public:
  SavedTarget() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
  }
  // A framebuffer that was deleted is replaced by its successor.
  void Replace(GLint from, GLint to) {
    if (m_draw == from) m_draw = to;
    if (m_read == from) m_read = to;
  }
  ~SavedTarget() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  }

 private:
  GLint m_draw = 0;
  GLint m_read = 0;
  GLint m_viewport[4] = {};
};

// A resize: nothing at the same size; otherwise, once the GL work so far is done,
// `reinitialise` runs with the caller's framebuffer bindings and viewport put back after it.
template <typename Reinitialise>
void ResizeKeepingState(int32_t& width, int32_t& height, int newWidth, int newHeight,
                        const Reinitialise& reinitialise) {
  if (newWidth == width && newHeight == height) return;
  if (!GL::IsLoaded()) {
    width = newWidth, height = newHeight;
    return;
  }
  glFlush();
  glFinish();
  SavedTarget saved;
  reinitialise(saved);
}

}  // namespace

FBO::~FBO() {
  DeleteRenderbuffer();
  DeleteFramebuffer();
}

FBO::FBO(FBO&& other) noexcept {
  *this = std::move(other);
}

FBO& FBO::operator=(FBO&& other) noexcept {
  if (this == &other) return *this;
  DeleteRenderbuffer();
  DeleteFramebuffer();
  m_framebuffer = std::exchange(other.m_framebuffer, kNone);
  m_renderbuffer = std::exchange(other.m_renderbuffer, 0);
  m_color = std::move(other.m_color);
  m_depthTexture = std::move(other.m_depthTexture);
  m_width = other.m_width, m_height = other.m_height;
  m_depth = other.m_depth, m_linear = other.m_linear, m_alpha = other.m_alpha;
  m_sRGB = other.m_sRGB, m_stencil = other.m_stencil;
  return *this;
}

void FBO::DeleteFramebuffer() {
  if (m_framebuffer != kNone && m_framebuffer != 0 && GL::IsLoaded() &&
      glIsFramebuffer(m_framebuffer)) {
    GLuint name = m_framebuffer;
    glDeleteFramebuffers(1, &name);
  }
  if (m_framebuffer != kNone) m_framebuffer = 0;
}

void FBO::DeleteRenderbuffer() {
  if (m_renderbuffer != 0 && GL::IsLoaded() && glIsRenderbuffer(m_renderbuffer)) {
    GLuint name = m_renderbuffer;
    glDeleteRenderbuffers(1, &name);
  }
  m_renderbuffer = 0;
}

int FBO::Init(int width, int height, bool depth, bool linear, bool alpha, bool sRGB) {
  return InitTextures(width, height, depth, linear, alpha, sRGB, false);
}

int FBO::InitMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB) {
  if (GL::IsLoaded() && !GL::HasVersion(3, 2, "multisampled frame buffers")) return -1;
  return InitTextures(width, height, depth, linear, alpha, sRGB, true);
}

int FBO::InitTextures(int width, int height, bool depth, bool linear, bool alpha, bool sRGB,
                      bool multisample) {
  m_width = width, m_height = height;
  m_depth = depth, m_linear = linear, m_alpha = alpha, m_sRGB = sRGB;
  if (!GL::IsLoaded()) return -1;

  if (m_framebuffer == kNone || m_framebuffer == 0) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    m_framebuffer = name;
  }
  if (!m_color) m_color = Texture::Create();
  if (depth && !m_depthTexture) m_depthTexture = Texture::Create();

  const GLenum colorFormat = alpha ? GL_RGBA : GL_RGB;
  const GLenum colorInternal =
      alpha ? (sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8) : (sRGB ? GL_SRGB8 : GL_RGB8);
  const GLenum textureTarget = multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  const GLsizei samples = multisample ? SampleCount() : 0;

  if (multisample) {
    m_color->BindMultisample(0);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, colorInternal, width, height,
                            GL_TRUE);
  } else {
    m_color->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorInternal), width, height, 0, colorFormat,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  }
  if (depth) {
    if (multisample) {
      m_depthTexture->BindMultisample(0);
      glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples,
                              m_stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT, width, height,
                              GL_TRUE);
    } else {
      m_depthTexture->Bind(0);
      if (m_stencil)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
      else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  // A renderbuffer from an earlier multisampled set-up is detached while the framebuffer is
  // bound (deleting it would not detach it otherwise) and deleted.
  if (m_renderbuffer != 0) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    DeleteRenderbuffer();
  }
  // Without a depth texture a multisampled target still gets a depth-stencil buffer. With
  // one the renderbuffer is left out: beside a stencil-less depth texture drivers report
  // the pair as unsupported.
  if (multisample && !depth) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffer);
    m_renderbuffer = renderbuffer;
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, m_color->GetID(), 0);
  if (depth) {
    glFramebufferTexture2D(GL_FRAMEBUFFER,
                           m_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                           textureTarget, m_depthTexture->GetID(), 0);
  }

  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    if (multisample)
      m_color->UnbindMultisample();
    else
      m_color->Unbind();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
  }
  PRINTFUNC_LOCATED(2, "%s", StatusName(status, multisample));
  return -1;
}

void FBO::Resize(int width, int height) {
  ResizeKeepingState(m_width, m_height, width, height, [&](SavedTarget&) {
    Init(width, height, m_depth, m_linear, m_alpha, m_sRGB);
  });
}

void FBO::ResizeMultisample(int width, int height) {
  ResizeKeepingState(m_width, m_height, width, height, [&](SavedTarget&) {
    InitMultisample(width, height, true, m_linear, m_alpha, m_sRGB);
  });
}

void FBO::Recreate(bool multisample) {
  if (!GL::IsLoaded()) return;
  glFlush();
  glFinish();
  SavedTarget saved;
  // The new name is made before the old one goes, so the two never coincide.
  const GLint old = static_cast<GLint>(m_framebuffer);
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  DeleteRenderbuffer();
  DeleteFramebuffer();
  m_framebuffer = name;
  // The old framebuffer no longer exists; whoever had it bound gets the new one.
  saved.Replace(old, static_cast<GLint>(name));
  m_color = Texture::Create();
  if (m_depth) m_depthTexture = Texture::Create();
  if (multisample)
    InitMultisample(m_width, m_height, m_depth, m_linear, m_alpha, m_sRGB);
  else
    Init(m_width, m_height, m_depth, m_linear, m_alpha, m_sRGB);
}

void FBO::SetColorTexture(const std::shared_ptr<Texture>& texture) {
  m_color = texture;
  if (!GL::IsLoaded() || !texture) return;
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetID(), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FBO::Bind() const {
  if (GL::IsLoaded()) glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void FBO::BindRead() const {
  if (GL::IsLoaded()) glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
}

void FBO::BindDraw() const {
  if (GL::IsLoaded()) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
}

void FBO::Unbind() const {
  if (GL::IsLoaded()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FBO::BindColorTexture(int unit) const {
  if (m_color) m_color->Bind(unit);
}

FloatFBO::~FloatFBO() {
  Release();
}

FloatFBO::FloatFBO(FloatFBO&& other) noexcept : FBO(std::move(other)) {
  m_floatTexture = std::exchange(other.m_floatTexture, 0);
  m_channels = other.m_channels;
}

FloatFBO& FloatFBO::operator=(FloatFBO&& other) noexcept {
  if (this == &other) return *this;
  Release();
  FBO::operator=(std::move(other));
  m_floatTexture = std::exchange(other.m_floatTexture, 0);
  m_channels = other.m_channels;
  return *this;
}

void FloatFBO::Release() {
  DeleteFramebuffer();
  if (m_floatTexture != 0 && m_floatTexture != kNone && GL::IsLoaded() &&
      glIsTexture(m_floatTexture)) {
    GLuint name = m_floatTexture;
    glDeleteTextures(1, &name);
  }
  if (m_floatTexture != 0) m_floatTexture = kNone;
}

int FloatFBO::Init(int width, int height, int channels) {
  m_channels = channels == 2 ? 2 : 1;
  if (!GL::IsLoaded()) {
    m_width = width, m_height = height;
    return 1;
  }
  Release();
  m_width = width, m_height = height;
  GLuint framebuffer = 0, texture = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(1, &texture);
  m_framebuffer = framebuffer;
  m_floatTexture = texture;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (m_channels == 2)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, width, height, 0, GL_RG, GL_FLOAT, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
  }
  PRINTFUNC_LOCATED(2, "FAILED to init float point buffer");
  return 1;
}

void FloatFBO::Resize(int width, int height) {
  ResizeKeepingState(m_width, m_height, width, height, [&](SavedTarget& saved) {
    const GLint old = static_cast<GLint>(m_framebuffer);
    Init(width, height, m_channels);
    saved.Replace(old, static_cast<GLint>(m_framebuffer));
  });
}

void FloatFBO::BindTexture(int unit) const {
  if (!GL::IsLoaded()) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D, m_floatTexture);
}

}  // namespace QF
