// Surface meshes on a real context: the vertex attributes of a draw and material textures.
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster.h"
#include "platform/gl/glloader.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// Adds every attribute into the output so that the linker keeps all of them active. An attribute
// that does not affect the result may be dropped, and its location would then be -1.
const char* kVertex = R"(#version 330 core
in vec3 a_pos;
in vec4 a_normal;
in vec3 a_color;
in vec2 a_uv;
out vec4 v_c;
void main() {
  v_c = a_normal + vec4(a_color, 0.0) + vec4(a_uv, 0.0, 0.0);
  gl_Position = vec4(a_pos, 1.0);
}
)";
const char* kFragment = R"(#version 330 core
in vec4 v_c;
out vec4 o;
void main() { o = v_c; }
)";

// Adds an empty database to the GL context fixture. The context is set up first and torn down
// last, so GL calls remain possible while the rest is being set up or released.
class SurfaceMeshGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
  }
  void TearDown() override {
    m_db.Close();
    OvTest::GLContextTest::TearDown();
  }
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

TEST_F(SurfaceMeshGLTest, DrawBindsAttributesAtTheirOffsets) {
  QF::Shader program;
  ASSERT_TRUE(program.BuildProgram("", kVertex, kFragment));
  // A location of -1 would turn into a huge index once cast to GLuint in the query below.
  ASSERT_GE(program.m_aUV.location, 0);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  // Attribute pointers are state of the bound vertex array object, so this one stays bound across
  // both the draws and the queries.
  glBindVertexArray(vao);
  // Six words are position, normal and texture coordinates; seven add the colour word. That is why
  // an odd count means vertex colours further down.
  for (int f : {6, 7}) {
    SCOPED_TRACE(f);
    SurfaceMesh mesh("a");
    std::vector<float> words(static_cast<size_t>(3 * f), 0.0f);
    mesh.SetVertices(words, f);
    std::vector<uint16_t> indices = {0, 1, 2};
    mesh.SetIndices16(indices);
    mesh.SetHasVertexColors(f % 2 == 1);
    mesh.SetHasTexture(true);
    mesh.Upload(true);
    // After this upload the CPU copy of the vertices is gone, yet the index width must still be
    // known, since drawing needs it.
    EXPECT_TRUE(mesh.GetVertices().empty());
    EXPECT_TRUE(mesh.HasShortIndices());
    program.Use();
    mesh.Draw(&program);
    // With a vertex buffer bound, the attribute "pointer" is a byte offset into that buffer, so it
    // can be compared as a number.
    auto offset = [](int location) {
      void* pointer = nullptr;
      glGetVertexAttribPointerv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_POINTER,
                                &pointer);
      return reinterpret_cast<uintptr_t>(pointer);
    };
    // Offsets are in bytes: the position takes 3 x 4 = 12, the normal word ends at 16, and the
    // colour word, where there is one, pushes the texture coordinates from 16 to 20.
    EXPECT_EQ(offset(program.m_aNormal.location), 12u);
    if (f == 7) {
      EXPECT_EQ(offset(program.m_aColor.location), 16u);
    }
    EXPECT_EQ(offset(program.m_aUV.location), f == 7 ? 20u : 16u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
}

TEST_F(SurfaceMeshGLTest, MaterialTexturesLoadTheStoredBytes) {
  const glm::ivec3 size(16, 4, 2);
  // A fixed seed gives the same noise in each run, so whether it compresses does not vary.
  std::mt19937 random(7);
  struct Case {
    const char* label;
    bool compressible;
  };
  std::vector<std::vector<uint8_t>> images;
  for (const Case c : {Case{"noise, stored raw", false}, Case{"flat, compressed", true}}) {
    SCOPED_TRACE(c.label);
    Raster raster = Raster::ConstructEmpty(Raster::RGBA8, size);
    std::vector<uint8_t> expected;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        uint8_t* row = raster.GetScanLinePtr(y, z);
        // x counts bytes, not pixels: 16 x 4 = 64 per row. The flat image repeats the pixel (0,
        // 50, 100, 150), which compresses well.
        for (int x = 0; x < size.x * 4; ++x) {
          row[x] =
              c.compressible ? static_cast<uint8_t>(x % 4 * 50) : static_cast<uint8_t>(random());
          // Collected by layer, row and byte, the order in which glGetTexImage returns the texture
          // later.
          expected.push_back(row[x]);
        }
      }
    SurfaceMesh writer("tex");
    ASSERT_TRUE(writer.SaveMaterialTexture(raster, m_db));
    MeshMaterialRecord record;
    ASSERT_TRUE(MeshRecords::Read(m_db, "tex", record));
    int32_t stored = 0;
    // The blob starts with the compressed size, where -1 marks bytes stored raw. This confirms
    // that the two images really take the two different paths before either is loaded.
    std::memcpy(&stored, record.blob.data(), 4);
    EXPECT_EQ(stored == -1, !c.compressible);

    // A second mesh, which never saw the raster, loads from the record, so what it shows can only
    // come from the stored bytes.
    SurfaceMesh mesh("tex");
    mesh.SetHasTexture(true);
    mesh.LoadMaterialTexture(record);
    ASSERT_TRUE(mesh.HasTexture());
    ASSERT_NE(mesh.GetMaterialTexture(), nullptr);
    // The two z slices of the raster are the two material layers.
    EXPECT_EQ(mesh.GetMaterialLayerCount(), 2.0f);
    std::vector<uint8_t> read(expected.size());
    glBindTexture(GL_TEXTURE_3D, mesh.GetMaterialTexture()->GetID());
    // Without row padding the level takes exactly 16 x 4 x 2 x 4 = 512 bytes, the size of `read`;
    // glGetTexImage itself does not check the room it is given.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(read, expected);
  }
}

