// The radial menu's captions as the hand's radial view shows them: the shipped layout, fonts and
// shaders over a real GL context; the picture laid out on the virtual display's view 11 as the
// menu manager lays it out, and each button's caption read from the glyphs the text engine
// queues for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "menustates/menustatemachine.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/displaycore.h"
#include "support/fakevr.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

struct PixelBox {
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;  // view pixels, y down
};

class RadialCaptionTest : public OvTest::DisplayCoreGLTest {
 protected:
  void SetUp() override {
    DisplayCoreGLTest::SetUp();
    m_tool = std::make_shared<Tool>(m_core.get(), "t");
    m_tool->SetIsPrimary(true);
    m_radial = m_tool->AddComponent<RadialMenuComponent>();
    m_tool->SortComponents();
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
    m_core->GetVirtualDisplay()->SetControllers(m_controller, nullptr);
  }
  void TearDown() override {
    m_tool.reset();
    DisplayCoreGLTest::TearDown();
  }
  // Lays the hand's picture out on view 11 as the menu manager does; its root.
  GUIElement* LayOut() {
    m_radial->MakeCurrent(true);
    GUIElement* root = m_core->GetMenuStateMachine()->GetRadialMenuRoot(true);
    if (!root) return nullptr;
    const VirtualDisplay::Surface surface = m_core->GetVirtualDisplay()->GetSurface(11);
    m_size = glm::ivec2(surface.width, surface.height);
    MenuStateMachine::LayoutView(*m_core->GetVirtualDisplay(), 11, root, 0.0f);
    return root;
  }
  // An element's box in view pixels.
  PixelBox BoxOf(const GUIElement& e) const {
    const glm::vec2 c = e.m_center, h = e.m_halfSize;
    const auto px = [&](float x, float y) {
      return glm::vec2((x + m_aspect()) / (2.0f * m_aspect()) * float(m_size.x),
                       (1.0f - y) * 0.5f * float(m_size.y));
    };
    const glm::vec2 a = px(c.x - h.x, c.y + h.y), b = px(c.x + h.x, c.y - h.y);
    return {a.x, a.y, b.x, b.y};
  }
  float m_aspect() const { return float(m_size.x) / float(m_size.y); }
  // The glyphs a caption queues, in view pixels; false when it queues none.
  bool Glyphs(Label& caption, PixelBox& box) {
    TextEngine& text = TextEngine::GetInstance();
    VirtualDisplay& display = *m_core->GetVirtualDisplay();
    display.Bind(11);
    GlyphBatch& batch = *text.GetBatch();
    const size_t first = batch.GetQuadCount();
    caption.Draw(glm::mat4(1.0f), false);
    const size_t quads = batch.GetQuadCount();
    for (size_t i = first * 4; i < quads * 4; ++i) {
      const GlyphBatch::Vertex& v = batch.GetVertices()[i];
      const float x = v.x * float(m_size.x) * 0.5f, y = -v.y * float(m_size.y) * 0.5f;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
             std::max(box.bottom, y)};
    }
    display.UnBind();
    return quads > first;
  }
  static Label* CaptionOf(GUIElement& button) {
    for (const std::unique_ptr<GUIElement>& part : button.GetChildren())
      if (auto* label = dynamic_cast<Label*>(part.get())) return label;
    return nullptr;
  }

  std::shared_ptr<OvTest::FakeController> m_controller =
      std::make_shared<OvTest::FakeController>();
  std::shared_ptr<Tool> m_tool;
  RadialMenuComponent* m_radial = nullptr;
  glm::ivec2 m_size{0};
};

