// Surface meshes without a GL context: records, their checks, saving and loading.
#include "foundation/meshset/surfacemesh.h"

#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <functional>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// Opens a new database for each test and needs no GL context. Tests may close the database early
// when another process has to read it.
class SurfaceMeshTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db")); }
  void TearDown() override { m_db.Close(); }

  // Returns the stored bytes, or an empty string when the key does not exist; several tests use
  // the latter to show that nothing was written.
  std::string Value(const std::string& key) {
    std::string value;
    m_db.Get(m_db.ExperimentKey(key), value);
    return value;
  }

  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

// A mesh of `vertices` vertices with f words each, filled with distinct words, and
// triangles over them.
std::shared_ptr<SurfaceMesh> MakeMesh(const std::string& name, int vertices, int f) {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  std::vector<float> words(static_cast<size_t>(vertices) * f);
  // Multiples of 0.25 up to 244 are exact in a float, so tests can compare the arrays for equality
  // after a round trip.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<float>(i % 977) * 0.25f;
  for (int v = 0; v < vertices; ++v) {
    // Word 3 holds a packed normal, here straight along y, and the material number 3 in its last
    // byte. Read as a float the pattern is not a NaN, so comparing whole arrays still works.
    const int8_t normal[4] = {0, 127, 0, 3};
    std::memcpy(&words[static_cast<size_t>(v) * f + 3], normal, 4);
  }
  mesh->SetVertices(words, f);
  const int triangles = std::max(1, vertices / 3);
  // 65535 vertices still get 16-bit indices, the highest being 65534; one more vertex switches to
  // 32 bits.
  if (vertices > 0xFFFF) {
    std::vector<uint32_t> indices(static_cast<size_t>(triangles) * 3);
    // The modulo keeps each index below the vertex count: with 30 vertices the list starts 0, 7,
    // 14, 21, 28, 5.
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<uint32_t>((i * 7) % vertices);
    mesh->SetIndices32(indices);
  } else {
    std::vector<uint16_t> indices(static_cast<size_t>(triangles) * 3);
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<uint16_t>((i * 7) % vertices);
    mesh->SetIndices16(indices);
  }
  // Set by hand, not computed from the positions, which reach much further than this box.
  mesh->SetLocalBounds(glm::vec3(-1.0f), glm::vec3(2.0f));
  return mesh;
}

// Reads a record and decodes it, or returns null if reading fails or the record is absent. A
// missing key is not a read error: Read succeeds and leaves indexSize at -1. A damaged record
// still yields a mesh, so callers look at GetLoadError.
std::shared_ptr<SurfaceMesh> LoadMesh(ProjectIO::DBAccessor& db, const std::string& name) {
  MeshRecord record;
  std::string why;
  if (!MeshRecords::Read(db, name, record, why) || record.indexSize == -1) return nullptr;
  const bool cancel = false;
  return std::make_shared<SurfaceMesh>(record, name, cancel);
}

