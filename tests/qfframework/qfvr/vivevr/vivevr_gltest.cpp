// The OpenVR back end's render targets in a real context: both eyes' framebuffers are made
// and complete, an eye drawn red reaches the window through the resolve and the mirror, and
// the submitted textures are the resolve textures.
#include "qfframework/qfvr/vivevr/vivevr.h"

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "support/glcontext.h"
#include "support/simopenvr.h"

namespace {
class ViveVRGLTest : public OvTest::GLContextTest {};
}  // namespace

TEST_F(ViveVRGLTest, EyesResolveSubmitAndMirror) {
  OvTest::ScopedOpenVR runtime;
  runtime->Add(0, Platform::OpenVR::HMD);
  ViveVR vr;
  ASSERT_TRUE(vr.Init(0, 0));
  vr.CreateBuffers();
  for (int eye = 0; eye < 2; ++eye) {
    const ViveVR::EyeFramebuffer& target = vr.GetEyeFramebuffer(eye);
    ASSERT_NE(target.resolveFramebuffer, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, target.resolveFramebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, target.renderFramebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(vr.GetEyeDepthTexture(eye), target.depthTexture);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  vr.SetSplitEyeDisplay(false);
  QF::VR::EyeView view;
  vr.GetEyeView(0, view);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  vr.FinishEye(0);
  vr.GetEyeView(1, view);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  vr.FinishEye(1);
  QF::ScreenBufferSizes sizes{};
  sizes.m_framebufferWidth = 32;
  sizes.m_framebufferHeight = 24;
  vr.SubmitFrame(sizes);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(runtime->submits.size(), 2u);
  EXPECT_EQ(runtime->submits[0].second, uintptr_t(vr.GetEyeFramebuffer(0).resolveTexture));
  EXPECT_EQ(runtime->submits[1].second, uintptr_t(vr.GetEyeFramebuffer(1).resolveTexture));

  unsigned char pixel[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(16, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_GT(pixel[0], 200);
  EXPECT_LT(pixel[2], 50);
}
