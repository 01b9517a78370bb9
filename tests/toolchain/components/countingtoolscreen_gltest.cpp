// The counting tool's screen texts drawn for real: the mark-up colours the captions, the rest
// is white, and the target is cleared first.
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "support/textenginestate.h"
#include "toolchain/controllerscreen.h"

namespace {

class CountingScreenGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    TextEngine::GetInstance().SetShader(
        QF::ShaderManager::GetInstance().GetProgram("textShader.fs", "textShader.vs", ""));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    TextEngine::GetInstance().LoadTypefaces(
        {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", "", ""}});
    TextEngine::GetInstance().AddFontStyle("Regular", 20, 0, 0);
  }
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  // Pixels of the 150 x 75 screen, bottom row first.
  std::vector<uint8_t> Render(const std::vector<ControllerScreenLine>& lines) {
    RenderControllerScreenLines(&m_screen, {150, 75}, lines);
    m_screen.BindRead();
    std::vector<uint8_t> pixels(150 * 75 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 150, 75, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    m_screen.Unbind();
    return pixels;
  }
  // Pixels of the image that are mostly `channel` (0 red, 1 green, 2 blue, 3 white) and
  // bright.
  static int Count(const std::vector<uint8_t>& p, int channel) {
    int n = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
      const int r = p[i], g = p[i + 1], b = p[i + 2];
      if (channel == 3   ? (r > 200 && g > 200 && b > 200)
          : channel == 0 ? (r > 120 && g < 60 && b < 60)
                         : (r > 120 && g > 120 && b < 60))
        ++n;
    }
    return n;
  }
  QF::FBO m_screen;
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(CountingScreenGLTest, CaptionsTakeTheirMarkupColourAndValuesStayWhite) {
  ASSERT_EQ(m_screen.Init(150, 75, false, true, false, false), 0);
  const std::vector<uint8_t> eraser = Render({{"<c#aa2222ff>ERASER MODE</c>", {10, 30}}});
  EXPECT_GT(Count(eraser, 0), 20);
  EXPECT_EQ(Count(eraser, 3), 0);

  // "Color:" in the value colour (a0a010), the name in white; the old image is gone.
  const std::vector<uint8_t> colour =
      Render({{"<c#a0a010ff>Color:</c> Red", {10, 30}}, {"<c#a0a010ff>Count:</c> 2", {10, 60}}});
  EXPECT_EQ(Count(colour, 0), 0);
  EXPECT_GT(Count(colour, 1), 20);
  EXPECT_GT(Count(colour, 3), 5);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Without a target nothing is drawn and nothing fails.
  RenderControllerScreenLines(nullptr, {150, 75}, {{"x", {10, 30}}});
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The screen is drawn from the tool's update, with the face culling the frame's last pass left
// on: the captions still show, and the culling is as it was.
TEST_F(CountingScreenGLTest, TheCullingAFrameLeftOnHidesNoText) {
  ASSERT_EQ(m_screen.Init(150, 75, false, true, false, false), 0);
  for (const GLenum culled : {GLenum(GL_BACK), GLenum(GL_FRONT), GLenum(GL_FRONT_AND_BACK)}) {
    SCOPED_TRACE(culled);
    glEnable(GL_CULL_FACE);
    glCullFace(culled);
    const std::vector<uint8_t> eraser = Render({{"<c#aa2222ff>ERASER MODE</c>", {10, 30}}});
    EXPECT_GT(Count(eraser, 0), 20);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(GLenum(face), culled);
  }
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