TEST_F(SurfaceMeshGLTest, MaterialBlobWithWrongSizeDrawsUntextured) {
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(16, 4, 2));
  SurfaceMesh writer("w");
  ASSERT_TRUE(writer.SaveMaterialTexture(raster, m_db));
  MeshMaterialRecord record;
  ASSERT_TRUE(MeshRecords::Read(m_db, "w", record));
  // The second header word states the size after decoding. A 16 x 4 RGBA image with two layers
  // needs 512 bytes, so 12 contradicts the size the record gives for the image.
  const int32_t wrongRaw = 12;
  std::memcpy(record.blob.data() + 4, &wrongRaw, 4);
  OvTest::LogCapture log;
  SurfaceMesh mesh("w");
  mesh.SetHasTexture(true);
  mesh.LoadMaterialTexture(record);
  EXPECT_FALSE(mesh.HasTexture());
  EXPECT_TRUE(log.Contains("Error while decompressing"));

  // The copy still carries the wrong size, but a raster type without a GL format leads to the
  // replacement texture instead of the refusal above.
  MeshMaterialRecord other = record;
  other.rasterType = Raster::R16;  // no GL format: the noise texture, one layer
  SurfaceMesh noise("n");
  noise.SetHasTexture(true);
  noise.LoadMaterialTexture(other);
  EXPECT_NE(noise.GetMaterialTexture(), nullptr);
  EXPECT_EQ(noise.GetMaterialLayerCount(), 1.0f);
}

