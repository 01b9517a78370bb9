/*
 * Copies the scene between the eye target and a private target and decides when that pays. When
 * Restore returns false, the caller draws the scene and reports it through Drawn, which copies it
 * out on the second draw in a row with one key. Both go through Copy, which refuses unlike formats
 * and puts back the GL state it changes, except the framebuffer bindings. While m_valid is set,
 * m_keptKey equals m_lastKey, so a successful Restore need not touch the last key.
 */
#include "keptscene.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <array>

namespace {

// What a blit needs alike on both sides to copy the bits as they are: the colour
// attachment's sizes, type and encoding, the depth and stencil sizes. False when either
// framebuffer lacks one of them.
using Formats = std::array<GLint, 9>;
bool FormatsOf(GLuint framebuffer, Formats& out) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  GLint colourType = GL_NONE, depthType = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &colourType);
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
  // The object type is asked first because an absent attachment has no sizes to query; asking for
  // them would raise a GL error.
  if (colourType == GL_NONE || depthType == GL_NONE) return false;
  const GLenum colour[] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                           GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                           GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                           GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                           GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                           GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING};
  size_t i = 0;
  for (GLenum name : colour)
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name,
                                          &out[i++]);
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &out[i++]);
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &out[i++]);
  GLint stencilType = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencilType);
  // Stencil is optional: an absent one counts as size 0, so two targets without stencil still
  // match, while 8 bits against none do not.
  out[i] = 0;
  if (stencilType != GL_NONE)
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &out[i]);
  return true;
}

}  // namespace

bool KeptScene::Copy(uint32_t from, uint32_t to, int width, int height) {
  // An error left by an earlier GL call would otherwise be read by glGetError below and make a
  // good copy look failed.
  QF::GL::DrainErrors();
  Formats a{}, b{};
  if (!FormatsOf(GLuint(from), a) || !FormatsOf(GLuint(to), b) || a != b) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(from));
    return false;
  }
  const GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean depthMask = GL_TRUE;
  GLint stencilMask = 0xFF;
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
  glDisable(GL_FRAMEBUFFER_SRGB);
  // A blit obeys the scissor test, so a leftover scissor box would copy only part of the picture.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(from));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(to));
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height,
                    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  const bool copied = glGetError() == GL_NO_ERROR;
  if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
  glDepthMask(depthMask);
  glStencilMask(GLuint(stencilMask));
  return copied;
}

bool KeptScene::Restore(const std::vector<uint8_t>& key, uint32_t eyeFramebuffer, int width,
                        int height) {
  if (!m_valid || key.empty() || key != m_keptKey || !QF::GL::IsLoaded()) return false;
  int w = 0, h = 0;
  m_copy.GetSize(w, h);
  if (w != width || h != height) return false;
  const bool copied = Copy(m_copy.GetFramebufferID(), eyeFramebuffer, width, height);
  // Copy leaves the read and draw bindings on different framebuffers; GL_FRAMEBUFFER sets both to
  // the eye target, also after a failure.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(eyeFramebuffer));
  if (!copied) {
    // The eye is drawn as usual from here on; what the failed copy left is cleared by it.
    m_refused.push_back(eyeFramebuffer);
    Drop();
    return false;
  }
  ++m_restored;
  return true;
}

void KeptScene::Drawn(const std::vector<uint8_t>& key, uint32_t eyeFramebuffer, int width,
                      int height) {
  // Compared before m_lastKey is overwritten. With keys A, A, A the first call only remembers A,
  // the second copies the picture and the third frame can restore it; A, B, A copies nothing.
  const bool again = !key.empty() && key == m_lastKey;
  m_lastKey = key;
  if (!again) {
    m_valid = false;
    return;
  }
  if (m_valid && key == m_keptKey) return;
  m_valid = false;
  if (!QF::GL::IsLoaded() || eyeFramebuffer == 0 || width <= 0 || height <= 0 ||
      std::find(m_refused.begin(), m_refused.end(), eyeFramebuffer) != m_refused.end())
    return;
  // The target is built for the first scene worth keeping; a failed Init leaves m_copyBuilt false,
  // so a later call tries again.
  if (!m_copyBuilt) {
    m_copy.SetStencil(true);
    m_copyBuilt = m_copy.Init(width, height, true, true, true, true) == 0;
    if (!m_copyBuilt) return;
  } else {
    m_copy.Resize(width, height);
  }
  const bool copied = Copy(eyeFramebuffer, m_copy.GetFramebufferID(), width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(eyeFramebuffer));
  if (!copied) {
    m_refused.push_back(eyeFramebuffer);
    return;
  }
  // Set only after a successful copy, so a half-written target is never restored.
  m_keptKey = key;
  m_valid = true;
}

// The copy target stays allocated. With the last key gone too, the scene must be drawn twice in a
// row before it is kept again.
void KeptScene::Drop() {
  m_valid = false;
  m_lastKey.clear();
}
