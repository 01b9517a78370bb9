// The OBJ reader and the OBJ import of a surface mesh: colours, faces, numbers, materials and
// the limits on outside input.
#include "foundation/meshset/objreader.h"

#include <gtest/gtest.h>
#include <leveldb/options.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// Parses `text` without a material callback and returns the shapes whether or not reading
// succeeded, so a test that cares about failure must pass `ok`. Materials land in a local list
// that is dropped unless the caller gives one; the error text is dropped too.
std::vector<ObjShape> Read(const std::string& text, std::vector<ObjMaterial>* materials = nullptr,
                           bool* ok = nullptr) {
  std::vector<ObjShape> shapes;
  std::vector<ObjMaterial> own;
  std::string error;
  ObjReader reader;
  const bool read = reader.ReadStream(shapes, materials ? *materials : own, text, nullptr, error);
  if (ok) *ok = read;
  return shapes;
}

TEST(ObjReader, VertexColours) {
  struct Case {
    const char* line;
    std::vector<uint8_t> color;  // empty: no colour
  };
  // What the table pins down: fractions scale by 255 and are cut, so 0.5 gives 127; 300 wraps to
  // 300 - 256 = 44. A lone "1.0" is no colour while "1.000" is one, and a trailing comment counts
  // as black.
  for (const Case& c :
       {Case{"v 1 2 3 255 128 0", {255, 128, 0}}, Case{"v 1 2 3 1.0 0.5 0", {255, 127, 0}},
        Case{"v 1 2 3 300 0 0", {44, 0, 0}}, Case{"v 1 2 3 1.0", {}},
        Case{"v 1 2 3 1.000", {255, 0, 0}}, Case{"v 1 2 3 # comment", {0, 0, 0}}}) {
    SCOPED_TRACE(c.line);
    // The two vertex lines added here carry no colour, so the shape has none whatever the case
    // says. The carriage return also checks that Windows line ends are accepted.
    const auto shapes = Read(std::string(c.line) + "\r\nv 0 0 0\nv 1 1 1\nf 1 2 3\n");
    ASSERT_EQ(shapes.size(), 1u);
    // Colours count only when every vertex line has one: check the first vertex's.
    if (c.color.empty()) {
      EXPECT_TRUE(shapes[0].colors.empty());
      continue;
    }
    // Now all three lines have a colour, so the array holds 3 x 3 bytes, the case's own vertex
    // first.
    const auto mixed = Read(std::string(c.line) + "\nv 0 0 0 1 1 1\nv 1 1 1 1 1 1\nf 1 2 3\n");
    ASSERT_EQ(mixed[0].colors.size(), 9u);
    EXPECT_EQ(std::vector<uint8_t>(mixed[0].colors.begin(), mixed[0].colors.begin() + 3), c.color);
    EXPECT_TRUE(shapes[0].colors.empty()) << "one vertex line without a colour drops them all";
  }
}

TEST(ObjReader, FacesAndNumbers) {
  // The quad becomes a fan around its first corner; the face with two corners adds no triangle.
  auto shapes = Read("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 2\n");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // Negative indices count back from the last position read: with four read, -3 is the second. The
  // unused 9 9 9 does not reach the output. The ".5" comes out as 0, in line with ParseNumber
  // refusing it below.
  shapes = Read("v 9 9 9\nv .5 1e2 -2.5E-1\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].positions, (std::vector<float>{0, 100, -0.25f, 1, 0, 0, 0, 1, 0}));
  // The same corner in two faces of one run is one vertex; with two normals, two.
  shapes =
      Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 0\nf 1//1 2//1 3//1\nf 1//2 2//1 3//1\n");
  // 2//1 and 3//1 are shared by both faces, while position 1 appears with normals 1 and 2: 3 + 1 =
  // 4 vertices.
  EXPECT_EQ(shapes[0].positions.size() / 3, 4u);
  // Texture coordinates for some corners only: the others get (0, 0).
  shapes = Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nf 1/1 2 3\n");
  EXPECT_EQ(shapes[0].uvs, (std::vector<float>{0.5f, 0.25f, 0, 0, 0, 0}));
  double value = 0;
  EXPECT_FALSE(ObjReader::ParseNumber(".5", value));
  EXPECT_FALSE(ObjReader::ParseNumber("1e", value));
  // Parsing stops at the first character that cannot belong to the number, so trailing text is
  // accepted; an exponent without digits, as in "1e", is not.
  ASSERT_TRUE(ObjReader::ParseNumber("-2.5E-1x", value));
  EXPECT_DOUBLE_EQ(value, -0.25);
}

TEST(ObjReader, MaterialsSplitRunsAndNumberTriangles) {
  std::vector<ObjMaterial> materials;
  std::vector<ObjShape> shapes;
  std::string error;
  ObjReader reader;
  // Takes the place of reading a material file: it ignores the name asked for and always yields
  // materials a and b. The image name contains a space and must survive whole.
  auto mtl = [](const std::string&, std::vector<ObjMaterial>& list,
                std::map<std::string, int>& names) {
    ObjReader::ReadMaterials(names, list, "newmtl a\nmap_Kd a file.png\nnewmtl b\n");
  };
  ASSERT_TRUE(reader.ReadStream(shapes, materials,
                                "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl a\n"
                                "f 1 2 3\nusemtl b\n",
                                mtl, error));
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0].diffuseTexture, "a file.png");
  ASSERT_EQ(shapes.size(), 1u);
  // One entry per triangle: -1 for the face before any usemtl, then 0 for a. Material b is listed
  // but no face uses it, and a change of material does not start a new shape.
  EXPECT_EQ(shapes[0].materials, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(shapes[0].positions.size() / 3, 6u) << "a corner before and after a change: two";
}

