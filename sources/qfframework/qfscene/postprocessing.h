// PostProcessing: full-screen filter passes over the picture of one eye, after the scene and
// before the GUI and the volumes.
//
// The chain holds one pass, FXAA (kind 1), switched each frame by the boolean setting
// "FXAA". `DrawPostProcessing` copies the eye's colour into the caller's copy target and
// draws the enabled passes back into the eye, sampling the copy on texture unit 0. Passes
// select their program only when QF::Shader::s_currentProgram differs, leave sRGB writes
// enabled and keep the caller's depth-write state. Nothing is allocated per frame.
//
// Ownership: one instance, a member of the application; owns its quad. The program belongs
// to the shader cache (the files "FxaaFilter.vs" and "FxaaFilter.fs").
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfscreenbuffersizes.h"
#include "qfframework/qfshader/qfshader.h"

class PostProcessing {
 public:
  enum PassKind : int32_t { FXAA = 1 };

  PostProcessing() = default;
  ~PostProcessing();
  PostProcessing(const PostProcessing&) = delete;
  PostProcessing& operator=(const PostProcessing&) = delete;

  // Once at start-up: builds the FXAA pass and the quad (dropping any earlier ones).
  void Init();
  // Frees the quad, the flags and the passes.
  void Destroy();

  // Reads "FXAA" into the pass's flag.
  void UpdateFlags();
  bool IsAnyEnabled() const;
  void SetFilterTextureSize(float width, float height) {
    m_filterWidth = width;
    m_filterHeight = height;
  }
  // Draws the enabled passes into the bound framebuffer, sampling the texture on unit 0.
  void DrawPasses();

 private:
  struct Pass {
    QF::Shader* shader;
    int32_t kind;
    // The FXAA uniforms, looked up once: -1 where the program lacks one.
    int32_t filterTexture, inverseSize, spanMax, reduceMin, reduceMul;
  };
  std::vector<Pass> m_passes;
  std::unordered_map<int32_t, bool> m_enabled;
  std::unique_ptr<QF::Quad> m_quad;
  float m_filterWidth = 0.0f;
  float m_filterHeight = 0.0f;
};

// The post-processing of one eye. When a pass is enabled: the picture of the read framebuffer
// (the eye; the rectangle of `vrViewport`'s framebuffer size) is blitted into `copyTarget`,
// resized to the viewport's window size, and the passes are drawn into the framebuffer that
// was bound for drawing. With every pass disabled nothing is touched.
void DrawPostProcessing(PostProcessing& postProcessing, QF::FBO& copyTarget,
                        const QF::ScreenBufferSizes& vrViewport);
