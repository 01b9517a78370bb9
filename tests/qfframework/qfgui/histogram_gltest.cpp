#include "qfframework/qfgui/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfmaterials/qfparameter.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/apitrace.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/textenginestate.h"

namespace {

// Histograms, labels and scroll windows as they draw: the calls that reach GL.
class GUIDrawTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    TextEngine& text = TextEngine::GetInstance();
    text.LoadTypefaces({{"fonts/DejaVuSans.ttf", "fonts/DejaVuSans-Bold.ttf", "", ""}});
    text.AddFontStyle("Regular", 12, 0, 0);
    text.SetDPI(72, 72);
    text.SetScreenSize(glm::ivec2(400, 400));
    text.SetShader(
        QF::ShaderManager::GetInstance().GetProgram("textShader.fs", "textShader.vs", ""));
    screen.widthPixels = screen.heightPixels = 400;
    screen.pointsPerPixel = glm::vec2(0.75f);
  }
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  static QF::RenderProxy Proxy(const char* shader, const char* name) {
    QF::RenderProxy proxy;
    auto quad = std::make_shared<QF::Quad>();
    quad->Rebuild(glm::vec2(0), glm::vec2(1));
    proxy.SetMesh(quad);
    QF::Shader* program = QF::ShaderManager::GetInstance().GetProgram(
        std::string(shader) + ".fs", std::string(shader) + ".vs", "");
    proxy.SetMaterial(
        QF::MaterialLibrary::GetInstance().CreateDefinition(name, program)->CreateMaterial(name));
    return proxy;
  }
  GUIScreenInfo screen;
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(GUIDrawTest, DISABLED_TracedHistogram) {
  Histogram histogram;
  histogram.SetRenderProxy(Proxy("Histogram", "histogram"));
  histogram.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 100);
  histogram.AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel, 100);
  histogram.Layout(screen, 0, true);
  histogram.Draw(glm::mat4(1), true);
  histogram.SetBins(std::vector<glm::vec4>(40, glm::vec4(0.5f)));
  histogram.Draw(glm::mat4(1), true);
}

TEST_F(GUIDrawTest, TheHistogramUploadsEveryBin) {
  bool ok = false;
  const std::vector<std::string> lines = OvTest::TraceTest(
      "GUIDrawTest.DISABLED_TracedHistogram", {"glUniform4fv", "glGetUniformLocation"}, &ok);
  ASSERT_TRUE(ok);
  std::vector<int> counts;
  for (const std::string& line : OvTest::CallsNamed(lines, "glUniform4fv")) {
    const size_t at = line.find("count = ");
    if (at != std::string::npos) counts.push_back(std::atoi(line.c_str() + at + 8));
  }
  EXPECT_NE(std::find(counts.begin(), counts.end(), 256), counts.end());
  EXPECT_NE(std::find(counts.begin(), counts.end(), 40), counts.end());
}

TEST_F(GUIDrawTest, AHiddenLabelQueuesNothing) {
  Label label;
  label.SetText("Hello");
  label.AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, 30);
  label.AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, 60);
  label.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 0);
  label.AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0);
  label.Layout(screen, 0, true);
  // The left and bottom edges from the frame's top-left corner, in points.
  EXPECT_NEAR(label.GetTextPosition().x, 30.0f, 1e-3f);
  EXPECT_NEAR(label.GetTextPosition().y, 60.0f, 1e-3f);
  GlyphBatch& batch = *TextEngine::GetInstance().GetBatch();
  label.m_visible = false;
  label.Draw(glm::mat4(1), true);
  EXPECT_EQ(batch.GetQuadCount(), 0u);
  label.m_visible = true;
  label.Draw(glm::mat4(1), true);
  ASSERT_EQ(batch.GetQuadCount(), 5u);
  // At 72 DPI a point is a pixel: the first glyph sits right of x = 30 pixels.
  const float x = batch.GetVertices()[0].x / (2.0f / 400.0f);
  EXPECT_GE(x, 30.0f);
  EXPECT_LT(x, 33.0f);
  TextEngine::GetInstance().Render();
  EXPECT_EQ(batch.GetQuadCount(), 0u);
}