TEST_F(SurfaceMeshTest, RoundTripKeepsLayoutAndBytesForEveryWidthAndIndexSize) {
  struct Case {
    int f, vertices;
    bool colors, uvs;
    int indexSize;
  };
  // Four words are the base, colour adds one and texture coordinates two, so the width alone tells
  // what a vertex holds. The last two cases sit on either side of the change of index width.
  const Case cases[] = {{4, 30, false, false, 2},    {5, 30, true, false, 2},
                        {6, 30, false, true, 2},     {7, 30, true, true, 2},
                        {4, 65535, false, false, 2}, {5, 65536, true, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("f=" + std::to_string(c.f) + " vertices=" + std::to_string(c.vertices));
    auto mesh = MakeMesh("m", c.vertices, c.f);
    // Copied before saving, because saving applies the transform to the mesh's own array.
    const std::vector<float> vertices = mesh->GetVertices();
    const auto i16 = mesh->GetIndices16();
    const auto i32 = mesh->GetIndices32();
    ASSERT_TRUE(mesh->SaveWithBounds(m_db, glm::vec3(1, 2, 3), glm::mat4(1.0f)));
    EXPECT_EQ(mesh->GetVertices(), vertices);  // identity leaves the array untouched
    auto loaded = LoadMesh(m_db, "m");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetLoadError().empty());
    // MakeMesh sets neither the colour nor the texture flag, so what the loaded mesh reports has
    // to follow from the word count.
    EXPECT_EQ(loaded->HasVertexColors(), c.colors);
    EXPECT_EQ(loaded->HasTexture(), c.uvs);
    EXPECT_EQ(loaded->GetFloatsPerVertex(), c.f);
    EXPECT_EQ(loaded->GetVertices(), vertices);
    EXPECT_EQ(loaded->GetIndices16(), i16);
    EXPECT_EQ(loaded->GetIndices32(), i32);
    MeshRecord record;
    std::string why;
    ASSERT_TRUE(MeshRecords::Read(m_db, "m", record, why));
    EXPECT_EQ(record.indexSize, c.indexSize);
    // Decoding alone; the loader builds the collision mesh next.
    EXPECT_EQ(loaded->GetCollisionMesh(), nullptr);
    loaded->BuildCollisionMesh(false);
    EXPECT_NE(loaded->GetCollisionMesh(), nullptr);
  }
}

TEST_F(SurfaceMeshTest, SetGeometryPicksIndexWidthByVertexCount) {
  // The last count with 16-bit indices and the first with 32-bit ones.
  for (int vertices : {65535, 65536}) {
    MarchingCubesMesh cubes;
    cubes.vertexCount = static_cast<uint64_t>(vertices);
    cubes.vertices.resize(static_cast<size_t>(vertices));
    // Spreads the vertices over a grid of 50 x 50 per layer, so that each has its own position
    // inside the box given below.
    for (int i = 0; i < vertices; ++i)
      cubes.vertices[i].position = glm::vec3(i % 50, i / 50 % 50, i / 2500);
    cubes.triangleCount = 2;
    // The second triangle uses the last vertex. For 65536 vertices that is index 65535, which
    // would still fit 16 bits: the width follows the vertex count, not the largest index.
    cubes.indices = {0, 1, 2, static_cast<uint64_t>(vertices - 1), 1, 2};
    cubes.bbMin = glm::vec3(0.0f);
    cubes.bbMax = glm::vec3(50.0f);
    SurfaceMesh mesh("n");
    const bool cancel = false;
    mesh.SetGeometry(cubes, cancel);
    EXPECT_EQ(mesh.GetIndices16().empty(), vertices > 0xFFFF);
    EXPECT_EQ(mesh.GetIndices32().empty(), vertices <= 0xFFFF);
    EXPECT_EQ(mesh.GetIndexCount(), 6);
    // Marching cubes geometry arrives without colours or texture coordinates here, leaving
    // position and normal word.
    EXPECT_EQ(mesh.GetFloatsPerVertex(), 4);
  }
}

