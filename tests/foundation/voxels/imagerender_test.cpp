// Image quads over a full Core: their size and span, the type switches, the current type, the
// highlight stepping, and what is drawn only in the headset.
#include "foundation/voxels/imagerender.h"

#include <gtest/gtest.h>

#include "capture/dronecamera.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "qfframework/qfvr/vrselector.h"

namespace {

class ImageRenderTest : public ::testing::Test {
 protected:
  // Every core's renderer holds the drone camera's mirror; these tests count their own quads.
  ImageRenderTest() {
    m_core.GetImageRender()->RemoveQuad(m_core.GetDroneCamera()->GetPreviewQuad());
  }
  // Adds a quad that has a size but no picture, which is enough for the geometry checked here.
  std::shared_ptr<ImageQuad> Add(int type, glm::vec2 size = glm::vec2(100.0f)) {
    auto quad = std::make_shared<ImageQuad>();
    quad->SetType(type);
    quad->SetImage(nullptr, size);
    m_core.GetImageRender()->AddQuad(quad);
    return quad;
  }
  ImageRender& Render() { return *m_core.GetImageRender(); }
  GeometryRenderer& Geometry() { return *m_core.GetGeometryRenderer(); }

  // Being a member, the core is built before the constructor body uses it, and each test gets a
  // new one, so no quads or switched types carry over.
  Core m_core{glm::ivec2(72, 72), true};
};

// The longer side becomes 0.1 and the other follows the aspect: 200 x 100 is 0.1 wide and 0.1 *
// 100 / 200 = 0.05 high, from z = -0.1 to -0.05.
TEST_F(ImageRenderTest, QuadSpansTheLongerSideAndKeepsTheAspect) {
  struct Case {
    glm::vec2 size;
    float width, top, bottom;
  };
  const Case cases[] = {{{100, 100}, 0.1f, -0.1f, 0.0f},
                        {{200, 100}, 0.1f, -0.1f, -0.05f},
                        {{100, 200}, 0.05f, -0.1f, 0.0f}};
  // State 3 puts the selector in the headset state; without it Update draws no quads, as the next
  // test shows.
  m_core.GetVRSelector()->SetCurrentState(3);
  Render().SetTypeVisible(1, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.x);
    // Both this and the RemoveQuad at the end of the loop are needed for the exact counts below,
    // or vertices of earlier cases would add up.
    Geometry().Clear(false);
    auto quad = Add(1, c.size);
    quad->SetInteractive(true);
    Render().Update();
    const auto& vertices = Geometry().GetVertices();
    // A quad is stored as three corners: the second minus the first gives the width, the third
    // minus the first the height.
    ASSERT_EQ(vertices.size(), 3u);
    ASSERT_EQ(Geometry().GetQuads().size(), 3u);
    // q0 and q1 along column 0, q0 and q2 along column 2 (identity rotation, 0.1 offset on y).
    EXPECT_NEAR(vertices[1].position.x - vertices[0].position.x, c.width, 1e-6);
    EXPECT_NEAR(vertices[0].position.z, c.top, 1e-6);
    EXPECT_NEAR(vertices[2].position.z, c.bottom, 1e-6);
    EXPECT_FLOAT_EQ(vertices[0].position.y, 0.1f);
    EXPECT_EQ(vertices[0].colour, glm::u8vec4(255, 0, 255, 0));
    EXPECT_EQ(quad->GetDrawable()->GetPosition(), vertices[0].position);
    EXPECT_NEAR(glm::length(quad->GetHeightVector()), c.bottom - c.top, 1e-6);
    Render().RemoveQuad(quad);
  }
}

