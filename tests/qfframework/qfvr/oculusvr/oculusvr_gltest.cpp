// The Oculus back end's swap chains in a real context: each image gets a complete framebuffer
// with a depth texture of its own, the eye binds the current image, and destroying the
// buffers deletes the depth textures too.
#include "qfframework/qfvr/oculusvr/oculusvr.h"

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "qfframework/qfvr/qftexturebuffer.h"
#include "support/glcontext.h"
#include "support/simoculus.h"

namespace {
class OculusVRGLTest : public OvTest::GLContextTest {};
}  // namespace

TEST_F(OculusVRGLTest, SwapChainsOverRealFramebuffers) {
  OvTest::ScopedOculus runtime;
  runtime->eyeSize = {40, 30};
  std::vector<unsigned> depth;
  {
    OculusVR vr;
    ASSERT_TRUE(vr.Init(0, 0));
    vr.CreateBuffers();
    QF::VR::TextureBuffer* buffer = vr.GetEyeBuffer(0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->GetFramebuffers().size(), 3u);
    for (unsigned framebuffer : buffer->GetFramebuffers()) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    depth = buffer->GetDepthTextures();
    QF::VR::EyeView view;
    vr.GetEyeView(0, view);
    EXPECT_EQ(view.width, 80);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(unsigned(bound), buffer->GetFramebuffers()[0]);
    EXPECT_EQ(vr.GetEyeDepthTexture(0), depth[0]);
    vr.FinishEye(0);
    EXPECT_EQ(vr.GetEyeDepthTexture(0), depth[1]);  // the chain moved on
    QF::ScreenBufferSizes sizes{};
    sizes.m_windowWidth = 32;
    sizes.m_windowHeight = 24;
    vr.SubmitFrame(sizes);
    EXPECT_EQ(vr.GetMirrorSize(), glm::ivec2(32, 24));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  for (unsigned texture : depth) EXPECT_FALSE(glIsTexture(texture));
}