TEST_F(SurfaceMeshTest, RecordBytesReadFromOutside) {
  auto mesh = std::make_shared<SurfaceMesh>("m");
  // Three vertices of four words with the normal word left at zero, so that the script can compare
  // the decoded values exactly.
  std::vector<float> words = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
  mesh->SetVertices(words, 4);
  std::vector<uint16_t> indices = {0, 1, 2};
  mesh->SetIndices16(indices);
  mesh->SetLocalBounds(glm::vec3(0.0f), glm::vec3(1.0f, 1.0f, 0.0f));
  const std::vector<float> vertices = mesh->GetVertices();
  ASSERT_TRUE(mesh->SaveWithBounds(m_db, glm::vec3(10, 20, 30), glm::mat4(1.0f)));
  // LevelDB lets one process at a time hold a database, so it must be closed before the script
  // opens it.
  m_db.Close();
  std::string out;
  // Walks the record field by field, so it fixes the stored format independently of the C++
  // reader. Each of the two blocks is a length and LZ4 data, followed by its decoded byte count
  // and its element size: 3 x 4 x 4 = 48 bytes of vertices with 4 words, then 3 x 2 = 6 bytes of
  // indices with 2 bytes. The box of six floats comes last and nothing may follow it.
  const std::string script = R"(
import sys, struct, plyvel, lz4.block
db = plyvel.DB(sys.argv[1] + '/db')
v = db.get(b'default::meshes::m')
o = 0
def i32():
    global o
    r = struct.unpack_from('<i', v, o)[0]; o += 4; return r
l1 = i32(); vb = v[o:o+l1]; o += l1
assert i32() == 48 and i32() == 4
l2 = i32(); ib = v[o:o+l2]; o += l2
assert i32() == 6 and i32() == 2
box = struct.unpack_from('<6f', v, o); o += 24
assert o == len(v), (o, len(v))
verts = lz4.block.decompress(vb, uncompressed_size=48)
assert struct.unpack('<12f', verts) == (0,0,0,0,1,0,0,0,0,1,0,0), struct.unpack('<12f', verts)
assert struct.unpack('<3H', lz4.block.decompress(ib, uncompressed_size=6)) == (0, 1, 2)
assert box == (0, 0, 0, 1, 1, 0), box
assert struct.unpack('<ii', db.get(b'default::meshMeta::m')) == (3, 1)
assert len(db.get(b'default::meshBoundingBoxes::m')) == 24
assert struct.unpack('<fff', db.get(b'default::meshColors::m')) == (10, 20, 30)
print('ok')
)";
  EXPECT_EQ(OvTest::RunPythonIn(m_dir.Str(), script, &out), 0) << out;
}

TEST_F(SurfaceMeshTest, TranslationMovesPositionsAndKeepsNormals) {
  auto mesh = MakeMesh("t", 30, 5);
  const std::vector<float> before = mesh->GetVertices();
  const glm::mat4 move = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  ASSERT_TRUE(mesh->Save(m_db, glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(1.0f), move));
  // A reference to the live array, which Save has moved in place; `before` is a copy and keeps the
  // old values.
  const std::vector<float>& after = mesh->GetVertices();
  glm::vec3 min(1e30f), max(-1e30f);
  for (size_t v = 0; v < 30; ++v) {
    // Component k moves by k + 1, matching the translation (1, 2, 3).
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(after[v * 5 + k], before[v * 5 + k] + (k + 1));
    min = glm::min(min, glm::vec3(after[v * 5], after[v * 5 + 1], after[v * 5 + 2]));
    max = glm::max(max, glm::vec3(after[v * 5], after[v * 5 + 1], after[v * 5 + 2]));
    int8_t a[4], b[4];
    std::memcpy(a, &before[v * 5 + 3], 4);
    std::memcpy(b, &after[v * 5 + 3], 4);
    // Unpacking, normalising and packing again may shift a component by one step. The material
    // byte is no part of the normal and has to stay exact.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(a[k] - b[k]), 1);
    EXPECT_EQ(a[3], b[3]);
  }
  glm::vec3 storedMin, storedMax;
  // The stored box has to be the extent of the moved vertices, not the vectors of 0 and 1 handed
  // to Save.
  ASSERT_TRUE(MeshRecords::ParseBox(Value("meshBoundingBoxes::t"), storedMin, storedMax));
  EXPECT_EQ(storedMin, min);
  EXPECT_EQ(storedMax, max);
}

