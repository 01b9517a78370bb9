// The mesh manager without a GL context: saving, copying and deleting records, tags and
// opacities, the state shared with a session, OBJ export and the import dispatch.
#include "foundation/meshset/meshmanager.h"

#include <gtest/gtest.h>
#include <leveldb/options.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/swcmanager/palettecolor.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/meshtoolfixture.h"

namespace {

// Drives the mesh manager against a fresh database and checks records, log lines and written
// files. Most tests create their own manager, give it the database with InjectDB and put records
// in beforehand with PutMesh or directly. Saving runs as a background job that also needs the
// frame thread, so that test calls RunTasks before it looks at results; imports and exports have a
// blocking form and one that is watched through its percentage. The last test uses a core with its
// project, to follow state from the manager into the shared world state and back.
class MeshManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db")); }
  // A manager made in a test body is a local and is gone by now, so the database is not closed
  // under a running manager here.
  void TearDown() override { m_db.Close(); }

  // Runs the frame thread's share until the manager is idle (at most 30 s).
  bool RunTasks(MeshManager& manager) {
    // The steady clock can't be set back or forward, so the limit holds even when the system time
    // changes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // GetState is non-zero while a job is under way. A job that waits for its frame-thread step
    // ends only because Update is called here; a plain sleep would run into the time limit.
    while (manager.GetState()) {
      if (std::chrono::steady_clock::now() > end) return false;
      TaskManager::GetInstance()->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // An absent key gives an empty string, the same as an empty value. Use Has where the difference
  // matters.
  std::string Value(const std::string& key) {
    std::string value;
    m_db.Get(m_db.ExperimentKey(key), value);
    return value;
  }
  // The key is given without its experiment prefix, such as "meshes::old"; ExperimentKey adds it.
  bool Has(const std::string& key) {
    std::string value;
    return m_db.Get(m_db.ExperimentKey(key), value);
  }
  // Stores a geometry record of the positions and triangles with 16- or 32-bit indices.
  void PutMesh(const std::string& name, const std::vector<glm::vec3>& positions,
               const std::vector<uint32_t>& indices, int indexSize, bool meta = true) {
    std::vector<float> words;
    // Four words a vertex: the position, then the normal word, left at zero here.
    for (const glm::vec3& p : positions) words.insert(words.end(), {p.x, p.y, p.z, 0.0f});
    MeshRecord record;
    // The byte counts in the record are the unpacked sizes; the compressed data carries its own
    // length.
    record.vertexBytes = int32_t(words.size() * 4);
    record.floatsPerVertex = 4;
    MeshRecords::CompressGeometry(words.data(), words.size() * 4, record.vertexData);
    std::vector<uint8_t> bytes;
    for (uint32_t i : indices) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&i);
      // Takes the low bytes of each index, which come first on a little-endian machine: 3 becomes
      // 03 00 at width 2. At that width an index must stay below 65536, or its upper half is lost.
      bytes.insert(bytes.end(), b, b + indexSize);
    }
    record.indexBytes = int32_t(bytes.size());
    record.indexSize = indexSize;
    MeshRecords::CompressGeometry(bytes.data(), bytes.size(), record.indexData);
    // A fixed corner and not one computed from the positions, so tests must not rely on the bounds
    // of these records.
    record.max = glm::vec3(1.0f);
    ASSERT_TRUE(
        m_db.Put(m_db.ExperimentKey(MeshRecords::kMeshes + name), MeshRecords::Serialise(record)));
    // The meta record holds the vertex and triangle counts. Leaving it out gives a mesh that has
    // geometry but no counts, which the export has to cope with.
    if (meta) {
      ASSERT_TRUE(m_db.Put(
          m_db.ExperimentKey(MeshRecords::kMeta + name),
          MeshRecords::SerialiseMeta(int32_t(positions.size()), int32_t(indices.size() / 3))));
    }
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

// The number after `label` at the start of a line of `assimp info`, -1 when absent.
int InfoCount(const std::string& info, const std::string& label) {
  size_t at = 0;
  while ((at = info.find(label, at)) != std::string::npos) {
    // The label counts only at the start of a line, so the same word inside another line is passed
    // over. atoi skips the blanks between the label and the number.
    if (at == 0 || info[at - 1] == '\n') return std::atoi(info.c_str() + at + label.size());
    at += label.size();
  }
  return -1;
}

// A new, unsaved mesh of `n` triangles in a row with its CPU arrays.
std::shared_ptr<SurfaceMesh> NewMesh(const std::string& name, int n) {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  std::vector<float> words;
  std::vector<uint16_t> indices;
  // Indices are 16-bit, so n may be at most 21845, whose last index is 65534; beyond that they
  // would wrap.
  for (int t = 0; t < n; ++t) {
    for (int k = 0; k < 3; ++k) {
      // The normal is four signed bytes, here pointing along +z, carried in the bits of one float.
      // memcpy keeps the bits as they are, where a conversion would change them.
      const int8_t normal[4] = {0, 0, 127, 0};
      float packed;
      std::memcpy(&packed, normal, 4);
      // Triangle t has the corners (t, 0, t), (t + 1, 0, t) and (t, 1, t), so its x values tell
      // which triangle and which corner a stored vertex came from.
      words.insert(words.end(), {float(t + (k == 1)), float(k == 2), float(t), packed});
      indices.push_back(uint16_t(3 * t + k));
    }
  }
  mesh->SetVertices(words, 4);
  mesh->SetIndices16(indices);
  // The exact box of the corners: for n = 2, x reaches 2, y reaches 1 and z reaches 1.
  mesh->SetLocalBounds(glm::vec3(0.0f), glm::vec3(float(n), 1.0f, float(n - 1)));
  return mesh;
}

TEST_F(MeshManagerTest, SavingNewMeshesWritesTheirRecordsOnce) {
  MeshManager manager;
  manager.InjectDB(m_db);
  auto set = std::make_shared<MeshSet>();
  set->AddMesh(NewMesh("old", 1));  // saved earlier: not part of the batch
  for (int k = 1; k <= 3; ++k) {
    set->AddMesh(NewMesh("m" + std::to_string(k), k + 1));
    // The colour is set under the mesh's name before the save, which writes it along with the
    // geometry.
    manager.SetNewMeshColor("m" + std::to_string(k), GetPaletteColor(k));
  }
  // The count refers to the end of the set: of four meshes the last three are saved, and the first
  // is left alone.
  set->SetUnsavedMeshCount(3);
  OvTest::LogCapture log;
  manager.SaveMeshSet(set);
  // The flags, the count and the freed arrays are checked after the job has ended; looked at
  // earlier, they could still show the state before the save.
  ASSERT_TRUE(RunTasks(manager));
  EXPECT_FALSE(Has("meshes::old"));
  EXPECT_EQ(set->GetUnsavedMeshCount(), 0u);
  size_t saved = 0;
  // Compares the whole line, so the sum is the number of times the message appeared: once for the
  // batch, not once for each mesh.
  for (const std::string& line : log.Lines()) saved += line == "I: New meshes have been saved.";
  EXPECT_EQ(saved, 1u) << log.Text();
  for (const auto& mesh : set->GetMeshes()) {
    if (mesh->GetName() == "old") continue;
    EXPECT_FALSE(mesh->IsUnsaved());
    EXPECT_TRUE(mesh->GetVertices().empty()) << "CPU arrays are freed once stored";
  }
  // The stored colours are the palette colours on the 0-255 scale.
  EXPECT_EQ(manager.GetMeshColor(*set->GetMeshes()[2]) * 255.0f, GetPaletteColor(2));
  // LevelDB lets one process at a time open a database, so it must be closed here before Python
  // can read it.
  m_db.Close();
  std::string out;
  // Reads the records with another LevelDB and LZ4 binding, so the stored layout is checked apart
  // from the C++ reader. For k = 2 there are 9 vertices and 3 triangles, and the x values, 16
  // bytes apart, are 0 1 0, 1 2 1, 2 3 2. The vertex block is a 32-bit packed length, the packed
  // bytes, then the 32-bit raw size.
  const std::string script = R"(
import sys, struct, plyvel, lz4.block
sys.path.insert(0, '.')
db = plyvel.DB(sys.argv[1] + '/db')
for k in (1, 2, 3):
    n = k + 1
    assert struct.unpack('<ii', db.get(b'default::meshMeta::m%d' % k)) == (3 * n, n)
    v = db.get(b'default::meshes::m%d' % k)
    l = struct.unpack_from('<i', v, 0)[0]
    verts = lz4.block.decompress(v[4:4 + l], uncompressed_size=struct.unpack_from('<i', v, 4 + l)[0])
    xs = [struct.unpack_from('<f', verts, 16 * i)[0] for i in range(3 * n)]
    assert xs == [float(t + (c == 1)) for t in range(n) for c in range(3)], xs
    assert db.get(b'default::meshBoundingBoxes::m%d' % k) is not None
    assert db.get(b'default::meshColors::m%d' % k) is not None
print('ok')
)";
  EXPECT_EQ(OvTest::RunPythonIn(m_dir.Str(), script, &out), 0) << out;
}

TEST_F(MeshManagerTest, DeletingAndCopyingRecords) {
  MeshManager manager;
  manager.InjectDB(m_db);
  const char* families[] = {
      "meshes::",           "meshBoundingBoxes::", "meshMeta::",     "meshColors::",
      "meshSpecificTags::", "meshMaterials::",     "meshTransform::"};
  // The name "m" is a prefix of "mm", so a deletion that matched by prefix would take both; the
  // checks below want "mm" to survive in each family.
  for (const char* family : families) {
    ASSERT_TRUE(m_db.Put(m_db.ExperimentKey(std::string(family) + "m"), "x"));
    ASSERT_TRUE(m_db.Put(m_db.ExperimentKey(std::string(family) + "mm"), "x"));
  }
  // An empty name must delete nothing. Its keys would be the bare family names, which are prefixes
  // of the whole family.
  manager.DeleteMeshRecords("");
  manager.DeleteMeshRecords("m");
  for (const char* family : families) {
    EXPECT_FALSE(Has(std::string(family) + "m")) << family;
    EXPECT_TRUE(Has(std::string(family) + "mm")) << family;
  }
  // A material without a texture is not copied; one with a texture is, to every target.
  MeshMaterialRecord empty;
  ASSERT_TRUE(m_db.Put(m_db.ExperimentKey("meshMaterials::plain"), MeshRecords::Serialise(empty)));
  manager.CopyMaterialRecords("plain", {"a", "b"});
  EXPECT_FALSE(Has("meshMaterials::a"));
  EXPECT_FALSE(Has("meshMaterials::b"));
  MeshMaterialRecord textured;
  textured.rasterType = 9;
  textured.width = textured.height = textured.layers = 1;
  // The sizes are -1, for pixels kept without compression, and 4, the raw length. The length of 12
  // is given because the bytes contain zeros, where a plain literal would end. The literal is in
  // two parts because a to d are hex digits and would be read as part of the last escape.
  textured.blob = std::string(
      "\xff\xff\xff\xff\x04\x00\x00\x00"
      "abcd",
      12);
  ASSERT_TRUE(m_db.Put(m_db.ExperimentKey("meshMaterials::tex"), MeshRecords::Serialise(textured)));
  manager.CopyMaterialRecords("tex", {"a", "b"});
  // The copy must be the same bytes as the source, not just a record with the same meaning.
  EXPECT_EQ(Value("meshMaterials::a"), Value("meshMaterials::tex"));
  EXPECT_EQ(Value("meshMaterials::b"), Value("meshMaterials::tex"));
}

TEST_F(MeshManagerTest, TagsAndOpacities) {
  m_db.WriteExperimentStringVector("meshTags", {"a", "b"});
  // Only "a" has a stored opacity; "b" is in the tag list without one and comes out as 1.
  m_db.WriteFloat(m_db.ExperimentKey("tagOpacities::a"), 0.5f);
  MeshManager manager;
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetTagOpacities(), (std::map<std::string, float>{{"a", 0.5f}, {"b", 1.0f}}));
  const auto tags = manager.GetTags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags.at("b")->name, "b");

  // Global 0.5 and tags 0.8, 0.3: the highest rule gives 0.8, else 0.3; above 1 is capped.
  SurfaceMesh mesh("m");
  mesh.SetTagNames({"x", "y"});
  // Without the third argument the opacity lives in the manager alone; with true it is written to
  // the database as well, as the two checks below tell apart.
  manager.SetTagOpacity("x", 0.8f);
  manager.SetTagOpacity("y", 0.3f, true);
  EXPECT_FLOAT_EQ(m_db.ReadFloat(m_db.ExperimentKey("tagOpacities::y"), 0.0f), 0.3f);
  EXPECT_FALSE(Has("tagOpacities::x"));
  manager.SetGlobalOpacity(0.5f);
  ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", true);
  // The larger of the two tags, 0.8, wins although the global opacity is 0.5.
  EXPECT_FLOAT_EQ(manager.GetMeshOpacity(mesh), 0.8f);
  ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
  // With the rule off the lowest value counts: of 0.5, 0.8 and 0.3 that is 0.3.
  EXPECT_FLOAT_EQ(manager.GetMeshOpacity(mesh), 0.3f);
  // No tag lowers the value for this mesh, so the global 2.0 itself is what gets capped to 1.
  manager.SetGlobalOpacity(2.0f);
  SurfaceMesh untagged("u");
  EXPECT_FLOAT_EQ(manager.GetMeshOpacity(untagged), 1.0f);
  // A tag never seen enters the table with 1.
  SurfaceMesh fresh("f");
  fresh.SetTagNames({"new"});
  // Called for its side effect, the new entry in the table; the opacity it returns is not looked
  // at.
  manager.GetMeshOpacity(fresh);
  EXPECT_FLOAT_EQ(manager.GetTagOpacities().at("new"), 1.0f);
}

