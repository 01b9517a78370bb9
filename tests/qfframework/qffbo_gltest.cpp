// Off-screen targets: formats, resizing with the caller's state kept, incomplete targets,
// multisampling within the driver's limits, re-creation and the float target.
#include "qfframework/qffbo.h"

#include <vector>

#include "platform/gl/glloader.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"

namespace {

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

GLint LevelParameter(GLenum target, GLuint texture, GLenum name) {
  GLint binding =
      target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_2D_MULTISAMPLE;
  GLint saved = Integer(binding), value = 0;
  glBindTexture(target, texture);
  glGetTexLevelParameteriv(target, 0, name, &value);
  glBindTexture(target, static_cast<GLuint>(saved));
  return value;
}

class FBOTest : public OvTest::GLContextTest {};

TEST_F(FBOTest, ColourFormatsFollowTheOptions) {
  struct Case {
    bool alpha, sRGB;
    GLint internal;
  } cases[] = {{false, true, GL_SRGB8},
               {false, false, GL_RGB8},
               {true, true, GL_SRGB8_ALPHA8},
               {true, false, GL_RGBA8}};
  for (const Case& c : cases) {
    QF::FBO fbo;
    EXPECT_EQ(fbo.GetFramebufferID(), static_cast<uint32_t>(-1));
    ASSERT_EQ(fbo.Init(64, 32, false, true, c.alpha, c.sRGB), 0);
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), 0);
    const GLuint color = fbo.GetColorTexture()->GetID();
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, color, GL_TEXTURE_INTERNAL_FORMAT), c.internal);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, color, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(fbo.GetDepthTexture(), nullptr);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FBOTest, DepthAndStencilAttachments) {
  QF::FBO fbo;
  ASSERT_EQ(fbo.Init(16, 16, false, false, true, false), 0);
  EXPECT_EQ(fbo.GetDepthTexture(), nullptr);
  // Asked later, the depth texture is created then and attached.
  ASSERT_EQ(fbo.Init(16, 16, true, false, true, false), 0);
  ASSERT_NE(fbo.GetDepthTexture(), nullptr);
  EXPECT_EQ(
      LevelParameter(GL_TEXTURE_2D, fbo.GetDepthTexture()->GetID(), GL_TEXTURE_DEPTH_SIZE) > 0,
      true);
  fbo.SetStencil(true);
  ASSERT_EQ(fbo.Init(16, 16, true, false, true, false), 0);
  EXPECT_EQ(
      LevelParameter(GL_TEXTURE_2D, fbo.GetDepthTexture()->GetID(), GL_TEXTURE_INTERNAL_FORMAT),
      GL_DEPTH24_STENCIL8);
  fbo.Bind();
  GLint type = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  EXPECT_EQ(type, GL_TEXTURE);
  fbo.Unbind();
}

GLint g_flushes = 0;
void CountingFlush() {
  ++g_flushes;
}

TEST_F(FBOTest, ResizingKeepsContentsAtTheSameSizeAndTheCallersState) {
  QF::FBO fbo;
  ASSERT_EQ(fbo.Init(64, 32, true, false, true, false), 0);
  fbo.Bind();
  glViewport(0, 0, 64, 32);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    // The same size costs no GL call at all.
    OvTest::ScopedGLHook hook(glad_glFlush, &CountingFlush);
    g_flushes = 0;
    fbo.Resize(64, 32);
    EXPECT_EQ(g_flushes, 0);
  }
  unsigned char pixel[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);

  QF::FBO other;
  ASSERT_EQ(other.Init(8, 8, false, false, true, false), 0);
  other.Bind();
  glViewport(1, 2, 3, 4);
  const uint32_t name = fbo.GetFramebufferID();
  fbo.Resize(32, 16);
  EXPECT_EQ(static_cast<uint32_t>(Integer(GL_FRAMEBUFFER_BINDING)), other.GetFramebufferID());
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
  int w = 0, h = 0;
  fbo.GetSize(w, h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(fbo.GetFramebufferID(), name);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.GetColorTexture()->GetID(), GL_TEXTURE_WIDTH), 32);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.GetDepthTexture()->GetID(), GL_TEXTURE_HEIGHT), 16);
}