// Planes of several tilts, saved under non-uniform scales (one with a rotation): every
// saved normal is the packed, normalised inverse transpose of the old one, and stays
// perpendicular to its plane's edges as they were moved.
TEST_F(SurfaceMeshTest, NonUniformTransformsKeepNormalsPerpendicular) {
  const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 2.0f));
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1, 1, 0)) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(3.0f, 0.25f, 1.0f));
  const glm::vec3 planeNormals[] = {{1, 2, 3}, {0, 1, 1}, {-1, 0.5f, 0}, {0.3f, -1, 2}};
  for (const glm::mat4& transform : {scale, turned}) {
    for (const glm::vec3& planeNormal : planeNormals) {
      SCOPED_TRACE(testing::Message()
                   << planeNormal.x << " " << planeNormal.y << " " << planeNormal.z);
      // Three corners of a triangle in the plane through the origin with that normal.
      const glm::vec3 n = glm::normalize(planeNormal);
      // The helper vector must not be parallel to any of the plane normals, or the cross product
      // would be zero and normalising it would give NaN.
      const glm::vec3 u = glm::normalize(glm::cross(n, glm::vec3(0.6f, 0.8f, 0.0f)));
      const glm::vec3 w = glm::cross(n, u);
      const glm::vec3 corners[3] = {glm::vec3(0.0f), 4.0f * u, 4.0f * w};
      std::vector<float> words(3 * 4);
      int8_t packed[4] = {0, 0, 0, 5};
      // Packs as the mesh does, by cutting toward zero: a component of 0.7071 becomes 89.8, stored
      // as 89.
      for (int k = 0; k < 3; ++k) packed[k] = static_cast<int8_t>(std::trunc(n[k] * 127.0f));
      for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 3; ++k) words[v * 4 + k] = corners[v][k];
        std::memcpy(&words[v * 4 + 3], packed, 4);
      }
      auto mesh = std::make_shared<SurfaceMesh>("plane");
      mesh->SetVertices(words, 4);
      std::vector<uint16_t> triangle{0, 1, 2};
      mesh->SetIndices16(triangle);
      ASSERT_TRUE(mesh->Save(m_db, glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(1.0f), transform));

      const std::vector<float>& after = mesh->GetVertices();
      // Starts from the packed bytes rather than from n, since those are all that Save gets to
      // see; normalising removes the factor 127.
      const glm::vec3 stored(packed[0], packed[1], packed[2]);
      // Example for the plane (0, 1, 1) under the scale (0.5, 0.5, 2): the inverse transpose gives
      // (0, 2, 0.5), and the edge (0, 1, -1) moves to (0, 0.5, -2), so their product is 1 - 1 = 0.
      // Scaling the normal like a position would give (0, 0.5, 2) and a product of -3.75.
      const glm::vec3 expected =
          glm::normalize(glm::transpose(glm::inverse(glm::mat3(transform))) * stored);
      glm::vec3 moved[3];
      for (int v = 0; v < 3; ++v)
        moved[v] = glm::vec3(after[v * 4], after[v * 4 + 1], after[v * 4 + 2]);
      for (int v = 0; v < 3; ++v) {
        int8_t saved[4];
        std::memcpy(saved, &after[v * 4 + 3], 4);
        EXPECT_EQ(saved[3], 5) << "the material byte is kept";
        for (int k = 0; k < 3; ++k)
          EXPECT_LE(std::abs(saved[k] - static_cast<int>(std::trunc(expected[k] * 127.0f))), 1);
        // Perpendicular to the moved edges, to the packing's precision.
        const glm::vec3 normal = glm::normalize(glm::vec3(saved[0], saved[1], saved[2]));
        // Both vectors have length 1, so the product is the cosine of the angle between them. The
        // allowance covers the steps of 1/127 in each packed component.
        EXPECT_LT(std::abs(glm::dot(normal, glm::normalize(moved[1] - moved[0]))), 0.03f);
        EXPECT_LT(std::abs(glm::dot(normal, glm::normalize(moved[2] - moved[0]))), 0.03f);
      }
    }
  }
}

