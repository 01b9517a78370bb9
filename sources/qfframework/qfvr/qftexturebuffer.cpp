/*
 * Wraps a runtime swap chain so that an eye can be drawn through ordinary OpenGL framebuffers. The
 * constructor makes one depth texture and one framebuffer per chain image, in image order, so the
 * chain's current index also selects the matching entry in both vectors. Drawing starts with
 * `SetAndClearRenderSurface` and ends with `Commit`, after which the runtime moves on to another
 * image; `GetDepthTexture` therefore has to be asked before the commit to name the texture just
 * drawn into. Without a chain or without GL the vectors stay empty and the index checks turn
 * drawing into a no-op.
 */
#include "qfframework/qfvr/qftexturebuffer.h"

#include "platform/gl/glloader.h"

#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace QF::VR {

namespace Oculus = Platform::Oculus;

TextureBuffer::TextureBuffer(Oculus::Session session, const glm::ivec2& size)
    : m_session(session), m_size(size) {
  OVASSERT(m_session, "%s", "m_session");
  if (!m_session) return;
  Oculus::Runtime& runtime = Oculus::CurrentRuntime();
  Oculus::TextureSwapChainDesc desc{};
  desc.type = Oculus::kTexture2D;
  desc.format = Oculus::kFormatSRGBA8;
  desc.arraySize = 1;
  desc.width = size.x;
  desc.height = size.y;
  desc.mipLevels = 1;
  desc.sampleCount = 1;
  desc.staticImage = false;
  // A failure code and a null handle both count as refusal. The handle is reset because the other
  // methods test it before they call the runtime.
  if (!Oculus::Succeeded(runtime.CreateTextureSwapChainGL(m_session, desc, &m_chain)) || !m_chain) {
    m_chain = nullptr;
    return;
  }
  // Starts at 0, so a length query that writes nothing leaves the loop below without a pass.
  int32_t length = 0;
  runtime.GetTextureSwapChainLength(m_session, m_chain, &length);
  if (!QF::GL::IsLoaded()) return;
  for (int32_t i = 0; i < length; ++i) {
    unsigned image = 0;
    runtime.GetTextureSwapChainBufferGL(m_session, m_chain, i, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) PrintFunc(2, "GL Error: %d\n", int(error));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    unsigned depth = 0;
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    // The texture has a single level, and GL's default minifying filter expects mipmaps; without
    // this line it would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, size.x, size.y, 0, GL_DEPTH_STENCIL,
                 GL_UNSIGNED_INT_24_8, nullptr);
    m_depthTextures.push_back(depth);

    unsigned framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image, 0);
    // Depth and stencil share one packed texture, hence the combined attachment point.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    m_framebuffers.push_back(framebuffer);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TextureBuffer::~TextureBuffer() {
  // The colour images belong to the chain and go with it; only the names generated here are
  // deleted below.
  if (m_chain) Oculus::CurrentRuntime().DestroyTextureSwapChain(m_session, m_chain);
  if (!QF::GL::IsLoaded()) return;
  if (!m_framebuffers.empty())
    glDeleteFramebuffers(GLsizei(m_framebuffers.size()), m_framebuffers.data());
  if (!m_depthTextures.empty())
    glDeleteTextures(GLsizei(m_depthTextures.size()), m_depthTextures.data());
}

int TextureBuffer::CurrentIndex() const {
  // Stays 0 without a chain, which is out of range for the empty vectors, so callers must compare
  // it with the vector size.
  int32_t index = 0;
  if (m_chain) Oculus::CurrentRuntime().GetTextureSwapChainCurrentIndex(m_session, m_chain, &index);
  return index;
}

void TextureBuffer::SetAndClearRenderSurface() {
  const int index = CurrentIndex();
  if (index < 0 || size_t(index) >= m_framebuffers.size() || !QF::GL::IsLoaded()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[size_t(index)]);
  glViewport(0, 0, m_size.x, m_size.y);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

unsigned TextureBuffer::GetDepthTexture() const {
  const int index = CurrentIndex();
  return index >= 0 && size_t(index) < m_depthTextures.size() ? m_depthTextures[size_t(index)] : 0u;
}

void TextureBuffer::Commit() {
  if (m_chain) Oculus::CurrentRuntime().CommitTextureSwapChain(m_session, m_chain);
}

}  // namespace QF::VR
