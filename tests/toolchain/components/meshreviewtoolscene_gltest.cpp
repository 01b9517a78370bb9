// The mesh review tool's controller screen in a real context: the colour line turns into
// the red "ERASER MODE" for colour 7 and back.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "support/textenginestate.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/tool.h"

namespace {

class MeshReviewScreenGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    TextEngine& text = TextEngine::GetInstance();
    text.LoadTypefaces({{"fonts/DejaVuSans.ttf", "fonts/DejaVuSans-Bold.ttf", "", ""}});
    text.AddFontStyle("Small", 14, 0, 0);
    text.SetShader(
        QF::ShaderManager::GetInstance().GetProgram("textShader.fs", "textShader.vs", ""));
  }
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  // Pixels of the screen that pass `test` (RGB).
  template <typename Test>
  static int CountPixels(const QF::FBO& screen, Test test) {
    std::vector<uint8_t> pixels(150 * 75 * 4);
    screen.BindRead();
    glReadPixels(0, 0, 150, 75, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
      if (test(int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2]))) ++count;
    return count;
  }
  // Red well above green and blue.
  static int RedPixels(const QF::FBO& screen) {
    return CountPixels(screen,
                       [](int r, int g, int b) { return r > 60 && r > g + 40 && r > b + 40; });
  }
  static int LitPixels(const QF::FBO& screen) {
    return CountPixels(screen, [](int r, int g, int b) { return r + g + b > 200; });
  }
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(MeshReviewScreenGLTest, EraserModeShowsInRed) {
  Tool tool(nullptr, "MeshReviewTool");
  auto* scene = tool.AddComponent<MeshReviewToolScene>();
  scene->Init();
  ASSERT_NE(scene->GetScreen(), nullptr);
  scene->SetReviewColor(3);
  scene->RenderScreen();
  EXPECT_GT(LitPixels(*scene->GetScreen()), 50);
  EXPECT_EQ(RedPixels(*scene->GetScreen()), 0);
  scene->SetReviewColor(7);
  scene->RenderScreen();
  EXPECT_GT(RedPixels(*scene->GetScreen()), 20);
}

}  // namespace