TEST_F(MeshManagerTest, DamagedValuesAreRefusedWithTheSerialisationError) {
  // Four bytes where two 32-bit numbers are expected, so the value ends after the first one.
  ASSERT_TRUE(m_db.Put(m_db.ExperimentKey("meshMeta::x"), std::string(4, '\1')));
  try {
    m_db.ReadIVec2(m_db.ExperimentKey("meshMeta::x"), glm::ivec2(0));
    // Reached only if the read returns; without it a read that threw nothing would let the test
    // pass.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The whole text is compared, and the line number in it is part of the fixed message.
    EXPECT_STREQ(e.what(), "IO Error. Failed on ReadInt in QFSerialisation line 191");
  }
  // A string list claiming 2^31 - 1 strings in 8 bytes gives no tags (and allocates nothing).
  const int32_t claims[2] = {INT32_MAX, 3};
  ASSERT_TRUE(m_db.Put(m_db.ExperimentKey("meshSpecificTags::x"),
                       std::string(reinterpret_cast<const char*>(claims), 8)));
  // So does a damaged tag list.
  ASSERT_TRUE(m_db.Put(m_db.ExperimentKey("meshTags"),
                       std::string(reinterpret_cast<const char*>(claims), 8)));
  // Capturing starts before the manager gets the database, so that a warning about the tag list is
  // caught whenever it is read.
  OvTest::LogCapture log;
  MeshManager manager;
  manager.InjectDB(m_db);
  EXPECT_TRUE(manager.GetTags().empty());
  SurfaceMesh mesh("x");
  // The damaged value is read without an exception reaching the caller: the result is empty and
  // the log names the key.
  EXPECT_TRUE(manager.GetMeshSpecificTags(mesh).empty());
  EXPECT_TRUE(
      log.Contains("W: Stored value meshSpecificTags::x is damaged: IO Error. Failed on "
                   "ReadInt in QFSerialisation line 191"))
      << log.Text();
  EXPECT_TRUE(log.Contains("W: Stored value meshTags is damaged")) << log.Text();
}

