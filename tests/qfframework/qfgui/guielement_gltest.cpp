#include "qfframework/qfgui/guielement.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "qfframework/qfgui/qfguiloader.h"
#include "support/mountedarchive.h"

namespace {

// Halfheight 1, aspect 1.5, 1200 x 800 pixels, 0.75 points per pixel: one pixel is 0.0025
// GUI units in both directions.
GUIScreenInfo Frame() {
  GUIScreenInfo screen;
  screen.halfHeight = 1.0f;
  screen.aspect = 1.5f;
  screen.widthPixels = 1200;
  screen.heightPixels = 800;
  screen.pointsPerPixel = glm::vec2(0.75f);
  return screen;
}

// Edges after one layout of a root with the constraints.
glm::vec4 Edges(const std::vector<LayoutConstraint>& constraints) {
  GUIElement element;
  for (const LayoutConstraint& c : constraints)
    element.AddLayoutConstraint(c.kind, c.unit, c.value);
  element.Layout(Frame(), 0.0f, false);
  const glm::vec2 c = element.m_center, h = element.m_halfSize;
  return glm::vec4(c.x - h.x, c.y + h.y, c.x + h.x, c.y - h.y);
}

using K = LayoutConstraint;

TEST(GUIElementLayout, ConstraintsPlaceTheRectangle) {
  struct Case {
    const char* what;
    std::vector<LayoutConstraint> constraints;
    glm::vec4 edges;  // left, top, right, bottom
  };
  const Case cases[] = {
      {"nothing: zero size at the centre", {}, {0, 0, 0, 0}},
      {"left.rel 10", {{K::Left, K::Rel, 10}}, {-1.2f, 0, 0, 0}},
      {"a lone width starts at the parent's left", {{K::Width, K::Pt, 120}}, {-1.5f, 0, -1.1f, 0}},
      {"the later left wins",
       {{K::Left, K::Abs, 0.1f}, {K::Left, K::Abs, 0.5f}, {K::Width, K::Abs, 1}},
       {-1.0f, 0, 0.0f, 0}},
      {"a width after both edges is ignored",
       {{K::Left, K::Abs, 0.5f}, {K::Right, K::Abs, 0.5f}, {K::Width, K::Abs, 0.1f}},
       {-1.0f, 0, 1.0f, 0}},
      {"right and width", {{K::Right, K::Rel, 50}, {K::Width, K::Abs, 0.5f}}, {-0.5f, 0, 0, 0}},
      {"a lone height hangs from the top", {{K::Height, K::Rel, 25}}, {0, 1, 0, 0.5f}},
      {"bottom and height",
       {{K::Bottom, K::Pt, 75}, {K::Height, K::Abs, 0.5f}},
       {0, -0.25f, 0, -0.75f}},
      {"aspect from the height with a left edge",
       {{K::Left, K::Abs, 0.5f},
        {K::Top, K::Abs, 0.5f},
        {K::Height, K::Abs, 0.5f},
        {K::ConstAspect, K::Abs, 2}},
       {-1.0f, 0.5f, 0.0f, 0.0f}},
      {"aspect from the width with a top edge",
       {{K::Top, K::Abs, 0},
        {K::Left, K::Abs, 0},
        {K::Width, K::Abs, 1},
        {K::ConstAspect, K::Abs, 2}},
       {-1.5f, 1.0f, -0.5f, 0.5f}},
      {"centred on the parent",
       {{K::Width, K::Abs, 1},
        {K::Height, K::Abs, 0.5f},
        {K::CenterLeft, K::Rel, 50},
        {K::CenterTop, K::Rel, 50}},
       {-0.5f, 0.25f, 0.5f, -0.25f}},
      {"centre from the right and bottom",
       {{K::Width, K::Abs, 0.2f},
        {K::Height, K::Abs, 0.2f},
        {K::CenterRight, K::Abs, 0.5f},
        {K::CenterBottom, K::Abs, 0.5f}},
       {0.9f, -0.4f, 1.1f, -0.6f}},
      {"a kind of None is ignored", {{K::None, K::Abs, 5}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const glm::vec4 edges = Edges(c.constraints);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(edges[i], c.edges[i], 1e-5f) << c.what << " edge " << i;
  }
}

TEST(GUIElementLayout, ChildrenLayInsideTheParentAndInheritItsClip) {
  GUIElement root;
  root.AddLayoutConstraint(K::Left, K::Rel, 50);
  root.AddLayoutConstraint(K::Top, K::Rel, 50);
  root.AddLayoutConstraint(K::Right, K::Abs, 0);
  root.AddLayoutConstraint(K::Bottom, K::Abs, 0);
  auto child = std::make_unique<GUIElement>();
  child->AddLayoutConstraint(K::Left, K::Rel, 50);
  child->AddLayoutConstraint(K::Width, K::Rel, 50);
  child->AddLayoutConstraint(K::Height, K::Rel, 100);
  GUIElement* raw = child.get();
  root.AddChild(std::move(child));
  EXPECT_FALSE(raw->m_isRoot);
  root.Layout(Frame(), 0.5f, true);
  EXPECT_NEAR(raw->m_center.x, 1.125f, 1e-5f);
  EXPECT_NEAR(raw->m_halfSize.x, 0.375f, 1e-5f);
  EXPECT_NEAR(raw->m_halfSize.y, 0.5f, 1e-5f);
  EXPECT_EQ(raw->m_clipRect, glm::vec4(-1.5f, 1.0f, 1.5f, -1.0f));
  EXPECT_NEAR(raw->m_halfSizePixels.x, 150.0f, 1e-2f);
  // Left edge from the frame's left border, bottom edge down from its top border.
  EXPECT_NEAR(raw->m_cornerOffset.x, 1.5f + 0.75f, 1e-5f);
  EXPECT_NEAR(raw->m_cornerOffset.y, 1.0f - (-1.0f), 1e-5f);
  EXPECT_FLOAT_EQ(raw->m_time, 0.5f);
  EXPECT_NEAR(raw->GetWidthInPoints(), 225.0f, 1e-2f);
}

TEST(GUIElementLayout, ALoadedRootHasTheFrameSize) {
  OvTest::MountedArchive archive(
      {{"Menus/Root.xml",
        "<x><body><position left.abs=\"0.3\" width.abs=\"0.1\" top.abs=\"0.2\"/></body></x>"}}, "");
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  std::unique_ptr<GUIElement> root = GUILoader::GetInstance().LoadDOC("Root.xml");
  ASSERT_NE(root, nullptr);
  root->Layout(Frame(), 0.0f, true);
  EXPECT_EQ(root->m_halfSize, glm::vec2(1.5f, 1.0f));
  EXPECT_EQ(root->m_center, glm::vec2(0.0f));
}

TEST(GUIElementTree, FindRemoveCloneAndVisit) {
  auto make = [](const char* name) {
    auto e = std::make_unique<GUIElement>();
    e->SetNameAndActor(name, nullptr);
    return e;
  };
  std::unique_ptr<GUIElement> root = make("root");
  std::unique_ptr<GUIElement> a = make("a");
  a->AddChild(make("same"));
  root->AddChild(std::move(a));
  root->AddChild(make("same"));
  root->AddChild(make("b"));

  EXPECT_EQ(root->FindElement("root"), root.get());
  GUIElement* first = root->FindElement("same");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, root->GetChild(0)->GetChild(0));  // pre-order: a's child first
  EXPECT_EQ(root->FindElement("none"), nullptr);
  EXPECT_EQ(root->RemoveChildByName("root"), nullptr);  // never the element itself

  std::unique_ptr<GUIElement> copy = root->Clone();
  ASSERT_EQ(copy->GetChildCount(), 3u);
  EXPECT_NE(copy->GetActor(), nullptr);
  EXPECT_NE(copy->GetActor(), root->GetActor());
  EXPECT_EQ(copy->GetChild(0)->GetChild(0)->m_name, "same");

  std::unique_ptr<GUIElement> removed = root->RemoveChildByName("same");
  ASSERT_EQ(removed.get(), first);
  EXPECT_EQ(root->GetChild(0)->GetChildCount(), 0u);
  EXPECT_EQ(root->RemoveChild(removed.get()), nullptr);

  // The callable may remove children while the visit goes on.
  int visited = 0;
  root->ForEachChild([&](GUIElement* child) {
    ++visited;
    root->RemoveChild(child);
  });
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(root->ApplyToChild(5, [](GUIElement* e) { return e->m_name; }), "");
}

TEST(GUIElementTree, ConstraintSettersCollapseAndClip) {
  GUIElement panel;
  panel.AddLayoutConstraint(K::Top, K::Abs, 1);
  panel.AddLayoutConstraint(K::Top, K::Abs, 2);
  panel.SetLayoutConstraint(K::Top, K::Rel, 50);
  panel.SetLayoutConstraint(K::Left, K::Rel, 50);  // none of that kind: nothing added
  ASSERT_EQ(panel.GetLayoutConstraints().size(), 2u);
  EXPECT_EQ(panel.GetLayoutConstraints()[0].unit, K::Rel);
  EXPECT_EQ(panel.GetLayoutConstraints()[0].value, 50);
  EXPECT_EQ(panel.GetLayoutConstraints()[1].value, 2);
  panel.SetLayoutConstraintValue(1, 7);
  panel.SetLayoutConstraintValue(9, 7);
  EXPECT_EQ(panel.GetLayoutConstraints()[1].value, 7);

  for (const char* name : {"title", "body", "footer"}) {
    auto child = std::make_unique<GUIElement>();
    child->SetName(name);
    panel.AddChild(std::move(child));
  }
  panel.SetCollapsed("title", true, glm::vec4(1));
  EXPECT_TRUE(panel.GetChild(0)->m_visible);
  EXPECT_FALSE(panel.GetChild(1)->m_visible);
  EXPECT_EQ(panel.GetRenderProxy().GetColor(), glm::vec4(0));
  panel.SetCollapsed("title", false, glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(panel.GetChild(2)->m_visible);
  EXPECT_NEAR(panel.GetRenderProxy().GetColor().r, 0.2176f, 1e-4f);  // stored linear
  EXPECT_EQ(panel.GetRenderProxy().GetColor().a, 0.5f);

  panel.SetClipRect(glm::vec2(-1, 1), glm::vec2(1, -1));
  EXPECT_EQ(panel.GetChild(1)->m_clipRect, glm::vec4(-1, 1, 1, -1));
}

TEST(GUIElementTree, TheHitRuleIsStrict) {
  GUIElement e;
  e.m_center = glm::vec2(0.0f);
  e.m_halfSize = glm::vec2(0.5f);
  e.m_clipRect = glm::vec4(-1, 1, 1, -1);
  EXPECT_TRUE(e.IsPointOver(glm::vec2(0.25f, -0.25f)));
  EXPECT_FALSE(e.IsPointOver(glm::vec2(0.5f, 0.0f)));   // on the edge
  EXPECT_FALSE(e.IsPointOver(glm::vec2(0.0f, -0.5f)));  // on the edge
  EXPECT_FALSE(e.IsPointOver(glm::vec2(FLT_MAX, FLT_MAX)));
  e.m_clipRect = glm::vec4(0.1f, 1, 1, -1);  // clipped away on the left
  EXPECT_FALSE(e.IsPointOver(glm::vec2(0.0f, 0.0f)));
}

}  // namespace
