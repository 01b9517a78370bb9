// Models drawn for real: a proxy's colour read back from a frame buffer, a geometry shared by
// two proxies, the shipped room's textured surfaces at the room's brightness, the instanced
// spheres of Core and the green-screen sky.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/string_cast.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "materialmanager/materialfactory.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "roommanager/roommanager.h"
#include "support/frameapp.h"

namespace {

class ModelDrawTest : public OvTest::FrameAppTest {
 protected:
  Core& TheCore() { return *App().GetCore(); }
  // A triangle over the whole clip square, uploaded.
  static std::shared_ptr<QF::MeshGeometry> Cover() {
    // One triangle is enough because its long edge runs from (3, -1) to (-1, 3) and passes through
    // (1, 1), so all four corners of the clip square are inside or on it. There is no inner seam
    // as there would be with two triangles.
    auto g = std::make_shared<QF::MeshGeometry>();
    const float positions[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    g->m_verticesCount = 3;
    g->m_indicesCount = 3;
    // 12 bytes are three floats, so a vertex is a position and nothing else. The stride must match
    // the array above, as the positions are copied in as raw bytes.
    g->m_stride = 12;
    g->m_positionOffset = 0;
    g->m_rawVertices = std::make_unique<uint8_t[]>(sizeof positions);
    std::memcpy(g->m_rawVertices.get(), positions, sizeof positions);
    // Only the raw arrays are filled here; the GL buffers come from the caller, through
    // UpdateProxies or UploadGeometry, before the first draw.
    g->m_rawShortIndices = std::make_unique<uint16_t[]>(3);
    for (uint16_t i = 0; i < 3; ++i) g->m_rawShortIndices[i] = i;
    return g;
  }
  static glm::u8vec4 Pixel(int x, int y) {
    glm::u8vec4 p;
    // Reads from whichever frame buffer is bound, so the caller must ask for the pixel before it
    // binds frame buffer 0 again.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p[0]);
    return p;
  }
};

TEST_F(ModelDrawTest, ProxyDrawsItsColourAndASharedGeometryTwice) {
  auto* factory = static_cast<MaterialFactory*>(TheCore().GetMaterialFactory());
  ASSERT_TRUE(factory->GetDefinitions().count("LitColor"));
  // The description has no channel set, so the red expected below can come only from the proxy's
  // own colour.
  QF::MaterialDescription plain;
  std::shared_ptr<QF::Material> material = factory->CreateMaterial(plain, "");
  ASSERT_NE(material, nullptr);

  auto geometry = Cover();
  QF::Mesh root("root", false);
  for (int i = 0; i < 2; ++i) {
    QF::RenderProxy proxy;
    proxy.SetMeshGeometry(geometry);
    proxy.SetMaterial(material);
    proxy.SetFullyLit(true);
    // SetColor raises the colour channels to the power 2.2. Components of 0 and 1 come through
    // that unchanged, which lets the pixel be compared exactly with 255 and 0.
    proxy.SetColor(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    root.AddProxy(proxy);
  }
  // Both proxies hold the same geometry, so the second one meets buffers that are already
  // uploaded. The raw vertices are gone after the first upload and the second must do without
  // them.
  root.UpdateProxies(true);
  EXPECT_TRUE(geometry->IsDrawable());
  EXPECT_EQ(geometry->m_rawVertices, nullptr);

  QF::FBO target;
  ASSERT_EQ(target.Init(16, 16, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 16, 16);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The counter runs on from earlier drawing, so only the difference counts.
  const int32_t before = RenderStatistics::GetDrawCalls();
  // With an identity matrix the positions are clip coordinates already, and each of the two draws
  // fills the whole target.
  for (const QF::RenderProxy& proxy : root.m_proxies) proxy.Draw(glm::mat4(1.0f), glm::vec3(0.0f));
  EXPECT_EQ(RenderStatistics::GetDrawCalls() - before, 2);
  EXPECT_EQ(Pixel(8, 8), glm::u8vec4(255, 0, 0, 255));
  glEnable(GL_DEPTH_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The shipped room's wall, floor and carpet show their own colours (from their textures: the
// materials take no colour from a model) and the room's brightness dims them: black at 0, the
// colour at 1 and its linear share (0.5^2.2) at 0.5. Each part's proxy is drawn over the whole
// target with its own material and colour, so the picture is its texture's first texel.
TEST_F(ModelDrawTest, TheShippedRoomShowsItsColoursAtTheRoomsBrightness) {
  RoomManager* room = TheCore().GetRoom();
  room->SetRoomVisibleState(1);
  QF::Mesh* node = room->GetNode();
  ASSERT_NE(node, nullptr);
  // Holds one uploaded covering triangle that every part below borrows, so the geometry is
  // uploaded once and outlives each temporary proxy.
  QF::RenderProxy carrier;
  carrier.SetMeshGeometry(Cover());
  carrier.UploadGeometry(false);

  QF::FBO target;
  ASSERT_EQ(target.Init(16, 16, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 16, 16);
  glDisable(GL_DEPTH_TEST);
  // Draws one named part and returns its colour. A missing part is reported and gives -1 in each
  // channel, a value no pixel can have, so the test goes on without touching a null node.
  const auto drawn = [&](const char* name) {
    QF::Mesh* part = node->FindByName(name);
    if (!part || part->GetProxies().empty()) {
      ADD_FAILURE() << "no part " << name;
      return glm::ivec3(-1);
    }
    // A copy, so that the changed geometry and lighting flag stay out of the room's own proxy.
    QF::RenderProxy proxy = part->GetProxies().front();
    proxy.SetMeshGeometry(carrier.GetMeshGeometry());
    proxy.SetFullyLit(true);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    proxy.Draw(glm::mat4(1.0f), glm::vec3(0.0f));
    return glm::ivec3(Pixel(8, 8));
  };
  // The order matters: full[0], full[1] and full[2] are read below as wall, floor and carpet.
  const char* parts[] = {"wall_nx", "Plane014", "Plane007"};
  std::vector<glm::ivec3> full, half;
  // Brightness is set before each round of draws and picked up by proxies copied afterwards. The
  // round at 1 is the reference that the round at 0.5 is measured against.
  room->SetBrightness(1.0f);
  for (const char* name : parts) full.push_back(drawn(name));
  room->SetBrightness(0.5f);
  for (const char* name : parts) half.push_back(drawn(name));
  room->SetBrightness(0.0f);
  for (const char* name : parts) EXPECT_EQ(drawn(name), glm::ivec3(0)) << name;
  // The room belongs to Core and not to this test, so its brightness is put back to full, as are
  // depth testing and the frame buffer binding.
  room->SetBrightness(1.0f);
  glEnable(GL_DEPTH_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  const glm::ivec3 wall = full[0], floor = full[1], carpet = full[2];
  // Warm, light walls; a brown floor darker than them; a blue carpet.
  EXPECT_TRUE(wall.r > wall.g && wall.g > wall.b && wall.r > 120) << glm::to_string(wall);
  EXPECT_TRUE(floor.r > floor.g && floor.g > floor.b && floor.r < wall.r) << glm::to_string(floor);
  EXPECT_TRUE(carpet.b > carpet.g && carpet.g > carpet.r && carpet.b > 2 * carpet.r)
      << glm::to_string(carpet);
  // 0.5^2.2 is about 0.218, so a channel of 200 at full brightness should come out near 43.5. The
  // tolerance of 2 takes up the rounding of both readings to whole bytes.
  for (size_t i = 0; i < full.size(); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(half[i][c], full[i][c] * std::pow(0.5, 2.2), 2.0) << parts[i] << " " << c;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ModelDrawTest, SpheresDrawInOneInstancedCallInCallOrder) {
  PrimativeMeshRenderer& spheres = *TheCore().GetInstancedMeshRenderer();
  ASSERT_NE(spheres.GetSphere(), nullptr);
  QF::Scene scene;
  // The renderer is Core's own and may hold instances already; the counts below need an empty
  // start.
  spheres.Clear();
  const glm::vec4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int i = 0; i < 3; ++i)
    spheres.AddInstance(glm::translate(glm::mat4(1.0f), glm::vec3(float(i), 0, 0)), colours[i]);
  EXPECT_EQ(spheres.GetInstanceCount(), 3u);
  EXPECT_FALSE(spheres.IsEmpty());
  // Instances live as parallel entries of the first proxy, so the colour at index i must belong to
  // the i-th AddInstance call.
  const std::vector<glm::vec4>& stored = spheres.GetSphere()->m_proxies[0].GetColors();
  ASSERT_EQ(stored.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[size_t(i)], colours[i]) << i;

  const auto& geometry = spheres.GetSphere()->m_proxies[0].GetMeshGeometry();
  // Three indices make a triangle, so this is the count for a single sphere. Three instances must
  // add three times as many triangles but only one draw call.
  const int32_t triangles = geometry->m_vertexBuffer.GetIndexCount() / 3;
  int32_t calls = RenderStatistics::GetDrawCalls();
  int32_t drawn = RenderStatistics::GetTriangles();
  spheres.Draw(&scene);
  EXPECT_EQ(RenderStatistics::GetDrawCalls() - calls, 1);
  EXPECT_EQ(RenderStatistics::GetTriangles() - drawn, 3 * triangles);
  // The spheres are drawn at once and do not pass through the scene's queue.
  EXPECT_EQ(scene.GetQueuedCount(), 0u);

  // One baseline serves both draws that follow: the first with the model hidden, the second with
  // no instances. Neither may add a call.
  calls = RenderStatistics::GetDrawCalls();
  spheres.GetModel()->m_visible = false;
  spheres.Draw(&scene);
  // Visibility is restored before the last draw, so that only the empty instance list can be what
  // stops it.
  spheres.GetModel()->m_visible = true;
  spheres.Clear();
  // Cleared after a draw, none is queued: the frame's scene may be kept again.
  EXPECT_TRUE(spheres.IsEmpty());
  spheres.Draw(&scene);
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), calls);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ModelDrawTest, GreenScreenSkyClearsToItsColour) {
  // The setting is shared through static functions, so the old value is kept and written back at
  // the end.
  const int saved = ConfigManager::GetIntVariable("greenScreenColorARGB");
  // Read as ARGB bytes this is alpha FF, red 00, green FF, blue 00, which is (0, 255, 0, 255) in
  // the RGBA order of the pixel read back.
  ConfigManager::SetIntVariable("greenScreenColorARGB", int(0xFF00FF00u));
  QF::FBO target;
  ASSERT_EQ(target.Init(4, 4, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 4, 4);
  QF::Scene scene;
  // The id -2 chooses the green screen, which needs no cube map and works with a null first
  // argument. It fills the bound target, so any pixel will do for the check.
  scene.DrawSkybox(nullptr, -2);
  EXPECT_EQ(scene.GetSkyboxID(), -2);
  EXPECT_EQ(Pixel(1, 1), glm::u8vec4(0, 255, 0, 255));
  // Loads a real cube map, so that the next call has a texture it could wrongly drop.
  scene.SetSkybox(false, 0);
  ASSERT_NE(scene.GetSkyboxTexture(), nullptr);
  scene.DrawSkybox(nullptr, -1);  // none: the cube map stays loaded
  EXPECT_NE(scene.GetSkyboxTexture(), nullptr);
  ConfigManager::SetIntVariable("greenScreenColorARGB", saved);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