TEST_F(FBOTest, AnIncompleteTargetIsReported) {
  OvTest::LogCapture log;
  QF::FBO fbo;
  EXPECT_EQ(fbo.Init(0, 0, false, false, false, false), -1);
  EXPECT_TRUE(log.Contains("E: INCOMPLETE_ATTACHMENT\n")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/qfframework/qffbo.cpp")) << log.Text();
  // It stays bound, with its objects, for the caller to go on with.
  EXPECT_EQ(static_cast<uint32_t>(Integer(GL_FRAMEBUFFER_BINDING)), fbo.GetFramebufferID());
}

TEST_F(FBOTest, MultisampledTargetsUseWhatTheDriverAllows) {
  const GLint expected =
      std::min({16, Integer(GL_MAX_SAMPLES), Integer(GL_MAX_COLOR_TEXTURE_SAMPLES),
                Integer(GL_MAX_DEPTH_TEXTURE_SAMPLES)});
  struct Case {
    bool depth, stencil;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " stencil " << c.stencil);
    OvTest::LogCapture log;
    QF::FBO fbo;
    fbo.SetStencil(c.stencil);
    ASSERT_EQ(fbo.InitMultisample(64, 64, c.depth, true, true, true), 0) << log.Text();
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, fbo.GetColorTexture()->GetID(),
                             GL_TEXTURE_SAMPLES),
              expected);
    fbo.Bind();
    GLint depthType = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
    EXPECT_EQ(depthType, c.depth ? GL_TEXTURE : GL_RENDERBUFFER);
    GLint renderbuffer = 0;
    if (!c.depth)
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                            GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &renderbuffer);
    fbo.Unbind();
    // Re-initialising replaces the renderbuffer instead of leaking it.
    ASSERT_EQ(fbo.InitMultisample(64, 64, c.depth, true, true, true), 0);
    if (!c.depth) {
      EXPECT_FALSE(glIsRenderbuffer(static_cast<GLuint>(renderbuffer)));
    }
    fbo.ResizeMultisample(32, 32);
    EXPECT_NE(fbo.GetDepthTexture(), nullptr);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FBOTest, RecreateFreesTheOldObjects) {
  QF::FBO fbo;
  ASSERT_EQ(fbo.Init(16, 8, true, false, true, false), 0);
  const GLuint oldFramebuffer = fbo.GetFramebufferID();
  const GLuint oldColor = fbo.GetColorTexture()->GetID();
  fbo.Bind();
  fbo.Recreate(true);
  EXPECT_NE(fbo.GetFramebufferID(), oldFramebuffer);
  EXPECT_FALSE(glIsFramebuffer(oldFramebuffer));
  EXPECT_FALSE(glIsTexture(oldColor));
  // Whoever had the old target bound now has the new one.
  EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), fbo.GetFramebufferID());
  EXPECT_EQ(
      LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, fbo.GetColorTexture()->GetID(), GL_TEXTURE_WIDTH),
      16);
  fbo.Recreate(false);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.GetColorTexture()->GetID(), GL_TEXTURE_WIDTH), 16);
  fbo.Unbind();

  const GLuint last = fbo.GetFramebufferID();
  {
    QF::FBO moved = std::move(fbo);
    EXPECT_EQ(moved.GetFramebufferID(), last);
  }
  EXPECT_FALSE(glIsFramebuffer(last));
}

TEST_F(FBOTest, AReplacedColourTextureIsAttached) {
  QF::FBO fbo;
  ASSERT_EQ(fbo.Init(8, 8, false, false, true, false), 0);
  auto label = QF::Texture::Create();
  label->Bind(0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  label->Unbind();
  fbo.SetColorTexture(label);
  EXPECT_EQ(fbo.GetColorTexture(), label);
  fbo.Bind();
  GLint attached = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), label->GetID());
  fbo.Unbind();
}

TEST_F(FBOTest, TheFloatTargetHoldsOneFloatChannel) {
  QF::FloatFBO target;
  ASSERT_EQ(target.Init(16, 8), 0);
  const GLuint texture = target.GetTextureID();
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_INTERNAL_FORMAT), GL_R32F);
  target.Bind();
  glViewport(0, 0, 16, 8);
  glClearColor(1234.5f, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  float value = 0;
  glReadPixels(3, 3, 1, 1, GL_RED, GL_FLOAT, &value);
  EXPECT_EQ(value, 1234.5f);
  target.Unbind();

  glViewport(5, 6, 7, 8);
  target.Resize(32, 8);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 5);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, target.GetTextureID(), GL_TEXTURE_WIDTH), 32);
  EXPECT_FALSE(glIsTexture(texture) && texture != target.GetTextureID());
  target.BindTexture(4);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE4);
  EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), target.GetTextureID());

  const GLuint framebuffer = target.GetFramebufferID(), last = target.GetTextureID();
  target.Release();
  EXPECT_FALSE(glIsFramebuffer(framebuffer));
  EXPECT_FALSE(glIsTexture(last));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(FBOWithoutContext, FailsAndForgetsQuietly) {
  ASSERT_FALSE(QF::GL::IsLoaded());
  OvTest::LogCapture log;
  QF::FBO fbo;
  EXPECT_EQ(fbo.Init(8, 8, true, false, false, false), -1);
  EXPECT_EQ(fbo.InitMultisample(8, 8, true, false, false, false), -1);
  fbo.Resize(4, 4);
  fbo.Bind();
  QF::FloatFBO target;
  EXPECT_EQ(target.Init(4, 4), 1);
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
