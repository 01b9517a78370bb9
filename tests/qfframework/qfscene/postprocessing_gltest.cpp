// Post-processing with the shipped FXAA shaders: edges are softened, flat areas and the
// picture's orientation stay, the caller's state is kept, and nothing happens when it is off.
#include "qfframework/qfscene/postprocessing.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

constexpr int kSize = 64;
constexpr int kBandRows = 8;

// The picture top row first: the band on top, below it black where 2x <= y, else white.
std::vector<unsigned char> Picture() {
  std::vector<unsigned char> rgba(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      unsigned char* p = &rgba[static_cast<size_t>(y * kSize + x) * 4];
      if (y < kBandRows) {
        p[0] = 200, p[1] = 10, p[2] = 10;
      } else {
        p[0] = p[1] = p[2] = (2 * x <= y) ? 0 : 255;
      }
      p[3] = 255;
    }
  }
  return rgba;
}

class PostProcessingTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_env.Set("HOME", m_home.Str());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      m_env.Unset(name);
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    m_postProcessing.Init();
    ASSERT_EQ(m_eye.Init(kSize, kSize, true, false, true, true), 0);
  }
  void TearDown() override {
    m_postProcessing.Destroy();
    OvTest::GLContextTest::TearDown();
  }

  // Puts the picture into the eye and binds it for reading and drawing.
  void DrawScene() {
    const std::vector<unsigned char> picture = Picture();
    m_eye.GetColorTexture()->Bind(0);
    for (int y = 0; y < kSize; ++y)  // GL rows go upwards
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, kSize - 1 - y, kSize, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      &picture[static_cast<size_t>(y * kSize) * 4]);
    m_eye.GetColorTexture()->Unbind();
    m_eye.Bind();
    glViewport(0, 0, kSize, kSize);
  }
  // The eye's picture, top row first.
  std::vector<unsigned char> Result() {
    std::vector<unsigned char> gl(kSize * kSize * 4), rgba(kSize * kSize * 4);
    m_eye.Bind();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    for (int y = 0; y < kSize; ++y)
      std::copy_n(&gl[static_cast<size_t>((kSize - 1 - y) * kSize) * 4], kSize * 4,
                  &rgba[static_cast<size_t>(y * kSize) * 4]);
    return rgba;
  }

  OvTest::TempDir m_home;
  OvTest::ScopedEnv m_env;
  PostProcessing m_postProcessing;
  QF::FBO m_eye;
  QF::ScreenBufferSizes m_sizes{kSize, kSize, kSize, kSize};
};

TEST_F(PostProcessingTest, FxaaSoftensEdgesAndKeepsTheRest) {
  ConfigManager::SetBoolVariable("FXAA", true);
  // The copy starts smaller than the eye: it is resized on the way, between the binding of
  // the eye for reading and the copy.
  for (int copySize : {kSize, 16}) {
    SCOPED_TRACE(copySize);
    QF::FBO copy;
    ASSERT_EQ(copy.Init(copySize, copySize, false, true, true, true), 0);
    DrawScene();
    DrawPostProcessing(m_postProcessing, copy, m_sizes);
    GLint drawTarget = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawTarget);
    EXPECT_EQ(static_cast<uint32_t>(drawTarget), m_eye.GetFramebufferID());

    const std::vector<unsigned char> before = Picture(), after = Result();
    int softened = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const size_t i = static_cast<size_t>(y * kSize + x) * 4;
        const bool nearEdge = std::abs(2 * x - y) / std::sqrt(5.0) <= 6.0 && y >= kBandRows - 6;
        const bool nearBand = std::abs(y - kBandRows) <= 6;
        if (!nearEdge && !nearBand) {
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(after[i + c], before[i + c], 1) << "x " << x << " y " << y << " c " << c;
        }
        if (y > kBandRows + 6 && after[i] > 0 && after[i] < 255) ++softened;
      }
    }
    EXPECT_GT(softened, 0);
    // The band is still on top.
    EXPECT_NEAR(after[(1 * kSize + 40) * 4], 200, 1);
    EXPECT_NEAR(after[(1 * kSize + 40) * 4 + 1], 10, 1);
  }
}

TEST_F(PostProcessingTest, TheFilterSizeIsTheWindowsAndDepthWritesKeepTheirState) {
  ConfigManager::SetBoolVariable("FXAA", true);
  QF::FBO copy;
  QF::Shader* fxaa =
      QF::ShaderManager::GetInstance().GetProgram("FxaaFilter.fs", "FxaaFilter.vs", "");
  ASSERT_GE(fxaa->GetUniform("u_inverseFilterTextureSize").location, 0);
  for (GLboolean depthWrites : {GL_FALSE, GL_TRUE}) {
    DrawScene();
    glDepthMask(depthWrites);
    DrawPostProcessing(m_postProcessing, copy, QF::ScreenBufferSizes{kSize, kSize, 1920, 1080});
    GLboolean now = !depthWrites;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &now);
    EXPECT_EQ(now, depthWrites);
    float size[3] = {};
    glGetUniformfv(static_cast<GLuint>(fxaa->GetProgramID()),
                   fxaa->GetUniform("u_inverseFilterTextureSize").location, size);
    EXPECT_FLOAT_EQ(size[0], 1.0f / 1920);
    EXPECT_FLOAT_EQ(size[1], 1.0f / 1080);
    EXPECT_EQ(size[2], 0.0f);
    int w = 0, h = 0;
    copy.GetSize(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PostProcessingTest, WhenOffNothingIsTouched) {
  ConfigManager::SetBoolVariable("FXAA", false);
  QF::FBO copy;
  DrawScene();
  glDepthMask(GL_FALSE);
  QF::Shader::s_currentProgram = -1;
  DrawPostProcessing(m_postProcessing, copy, m_sizes);
  EXPECT_EQ(copy.GetFramebufferID(), static_cast<uint32_t>(-1));
  EXPECT_EQ(QF::Shader::s_currentProgram, -1);
  EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  EXPECT_EQ(Result(), Picture());
  EXPECT_FALSE(m_postProcessing.IsAnyEnabled());
}

}  // namespace