// ---- Shared state -----------------------------------------------------------------------------

TEST_F(MeshManagerTest, SessionStateIsAdoptedWhenSound) {
  MeshManager manager;
  manager.InjectDB(m_db);
  auto set = std::make_shared<MeshSet>();
  auto a = NewMesh("a", 1), b = NewMesh("b", 1);
  set->AddMesh(a);
  set->AddMesh(b);
  StateSync::WorldState state;
  state.Initialize();
  // Section 16 carries the tag opacities and section 29 the name of the selected mesh.
  state.WriteSection(16, std::map<std::string, float>{{"t", 0.25f}});
  state.SetField<float>(StateSync::RecordOffset::SurfaceGlobalOpacity, 0.75f);
  state.SetField<uint8_t>(StateSync::RecordOffset::UseHighestTagOpacity, 1);
  state.WriteSection(29, std::string("b"));
  // Cleared first, so that the flags checked below can only come from adopting the state.
  manager.SetMenuRefreshFlags(0);
  manager.ApplyWorldState(state, set.get());
  EXPECT_EQ(manager.GetTagOpacities(), (std::map<std::string, float>{{"t", 0.25f}}));
  EXPECT_FLOAT_EQ(manager.GetGlobalOpacity(), 0.75f);
  EXPECT_EQ(manager.GetMenuRefreshFlags(), 0x0101) << "a change of the highest-tag flag";
  // The state holds just a name; the mesh is found by that name in the set passed in.
  EXPECT_EQ(manager.GetSelectedMesh(), b);
  EXPECT_TRUE(b->IsHighlighted());

  // A hover of the selected mesh ends without taking its highlight; another's goes.
  manager.SetHoveredMesh(b, true);
  manager.SetHoveredMesh(a, false);
  EXPECT_TRUE(a->IsHighlighted());
  // No hover is set between the one on a and this update, so a loses its highlight. The selected b
  // keeps its own.
  manager.Update();
  EXPECT_TRUE(b->IsHighlighted());
  EXPECT_FALSE(a->IsHighlighted());

  // A section 16 claiming 10^6 entries in 12 bytes changes nothing, with one warning.
  state.WriteSection(16, std::map<int32_t, int32_t>{{0, 0}});
  std::string_view bytes = state.GetSectionBytes(16);
  ASSERT_EQ(bytes.size(), 12u);
  const int32_t million = 1000000;
  // Overwrites the count in place, in the state's own bytes. Writing through the view changes
  // nothing about the section's length, so the claim no longer fits the 12 bytes.
  std::memcpy(const_cast<char*>(bytes.data()), &million, 4);
  // A sound field next to the damaged section. It must not be adopted either: the global opacity
  // stays at 0.75, so the state is taken as a whole or not at all.
  state.SetField<float>(StateSync::RecordOffset::SurfaceGlobalOpacity, 0.1f);
  OvTest::LogCapture log;
  manager.ApplyWorldState(state, set.get());
  // The second call with the same damage must stay silent, or a session would fill the log on
  // repeated updates.
  manager.ApplyWorldState(state, set.get());
  EXPECT_FLOAT_EQ(manager.GetGlobalOpacity(), 0.75f);
  EXPECT_EQ(manager.GetTagOpacities(), (std::map<std::string, float>{{"t", 0.25f}}));
  size_t warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.rfind("W: ", 0) == 0;
  EXPECT_EQ(warnings, 1u) << log.Text();

  // An empty section 29 clears the selection and its highlight.
  state.WriteSection(16, std::map<std::string, float>{});
  state.WriteSection(29, std::string());
  manager.ApplyWorldState(state, set.get());
  EXPECT_EQ(manager.GetSelectedMesh(), nullptr);
  EXPECT_FALSE(b->IsHighlighted());
}

