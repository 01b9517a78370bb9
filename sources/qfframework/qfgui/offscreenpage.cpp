/*
 * Draws a GUI tree and its text into a frame buffer cleared to transparent black, then restores
 * the previous frame buffer binding and viewport.
 */
#include "qfframework/qfgui/offscreenpage.h"

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qftextengine/textengine.h"

uint32_t RenderPageToFrameBuffer(const QF::FBO& frameBuffer, GUIElement& document,
                                 const glm::ivec2& dpi) {
  int width = 0, height = 0;
  frameBuffer.GetSize(width, height);
  glDisable(GL_CULL_FACE);
  GLint saved = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  glGetIntegerv(GL_VIEWPORT, viewport);
  frameBuffer.Bind();
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetScreenSize(glm::ivec2(width, height));
  engine.SetDPI(dpi);
  glm::mat4 matrix(1.0f);
  // Keeps units square: at 800 by 400 the factor is 0.5, so x from -2 to 2 fills the width.
  matrix[0][0] = float(height) / float(width);
  document.Draw(matrix, true);
  // Labels only queue their text, so it must be rendered while this buffer is still bound.
  engine.Render();
  frameBuffer.Unbind();
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(saved));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  return uint32_t(saved);
}