TEST_F(ImageRenderTest, OnlyShownQuadsOfSwitchedOnTypesAreDrawnInTheHeadset) {
  // Of the three quads only this one may be drawn: the second is of the same type but hidden, and
  // the third is of type 0, which is not switched on. Type 2 needs no switching.
  auto mirror = Add(2);
  auto hidden = Add(2);
  hidden->SetVisible(false);
  auto off = Add(0);
  Render().Update();
  EXPECT_TRUE(Geometry().GetVertices().empty()) << "drawn outside the headset";
  m_core.GetVRSelector()->SetCurrentState(3);
  mirror->SetHighlighted(true);
  Render().Update();
  // The mirror's three corners and its four outline segments of two vertices.
  EXPECT_EQ(Geometry().GetVertices().size(), 3u + 8u);
  EXPECT_EQ(Geometry().GetQuads().size(), 3u);
  EXPECT_EQ(Geometry().GetLineIndices().size(), 8u);
  // The outline follows the quad's three corners, so vertex 3 is its first.
  EXPECT_EQ(Geometry().GetVertices()[3].colour, glm::u8vec4(255, 153, 5, 255));
}

TEST_F(ImageRenderTest, TypeSwitchesKeepTheDroneMirror) {
  auto presentation = Add(0);
  auto project = Add(1);
  auto mirror = Add(2);
  project->SetInteractive(true);
  // Type 2 is current before any switch is made.
  EXPECT_EQ(Render().GetCurrentType(), 2);
  Render().SetTypeVisible(0, true);
  Render().SetTypeVisible(1, true);
  EXPECT_TRUE(project->GetVisible());
  EXPECT_TRUE(project->GetDrawable()->m_enabled);
  // Type 0 stays in the list but its quad is hidden, because type 1 was switched on later and is
  // now the current one. Type 2 is shown beside it.
  EXPECT_FALSE(presentation->GetVisible());
  EXPECT_TRUE(mirror->GetVisible());
  EXPECT_EQ(Render().GetVisibleTypes(), (std::vector<int>{2, 0, 1}));
  Render().SetTypeVisible(0, false);
  EXPECT_EQ(Render().GetCurrentType(), 1);
  // The project and the mirror are visible; passing true counts both, passing false only one of
  // them.
  EXPECT_EQ(Render().GetVisibleQuads(false).size(), 1u);
  EXPECT_EQ(Render().GetVisibleQuads(true).size(), 2u);
  // No quad has type 3 here, yet switching it on hides the project's quad and disables its
  // drawable, while the mirror stays.
  Render().SetTypeVisible(3, true);
  EXPECT_FALSE(project->GetVisible());
  EXPECT_FALSE(project->GetDrawable()->m_enabled);
  EXPECT_TRUE(mirror->GetVisible());
  Render().SetTypeVisible(1, false);
  Render().SetTypeVisible(1, false);
  EXPECT_EQ(Render().GetVisibleTypes(), (std::vector<int>{2}));
}

TEST_F(ImageRenderTest, HighlightStepsAndNamesFollowTheList) {
  // The records share their quads with the renderer, so highlighting through this list changes the
  // same objects.
  std::vector<ImageRender::Record> records;
  for (const char* name : {"a", "b", "c"}) {
    auto quad = Add(1);
    quad->SetName(name);
    records.push_back({1, quad});
  }
  // The drone camera's own quad would appear here too if the fixture had not removed it.
  EXPECT_EQ(Render().GetQuadNames(), (std::vector<std::string>{"a", "b", "c"}));
  ImageRender::HighlightNext(records, 0);
  EXPECT_TRUE(records[1].quad->GetHighlighted());
  ImageRender::HighlightNext(records, 1);
  EXPECT_FALSE(records[1].quad->GetHighlighted());
  EXPECT_TRUE(records[2].quad->GetHighlighted());
  // Stepping on from the last record clears the highlight and does not wrap round to the first.
  ImageRender::HighlightNext(records, 2);
  for (const auto& r : records) EXPECT_FALSE(r.quad->GetHighlighted());
  // Type 1 is never switched on in this test, so this lookup does not depend on visibility.
  EXPECT_EQ(Render().GetQuadsOfType(1).size(), 3u);
  Render().RemoveQuad(records[0].quad);
  // Removing a quad that is already gone has no effect, and the rest keep their order.
  Render().RemoveQuad(records[0].quad);
  EXPECT_EQ(Render().GetQuadNames(), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
