// Surface meshes on a real context: the vertex attributes of a draw and material textures.
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <cstring>
#include <random>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster.h"
#include "platform/gl/glloader.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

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

class SurfaceMeshGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_db.SetPath((m_dir / "db").string());
    leveldb::Options options;
    options.create_if_missing = true;
    ASSERT_TRUE(m_db.Open(options).ok());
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
  ASSERT_GE(program.m_aUV.location, 0);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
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
    EXPECT_TRUE(mesh.GetVertices().empty());
    EXPECT_TRUE(mesh.HasShortIndices());
    program.Use();
    mesh.Draw(&program);
    auto offset = [](int location) {
      void* pointer = nullptr;
      glGetVertexAttribPointerv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_POINTER,
                                &pointer);
      return reinterpret_cast<uintptr_t>(pointer);
    };
    EXPECT_EQ(offset(program.m_aNormal.location), 12u);
    if (f == 7) EXPECT_EQ(offset(program.m_aColor.location), 16u);
    EXPECT_EQ(offset(program.m_aUV.location), f == 7 ? 20u : 16u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
}

TEST_F(SurfaceMeshGLTest, MaterialTexturesLoadTheStoredBytes) {
  const glm::ivec3 size(16, 4, 2);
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
        for (int x = 0; x < size.x * 4; ++x) {
          row[x] =
              c.compressible ? static_cast<uint8_t>(x % 4 * 50) : static_cast<uint8_t>(random());
          expected.push_back(row[x]);
        }
      }
    SurfaceMesh writer("tex");
    ASSERT_TRUE(writer.SaveMaterialTexture(raster, m_db));
    MeshMaterialRecord record;
    ASSERT_TRUE(MeshRecords::Read(m_db, "tex", record));
    int32_t stored = 0;
    std::memcpy(&stored, record.blob.data(), 4);
    EXPECT_EQ(stored == -1, !c.compressible);

    SurfaceMesh mesh("tex");
    mesh.SetHasTexture(true);
    mesh.LoadMaterialTexture(record);
    ASSERT_TRUE(mesh.HasTexture());
    ASSERT_NE(mesh.GetMaterialTexture(), nullptr);
    EXPECT_EQ(mesh.GetMaterialLayerCount(), 2.0f);
    std::vector<uint8_t> read(expected.size());
    glBindTexture(GL_TEXTURE_3D, mesh.GetMaterialTexture()->GetID());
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
  const int32_t wrongRaw = 12;
  std::memcpy(record.blob.data() + 4, &wrongRaw, 4);
  OvTest::LogCapture log;
  SurfaceMesh mesh("w");
  mesh.SetHasTexture(true);
  mesh.LoadMaterialTexture(record);
  EXPECT_FALSE(mesh.HasTexture());
  EXPECT_TRUE(log.Contains("Error while decompressing"));

  MeshMaterialRecord other = record;
  other.rasterType = Raster::R16;  // no GL format: the noise texture, one layer
  SurfaceMesh noise("n");
  noise.SetHasTexture(true);
  noise.LoadMaterialTexture(other);
  EXPECT_NE(noise.GetMaterialTexture(), nullptr);
  EXPECT_EQ(noise.GetMaterialLayerCount(), 1.0f);
}

}  // namespace