TEST_F(GUIDrawTest, DISABLED_TracedScrollWindow) {
  ScrollWindow window;
  window.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 50);
  window.AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel, 50);
  auto label = std::make_unique<Label>();
  label->SetText("inside");
  label->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, 10);
  label->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, 10);
  window.AddChild(std::move(label));
  window.Layout(screen, 0, true);
  TextEngine::GetInstance().DrawString("before", glm::ivec4(255), 0, glm::vec2(5, 5), 0, true);
  glm::mat4 projection(1.0f);
  projection[0][0] = 1.0f;  // half screen width 1
  window.Draw(projection, true);
}

TEST_F(GUIDrawTest, TheScrollWindowDrawsItsChildrenThroughTheScissor) {
  bool ok = false;
  const std::vector<std::string> lines =
      OvTest::TraceTest("GUIDrawTest.DISABLED_TracedScrollWindow",
                        {"glEnable", "glDisable", "glScissor", "glDrawElements"}, &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> sequence;
  for (const std::string& line : lines) {
    if (line.find("GL_SCISSOR_TEST") != std::string::npos) {
      sequence.push_back(line.find("glEnable") != std::string::npos ? "enable" : "disable");
    } else if (line.find("glScissor(") != std::string::npos) {
      sequence.push_back("scissor");
    } else if (line.find("glDrawElements") != std::string::npos) {
      sequence.push_back("draw");
    }
  }
  // From the first text draw on (the test's context set-up may set a scissor box before).
  const auto first = std::find(sequence.begin(), sequence.end(), "draw");
  EXPECT_EQ(std::vector<std::string>(first, sequence.end()),
            (std::vector<std::string>{"draw", "enable", "scissor", "draw", "disable"}));
  // The window is the frame's top-left quarter: from pixel (0, 200), 200 x 200.
  bool found = false;
  for (const std::string& line : OvTest::CallsNamed(lines, "glScissor"))
    found = found || line.find("x = 0, y = 200, width = 200, height = 200") != std::string::npos;
  EXPECT_TRUE(found);
}

// A widget whose material is swapped through its proxy (the key-frame menu's cursor between
// its still and pulsing sprites, the radial menus' icons) sets the parameters of the material
// it draws with: each of the shipped GUI shaders numbers its parameters its own way, and the
// parameters of the one it was made with would be of another type or missing in the other.
TEST_F(GUIDrawTest, AWidgetWhoseMaterialIsSwappedSetsTheNewMaterialsParameters) {
  const std::pair<const char*, const char*> swaps[] = {{"GUIColor", "Sprite"},
                                                       {"Sprite", "GUIColor"},
                                                       {"Sprite", "SpritePulsing"},
                                                       {"CheckBox", "SpritePulsing"}};
  for (const auto& [from, to] : swaps) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    GUIElement element;
    element.SetRenderProxy(Proxy(from, from));
    element.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 50);
    element.AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel, 25);
    element.Layout(screen, 0, true);
    OvTest::LogCapture log;
    element.Draw(glm::mat4(1), true);
    const std::shared_ptr<QF::Material> swapped = Proxy(to, to).GetMaterial();
    element.GetRenderProxy().SetMaterial(swapped);
    element.Draw(glm::mat4(1), true);
    EXPECT_FALSE(log.Contains("Wrong parameter type")) << log.Text();
    QF::MaterialDefinition& definition = *swapped->GetDefinition();
    const float* values = swapped->GetValues();
    const int transform = swapped->GetParameterIndex("u_local2dTransform");
    ASSERT_NE(transform, -1);
    const float* m = values + definition.GetParameter(transform)->GetOffset();
    // Columns: the half width along x, the half height along y, the centre.
    EXPECT_FLOAT_EQ(m[0], element.m_halfSize.x);
    EXPECT_FLOAT_EQ(m[4], element.m_halfSize.y);
    EXPECT_FLOAT_EQ(m[8], 1.0f);
    const int pixels = swapped->GetParameterIndex("u_dimensionsInPixels");
    if (pixels != -1) {
      const float* half = values + definition.GetParameter(pixels)->GetOffset();
      EXPECT_FLOAT_EQ(half[0], element.m_halfSizePixels.x);
      EXPECT_FLOAT_EQ(half[1], element.m_halfSizePixels.y);
      EXPECT_GT(half[0], 1.0f);
    }
  }
}

}  // namespace