TEST_F(SurfaceMeshTest, ImportedMeshNormalsAndRefusals) {
  SurfaceMesh mesh("imp", SurfaceMesh::ImportTag{});
  // Triangle 0 is degenerate (all corners at one point); vertex 4 is used by nobody.
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {5, 5, 5}};
  // Triangle (0, 3, 2) has two corners at the origin, so it has no area either. The import has to
  // cope with faces that give no direction for a normal.
  std::vector<uint16_t> indices = {0, 1, 2, 0, 3, 2};
  // Only makes room for five vertices; the positions are handed over with SaveImportedMesh.
  mesh.AllocateVertices(5);
  mesh.SetIndices16(indices);
  ASSERT_TRUE(mesh.SaveImportedMesh(m_db, positions, {}, {}, {}));
  for (int v = 0; v < 5; ++v) {
    uint8_t word[4];
    std::memcpy(word, &mesh.GetVertices()[v * 4 + 3], 4);
    EXPECT_EQ(word[3], 0);  // empty material list
  }
  uint8_t unused[4];
  std::memcpy(unused, &mesh.GetVertices()[4 * 4 + 3], 4);
  // The three normal bytes are ORed, so the result is zero only if each of them is: a vertex
  // without faces keeps a zero normal.
  EXPECT_EQ(unused[0] | unused[1] | unused[2], 0);
  EXPECT_EQ(Value("meshColors::imp"), "");

  // An index equal to the vertex count writes nothing.
  SurfaceMesh bad("bad", SurfaceMesh::ImportTag{});
  // With five vertices the highest valid index is 4.
  std::vector<uint16_t> badIndices = {0, 1, 5};
  bad.AllocateVertices(5);
  bad.SetIndices16(badIndices);
  EXPECT_FALSE(bad.SaveImportedMesh(m_db, positions, {}, {}, {}));
  EXPECT_EQ(Value("meshes::bad"), "");
}

TEST_F(SurfaceMeshTest, NamesThatCannotBeStoredAreRefused) {
  OvTest::LogCapture log;
  // The first name contains a colon, the character that separates the parts of a record key, and
  // the second is one character over the longest name accepted below.
  for (const std::string& name : {std::string("a:b"), std::string(237, 'x')}) {
    auto mesh = MakeMesh(name, 6, 4);
    EXPECT_FALSE(mesh->SaveWithBounds(m_db, glm::vec3(1.0f), glm::mat4(1.0f)));
    EXPECT_TRUE(log.Contains("Mesh name cannot be stored"));
  }
  // Exactly at the limit, to show that the refusal above starts at 237 and not earlier.
  auto longest = MakeMesh(std::string(236, 'y'), 6, 4);
  EXPECT_TRUE(longest->SaveWithBounds(m_db, glm::vec3(1.0f), glm::mat4(1.0f)));
}

// Every damaged record drops that mesh alone, with a warning, and nothing crashes.
TEST_F(SurfaceMeshTest, DamagedRecordsAreRefused) {
  auto good = MakeMesh("g", 30, 5);
  ASSERT_TRUE(good->SaveWithBounds(m_db, glm::vec3(1.0f), glm::mat4(1.0f)));
  const std::string value = Value("meshes::g");
  MeshRecord base;
  std::string why;
  // Parsed once; each case then edits its own copy, so no damage carries over to the next.
  ASSERT_TRUE(MeshRecords::Parse(value, base, why));

  using Edit = std::function<void(MeshRecord&)>;
  // Each edit breaks one rule of the record. Adding 20 bytes is exactly one more vertex of five
  // words, so the stated size still looks plausible and only decoding reveals the difference. The
  // huge size, 2000000000, still fits a signed 32-bit number.
  const std::pair<const char*, Edit> records[] = {
      {"f = 0", [](MeshRecord& r) { r.floatsPerVertex = 0; }},
      {"f = 9", [](MeshRecord& r) { r.floatsPerVertex = 9; }},
      {"index size 3", [](MeshRecord& r) { r.indexSize = 3; }},
      {"decoded size differs", [](MeshRecord& r) { r.vertexBytes += 20; }},
      {"huge stated size", [](MeshRecord& r) { r.vertexBytes = 20 * 100000000; }},
      {"nan box", [](MeshRecord& r) { r.min.x = NAN; }},
      {"index equal to vertex count",
       [](MeshRecord& r) {
         // The mesh has vertices 0 to 29. The block is compressed anew with a matching byte count,
         // so the record is well formed and only the index 30 is out of range.
         std::vector<uint16_t> indices = {0, 1, 30};
         MeshRecords::CompressGeometry(indices.data(), 6, r.indexData);
         r.indexBytes = 6;
       }},
  };
  OvTest::LogCapture log;
  for (const auto& [label, edit] : records) {
    SCOPED_TRACE(label);
    MeshRecord record = base;
    edit(record);
    // Refused by the reader, and by the constructor for records from elsewhere.
    MeshRecord parsed;
    // Parse does not decode the blocks, so it accepts the two cases whose damage shows only in the
    // decoded data. The constructor has to catch those itself.
    EXPECT_EQ(MeshRecords::Parse(MeshRecords::Serialise(record), parsed, why),
              std::string(label) == "decoded size differs" ||
                  std::string(label) == "index equal to vertex count");
    const bool cancel = false;
    // Cleared for each case, so that the message found below comes from this record.
    log.Clear();
    SurfaceMesh mesh(record, "d", cancel);
    // The constructor does not throw: it leaves an empty mesh and an error text for the caller to
    // check.
    EXPECT_FALSE(mesh.GetLoadError().empty());
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_TRUE(log.Contains("Mesh record d is damaged"));
  }
  // L1 past the value, and a value cut at every field boundary.
  std::string past = value;
  // Overwrites the first field, the length of the vertex block, with a number far larger than the
  // whole value.
  const int32_t huge = 1 << 30;
  std::memcpy(past.data(), &huge, 4);
  EXPECT_FALSE(MeshRecords::Parse(past, base, why));
  // Tries each shorter length from empty to one byte missing, so cuts inside a field are covered
  // as well as those between fields.
  for (size_t cut = 0; cut < value.size(); ++cut) {
    MeshRecord parsed;
    EXPECT_FALSE(MeshRecords::Parse(value.substr(0, cut), parsed, why)) << cut;
  }
}

