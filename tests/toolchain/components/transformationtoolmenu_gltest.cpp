// The transformation panel's "save_surface_alignment" on a real context: surfaces whose
// placement is already their stored geometry are not written again; a moved surface is read
// back from its buffers, stored moved (read with plyvel and lz4 from outside) and drawn from
// the moved geometry with identity matrices; what cannot be stored keeps its placement.
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/testproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/tool.h"

namespace {

// A unit square in z = 0 facing +z, uploaded and without its CPU copy, as a loaded surface.
std::shared_ptr<SurfaceMesh> UploadedSquare(const std::string& name) {
  // Each vertex takes four words: x, y, z and one that packs the normal as signed bytes. The
  // triangles 0-1-2 and 0-2-3 run counter-clockwise seen from +z, which agrees with that normal.
  auto mesh = std::make_shared<SurfaceMesh>(name);
  const int8_t normal[4] = {0, 0, 127, 0};
  float n;
  // The bytes are copied, not converted, so the float carries the bit pattern of (0, 0, 127, 0)
  // and is no number to calculate with.
  std::memcpy(&n, normal, 4);
  std::vector<float> words = {0, 0, 0, n, 1, 0, 0, n, 1, 1, 0, n, 0, 1, 0, n};
  mesh->SetVertices(words, 4);
  std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
  mesh->SetIndices16(indices);
  mesh->SetLocalBounds(glm::vec3(0.0f), glm::vec3(1.0f, 1.0f, 0.0f));
  mesh->Upload(true);
  return mesh;
}

// Same order as the vertices in UploadedSquare, because the checks compare corner v with the words
// from 4 * v on.
const glm::vec3 kSquareCorners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Sets up a project on a fresh database with two squares, "a" and "b", neither of them stored yet.
// A test places them through the set's and their own transforms, calls Save, and then looks at the
// matrices, the buffers and the closed database.
class TransformationSaveGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_file = OvTest::MakeTestProject(m_dir.Path() / "db");
    ASSERT_TRUE(m_file->Open());
    m_project = new VoxelProject(m_core.get(), false);
    m_project->SetProjectFile(ProjectIO::Project(m_file));
    m_core->SetProject(m_project);
    m_tool = std::make_shared<Tool>(m_core.get(), "transformTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<TransformationTool>();
    m_menu = m_tool->AddComponent<TransformationToolMenuHandler>();
    m_set = m_project->GetMeshSetPtr();
    ASSERT_NE(m_set, nullptr);
    // A base that is not the identity makes the order of the matrices matter: a turn about the
    // origin of the based frame also shifts the square in its own coordinates.
    m_set->SetBaseTransform(glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, -2.0f)));
    for (const char* name : {"a", "b"}) m_set->AddMesh(UploadedSquare(name));
  }
  void TearDown() override {
    // The tool was built on a raw pointer to the core, so it is released before the core. The base
    // class's TearDown runs last.
    m_tool.reset();
    m_core.reset();
    m_file.reset();
    OvTest::GLContextTest::TearDown();
  }
  // Returns null for an unknown name. The tests dereference the result directly, so they ask just
  // for names they have added.
  std::shared_ptr<SurfaceMesh> Mesh(const std::string& name) {
    for (const auto& mesh : m_set->GetMeshes())
      if (mesh->GetName() == name) return mesh;
    return nullptr;
  }
  // Hands the action straight to the handler instead of emitting it, so the tests can check the
  // outcome right after the call.
  void Save() { m_menu->EventReceiver_OnEvent({"save_surface_alignment", "", 0, 0.0f}); }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::TestProject> m_file;
  VoxelProject* m_project = nullptr;
  std::shared_ptr<Tool> m_tool;
  TransformationToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<MeshSet> m_set;
};

TEST_F(TransformationSaveGLTest, AlignedSurfacesAreNotStoredAndKeepTheirPlacement) {
  // The set's matrix and each surface's own cancel out: nothing is to be baked.
  const glm::mat4 lift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.25f));
  const glm::mat4 lower = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -0.25f));
  m_set->SetTransform(lift);
  for (const char* name : {"a", "b"}) Mesh(name)->SetTransform(lower);
  Save();
  // The set's matrix is folded into each surface's own and then reset, so the product stays as it
  // was. Shifts of +0.25 and -0.25 are exact in binary, which is why exact comparison works here.
  EXPECT_EQ(m_set->GetTransform(), glm::mat4(1.0f));
  for (const char* name : {"a", "b"})
    EXPECT_EQ(m_set->GetTransform() * Mesh(name)->GetTransform(), lift * lower) << name;
  // LevelDB allows one opener per directory, so the project's handle is closed before the files
  // are read. The search for "mesh" covers both the geometry and the colour keys.
  m_file->Database().Close();
  for (const auto& [key, value] : OvTest::DumpLevelDB(m_dir.Path() / "db"))
    EXPECT_EQ(key.find("mesh"), std::string::npos) << key;
}