// ---- OBJ export -------------------------------------------------------------------------------

TEST_F(MeshManagerTest, ExportWritesVerticesThenFaces) {
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {1.5f, 0, 0}, {0, 2.25f, -1}, {1, 1, 1}};
  const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
  // The same mesh with 2-byte and 4-byte indices; both files must come out with the same text.
  PutMesh("short", positions, indices, 2);
  PutMesh("long", positions, indices, 4);
  // Voxels of 0.5 x 2 x 4 um: the file holds (stored - 0.5) times the voxel size, voxel 0's
  // centre at 0.
  m_db.WriteVec3("voxelSize", glm::vec3(0.5f, 2.0f, 4.0f));
  m_db.PutSerialised("voxelUnit", "\xCE\xBCm");
  MeshManager manager;
  manager.InjectDB(m_db);
  // One path has a foreign extension, which is replaced by .obj; the other has none and is used as
  // it is.
  const std::string a = (m_dir / "a.ply").string(), b = (m_dir / "b").string();
  // Pairs up to the shorter list.
  ASSERT_TRUE(manager.WriteMeshOBJs({"short", "long", "ignored"}, {a, b}));
  EXPECT_FLOAT_EQ(manager.GetMeshIOPercentage(), 100.0f);
  EXPECT_EQ(manager.GetMeshIOItemizedProgress(), glm::ivec2(2, 2));
  EXPECT_EQ(manager.GetMeshIOName(), "b");
  // The second vertex, stored as (1.5, 0, 0), becomes ((1.5 - 0.5) * 0.5, -0.5 * 2, -0.5 * 4) =
  // (0.5, -1, -2). Faces count from 1 in OBJ, so the triangle 0 1 2 is written as 1 2 3.
  const std::string expected =
      "# frame: physical, unit \xCE\xBCm, origin at the first voxel's centre, voxel size 0.5 2 "
      "4\n"
      "v -0.250000 -1.000000 -2.000000\nv 0.500000 -1.000000 -2.000000\n"
      "v -0.250000 3.500000 -6.000000\nv 0.250000 1.000000 2.000000\n"
      "f 1 2 3\nf 3 2 4\n";
  EXPECT_EQ(OvTest::ReadFile(m_dir / "a.obj"), expected);
  EXPECT_EQ(OvTest::ReadFile(m_dir / "b"), expected);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "a.ply"));
  std::string out;
  // A reader from outside the project must accept the file, comment line included, and find the
  // same four vertices and two faces.
  EXPECT_EQ(OvTest::RunCommand("assimp info " + (m_dir / "a.obj").string(), &out), 0) << out;
  EXPECT_EQ(InfoCount(out, "Vertices:"), 4) << out;
  EXPECT_EQ(InfoCount(out, "Faces:"), 2) << out;

  // In the stored frame, as earlier builds wrote it.
  manager.SetFileFrame(MeshManager::FileFrame::Voxels);
  // The same path again, so the earlier a.obj is replaced, now with the stored numbers unchanged.
  ASSERT_TRUE(manager.WriteMeshOBJs({"short"}, {a}));
  EXPECT_EQ(OvTest::ReadFile(m_dir / "a.obj"),
            "# frame: voxels, the volume's voxels from its corner\n"
            "v 0.000000 0.000000 0.000000\nv 1.500000 0.000000 0.000000\n"
            "v 0.000000 2.250000 -1.000000\nv 1.000000 1.000000 1.000000\n"
            "f 1 2 3\nf 3 2 4\n");
}

