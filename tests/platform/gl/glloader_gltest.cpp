// The engine's OpenGL loader: loads only for a current context of 3.0 or later, and can be
// told to forget.
#include "platform/gl/glloader.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "support/glcontext.h"
#include "support/logcapture.h"

namespace {

class GLLoaderTest : public OvTest::GLContextTest {};

TEST_F(GLLoaderTest, LoadsForTheCurrentContextAndForgetsOnRequest) {
  EXPECT_TRUE(QF::GL::IsLoaded());
  // The default context is a compatibility one: the default vertex array exists.
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << profile;
  EXPECT_NE(glad_glGetStringi, nullptr);
  EXPECT_TRUE(GLAD_GL_EXT_texture_compression_s3tc);

  OvTest::LogCapture log;
  EXPECT_TRUE(QF::GL::HasVersion(4, 3, "compute shaders"));
  EXPECT_FALSE(QF::GL::HasVersion(9, 0, "the future"));
  EXPECT_EQ(log.Lines().front(), "E: OpenGL 9.0 is needed for the future");
  log.Clear();
  EXPECT_FALSE(QF::GL::HasVersion(9, 1));
  EXPECT_EQ(log.Text(), "");

  QF::GL::ForgetEntryPoints();
  EXPECT_FALSE(QF::GL::IsLoaded());
  EXPECT_FALSE(QF::GL::HasVersion(3, 0, "anything"));
  glfwMakeContextCurrent(nullptr);
  EXPECT_FALSE(QF::GL::LoadEntryPoints());
  glfwMakeContextCurrent(Window());
  EXPECT_TRUE(QF::GL::LoadEntryPoints());
}

TEST(GLLoaderWithoutContext, LoadsNothing) {
  EXPECT_FALSE(QF::GL::LoadEntryPoints());
  EXPECT_FALSE(QF::GL::IsLoaded());
}

}  // namespace