// Mesh painting: vertices on a line, x = i * step, painted by "EditMesh.cs".
class MeshPaintingGLTest : public SurfaceMeshGLTest {
 protected:
  // Builds the same compute source twice, plain and with EDIT_MESH_WORDS, each from its own file
  // handle. The base must run first, because compiling needs the GL context.
  void SetUp() override {
    SurfaceMeshGLTest::SetUp();
    QF::FileHandle file =
        QF::FileSystem::OpenFile(std::string(OV_RESOURCES_DIR) + "/shaders/EditMesh.cs",
                                 QF::IFile::FILE_READ, QF::Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    ASSERT_TRUE(m_program.LoadComputeProgram("", file));
    QF::FileHandle again =
        QF::FileSystem::OpenFile(std::string(OV_RESOURCES_DIR) + "/shaders/EditMesh.cs",
                                 QF::IFile::FILE_READ, QF::Location::WorkingDir);
    ASSERT_TRUE(m_words.LoadComputeProgram("EDIT_MESH_WORDS", again));
    glGenBuffers(1, &m_counter);
  }
  // The buffer is deleted before the base ends the context, as deleting it is itself a GL call.
  void TearDown() override {
    glDeleteBuffers(1, &m_counter);
    SurfaceMeshGLTest::TearDown();
  }
  // `count` vertices of `words` words at x = i * step, triangles (i, i+1, i+2) for even i.
  static void Line(SurfaceMesh& mesh, int count, int words, float step) {
    // Everything but x stays zero, including the word that holds the painted flag, so each line
    // starts unpainted.
    std::vector<float> vertices(size_t(count) * size_t(words), 0.0f);
    for (int i = 0; i < count; ++i) vertices[size_t(i) * size_t(words)] = float(i) * step;
    std::vector<uint32_t> indices;
    // Triangles overlap by one vertex. With an even count the last vertex is in none: 10 vertices
    // give triangles from 0, 2, 4 and 6, and the last one ends at 8.
    for (int i = 0; i + 2 < count; i += 2)
      for (int k = 0; k < 3; ++k) indices.push_back(uint32_t(i + k));
    mesh.SetVertices(vertices, words);
    // Up to 65535 vertices the highest index is 65534, so narrowing to 16 bits loses nothing.
    if (count > 65535) {
      mesh.SetIndices32(indices);
    } else {
      std::vector<uint16_t> short16(indices.begin(), indices.end());
      mesh.SetIndices16(short16);
    }
  }
  // Reads the vertices back from the GPU and returns the painted flag of each, the top bit of word
  // 3. The stride comes from the CPU copy, which can be narrower than the GPU one. The copy is
  // released at the end, so a test can go on painting afterwards.
  static std::vector<bool> Flags(SurfaceMesh& mesh) {
    mesh.ReadBack(false);
    std::vector<bool> flags;
    const size_t w = size_t(mesh.GetCpuFloatsPerVertex());
    for (size_t v = 0; v < size_t(mesh.GetVertexCount()); ++v) {
      uint32_t word;
      // Copied as bytes, because the word is a bit pattern rather than a float value.
      std::memcpy(&word, &mesh.GetVertices()[v * w + 3], 4);
      flags.push_back((word & 0x80000000u) != 0);
    }
    mesh.ReleaseCpuGeometry();
    return flags;
  }

  // Four words per vertex, and any stride.
  QF::Shader m_program, m_words;
  uint32_t m_counter = 0;
};

TEST_F(MeshPaintingGLTest, TheGridIsTheLeastCubeOfGroups) {
  struct Case {
    int vertices;
    int groups;
  };
  // The result is the side n of the smallest cube with n * n * n * 64 >= vertices. 512 fills 2 x 2
  // x 2 groups exactly and 513 needs side 3. 1000000 / 64 = 15625 is exactly 25 cubed, so a cube
  // root that comes out slightly high and is rounded up would give 26.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{64, 1}, Case{65, 2}, Case{512, 2},
                        Case{513, 3}, Case{64 * 27, 3}, Case{1000000, 25}})
    EXPECT_EQ(SurfaceMesh::BrushGroupCount(c.vertices), c.groups) << c.vertices;
}