// One save with three outcomes: "a" cancels out and is not stored, "b" is baked and stored, and
// "c:d" is refused and keeps its placement, now including the set's lift.
TEST_F(TransformationSaveGLTest, AMovedSurfaceIsStoredMovedAndDrawnFromThat) {
  const glm::mat4 lift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.25f));
  const glm::mat4 lower = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -0.25f));
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 0, 1));
  m_set->SetTransform(lift);
  Mesh("a")->SetTransform(lower);
  Mesh("b")->SetTransform(turn);
  // A name the database cannot key.
  m_set->AddMesh(UploadedSquare("c:d"));
  // The same turn as b, so the different outcome comes from the name alone.
  Mesh("c:d")->SetTransform(turn);
  // Where b's corners are drawn, in the set's frame before its base.
  const glm::mat4 base = m_set->GetBaseTransform();
  // Read from the right: into the based frame, turn, lift, and back. Corner (0, 0, 0) goes to
  // (-0.5, -0.5, -2), turns to (0.5, -0.5, -2), lifts to z = -1.75 and returns as (1, 0, 0.25).
  const glm::mat4 a = glm::inverse(base) * lift * turn * base;
  std::ostringstream expected;
  // Written as a Python list of tuples to be spliced into the script below. Python accepts the
  // trailing comma.
  expected << "[";
  for (const glm::vec3& corner : kSquareCorners) {
    const glm::vec3 moved(a * glm::vec4(corner, 1.0f));
    expected << "(" << moved.x << "," << moved.y << "," << moved.z << "),";
  }
  expected << "]";
  OvTest::LogCapture log;
  Save();
  EXPECT_EQ(m_set->GetTransform(), glm::mat4(1.0f));
  EXPECT_EQ(Mesh("b")->GetTransform(), glm::mat4(1.0f));
  EXPECT_EQ(Mesh("c:d")->GetTransform(), lift * turn);
  EXPECT_TRUE(log.Contains("Mesh name cannot be stored: c:d")) << log.Text();
  // The buffers now hold the moved corners.
  Mesh("b")->ReadBack(true);
  const std::vector<float>& words = Mesh("b")->GetVertices();
  // Four vertices of four words. The loop compares the first three words of each and leaves the
  // packed normal out.
  ASSERT_EQ(words.size(), 16u);
  for (size_t v = 0; v < 4; ++v) {
    const glm::vec3 moved(a * glm::vec4(kSquareCorners[v], 1.0f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(words[4 * v + size_t(k)], moved[k], 1e-5f) << v;
  }
  m_file->Database().Close();
  // The stored value is read as a 32-bit length, that many bytes of LZ4 data, the unpacked size
  // and the words per vertex. Here the size is 64, from 16 floats of 4 bytes. A failed assert ends
  // Python with a non-zero code, which the last check reports with the output.
  const std::string script = R"(
import sys, struct, plyvel, lz4.block
db = plyvel.DB(sys.argv[1] + '/db', create_if_missing=False)
assert db.get(b'default::meshes::a') is None
assert not [k for k, _ in db if b'c:d' in k]
v = db.get(b'default::meshes::b')
assert v is not None
o = 0
def i32():
    global o
    r = struct.unpack_from('<i', v, o)[0]; o += 4; return r
l1 = i32(); vb = v[o:o+l1]; o += l1
size = i32(); words = i32()
assert (size, words) == (64, 4), (size, words)
verts = struct.unpack('<16f', lz4.block.decompress(vb, uncompressed_size=size))
expected = )" + expected.str() +
                             R"(
for i, e in enumerate(expected):
    got = verts[4 * i:4 * i + 3]
    assert all(abs(g - x) < 1e-5 for g, x in zip(got, e)), (i, got, e)
assert struct.unpack('<fff', db.get(b'default::meshColors::b')) == (204, 204, 204)
print('ok')
)";
  std::string out;
  EXPECT_EQ(OvTest::RunPythonIn(m_dir.Str(), script, &out), 0) << out;
}

}  // namespace
