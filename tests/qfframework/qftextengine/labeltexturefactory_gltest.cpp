/*
 * Has the factory draw labels in a live GL context and reads the textures back to check caching,
 * size, format, colour and centring, and that the caller's framebuffer and viewport survive. Each
 * test gets a new factory and so an empty cache, but the text engine behind it is a singleton,
 * whose state the fixture sets aside first and restores at the end. Only the centring test loads a
 * font and a text shader; the others need no more than the background.
 */
#include "qfframework/qftextengine/labeltexturefactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "support/textenginestate.h"

namespace {

class LabelTextureFactoryTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    m_factory.Init();
  }
  // Undoes SetUp in reverse: the text engine is restored while the context still exists, and the
  // base class goes last.
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  void LoadFont() {
    TextEngine& text = TextEngine::GetInstance();
    text.LoadTypefaces({{"fonts/DejaVuSans.ttf", "fonts/DejaVuSans-Bold.ttf", "", ""}});
    // Has to follow LoadTypefaces, because loading typefaces also discards the styles added
    // before.
    m_style = text.AddFontStyle("Large", 30, 0, 0);
    text.SetShader(
        QF::ShaderManager::GetInstance().GetProgram("textShader.fs", "textShader.vs", ""));
  }
  // Returns level 0 as RGBA bytes, row by row, and stores the texture's real dimensions in size.
  // Four bytes per pixel suit GL's default row alignment of 4 at any width, so no pixel store
  // setting is needed.
  static std::vector<glm::u8vec4> Read(const std::shared_ptr<QF::Texture>& texture,
                                       glm::ivec2& size) {
    texture->Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.x);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.y);
    std::vector<glm::u8vec4> pixels(size_t(size.x * size.y));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    texture->Unbind();
    return pixels;
  }

  LabelTextureFactory m_factory;
  int m_style = 0;
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(LabelTextureFactoryTest, TheTextAloneIsTheKeyAndTheOldestGoesFirst) {
  const auto first = m_factory.GetLabelTexture("first", glm::vec4(255), glm::vec4(0, 0, 0, 1), 0,
                                               glm::ivec2(8, 8));
  ASSERT_NE(first, nullptr);
  // Colours, style and size all differ, yet the cached texture comes back unchanged. A caller who
  // wants a second look for the same text does not get one while the first is cached.
  EXPECT_EQ(
      m_factory.GetLabelTexture("first", glm::vec4(1, 2, 3, 4), glm::vec4(1), 3, glm::ivec2(2)),
      first);
  EXPECT_EQ(m_factory.GetRequests().at("first").background, glm::vec4(0, 0, 0, 1));
  // Together with "first" these 99 texts fill the cache to its limit of 100 without evicting
  // anything.
  for (int k = 0; k < 99; ++k)
    m_factory.GetLabelTexture("text " + std::to_string(k), glm::vec4(255), glm::vec4(0), 0,
                              glm::ivec2(4));
  EXPECT_EQ(m_factory.GetLabelTexture("first", glm::vec4(255), glm::vec4(0), 0, glm::ivec2(8)),
            first);
  // A hit does not refresh: the 101st text evicts the first created.
  m_factory.GetLabelTexture("text 99", glm::vec4(255), glm::vec4(0), 0, glm::ivec2(4));
  EXPECT_EQ(m_factory.GetCachedCount(), 100u);
  EXPECT_EQ(m_factory.GetRequests().count("first"), 0u);
  // The test still holds the evicted texture, so the new one cannot get the same address.
  EXPECT_NE(m_factory.GetLabelTexture("first", glm::vec4(255), glm::vec4(0), 0, glm::ivec2(8)),
            first);
}

TEST_F(LabelTextureFactoryTest, TexturesAreRGBA8OfTheBackgroundAndTheCallersTargetComesBack) {
  QF::FBO caller;
  ASSERT_EQ(caller.Init(32, 32, false, false, true, false), 0);
  caller.Bind();
  // An off-origin viewport smaller than the 32 by 32 target matches neither that target nor the
  // label, so finding it again means it was really restored.
  glViewport(3, 4, 20, 21);
  const auto texture = m_factory.GetLabelTexture(
      "plain", glm::vec4(255), glm::vec4(0.2f, 0.4f, 0.6f, 1.0f), 0, glm::ivec2(5, 3));
  GLint bound = 0, viewport[4];
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(GLuint(bound), caller.GetFramebufferID());
  EXPECT_EQ(glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]),
            glm::ivec4(3, 4, 20, 21));
  caller.Unbind();

  texture->Bind(0);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  texture->Unbind();
  EXPECT_EQ(format, GL_RGBA8);
  glm::ivec2 size;
  // No font is loaded, so all 5 * 3 = 15 pixels show the background: 0.2, 0.4 and 0.6 times 255
  // are 51, 102 and 153.
  for (const glm::u8vec4& p : Read(texture, size))
    ASSERT_EQ(glm::ivec4(p), glm::ivec4(51, 102, 153, 255));
  EXPECT_EQ(size, glm::ivec2(5, 3));

  // Sizes are clamped to what GL can hold.
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  // Zero and negative sizes are both raised to 1.
  Read(m_factory.GetLabelTexture("tiny", glm::vec4(255), glm::vec4(0), 0, glm::ivec2(0, -5)), size);
  EXPECT_EQ(size, glm::ivec2(1, 1));
  // Only the width exceeds the limit; a height of 1 keeps the largest texture cheap.
  Read(m_factory.GetLabelTexture("wide", glm::vec4(255), glm::vec4(0), 0,
                                 glm::ivec2(maximum + 10, 1)),
       size);
  EXPECT_EQ(size, glm::ivec2(maximum, 1));
}

TEST_F(LabelTextureFactoryTest, TheTextIsCentredInTheTexture) {
  LoadFont();
  const auto texture = m_factory.GetLabelTexture("W", glm::vec4(255), glm::vec4(0, 0, 0, 1),
                                                 m_style, glm::ivec2(300, 41));
  glm::ivec2 size;
  const std::vector<glm::u8vec4> pixels = Read(texture, size);
  // The bounds start inverted, so if no pixel is bright, right stays below left and the assertion
  // after the loop stops the test.
  int left = size.x, right = -1;
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x)
      if (pixels[size_t(y * size.x + x)].r > 128)
        left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, left);
  // The middle of the ink should lie at half of 300. Columns 136 to 163, for example, give 149.5,
  // and the tolerance leaves room for side bearings and rounding. Only the horizontal position is
  // checked.
  EXPECT_NEAR(0.5f * float(left + right), 150.0f, 1.5f);
}

}  // namespace