TEST_F(MeshPaintingGLTest, BrushesPaintUnpaintAndReset) {
  SurfaceMesh mesh("line");
  // x runs from 0 to 9.99, so vertex i lies at i / 100. Five words per vertex make this a mesh for
  // m_words only.
  Line(mesh, 1000, 5, 0.01f);
  mesh.Upload(true);
  mesh.SetEditPending(true);
  {
    // The four-word form refuses five words per vertex and changes nothing.
    OvTest::LogCapture log;
    mesh.ApplyBrush(&m_program, glm::vec4(5.0f, 0.0f, 0.0f, 1.005f), m_counter, false);
    EXPECT_TRUE(log.Contains("the program reads four words per vertex")) << log.Text();
    EXPECT_EQ(mesh.GetPaintedVertexCount(), 0);
  }
  // The brush is a centre and a radius. The radii in this test end half a step between vertices,
  // so that float rounding at the rim cannot change a count. Here vertices 400 to 600 are reached.
  mesh.ApplyBrush(&m_words, glm::vec4(5.0f, 0.0f, 0.0f, 1.005f), m_counter, false);
  EXPECT_FALSE(mesh.IsEditPending());
  EXPECT_EQ(mesh.GetPaintedVertexCount(), 201);  // x in 3.995 .. 6.005
  // Painting again over part of it adds only the new ones.
  mesh.ApplyBrush(&m_words, glm::vec4(6.5f, 0.0f, 0.0f, 0.505f), m_counter, false);
  EXPECT_EQ(mesh.GetPaintedVertexCount(), 301);
  // A negative radius unpaints within reach.
  mesh.ApplyBrush(&m_words, glm::vec4(4.0f, 0.0f, 0.0f, -0.005f), m_counter, false);
  EXPECT_EQ(mesh.GetPaintedVertexCount(), 300);
  std::vector<bool> flags = Flags(mesh);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(flags[size_t(i)], i >= 401 && i <= 700) << i;
  // The last argument asks for the reset; a brush of radius 0 at the origin would not reach the
  // painted vertices.
  mesh.ApplyBrush(&m_words, glm::vec4(0.0f), m_counter, true);
  EXPECT_EQ(mesh.GetPaintedVertexCount(), 0);
  flags = Flags(mesh);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshPaintingGLTest, RemovalKeepsTheUnpaintedVerticesAndShrinksTheIndices) {
  SurfaceMesh mesh("long");
  // More than 65535 vertices, so the indices start as 32 bits, and four words each, so the plain
  // program accepts the mesh.
  Line(mesh, 70000, 4, 1.0f);
  mesh.Upload(true);
  ASSERT_FALSE(mesh.HasShortIndices());
  // Reaches from -0.5 to 4999.5, which is vertices 0 to 4999.
  mesh.ApplyBrush(&m_program, glm::vec4(2499.5f, 0.0f, 0.0f, 2500.0f), m_counter, false);
  ASSERT_EQ(mesh.GetPaintedVertexCount(), 5000);
  // Removal works on the CPU copy, so the flags set on the GPU have to be read back first.
  mesh.ReadBack(false);
  mesh.RemovePaintedVertices();
  EXPECT_EQ(mesh.GetVertexCount(), 65000);
  EXPECT_EQ(mesh.GetPaintedVertexCount(), 0);
  // 65000 vertices fit 16-bit indices again, so the result moves to the short list and the long
  // one is left empty.
  ASSERT_TRUE(mesh.GetIndices32().empty());
  const std::vector<uint16_t>& indices = mesh.GetIndices16();
  // Triangles (i, i+1, i+2) for even i >= 5000 survive, renumbered by 5000.
  ASSERT_EQ(indices.size(), size_t((69998 - 5000) / 2) * 3);
  // The first triangle left is (5000, 5001, 5002), now (0, 1, 2). Entry 4 is the middle corner of
  // the next, 5003 - 5000 = 3, and the last corner is 69998 - 5000 = 64998. Triangle (4998, 4999,
  // 5000) is gone because it had painted corners.
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[4], 3);
  EXPECT_EQ(indices.back(), 64998);
  glm::vec3 lo, hi;
  mesh.GetLocalBounds(lo, hi);
  EXPECT_EQ(lo, glm::vec3(5000.0f, 0.0f, 0.0f));
  EXPECT_EQ(hi, glm::vec3(69999.0f, 0.0f, 0.0f));
  EXPECT_EQ(mesh.GetVertices()[0], 5000.0f);

  // Saved and exported as OBJ, the result reads the same in assimp and numpy. assimp keeps
  // only the vertices a face uses, so it is compared with the used ones; the last vertex
  // of the line is in no triangle.
  ASSERT_TRUE(mesh.SaveWithBounds(m_db, glm::vec3(1.0f), glm::mat4(1.0f)));
  // The manager exports from the database, not from the mesh object, which is why the mesh is
  // saved just before.
  MeshManager manager;
  manager.InjectDB(m_db);
  ASSERT_TRUE(manager.WriteMeshOBJs({"long"}, {(m_dir / "long.obj").string()}));
  // The script subtracts 1 from the face indices because OBJ counts from 1, then compares what
  // assimp reports with what numpy reads from the same text.
  const std::string script = R"(import subprocess, sys
