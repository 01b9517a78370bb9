// The skeleton's per-frame geometry, recorded by a renderer that is never drawn.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/swcmanager/palettecolor.h"
#include "geometryrenderer/geometryrenderer.h"
#include "tracingfixture.h"

namespace {

using Vertex = GeometryRenderer::Vertex;

glm::u8vec4 Palette(int index, int alpha = 255) {
  return glm::u8vec4(glm::ivec4(GetPaletteColorInt(index), alpha));
}

class SWCDrawingTest : public TracingTest {
 protected:
  void SetUp() override {
    TracingTest::SetUp();
    SetSetting("cutSWC", false);
    m_manager.InjectDB(m_db);
  }
  SWCManager m_manager;
  GeometryRenderer m_renderer{10};
};

TEST_F(SWCDrawingTest, VerticesBecomeSpheresAndEdgesTaperedCylinders) {
  m_manager.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  const int64_t parent = m_manager.InsertPoint({2, 0, 0}, 0.5f, 1);  // graph (1, 0, 0)
  const int64_t child = m_manager.InsertPoint({0, 4, 0}, 1.5f, 2);
  m_manager.InsertEdge(child, parent);
  m_manager.Update(&m_renderer, nullptr);
  const std::vector<Vertex>& v = m_renderer.GetVertices();
  ASSERT_EQ(v.size(), 4u);
  // The cylinder: the child's end, then the parent's, each sized by its radius x 2.
  EXPECT_EQ(v[0].position, glm::vec3(0, 4, 0));
  EXPECT_FLOAT_EQ(v[0].size, 3.0f);
  EXPECT_EQ(v[0].colour, Palette(2));
  EXPECT_EQ(v[1].position, glm::vec3(2, 0, 0));
  EXPECT_FLOAT_EQ(v[1].size, 1.0f);
  EXPECT_EQ(m_renderer.GetSWCCylinderIndices().size(), 2u);
  EXPECT_EQ(m_renderer.GetSphereIndices().size(), 2u);
  EXPECT_EQ(v[2].colour, Palette(1));
  // Everything drawn is the committed, persistent part.
  EXPECT_EQ(m_renderer.GetPersistentSpheres(), 2);
  EXPECT_EQ(m_renderer.GetPersistentSWCCylinders(), 2);
}

TEST_F(SWCDrawingTest, HiddenOrBusySkeletonsAddNothing) {
  m_manager.InsertPoint({0, 0, 0}, 1.0f, 1);
  m_renderer.SetClipPlanes({glm::vec4(1, 0, 0, 0)}, 1);
  m_manager.SetShowSWC(false);
  m_manager.Update(&m_renderer, nullptr);
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_EQ(m_renderer.GetClipPlaneCount(), 1);

  m_manager.SetShowSWC(true);
  {
    // An edit in progress on another thread: the frame is skipped, nothing committed.
    std::lock_guard<std::mutex> edit(Access::Mutex(m_manager));
    std::thread frame([&] { m_manager.Update(&m_renderer, nullptr); });
    frame.join();
  }
  EXPECT_TRUE(m_renderer.GetVertices().empty());
  EXPECT_EQ(m_renderer.GetPersistentSpheres(), 0);
  EXPECT_EQ(m_renderer.GetClipPlaneCount(), 1);

  // "cutSWC" off clears the planes.
  m_manager.Update(&m_renderer, nullptr);
  EXPECT_EQ(m_renderer.GetClipPlaneCount(), 0);
  EXPECT_EQ(m_renderer.GetVertices().size(), 1u);
}

TEST_F(SWCDrawingTest, ComponentColouringWrapsAt255) {
  SetSetting("componentColoring", true);
  for (int i = 0; i < 257; ++i) m_manager.InsertPoint({float(i), 0, 0}, 1.0f, 5);
  m_manager.Update(&m_renderer, nullptr);
  const auto& components = Access::VertexComponents(m_manager);
  const std::vector<Vertex>& v = m_renderer.GetVertices();
  ASSERT_EQ(v.size(), 257u);
  const SWCP::Graph& graph = Access::Graph(m_manager);
  for (size_t i = 0; i < v.size(); ++i) {
    const int64_t component = components.at(graph.vertices[i].id);
    EXPECT_EQ(v[i].colour, Palette(int(component % 255))) << component;
  }
  SetSetting("componentColoring", false);
}

TEST_F(SWCDrawingTest, ShollShellsAndHelperNodes) {
  const int64_t origin = m_manager.InsertPoint({1, 2, 3}, 1.0f, 1);
  const int64_t end = m_manager.InsertPoint({1, 2, 28}, 1.0f, 1);
  m_manager.InsertEdge(end, origin);
  m_manager.SetShollOrigin(origin);
  m_manager.SetShollRadius(10.0f);
  ASSERT_EQ(m_manager.GetShollShellCount(), 3);
  Access::SetHelperNodes(m_manager, {{5, 5, 5}, {6, 6, 6}}, {{0, 1}, {1, 7}});
  Access::SetVisualizeHelperGraph(m_manager, true, true);
  m_manager.Update(&m_renderer, nullptr);
  const std::vector<Vertex>& v = m_renderer.GetVertices();
  // Edge (2), helper edge (2; the one to node 7 is not drawn), 2 vertex spheres, 2 helper
  // nodes, 3 shells.
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[2].colour, glm::u8vec4(250, 50, 50, 255));
  EXPECT_FLOAT_EQ(v[2].size, 0.00026f);
  EXPECT_EQ(v[6].colour, glm::u8vec4(200, 200, 200, 255));
  EXPECT_EQ(v[6].position, glm::vec3(5, 5, 5));
  const float radii[] = {30, 20, 10};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(v[8 + n].position, glm::vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(v[8 + n].size, radii[n]);
    EXPECT_EQ(v[8 + n].colour, Palette(3 - n, 25));
  }
  EXPECT_EQ(m_renderer.GetPointIndices().size(), 3u);

  // Shown through a transform (a project whose voxels are half a unit), the shells stay around
  // the origin as it is drawn, and grow as the tracing's radii do.
  m_manager.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  GeometryRenderer scaled{10};
  m_manager.Update(&scaled, nullptr);
  const std::vector<Vertex>& w = scaled.GetVertices();
  ASSERT_EQ(w.size(), 11u);
  EXPECT_EQ(w[4].position, glm::vec3(2, 4, 6));
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(w[8 + n].position, glm::vec3(2, 4, 6));
    EXPECT_FLOAT_EQ(w[8 + n].size, 2.0f * radii[n]);
  }

  // Helper nodes alone are drawn too.
  SWCManager helpersOnly;
  Access::SetHelperNodes(helpersOnly, {{1, 1, 1}}, {});
  GeometryRenderer renderer;
  helpersOnly.Update(&renderer, nullptr);
  EXPECT_EQ(renderer.GetSphereIndices().size(), 1u);
}

}  // namespace
