/*
 * Copies the picture of one eye and draws it back through the enabled filter passes. Init must run
 * first, as it builds the passes and the quad they are drawn with. For each eye DrawPostProcessing
 * refreshes the flags, makes the copy, passes on its size and calls DrawPasses, which relies on
 * the framebuffer, texture and size set up there.
 */
#include "qfframework/qfscene/postprocessing.h"

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfshader/qfshadermanager.h"

PostProcessing::~PostProcessing() {
  Destroy();
}

void PostProcessing::Init() {
  m_quad.reset();
  m_passes.clear();
  QF::Shader* fxaa =
      QF::ShaderManager::GetInstance().GetProgram("FxaaFilter.fs", "FxaaFilter.vs", "");
  m_passes.push_back({fxaa, FXAA, fxaa->GetUniform("u_filterTexture").location,
                      fxaa->GetUniform("u_inverseFilterTextureSize").location,
                      fxaa->GetUniform("u_fxaaSpanMax").location,
                      fxaa->GetUniform("u_fxaaReduceMin").location,
                      fxaa->GetUniform("u_fxaaReduceMul").location});
  m_quad = std::make_unique<QF::Quad>();
  m_quad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
}

void PostProcessing::Destroy() {
  m_quad.reset();
  m_enabled.clear();
  m_passes.clear();
}

void PostProcessing::UpdateFlags() {
  m_enabled[FXAA] = ConfigManager::GetBoolVariable("FXAA");
}

bool PostProcessing::IsAnyEnabled() const {
  // The map is empty until the first UpdateFlags and again after Destroy, so the answer is then
  // false.
  for (const auto& [kind, enabled] : m_enabled) {
    if (enabled) return true;
  }
  return false;
}

void PostProcessing::DrawPasses() {
  if (!QF::GL::IsLoaded() || !m_quad) return;
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  for (const Pass& pass : m_passes) {
    // A kind without a flag yet is entered as false by operator[], and so is skipped.
    if (!m_enabled[pass.kind] || !pass.shader) continue;
    pass.shader->Use();
    if (pass.kind == FXAA) {
      glEnable(GL_FRAMEBUFFER_SRGB);
      // Keeps the full-screen quad from overwriting the scene's depth; writes come back after the
      // draw only if they were on at entry.
      glDepthMask(GL_FALSE);
      if (pass.filterTexture != -1) glUniform1i(pass.filterTexture, 0);
      // The step of one texel, so the size must not be zero: 1920 x 1080 gives 1/1920 and 1/1080.
      if (pass.inverseSize != -1)
        glUniform3f(pass.inverseSize, 1.0f / m_filterWidth, 1.0f / m_filterHeight, 0.0f);
      if (pass.spanMax != -1) glUniform1f(pass.spanMax, 16.0f);
      if (pass.reduceMin != -1) glUniform1f(pass.reduceMin, 1.0f / 12.0f);
      if (pass.reduceMul != -1) glUniform1f(pass.reduceMul, 1.0f / 16.0f);
    }
    m_quad->Draw(*pass.shader);
    if (depthWrites) glDepthMask(GL_TRUE);
  }
}

void DrawPostProcessing(PostProcessing& postProcessing, QF::FBO& copyTarget,
                        const QF::ScreenBufferSizes& vrViewport) {
  postProcessing.UpdateFlags();
  if (!postProcessing.IsAnyEnabled() || !QF::GL::IsLoaded()) return;
  GLint drawTarget = 0;
  // Remembered because the copy below binds other framebuffers; the passes must end up in this
  // one.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawTarget);

  // Resized before it is bound: a target that was never initialised has no framebuffer to
  // bind yet. The resize keeps the eye bound for reading.
  copyTarget.Resize(vrViewport.m_windowWidth, vrViewport.m_windowHeight);
  copyTarget.BindDraw();
  // Source and destination rectangles are equal, so nothing is scaled.
  glBlitFramebuffer(0, 0, vrViewport.m_framebufferWidth, vrViewport.m_framebufferHeight, 0, 0,
                    vrViewport.m_framebufferWidth, vrViewport.m_framebufferHeight,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  postProcessing.SetFilterTextureSize(static_cast<float>(vrViewport.m_windowWidth),
                                      static_cast<float>(vrViewport.m_windowHeight));

  // Drawing back while sampling the copy avoids reading a texture that is also the render target.
  // GL_FRAMEBUFFER binds the eye for reading as well.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawTarget));
  copyTarget.BindColorTexture(0);
  postProcessing.DrawPasses();
}