import numpy as np
path = sys.argv[1] + '/long.obj'
lines = open(path).read().splitlines()
v = np.array([l.split()[1:] for l in lines if l.startswith('v ')], dtype=np.float64)
f = np.array([l.split()[1:] for l in lines if l.startswith('f ')], dtype=np.int64) - 1
used = v[np.unique(f)]
info = subprocess.run(['assimp', 'info', path], capture_output=True, text=True, check=True).stdout
def field(name):
    return next(l[len(name):].strip() for l in info.splitlines() if l.startswith(name))
def point(name):
    return np.array(field(name).strip('()').split(), dtype=np.float64)
assert int(field('Vertices:')) == len(used), (field('Vertices:'), len(used))
assert int(field('Faces:')) == len(f), (field('Faces:'), len(f))
assert np.array_equal(point('Minimum point'), used.min(0)), field('Minimum point')
assert np.array_equal(point('Maximum point'), used.max(0)), field('Maximum point')
print('numpy', len(v), len(f), *v.min(0), *v.max(0))
)";
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(m_dir.Str(), script, &out), 0) << out;
  // The file is in the stack's frame, from the first voxel's centre: half a voxel (of 1 x 1 x 1
  // here) below the stored corner-based coordinates.
  EXPECT_NE(out.find("numpy 65000 32499 4999.5 -0.5 -0.5 69998.5 -0.5 -0.5"), std::string::npos)
      << out;
}

TEST_F(MeshPaintingGLTest, RemovalSizesByTheFlagsAndRefusesShortCopies) {
  SurfaceMesh mesh("few");
  Line(mesh, 10, 5, 1.0f);
  mesh.Upload(true);
  // Reaches vertices 0, 1 and 2.
  mesh.ApplyBrush(&m_words, glm::vec4(0.0f, 0.0f, 0.0f, 2.5f), m_counter, false);
  ASSERT_EQ(mesh.GetPaintedVertexCount(), 3);
  {
    // A copy with four words per vertex lacks the colour word: nothing changes.
    OvTest::LogCapture log;
    mesh.ReadBack(true);
    mesh.RemovePaintedVertices();
    EXPECT_TRUE(log.Contains("E: Painted vertices need the full vertex words.")) << log.Text();
    EXPECT_EQ(mesh.GetVertexCount(), 10);
    // Drops the narrow copy before the full one is read below.
    mesh.ReleaseCpuGeometry();
  }
  mesh.ReadBack(false);
  // One more flag than counted: the count found sizes the result.
  uint32_t word;
  // Vertex 9 is flagged in the CPU copy only, behind the back of the count of 3 kept since the
  // brush. The OR leaves the other bits of the word alone.
  std::memcpy(&word, &mesh.Vertices()[9 * 5 + 3], 4);
  word |= 0x80000000u;
  std::memcpy(&mesh.Vertices()[9 * 5 + 3], &word, 4);
  OvTest::LogCapture log;
  mesh.RemovePaintedVertices();
  // Four flags found against three counted. The found number wins: 10 - 4 = 6 vertices of 5 words,
  // 30 in all; sizing by the count would have made room for 7.
  EXPECT_TRUE(log.Contains("Raw buffer size is wrong. 4, 3")) << log.Text();
  EXPECT_EQ(mesh.GetVertexCount(), 6);
  EXPECT_EQ(mesh.GetVertices().size(), 30u);
}

}  // namespace