TEST(ObjReader, OutsideInputLimits) {
  bool ok = true;
  // A corner past the positions read so far: nothing.
  EXPECT_TRUE(Read("v 0 0 0\nv 1 0 0\nf 1 2 3\n", nullptr, &ok).empty());
  EXPECT_FALSE(ok);
  // The same refusal for a texture coordinate: index 4 with no vt line read.
  EXPECT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/4 2 3\n", nullptr, &ok).empty());
  EXPECT_FALSE(ok);
  // A line of 9,000 characters ends the reading with one warning; what came before stays.
  OvTest::LogCapture log;
  // Had reading gone on past the long line, "o next" and its face would have shown up as further
  // geometry.
  const auto shapes = Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# " + std::string(9000, 'x') +
                           "\nv 5 5 5\no next\nf 1 2 4\n");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].indices.size(), 3u);
  size_t warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.rfind("W: ", 0) == 0;
  EXPECT_EQ(warnings, 1u) << log.Text();
}

// Gives each import an empty database in a temporary directory. The directory is declared first,
// so it is destroyed last, after the manager and the accessor that use files in it.
class ObjImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    m_manager.InjectDB(m_db);
  }
  void TearDown() override { m_db.Close(); }
  // Takes the key without the experiment prefix, which ExperimentKey adds, and asks only whether
  // it exists.
  bool Has(const std::string& key) {
    std::string value;
    return m_db.Get(m_db.ExperimentKey(key), value);
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  MeshManager m_manager;
};

TEST_F(ObjImportTest, MissingMaterialFileCountsAsOneMaterialWithoutImages) {
  OvTest::WriteFile(m_dir / "m.obj",
                    "mtllib none.mtl\nv 0 0 0 255 0 0\nv 1 0 0 0 255 0\n"
                    "v 0 1 0 0 0 255\nusemtl x\nf 1 2 3\n");
  OvTest::LogCapture log;
  SurfaceMesh mesh("m.obj", SurfaceMesh::ImportTag{});
  mesh.ImportOBJ((m_dir / "m.obj").string(), &m_manager);
  EXPECT_TRUE(log.Contains("I: Has 1 materials.")) << log.Text();
  EXPECT_TRUE(log.Contains("I: Image files not found, aborting")) << log.Text();
  MeshRecord record;
  std::string why;
  ASSERT_TRUE(MeshRecords::Read(m_db, "m.obj", record, why)) << why;
  // Three position words, one packed normal word and one colour word; texture coordinates would
  // have added two more.
  EXPECT_EQ(record.floatsPerVertex, 5) << "vertex colours";
}

TEST_F(ObjImportTest, MaterialFileThatIsAFifoIsMissingAndNeverWaitedOn) {
  // Opening a FIFO for reading normally blocks until something opens it for writing, which nothing
  // does here. An import that simply opened the path would hang.
  ASSERT_EQ(::mkfifo((m_dir / "pipe.mtl").c_str(), 0600), 0);
  OvTest::WriteFile(m_dir / "f.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const auto start = std::chrono::steady_clock::now();
  SurfaceMesh mesh("f.obj", SurfaceMesh::ImportTag{});
  mesh.ImportOBJ((m_dir / "f.obj").string(), &m_manager);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The geometry is still stored; only the materials are missing.
  EXPECT_TRUE(Has("meshes::f.obj"));
}

TEST_F(ObjImportTest, UnreadableFileStoresNothing) {
  OvTest::LogCapture log;
  SurfaceMesh mesh("none.obj", SurfaceMesh::ImportTag{});
  mesh.ImportOBJ((m_dir / "none.obj").string(), &m_manager);
  // The import reports failure through the log alone, so the test reads the message and then
  // checks that no record was written.
  EXPECT_TRUE(log.Contains("W: Error reading OBJ file: none.obj ; Cannot open file ["))
      << log.Text();
  EXPECT_TRUE(log.Contains("I: Has 0 materials.")) << log.Text();
  EXPECT_FALSE(Has("meshes::none.obj"));
}

}  // namespace