// Imports take a file in the project's unit from the first voxel's centre, or in voxels from
// the corner when the file says so or the manager is told so; a voxel size that is no
// positive number counts as 1 on its axis.
TEST_F(MeshManagerTest, ImportsReadTheFilesFrame) {
  // The zero on z is the size that is no positive number, so z is read as if a voxel were 1 deep.
  m_db.WriteVec3("voxelSize", glm::vec3(0.5f, 2.0f, 0.0f));
  const std::string body = "v 0 0 0\nv 1 0 0\nv 0 4 2\nf 1 2 3\n";
  OvTest::WriteFile(m_dir / "um.obj", body);
  // The frame line is the second comment, so it has to be found without being the first line of
  // the file.
  OvTest::WriteFile(m_dir / "marked.obj", "# made here\n# frame: voxels, from the corner\n" + body);
  OvTest::WriteFile(m_dir / "old.obj", body);
  MeshManager manager;
  manager.InjectDB(m_db);
  ASSERT_TRUE(
      manager.ImportMeshFiles({(m_dir / "um.obj").string(), (m_dir / "marked.obj").string()}));
  // Changed between two jobs: the files above were read in the default frame, the one below, which
  // has no mark, in voxels.
  manager.SetFileFrame(MeshManager::FileFrame::Voxels);
  ASSERT_TRUE(manager.ImportMeshFiles({(m_dir / "old.obj").string()}));
  struct Case {
    const char* name;
    std::vector<float> xyz;
  } cases[] = {
      {"um.obj", {0.5f, 0.5f, 0.5f, 2.5f, 0.5f, 0.5f, 0.5f, 2.5f, 2.5f}},
      {"marked.obj", {0, 0, 0, 1, 0, 0, 0, 4, 2}},
      {"old.obj", {0, 0, 0, 1, 0, 0, 0, 4, 2}},
  };
  for (const Case& c : cases) {
    MeshRecord record;
    std::string why;
    ASSERT_TRUE(MeshRecords::Read(m_db, c.name, record, why)) << c.name << ": " << why;
    std::vector<float> words(size_t(record.vertexBytes) / 4);
    ASSERT_TRUE(
        MeshRecords::DecompressGeometry(record.vertexData, words.data(), record.vertexBytes));
    const size_t stride = size_t(record.floatsPerVertex);
    // One triangle of three vertices; the check also keeps the loops below inside the array.
    ASSERT_EQ(words.size(), 3 * stride) << c.name;
    for (size_t v = 0; v < 3; ++v)
      for (size_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(words[v * stride + k], c.xyz[3 * v + k]) << c.name << " " << v << " " << k;
  }
}

TEST_F(MeshManagerTest, ExportEndsAtHundredWhateverHappens) {
  std::vector<glm::vec3> positions;
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < 3000; ++i) {
    positions.emplace_back(float(i), 0.0f, 1.0f);
    // The last triangles wrap round to the first vertices: 2999, 0, 1. No index goes past the 3000
    // vertices, and they fit in 16 bits.
    indices.insert(indices.end(), {i, (i + 1) % 3000, (i + 2) % 3000});
  }
  PutMesh("m", positions, indices, 2);
  PutMesh("nometa", positions, indices, 2, false);
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string path;
    bool cancel;
    bool result;
    const char* log;
  };
  const std::string dir = m_dir.Str();
  // A cancel, a folder that doesn't exist and an unknown mesh are failures; an empty list is a
  // success with nothing to do, and a mesh without its counts is still written.
  for (const Case& c : {Case{"cancelled", {"m"}, dir + "/c.obj", true, false, nullptr},
                        Case{"unwritable",
                             {"m"},
                             dir + "/no/such/x.obj",
                             false,
                             false,
                             "E: Mesh export failed: cannot write"},
                        Case{"missing mesh",
                             {"none"},
                             dir + "/n.obj",
                             false,
                             false,
                             "E: Mesh export failed: no mesh none"},
                        Case{"empty list", {}, dir + "/e.obj", false, true, nullptr},
                        Case{"no meta", {"nometa"}, dir + "/nm.obj", false, true, nullptr}}) {
    SCOPED_TRACE(c.what);
    // A manager of its own for each case, so that neither a cancel nor a percentage carries over
    // from the one before.
    MeshManager manager;
    manager.InjectDB(m_db);
    // The cancel comes before the job starts and must still hold for it, not be wiped at its
    // start.
    if (c.cancel) manager.CancelMeshIO();
    OvTest::LogCapture log;
    EXPECT_EQ(manager.WriteMeshOBJs(c.names, {c.path}), c.result);
    // Reached on failure too; a caller that waits for 100 would otherwise wait for ever.
    EXPECT_FLOAT_EQ(manager.GetMeshIOPercentage(), 100.0f);
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
    if (!c.result) {
      EXPECT_FALSE(std::filesystem::exists(c.path)) << "no partial file";
    }
    // Nothing else is left beside it either.
    if (c.cancel) {
      // Looks for the name anywhere in an entry, so a working file such as c.obj with something
      // added would be found as well.
      for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("c.obj"), std::string::npos);
    }
  }
  // Progress seen from another thread never goes down.
  MeshManager manager;
  manager.InjectDB(m_db);
  std::vector<float> seen;
  // This form returns while the export runs, so the loop below can watch it. The loop has no time
  // limit and relies on the percentage reaching 100.
  manager.ExportMeshOBJs({"m"}, {dir + "/p.obj"});
  while (seen.empty() || seen.back() < 100.0f) {
    seen.push_back(manager.GetMeshIOPercentage());
    std::this_thread::yield();
  }
  // Equal neighbours are allowed: the same value may be read many times between two steps.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// ---- Import dispatch --------------------------------------------------------------------------