TEST_F(SurfaceMeshTest, CancelledLoadLeavesNoGeometry) {
  auto mesh = MakeMesh("c", 30, 4);
  ASSERT_TRUE(mesh->SaveWithBounds(m_db, glm::vec3(1.0f), glm::mat4(1.0f)));
  MeshRecord record;
  std::string why;
  ASSERT_TRUE(MeshRecords::Read(m_db, "c", record, why));
  // Already set when the constructor starts, so the load is given up although the record itself is
  // good.
  const bool cancel = true;
  SurfaceMesh loaded(record, "c", cancel);
  EXPECT_EQ(loaded.GetVertexCount(), 0);
  EXPECT_EQ(loaded.GetCollisionMesh(), nullptr);
  MeshRecord absent;
  // A name without a record is not an error: Read returns true and marks the absence with an index
  // size of -1, which LoadMesh tests for.
  EXPECT_TRUE(MeshRecords::Read(m_db, "none", absent, why));
  EXPECT_EQ(absent.indexSize, -1);
}

TEST_F(SurfaceMeshTest, ViewBoundsAndDistances) {
  SurfaceMesh mesh("v");
  mesh.SetLocalBounds(glm::vec3(0.0f), glm::vec3(2.0f));
  // The point lies inside the box, so the box distance is 0. The centre is (1, 1, 1), 0.5 away,
  // and the result 0.25 shows that distances are squared.
  mesh.UpdateViewBounds(glm::vec3(1.5f, 1.0f, 1.0f), glm::mat4(1.0f));
  EXPECT_FLOAT_EQ(mesh.GetBoxDistance(), 0.0f);
  EXPECT_FLOAT_EQ(mesh.GetCentreDistance(), 0.25f);
  mesh.UpdateViewBounds(
      glm::vec3(5.0f, 1.0f, 1.0f),
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), glm::vec3(2.0f)));
  // The point is taken in the mesh's own coordinates, whatever the matrix: x = 5 is 3 beyond the
  // local box edge at 2, and 3 squared is 9.
  EXPECT_FLOAT_EQ(mesh.GetBoxDistance(), 9.0f);
  glm::vec3 min, max;
  mesh.GetWorldBounds(min, max);
  // Only the world bounds use the matrix, which scales first and then moves: x from 0 x 2 + 10 =
  // 10 to 2 x 2 + 10 = 14.
  EXPECT_EQ(min, glm::vec3(10, 0, 0));
  EXPECT_EQ(max, glm::vec3(14, 4, 4));
}

}  // namespace