TEST_F(RadialCaptionTest, EachButtonShowsItsCaptionInsideItsDisc) {
  const std::pair<int, const char*> captions[] = {{RadialDirection::Up, "Hide Labels"},
                                                  {RadialDirection::Down, "Show"},
                                                  {RadialDirection::Left, "Decrease Size"},
                                                  {RadialDirection::Right, "Turn Studio Camera Off"},
                                                  {RadialDirection::Center, "Cancel"}};
  for (const auto& [button, text] : captions) m_radial->SetButtonLabel(button, text);
  GUIElement* root = LayOut();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(m_size, glm::ivec2(400, 400));
  ASSERT_EQ(root->GetChildren().size(), 5u);
  for (const auto& [button, text] : captions) {
    SCOPED_TRACE(text);
    GUIElement& disc = *root->GetChildren()[size_t(button)];
    Label* caption = CaptionOf(disc);
    ASSERT_NE(caption, nullptr) << "the button has no caption";
    EXPECT_EQ(caption->GetText(), RadialMenuComponent::CaptionLines(text));
    PixelBox glyphs;
    ASSERT_TRUE(Glyphs(*caption, glyphs)) << "the caption queues no glyphs";
    const PixelBox own = BoxOf(disc);
    std::printf("%s: glyphs %.0f..%.0f x %.0f..%.0f in the disc %.0f..%.0f x %.0f..%.0f\n", text,
                glyphs.left, glyphs.right, glyphs.top, glyphs.bottom, own.left, own.right, own.top,
                own.bottom);
    // Inside the disc (two pixels of slack), below its icon's middle, and as high as a line
    // of the view's text (some 12 of the view's 400 pixels).
    EXPECT_GE(glyphs.left, own.left - 2.0f);
    EXPECT_LE(glyphs.right, own.right + 2.0f);
    EXPECT_GE(glyphs.top, own.top + 0.25f * (own.bottom - own.top));
    EXPECT_LE(glyphs.bottom, own.bottom + 2.0f);
    EXPECT_GE(glyphs.bottom - glyphs.top, 11.0f);
  }

  // An empty label clears the caption.
  m_radial->SetButtonLabel(RadialDirection::Up, "");
  LayOut();
  Label* up = CaptionOf(*root->GetChildren()[0]);
  ASSERT_NE(up, nullptr);
  PixelBox none;
  EXPECT_FALSE(Glyphs(*up, none));
}

// In the desktop headset captions are drawn larger (no smaller than 1.22 times the view's
// text): the longest words of the tools' side sections stay inside the picture, never cut
// at its edge.
TEST_F(RadialCaptionTest, TheDesktopHeadsetsLargerCaptionsStayInsideThePicture) {
  m_core->GetVirtualDisplay()->SetDesktopHeadset(true);
  const std::pair<int, const char*> captions[] = {{RadialDirection::Left, "Angle Mode"},
                                                  {RadialDirection::Right, "Finish Measurement"},
                                                  {RadialDirection::Up, "Hide Measurements"}};
  for (const auto& [button, text] : captions) m_radial->SetButtonLabel(button, text);
  GUIElement* root = LayOut();
  ASSERT_NE(root, nullptr);
  for (const auto& [button, text] : captions) {
    SCOPED_TRACE(text);
    Label* caption = CaptionOf(*root->GetChildren()[size_t(button)]);
    ASSERT_NE(caption, nullptr);
    PixelBox glyphs;
    ASSERT_TRUE(Glyphs(*caption, glyphs));
    std::printf("%s: glyphs %.0f..%.0f x %.0f..%.0f in a picture of %d x %d\n", text,
                glyphs.left, glyphs.right, glyphs.top, glyphs.bottom, m_size.x, m_size.y);
    EXPECT_GE(glyphs.left, 0.0f);
    EXPECT_LE(glyphs.right, float(m_size.x));
    EXPECT_GE(glyphs.top, 0.0f);
    EXPECT_LE(glyphs.bottom, float(m_size.y));
  }
  m_core->GetVirtualDisplay()->SetDesktopHeadset(false);
}

TEST(RadialCaptionLines, LongCaptionsBreakAtTheSpaceNearestTheirMiddle) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cancel", "Cancel"},
      {"Hide Labels", "Hide<n>Labels"},
      {"Turn Studio Camera Off", "Turn Studio<n>Camera Off"},
      {"Unbreakablecaption", "Unbreakablecaption"},
      {"Two<n>lines already", "Two<n>lines already"}};
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(RadialMenuComponent::CaptionLines(text), shown) << text;
}

}  // namespace