TEST_F(MeshManagerTest, ImportPicksTheReaderByExtension) {
  OvTest::WriteFile(m_dir / "a.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // The content would do as the start of an OBJ file, but the extension decides and .txt has no
  // reader.
  OvTest::WriteFile(m_dir / "b.txt", "v 0 0 0\n");
  // A minimal ngmesh file: the count 3, nine floats and one triangle. The coordinates of 8 are one
  // unit after the reader's scaling.
  std::string ng(4, '\0');
  const uint32_t v = 3;
  std::memcpy(ng.data(), &v, 4);
  const float coords[9] = {0, 0, 0, 8, 0, 0, 0, 8, 0};
  const uint32_t tri[3] = {0, 1, 2};
  ng.append(reinterpret_cast<const char*>(coords), 36);
  ng.append(reinterpret_cast<const char*>(tri), 12);
  OvTest::WriteFile(m_dir / "c:d.NG", ng);
  MeshManager manager;
  manager.InjectDB(m_db);
  std::vector<float> seen;
  // Returns while the job runs; ImportMeshFiles, used further down, gives its result when it is
  // done.
  manager.ImportMeshOBJs(
      {(m_dir / "a.OBJ").string(), (m_dir / "b.txt").string(), (m_dir / "c:d.NG").string()});
  while (seen.empty() || seen.back() < 100.0f) {
    const float p = manager.GetMeshIOPercentage();
    // Stores changes alone, so the list stays short while this thread polls.
    if (seen.empty() || p != seen.back()) seen.push_back(p);
    std::this_thread::yield();
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The skipped text file counts as dealt with, so the progress ends at three of three although
  // two meshes were stored.
  EXPECT_EQ(manager.GetMeshIOItemizedProgress(), glm::ivec2(3, 3));
  EXPECT_TRUE(Has("meshes::a.OBJ"));
  EXPECT_FALSE(Has("meshes::b.txt"));
  EXPECT_TRUE(Has("meshes::c_d.NG")) << "':' is stored as '_'";
  EXPECT_EQ(Value("meshMeta::a.OBJ"), MeshRecords::SerialiseMeta(3, 1));
  EXPECT_EQ(manager.GetMeshesImported(), 2);

  // What segmentation tools export (STL, PLY), a text named .obj and a file that is not
  // there: each skipped with why, and a job that stored nothing is a failure.
  OvTest::WriteFile(m_dir / "cell.stl", "solid cell\nendsolid cell\n");
  OvTest::WriteFile(m_dir / "cell.ply", "ply\nformat ascii 1.0\nend_header\n");
  OvTest::WriteFile(m_dir / "notes.obj", "these are notes, not a mesh\n");
  const std::vector<std::string> none = {
      (m_dir / "cell.stl").string(), (m_dir / "cell.ply").string(), (m_dir / "notes.obj").string(),
      (m_dir / "gone.obj").string()};
  OvTest::LogCapture log;
  EXPECT_FALSE(manager.ImportMeshFiles(none));
  // The count belongs to the latest job: it was 2 after the import above and is 0 after one that
  // stored nothing.
  EXPECT_EQ(manager.GetMeshesImported(), 0);
  const std::string unsupported =
      "not a mesh format that is read (meshes are read from .obj, .fbx, .glb, .ng, .stp and "
      ".step files)";
  const std::vector<std::pair<std::string, std::string>> skipped = {
      {none[0], unsupported},
      {none[1], unsupported},
      {none[2], "no mesh could be read and stored from it"},
      {none[3], "there is no such file"}};
  // Skipped files are listed in the order they were given, with the path as it was passed in.
  EXPECT_EQ(manager.GetSkippedMeshFiles(), skipped);
  for (const auto& [path, why] : skipped)
    EXPECT_TRUE(log.Contains("W: Mesh file " + path + " skipped: " + why)) << log.Text();
  EXPECT_FALSE(Has("meshes::notes.obj"));
  // One good file among them is imported, the others still named.
  EXPECT_TRUE(manager.ImportMeshFiles({none[0], (m_dir / "a.OBJ").string()}));
  EXPECT_EQ(manager.GetMeshesImported(), 1);
  // One entry and not five: the list starts afresh with each job.
  EXPECT_EQ(manager.GetSkippedMeshFiles().size(), 1u);
  // A cancel before the next file ends the job at 100 with nothing more read.
  MeshManager cancelled;
  cancelled.InjectDB(m_db);
  cancelled.CancelMeshIO();
  // The file is good and was imported before, so the cancel alone makes this job fail.
  EXPECT_FALSE(cancelled.ImportMeshFiles({(m_dir / "a.OBJ").string()}));
  EXPECT_FLOAT_EQ(cancelled.GetMeshIOPercentage(), 100.0f);
}

// The application's meshes reach the session through the core: what they share lands in the
// shared world state (without a session the client writes it there), and while a narration
// plays they adopt what the world state holds.
class MeshManagerCoreTest : public MeshToolTest::Fixture {};

TEST_F(MeshManagerCoreTest, TheCoresMeshesShareAndAdoptTheSessionsState) {
  // Off in the settings, so that a highest-tag result further down can only come from the world
  // state.
  ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
  MeshManager* manager = m_project->GetMeshManager();
  const std::shared_ptr<SurfaceMesh> a = AddBox("a", glm::vec3(0.0f), glm::vec3(1.0f), {"t"});
  const std::shared_ptr<SurfaceMesh> b = AddBox("b", glm::vec3(2.0f), glm::vec3(3.0f));
  StateSync::WorldState& world = *m_core->GetWorldState();

  manager->SetGlobalOpacity(0.25f);
  manager->SetTagOpacity("t", 0.5f);
  manager->SetSelectedMesh(a);
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  a->SetTransform(moved);
  // The transform set on the mesh is put into the world state by this call on the set, while the
  // opacities and the selection were shared as they were set.
  Set().ShareMeshTransforms();
  EXPECT_EQ(world.GetField<float>(StateSync::RecordOffset::SurfaceGlobalOpacity), 0.25f);
  std::map<std::string, float> tags;
  world.ReadSection(16, tags);
  EXPECT_EQ(tags, (std::map<std::string, float>{{"t", 0.5f}}));
  std::string selected;
  world.ReadSection(29, selected);
  EXPECT_EQ(selected, "a");
  std::map<std::string, glm::mat4> transforms;
  world.ReadSection(20, transforms);
  EXPECT_EQ(transforms["a"], moved);

  // Not narrating, the set keeps its own transforms and the setting's tag rule stands.
  const glm::mat4 shifted = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 4.0f));
  // The session lists a transform for b and none for a, which matters once the state is adopted.
  world.WriteSection(20, std::map<std::string, glm::mat4>{{"b", shifted}});
  world.SetField(StateSync::RecordOffset::UseHighestTagOpacity, uint8_t(1));
  Set().Update(nullptr, glm::vec3(0.0f), 0.016f);
  EXPECT_EQ(a->GetTransform(), moved);
  // The state now says highest, but outside a narration the setting decides: the lower of the
  // global 0.25 and the tag's 0.5.
  EXPECT_EQ(manager->GetMeshOpacity(*a), 0.25f);

  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Playing);
  world.SetField(StateSync::RecordOffset::SurfaceGlobalOpacity, 0.125f);
  world.WriteSection(29, std::string("b"));
  world.SetChanged(true);
  // Two updates are needed: the manager's adopts the opacity and the selection, the set's adopts
  // the transforms.
  manager->Update();
  Set().Update(nullptr, glm::vec3(0.0f), 0.016f);
  EXPECT_EQ(manager->GetGlobalOpacity(), 0.125f);
  EXPECT_EQ(manager->GetSelectedMesh(), b);
  EXPECT_EQ(b->GetTransform(), shifted);
  // The earlier move of a is given up for the identity, so narration shows only the transforms it
  // carries.
  EXPECT_EQ(a->GetTransform(), glm::mat4(1.0f)) << "a mesh the session does not list";
  // Paused, the narration's tag rule (the highest) still holds.
  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Paused);
  // The highest rule gives the tag's 0.5 over the global 0.125.
  EXPECT_EQ(manager->GetMeshOpacity(*a), 0.5f);
  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Idle);
  // Idle again, the setting is back in force and the lowest value counts. The adopted global
  // opacity of 0.125 remains after the narration.
  EXPECT_EQ(manager->GetMeshOpacity(*a), 0.125f);
}

}  // namespace
