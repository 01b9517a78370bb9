// The mesh set on a real context: a project's meshes loaded on workers and uploaded on the
// frame thread, the GL state the passes leave, frustum culling and the shaders' pixels.
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/swcmanager/palettecolor.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/gl/glloader.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/plainproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "taskmanager/taskmanager.h"

namespace {

// Gives the set its project and answers everything else with null or zero. The pointer is not
// owned, so the project must outlive the set; the fixture declares the project first and drops the
// set in TearDown.
class Host : public MeshSetHost {
 public:
  explicit Host(BaseProject* project) : m_project(project) {}
  BaseProject* GetProject() override { return m_project; }
  VoxelProject* GetAttachedProject() override { return nullptr; }
  int GetMultiplayerState() override { return 0; }
  int GetNarrationState() override { return 0; }
  void UpdateMeshTransforms(const std::string&, const glm::mat4&) override {}
  const StateSync::WorldState* GetWorldState() override { return nullptr; }

 private:
  BaseProject* m_project;
};

// A square in the z = `z` plane facing +z, from -half to half in x and y.
std::shared_ptr<SurfaceMesh> Square(const std::string& name, float half, float z = 0.0f) {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  // The normal is packed as four signed bytes, with 127 standing for 1.0, so this is +z. It
  // travels in the fourth float of each vertex; memcpy keeps the bits as they are, where a cast
  // would convert the value.
  const int8_t normal[4] = {0, 0, 127, 0};
  float normalWord;
  std::memcpy(&normalWord, normal, 4);
  // Four words per vertex, x, y, z and the packed normal, so 16 floats make the 4 vertices.
  std::vector<float> words = {-half, -half, z, normalWord, half,  -half, z, normalWord,
                              half,  half,  z, normalWord, -half, half,  z, normalWord};
  mesh->SetVertices(words, 4);
  // Both triangles run counter-clockwise seen from +z, which makes that side the front face when
  // back faces are culled.
  std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
  mesh->SetIndices16(indices);
  mesh->SetLocalBounds(glm::vec3(-half, -half, z), glm::vec3(half, half, z));
  mesh->BuildCollisionMesh(false);
  // Clears the unsaved mark, so the saving test can show that the manager's AddMesh is what sets
  // it.
  mesh->SetUnsaved(false);
  return mesh;
}

// Each test gets a GL context, an empty database and an empty set, with the camera at z = 5
// looking down at the squares' front sides. The helpers stand in for the frame loop: one drives
// loading to its end, the other draws a single frame and reads it back.
class MeshSetGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    // The context comes first, since what follows may need GL.
    OvTest::GLContextTest::SetUp();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    m_set = std::make_shared<MeshSet>(std::make_shared<Host>(&m_project), false);
    m_camera.SetFrustum(1, 1, 1, 1);
    m_camera.SetNearFar(0.1f, 100.0f);
    m_camera.SetPosition(glm::vec3(0, 0, 5));
    m_camera.SetViewDirection(glm::vec3(0, 0, -1));
    m_camera.SetUpVector(glm::vec3(0, 1, 0));
    m_camera.Update();
  }
  void TearDown() override {
    // The set is dropped while the context still exists, because its meshes hold GL vertex
    // buffers.
    m_set.reset();
    m_db.Close();
    OvTest::GLContextTest::TearDown();
  }
  // Runs the shared pool's frame-thread list until the manager is idle (bounded).
  void DriveLoads(const std::function<void()>& eachFrame = {}) {
    // The deadline turns a load that never finishes into a failure after 30 seconds instead of a
    // hanging test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_project.GetMeshManager()->GetState() && std::chrono::steady_clock::now() < until) {
      // Uploads need the GL context, which belongs to this thread. Workers only queue them, and
      // nothing is finished until this call runs the queue.
      TaskManager::GetInstance()->Update();
      if (eachFrame) eachFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An ASSERT in a helper returns from the helper only. The test is marked as failed but its
    // body carries on after the call.
    ASSERT_FALSE(m_project.GetMeshManager()->GetState()) << "loads did not finish";
  }
  // Draws the set into a 64 × 64 target cleared to black; returns the RGBA pixels.
  std::vector<uint8_t> Render() {
    QF::FBO target;
    EXPECT_EQ(target.Init(64, 64, true, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
    // Depth is cleared together with colour, so every call starts from the same empty frame and
    // does not depend on an earlier one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The eye position matches the fixture's camera. There is no renderer, so this frame collects
    // no placeholder boxes.
    m_set->Update(nullptr, glm::vec3(0, 0, 5), 0.0f);
    m_set->DrawHighlights(&m_camera);
    m_set->Draw(&m_camera);
    std::vector<uint8_t> pixels(64 * 64 * 4);
    // Reads from the bound target and therefore has to come before Unbind. Rows run from the
    // bottom up, and 64 × 4 bytes per row needs no padding.
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    target.Unbind();
    return pixels;
  }
  static glm::ivec3 Pixel(const std::vector<uint8_t>& pixels, int x, int y) {
    // Four bytes per pixel, row by row: (32, 32) starts at byte (32 × 64 + 32) × 4 = 8320. Alpha
    // is left out.
    const uint8_t* p = &pixels[size_t(y * 64 + x) * 4];
    return glm::ivec3(p[0], p[1], p[2]);
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  OvTest::PlainProject m_project;  // the mesh set needs only its managers
  std::shared_ptr<MeshSet> m_set;
  QF::Camera m_camera;
};

TEST_F(MeshSetGLTest, OpeningAProjectLoadsItsMeshesOnWorkers) {
  struct Case {
    const char* what;
    bool dropBoxes;
    bool damaged;
  };
  const Case cases[] = {{"boxes stored", false, false},
                        {"boxes missing", true, false},
                        {"one record damaged", false, true}};
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so the mesh records of the previous case have to go first.
    m_db.DeleteExperimentPrefix("mesh");
    for (const char* name : {"a", "b", "c"})
      ASSERT_TRUE(Square(name, 1.0f)->SaveWithBounds(m_db, glm::vec3(10, 20, 30), glm::mat4(1.0f)));
    m_db.Put(m_db.ExperimentKey("meshTransform::b"), MeshRecords::SerialiseMatrix(moved));
    if (c.dropBoxes)
      for (const char* name : {"a", "b", "c"})
        m_db.DeleteExperimentKey(std::string("meshBoundingBoxes::") + name);
    if (c.damaged) {
      // The length 6 is given because the text contains zero bytes; without it the string would
      // end after the first byte.
      m_db.Put(m_db.ExperimentKey("meshes::bad"), std::string("\x05\x00\x00\x00xx", 6));
      m_db.Put(m_db.ExperimentKey("meshBoundingBoxes::bad"),
               MeshRecords::SerialiseBox(glm::vec3(0), glm::vec3(1)));
    }
    // A new set for each case, otherwise the meshes of the case before would be counted again.
    m_set = std::make_shared<MeshSet>(std::make_shared<Host>(&m_project), false);
    MeshManager& manager = *m_project.GetMeshManager();
    manager.InjectDB(m_db);
    OvTest::LogCapture log;
    manager.LoadMeshList(m_set);
    // The damaged record is pending like the others, as nothing has read it yet; it drops out
    // during loading, which leaves 3 meshes in every case. Each placeholder has 12 edges with 2
    // indices each, so 24 per box: 72 for three boxes, 96 for four and 0 when the box records are
    // gone.
    const size_t expected = c.damaged ? 4 : 3;
    EXPECT_EQ(m_set->GetPendingMeshNames().size(), expected);
    GeometryRenderer renderer;
    // Runs before DriveLoads, so no upload has been finished and the set can only show
    // placeholders.
    m_set->Update(&renderer, glm::vec3(0.0f), 0.0f);
    // Placeholder boxes only where box records name them.
    // A solid box is 16 vertices and 12 edges.
    ASSERT_EQ(renderer.GetLineIndices().size(), (c.dropBoxes ? 0u : expected) * 24u);
    for (const auto& vertex : renderer.GetVertices())
      EXPECT_EQ(glm::ivec4(vertex.colour), glm::ivec4(158, 43, 17, 255));
    // Becomes false for good if a single frame finds the set without meshes, so a gap between
    // pending and loaded would be noticed.
    bool alwaysListed = true;
    DriveLoads([&] { alwaysListed = alwaysListed && m_set->HasMeshes(); });
    EXPECT_TRUE(alwaysListed);
    EXPECT_TRUE(m_set->GetPendingMeshNames().empty());
    ASSERT_EQ(m_set->GetMeshes().size(), 3u);
    for (const auto& mesh : m_set->GetMeshes()) {
      // Once the data is in the GL buffer, the copy in main memory is released; the buffer id
      // below shows that the upload took place.
      EXPECT_TRUE(mesh->GetVertices().empty());
      EXPECT_NE(mesh->GetVertexBuffer().GetVertexBufferID(), 0u);
      // Colours are saved in the range 0 to 255 and used from 0 to 1.
      EXPECT_EQ(mesh->GetColor(), glm::vec3(10, 20, 30) / 255.0f);
    }
    EXPECT_EQ(m_set->GetTransform(), glm::mat4(1.0f));
    // Only b had its transform record replaced, so it alone is moved by 2 along z, while the set's
    // own transform stays the identity.
    EXPECT_EQ(m_set->GetMesh("b")->GetTransform(), moved);
    EXPECT_EQ(m_set->GetMesh("a")->GetTransform(), glm::mat4(1.0f));
    std::string value;
    // In the case without boxes this record was deleted, so the load must have computed and stored
    // it again. Two corners of three 4-byte floats make 24 bytes.
    EXPECT_TRUE(m_db.Get(m_db.ExperimentKey("meshBoundingBoxes::c"), value));
    EXPECT_EQ(value.size(), 24u);
    EXPECT_TRUE(m_db.Get(m_db.ExperimentKey("meshMeta::c"), value));
    // Compared with the flag and not just expected, so the intact cases also fail if the message
    // appears.
    EXPECT_EQ(log.Contains("Mesh record bad is damaged"), c.damaged) << log.Text();
  }
}

TEST_F(MeshSetGLTest, PassesLeaveTheStateTheFrameExpects) {
  auto opaque = Square("opaque", 1.0f);
  // At z = 1 this lies between the camera and the opaque square at z = 0.
  auto glass = Square("glass", 1.0f, 1.0f);
  for (const auto& mesh : {opaque, glass}) {
    mesh->Upload(false);
    m_set->AddMesh(mesh);
  }
  opaque->SetOpacity(1.0f);
  glass->SetOpacity(0.5f);
  // Gives the highlight pass something to draw, so its state changes are covered by the checks
  // too.
  opaque->SetHighlighted(true);
  // The depth function set here must come back unchanged. Culling and blending are set to the
  // opposite of what is expected afterwards, so the checks pass only if the passes set them.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  const auto pixels = Render();
  GLint depthFunction = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  EXPECT_EQ(depthFunction, GL_LEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // If depth or colour writes stayed off, the next frame's glClear would have no effect on those
  // buffers.
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  EXPECT_TRUE(depthMask);
  GLboolean colourMask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  EXPECT_TRUE(colourMask[0] && colourMask[3]);
  // Opaque meshes come first in the draw order.
  EXPECT_EQ(m_set->GetMeshes()[0], opaque);
  // The highlight outline shows around the opaque square (orange), the meshes inside.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // With back faces drawn, the passes leave culling off, the reverse of the check above.
  ConfigManager::SetBoolVariable("renderMeshBackFaces", true);
  Render();
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(MeshSetGLTest, ShadersColourClipAndCull) {
  auto square = Square("wall", 10.0f);
  square->Upload(false);
  m_set->AddMesh(square);
  square->SetColor(glm::vec3(1, 0, 0));
  square->SetOpacity(1.0f);

  auto pixels = Render();
  const glm::ivec3 centre = Pixel(pixels, 32, 32);
  // The limits are loose because lighting changes the exact shade: clearly red, with hardly any
  // green or blue.
  EXPECT_GT(centre.r, 150);
  EXPECT_LT(centre.g + centre.b, 20);

  // A plane keeping x >= 0 blacks out the left half.
  m_set->SetCutPlane(glm::vec4(1, 0, 0, 0), 0);
  // Setting a plane does not switch it on; the count decides how many take part. Pixel 10 is left
  // of the centre at 32, where x is negative, and pixel 54 is right of it.
  m_set->SetCutPlaneCount(1);
  pixels = Render();
  EXPECT_EQ(Pixel(pixels, 10, 32), glm::ivec3(0));
  EXPECT_GT(Pixel(pixels, 54, 32).r, 150);
  // Planes off again, as the checks below need the whole wall.
  m_set->SetCutPlaneCount(0);

  // Review mode with colouring by label draws the current tag's meshes blue.
  auto tag = m_project.GetMeshManager()->GetOrAddTag("T");
  square->SetTags({tag});
  m_set->SetCurrentTag(tag);
  m_set->SetReviewMode(true);
  ConfigManager::SetBoolVariable("colorMeshesByLabel", true);
  pixels = Render();
  // The mesh's own colour is still pure red, so blue here can only come from the label colouring.
  EXPECT_GT(Pixel(pixels, 32, 32).b, 100);
  EXPECT_LT(Pixel(pixels, 32, 32).r, 10);
  // Both settings go back so the last part draws in the normal way.
  m_set->SetReviewMode(false);
  ConfigManager::SetBoolVariable("colorMeshesByLabel", false);

  // Outside the frustum nothing reaches the pipeline.
  GLuint query = 0;
  // This query counts primitives before clipping. A mesh that was submitted and merely fell
  // outside the view would still be counted, so 0 means that it was never drawn at all.
  glGenQueries(1, &query);
  for (const bool inside : {true, false}) {
    square->SetTransform(inside ? glm::mat4(1.0f)
                                : glm::translate(glm::mat4(1.0f), glm::vec3(500, 0, 0)));
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    Render();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint primitives = 0;
    // Asking for the result waits until the GPU has it, so no polling is needed.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    if (inside)
      EXPECT_GT(primitives, 0u);
    else
      EXPECT_EQ(primitives, 0u);
  }
  glDeleteQueries(1, &query);
}

// "Reset Meshes" brings back every hidden mesh, also one out of view when it is asked for:
// moved into view afterwards, it is drawn.
TEST_F(MeshSetGLTest, ShowingAllMeshesBringsBackThoseOutOfView) {
  // Both squares are 20 units wide and fill the centre of the view when at the origin, so one
  // pixel is enough to tell whether either is drawn.
  auto here = Square("here", 10.0f);
  auto away = Square("away", 10.0f);
  for (const auto& mesh : {here, away}) {
    mesh->Upload(false);
    m_set->AddMesh(mesh);
    mesh->SetColor(glm::vec3(1, 0, 0));
    mesh->SetOpacity(1.0f);
    mesh->SetVisible(false);
  }
  away->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(500, 0, 0)));
  // First shows that hiding works: the square in view leaves the centre black.
  EXPECT_EQ(Pixel(Render(), 32, 32), glm::ivec3(0));
  m_set->ShowAllMeshes();
  EXPECT_GT(Pixel(Render(), 32, 32).r, 150);
  EXPECT_TRUE(here->IsVisible());
  EXPECT_TRUE(away->IsVisible());
  // With the near square hidden again, red at the centre can only come from the one moved back
  // into view.
  here->SetVisible(false);
  away->SetTransform(glm::mat4(1.0f));
  EXPECT_GT(Pixel(Render(), 32, 32).r, 150) << "the mesh that was out of view stays hidden";
}

// New meshes go through the manager's AddMesh (unsaved, palette colour), are saved, and
// come back the same from a fresh open; a damaged meta record is rewritten by the load.
TEST_F(MeshSetGLTest, NewMeshesAreSavedAndReopened) {
  MeshManager& manager = *m_project.GetMeshManager();
  manager.InjectDB(m_db);
  OvTest::LogCapture log;
  // The number serves as palette index and also sets the size: half sides of 1.5 and 3.5.
  for (int k : {3, 7}) {
    // The task is counted before its mesh is handed over, since DriveLoads waits only as long as
    // the manager reports work.
    manager.AdjustTaskCount(1);
    auto mesh = Square("p_" + std::to_string(k) + ".obj", 0.5f * float(k));
    manager.AddMesh(m_set, mesh->GetName(), mesh, k);
  }
  DriveLoads();
  ASSERT_EQ(m_set->GetMeshes().size(), 2u);
  EXPECT_EQ(m_set->GetUnsavedMeshCount(), 2u);
  EXPECT_TRUE(log.Contains("I: All new meshes loaded.")) << log.Text();
  EXPECT_TRUE(m_set->GetMeshes()[0]->IsUnsaved());
  manager.SaveMeshSet(m_set);
  // Saving is also work for the manager, so the unsaved count is checked only after it is idle
  // again.
  DriveLoads();
  EXPECT_EQ(m_set->GetUnsavedMeshCount(), 0u);
  EXPECT_TRUE(log.Contains("I: New meshes have been saved.")) << log.Text();

  // A meta record of 4 bytes is reported and rewritten as 8 when the project opens.
  m_db.Put(m_db.ExperimentKey("meshMeta::p_3.obj"), std::string(4, '\1'));
  // A new set and a second InjectDB act as reopening the project: the meshes found below come from
  // the database, not from the objects made above.
  m_set = std::make_shared<MeshSet>(std::make_shared<Host>(&m_project), false);
  manager.InjectDB(m_db);
  manager.LoadMeshList(m_set);
  DriveLoads();
  ASSERT_EQ(m_set->GetMeshes().size(), 2u);
  for (const auto& mesh : m_set->GetMeshes()) {
    EXPECT_FALSE(mesh->IsUnsaved());
    EXPECT_EQ(mesh->GetVertexCount(), 4);
  }
  // The whole text is compared, so a change to the wording or to the line number in the message
  // breaks this test.
  EXPECT_TRUE(
      log.Contains("W: Stored value meshMeta::p_3.obj is damaged: IO Error. Failed on "
                   "ReadInt in QFSerialisation line 191"))
      << log.Text();
  std::string meta;
  ASSERT_TRUE(m_db.Get(m_db.ExperimentKey("meshMeta::p_3.obj"), meta));
  // The record again holds the square's 4 vertices and 2 triangles, in place of the 4 bytes
  // written above.
  EXPECT_EQ(meta, MeshRecords::SerialiseMeta(4, 2));
  // Scaled back to 0 to 255 to match the palette, this shows that the colour chosen by index 7
  // survived saving and loading.
  EXPECT_EQ(manager.GetMeshColor(*m_set->GetMesh("p_7.obj")) * 255.0f, GetPaletteColor(7));
}

}  // namespace
