// The model-file readers (ngmesh, STEP, GLB, FBX) and the texture images of an import, with
// fixtures written at test time by Python, Open CASCADE and assimp.
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <lz4.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// Writes small model files into a temporary folder, runs them through the mesh manager's import
// and checks what lands in a fresh database. A test makes its fixtures with Python, or with a
// helper program or plain bytes, calls Import, then uses Record to fetch the stored mesh and
// Vertices to unpack its floats. The manager and the database are shared by the imports of one
// test, so a name stored by an earlier import stays there for later checks. Log lines are seen by
// a LogCapture only if it is created before the import that writes them.
class MeshImportTest : public ::testing::Test {
 protected:
  // The database has to be open before the manager is given it. A failed assertion here makes
  // gtest skip the test body, so no test runs on a closed database.
  void SetUp() override {
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    m_manager.InjectDB(m_db);
    // The readers' own figures, as the files hold them (the file frame is tested apart).
    m_manager.SetFileFrame(MeshManager::FileFrame::Voxels);
  }
  // Closes the database while the folder and the manager still exist; the fixture's members are
  // destroyed after this.
  void TearDown() override { m_db.Close(); }

  // Imports one file by its extension, as the manager's job does: whether a mesh was stored.
  bool Import(const std::string& file) {
    // A list of one file, so the job's result speaks for that file alone: a skipped or refused
    // file gives false.
    return m_manager.ImportMeshFiles({(m_dir / file).string()});
  }
  // True when the record parses and has an index width. The width check matters to the callers,
  // which divide indexBytes by indexSize to count indices. The record is filled in place, so a
  // reused variable holds nothing dependable after a false result.
  bool Record(const std::string& name, MeshRecord& record) {
    std::string why;
    return MeshRecords::Read(m_db, name, record, why) && record.indexSize > 0;
  }
  // Returns the vertices as one flat run of floats, floatsPerVertex for each vertex. vertexBytes
  // is the unpacked size, so 48 bytes give 12 floats.
  std::vector<float> Vertices(const MeshRecord& record) {
    std::vector<float> words(size_t(record.vertexBytes) / 4);
    // An EXPECT and not an ASSERT, because gtest's fatal assertions can't be used in a function
    // that returns a value.
    EXPECT_TRUE(
        MeshRecords::DecompressGeometry(record.vertexData, words.data(), record.vertexBytes));
    return words;
  }
  // Runs a fixture writer in the test's folder.
  void Python(const std::string& script) {
    std::string out;
    // The line put in front of the script moves into the folder passed as the first argument, so
    // scripts can use bare file names. A fatal failure here leaves this helper but not the calling
    // test, which goes on to its own checks.
    ASSERT_EQ(
        OvTest::RunPythonIn(m_dir.Str(), "import os, sys\nos.chdir(sys.argv[1])\n" + script, &out),
        0)
        << out;
  }

  // Members are built in this order and destroyed in reverse: the settings are there before the
  // manager is constructed, and the manager goes before the database and the folder it works on.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  MeshManager m_manager;
};

TEST_F(MeshImportTest, Ngmesh) {
  // Lays out an ngmesh file: a 32-bit vertex count, three floats a vertex, then 32-bit indices.
  // The count is passed apart from the coordinates so that a file can lie about it; extra adds
  // zero bytes at the end.
  auto write = [&](const std::string& name, uint32_t v, const std::vector<float>& coords,
                   const std::vector<uint32_t>& indices, size_t extra) {
    std::string bytes(reinterpret_cast<const char*>(&v), 4);
    bytes.append(reinterpret_cast<const char*>(coords.data()), coords.size() * 4);
    bytes.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
    bytes.append(extra, '\0');
    OvTest::WriteFile(m_dir / name, bytes);
  };
  // 4 + 12V + 10 bytes: two indices, the last two bytes ignored; 8.0 is stored as 1.0.
  write("a.NG", 3, {8, 0, 0, 0, 8, 0, 0, 0, 8}, {}, 10);
  // The one sound file: 4 + 36 + 12 = 52 bytes, three vertices and one triangle.
  write("b.ng", 3, {8, 0, 0, 0, 8, 0, 0, 0, 8}, {0, 1, 2}, 0);
  // A count of 1000 needs 12000 bytes of coordinates, but the file has 28 bytes in all.
  write("c.ng", 1000, {0, 0, 0}, {0, 0, 0}, 0);                 // V beyond the file
  // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
  write("d.ng", 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}, 0);  // an index past V
  write("e.ng", 0, {}, {}, 0);                                  // no vertices, no indices
  OvTest::LogCapture log;
  for (const char* f : {"a.NG", "b.ng", "c.ng", "d.ng", "e.ng"})
    EXPECT_EQ(Import(f), std::string(f) == "b.ng") << f;
  MeshRecord record;
  ASSERT_TRUE(Record("b.ng", record));
  // Dividing by the stored width counts the indices whether they were stored in 2 or 4 bytes.
  EXPECT_EQ(record.indexBytes / record.indexSize, 3);
  // The first word is x of the first vertex: 8 in the file, 1 in the record. The largest corner
  // follows the same scale.
  EXPECT_FLOAT_EQ(Vertices(record)[0], 1.0f);
  EXPECT_EQ(record.max, glm::vec3(1.0f));
  // Two indices make no whole triangle: no triangle is stored.
  EXPECT_FALSE(Record("a.NG", record));
  EXPECT_FALSE(Record("c.ng", record));
  EXPECT_FALSE(Record("d.ng", record));
  EXPECT_FALSE(Record("e.ng", record));
  EXPECT_TRUE(log.Contains("W: Error reading ngmesh file: c.ng")) << log.Text();
}

TEST_F(MeshImportTest, StepBoxIsStoredUnindexed) {
  // Open CASCADE writes the box and tells the triangle count the same meshing gives (linear
  // deflection 1.0 absolute, angular 0.5) on its last line.
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(OvTest::ShellQuote(OV_STEP_FIXTURE) + " " +
                                   OvTest::ShellQuote((m_dir / "box.step").string()),
                               &out),
            0)
      << out;
  // The search starts before the final newline, so it finds the one in front of the last line. For
  // "x\n12\n" (5 characters) it starts at 3, finds 1, and the number is read from 2. Output of a
  // single line has no such newline and is read from its start.
  const size_t last = out.find_last_of('\n', out.size() - 2);
  const int triangles = std::atoi(out.c_str() + (last == std::string::npos ? 0 : last + 1));
  // atoi gives 0 for text that is no number, so this also stops the test when the last line is not
  // a count.
  ASSERT_GT(triangles, 0);
  ASSERT_TRUE(Import("box.step"));
  MeshRecord record;
  ASSERT_TRUE(Record("box.step", record));
  // A vertex takes 16 bytes, four floats. Each triangle has three vertices of its own: 12
  // triangles would give 36 vertices and 36 indices, where a shared layout would have fewer
  // vertices.
  EXPECT_EQ(record.vertexBytes / 16, 3 * triangles);
  EXPECT_EQ(record.indexBytes / record.indexSize, 3 * triangles);
  // The fixture's box reaches 10 x 20 x 30, and in the voxel frame those figures are stored
  // unscaled.
  EXPECT_EQ(record.max, glm::vec3(10.0f, 20.0f, 30.0f));
  // Text that is no STEP file, under the other extension, is refused with an information line and
  // without an error.
  OvTest::WriteFile(m_dir / "bad.stp", "not a step file");
  OvTest::LogCapture log;
  EXPECT_FALSE(Import("bad.stp"));
  EXPECT_TRUE(log.Contains("I: Failed loading the stp file.")) << log.Text();
}

TEST_F(MeshImportTest, AStepFileThatCrashesOpenCascadeIsRefusedWithOneErrorLine) {
  // Two references of a box moved to entities of another type: Open CASCADE 7.6 follows a
  // null handle. The corpus input is the file after the harness's format byte.
  std::ifstream in(
      std::string(OV_TEST_SOURCE_DIR) + "/fuzz/corpus/meshimport/known-occt-step-crash",
      std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A corpus file that could not be opened reads as an empty string, and this stops the test
  // before substr(1) is taken of it.
  ASSERT_GT(bytes.size(), 1u);
  OvTest::WriteFile(m_dir / "crash.step", bytes.substr(1));
  OvTest::LogCapture log;
  EXPECT_FALSE(Import("crash.step"));
  size_t errors = 0;
  // rfind from position 0 matches only at the start of the line, so an "E: " further in is not
  // counted. The comparison adds 1 or 0.
  for (const std::string& line : log.Lines()) errors += line.rfind("E: ", 0) == 0;
  EXPECT_EQ(errors, 1u) << log.Text();
  // Signal 11 is a segmentation fault. The parenthesis is left open because the check covers just
  // the start of the message.
  EXPECT_TRUE(
      log.Contains("E: Failed loading the stp file crash.step: the STEP reader failed on "
                   "it (it ended on signal 11"))
      << log.Text();
  MeshRecord record;
  EXPECT_FALSE(Record("crash.step", record));
  // The engine goes on, and reads the next file.
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(OvTest::ShellQuote(OV_STEP_FIXTURE) + " " +
                                   OvTest::ShellQuote((m_dir / "box.step").string()),
                               &out),
            0)
      << out;
  // The same process and the same manager import a sound box after the crash, so the failure
  // neither ended the job machinery nor blocked the next file.
  EXPECT_TRUE(Import("box.step"));
  EXPECT_TRUE(Record("box.step", record));
}

// Writes GLB files: positions, indices, uvs, colours, a PNG texture, interleaving and damage.
const char* kGlbWriter = R"(
import json, struct, io
from PIL import Image
def glb(name, meshes, images=(), stride=False, damage=False):
    blob = bytearray(); views = []; accessors = []; gl_meshes = []; materials = []
    def add(data, **kw):
        while len(blob) % 4: blob.append(0)
        views.append(dict(buffer=0, byteOffset=len(blob), byteLength=len(data), **kw))
        blob.extend(data); return len(views) - 1
    def accessor(view, ctype, count, type, offset=0):
        accessors.append(dict(bufferView=view, componentType=ctype, count=count, type=type, byteOffset=offset))
        return len(accessors) - 1
    for m in meshes:
        attrs = {}
        n = len(m['pos'])
        if stride and 'uv' in m:
            data = b''.join(struct.pack('<3f2f', *p, *u) for p, u in zip(m['pos'], m['uv']))
            v = add(data, byteStride=20)
            attrs['POSITION'] = accessor(v, 5126, n, 'VEC3')
            attrs['TEXCOORD_0'] = accessor(v, 5126, n, 'VEC2', 12)
        else:
            attrs['POSITION'] = accessor(add(b''.join(struct.pack('<3f', *p) for p in m['pos'])), 5126, n, 'VEC3')
            if 'uv' in m:
                attrs['TEXCOORD_0'] = accessor(add(b''.join(struct.pack('<2f', *u) for u in m['uv'])), 5126, n, 'VEC2')
        if 'rgba' in m:
            attrs['COLOR_0'] = accessor(add(b''.join(struct.pack('<4f', *c) for c in m['rgba'])), 5126, n, 'VEC4')
        prim = dict(attributes=attrs)
        if 'idx' in m:
            prim['indices'] = accessor(add(struct.pack('<%dH' % len(m['idx']), *m['idx'])), 5123, len(m['idx']), 'SCALAR')
            if damage: accessors[prim['indices']]['byteOffset'] = 1 << 20
        if 'mat' in m:
            prim['material'] = m['mat']
        gl_meshes.append(dict(primitives=[prim]))
    gl_images = []
    for (w, h) in images:
        out = io.BytesIO(); Image.new('RGB', (w, h), (10, 20, 30)).save(out, 'PNG')
        gl_images.append(dict(bufferView=add(out.getvalue()), mimeType='image/png'))
        materials.append(dict(pbrMetallicRoughness=dict(baseColorTexture=dict(index=len(materials)))))
    doc = dict(asset=dict(version='2.0'), buffers=[dict(byteLength=len(blob) + (0 if not damage else 0))],
               bufferViews=views, accessors=accessors, meshes=gl_meshes)
    if gl_images:
        doc.update(images=gl_images, textures=[dict(source=i) for i in range(len(gl_images))], materials=materials)
    j = json.dumps(doc).encode()
    while len(j) % 4: j += b' '
    while len(blob) % 4: blob.append(0)
    body = struct.pack('<II', len(j), 0x4E4F534A) + j + struct.pack('<II', len(blob), 0x004E4942) + blob
    open(name, 'wb').write(struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body)
tri = dict(pos=[(0, 0, 0), (1, 0, 0), (0, 1, 0)], idx=[0, 1, 2])
uvtri = dict(tri, uv=[(0.25, 0.25), (1, 0), (0, 1)], mat=0)
glb('tex.glb', [uvtri], images=[(8, 4)])
glb('packed.glb', [uvtri], images=[(8, 4)])
glb('interleaved.glb', [uvtri], images=[(8, 4)], stride=True)
glb('noindex.glb', [tri, dict(pos=tri['pos'])])
glb('vec4.glb', [dict(tri, rgba=[(1, 0, 0, 1)] * 3)])
glb('past.glb', [tri], damage=True)
print('ok')
)";

TEST_F(MeshImportTest, Glb) {
  Python(kGlbWriter);
  OvTest::LogCapture log;
  // One job with good files, a damaged one and after.ng, which is not written by this test. The
  // job still reports success because some of its files were stored, and the bad entries don't
  // stop the others.
  ASSERT_TRUE(
      m_manager.ImportMeshFiles({(m_dir / "tex.glb").string(), (m_dir / "packed.glb").string(),
                                 (m_dir / "interleaved.glb").string(),
                                 (m_dir / "noindex.glb").string(), (m_dir / "vec4.glb").string(),
                                 (m_dir / "past.glb").string(), (m_dir / "after.ng").string()}));
  MeshRecord record;
  ASSERT_TRUE(Record("tex.glb", record)) << log.Text();
  // Three floats of position, one word for the normal and two of texture coordinates, so u and v
  // are words 4 and 5 of a vertex.
  ASSERT_EQ(record.floatsPerVertex, 6);
  const std::vector<float> words = Vertices(record);
  // The first vertex has uv (0.25, 0.25) in the file; u is kept and v is stored as 1 - 0.25 =
  // 0.75.
  EXPECT_FLOAT_EQ(words[4], 0.25f);
  EXPECT_FLOAT_EQ(words[5], 0.75f) << "v becomes 1 - v";
  MeshMaterialRecord material;
  ASSERT_TRUE(MeshRecords::Read(m_db, "tex.glb", material));
  EXPECT_EQ(glm::ivec3(material.width, material.height, material.layers), glm::ivec3(8, 4, 1));
  MeshRecord packed, interleaved;
  ASSERT_TRUE(Record("packed.glb", packed));
  ASSERT_TRUE(Record("interleaved.glb", interleaved));
  // The same triangle with its attributes in separate views and in one view of 20-byte steps (12
  // of position, 8 of uv). Equal bytes show that the reader honours the stride and the offset of
  // 12.
  EXPECT_EQ(MeshRecords::Serialise(packed), MeshRecords::Serialise(interleaved));
  EXPECT_FALSE(Record("noindex.glb", record)) << "a mesh without indices stores nothing";
  ASSERT_TRUE(Record("vec4.glb", record));
  // Four floats are the position and the normal word, so nothing of the colours was added to the
  // vertex.
  EXPECT_EQ(record.floatsPerVertex, 4) << "VEC4 colours are not taken";
  // Its index accessor starts at byte 1 << 20, far beyond the small buffer, so the file is refused
  // with a warning and leaves no record.
  EXPECT_FALSE(Record("past.glb", record));
  EXPECT_TRUE(log.Contains("W: Failed reading GLB file: past.glb ; ")) << log.Text();
  // A model written by assimp imports with its triangles.
  OvTest::WriteFile(m_dir / "quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("cd " + m_dir.Str() + " && assimp export quad.obj quad.glb", &out),
            0)
      << out;
  ASSERT_TRUE(Import("quad.glb"));
  ASSERT_TRUE(Record("quad.glb", record)) << log.Text();
  // Two triangles of three indices each.
  EXPECT_EQ(record.indexBytes / record.indexSize, 6);
}

TEST_F(MeshImportTest, TextureImagesAreLayeredAtOneSize) {
  Python(R"(
from PIL import Image
for name, w, h in (('a.png', 301, 200), ('b.png', 100, 100), ('c.PNG', 8, 8)):
    Image.new('RGB', (w, h), (200, 100, 50)).save(name)
open('d.tga', 'wb').write(b'x')
print('ok'))");
  struct Case {
    std::vector<std::string> files;
    glm::ivec3 size;  // (0, 0, 0): nothing stored
  };
  int n = 0;
  // Several images share one size: 301 x 200 beside 100 x 100 gives layers of 304 x 200, while the
  // same image alone keeps its 301. An empty path still takes up a layer. One unusable entry,
  // d.tga with its single byte, drops the good c.PNG along with it.
  for (const Case& c :
       {Case{{"a.png", "b.png"}, {304, 200, 2}}, Case{{"a.png"}, {301, 200, 1}},
        Case{{"", "c.PNG"}, {8, 8, 2}}, Case{{"c.PNG", "d.tga"}, {0, 0, 0}}, Case{{}, {0, 0, 0}}}) {
    const std::string name = "t" + std::to_string(n++);
    SCOPED_TRACE(name);
    std::vector<std::string> paths;
    // An empty entry must stay empty: joined to the folder it would become the folder's own path.
    for (const std::string& f : c.files) paths.push_back(f.empty() ? f : (m_dir / f).string());
    SurfaceMesh mesh(name, SurfaceMesh::ImportTag{});
    mesh.ImportTextureImages(paths, &m_manager);
    MeshMaterialRecord material;
    const bool stored = MeshRecords::Read(m_db, name, material);
    EXPECT_EQ(stored, c.size != glm::ivec3(0));
    // The case with no files leaves here too, so files[0] below is not read from an empty list.
    if (!stored) continue;
    EXPECT_EQ(glm::ivec3(material.width, material.height, material.layers), c.size);
    if (c.files[0].empty()) {
      // Layer 0 of an empty entry is all zero.
      int32_t storedSize, raw;
      // The blob starts with two 32-bit sizes, stored and raw, and the pixels follow at byte 8. A
      // negative stored size marks pixels kept without compression; otherwise they are an LZ4
      // block that must unpack to exactly the raw size.
      std::memcpy(&storedSize, material.blob.data(), 4);
      std::memcpy(&raw, material.blob.data() + 4, 4);
      std::string bytes(size_t(raw), '\0');
      if (storedSize < 0)
        bytes.assign(material.blob.data() + 8, size_t(raw));
      else
        ASSERT_EQ(LZ4_decompress_safe(material.blob.data() + 8, bytes.data(), storedSize, raw),
                  raw);
      // The layers lie one after the other, so the halves are layer 0 and layer 1. The second half
      // must not be zero, or a blob with no picture in it would pass as well.
      EXPECT_EQ(bytes.substr(0, bytes.size() / 2), std::string(bytes.size() / 2, '\0'));
      EXPECT_NE(bytes.substr(bytes.size() / 2), std::string(bytes.size() / 2, '\0'));
    }
  }
}

// Binary FBX 7.4 written by Python: one mesh (a quad as two triangles with UVs), two
// materials whose textures are embedded PNGs of 300 x 200 and 512 x 512, the second named
// so that it would land two folders up.
const char* kFbxWriter = R"(
import struct, zlib, io, sys
from PIL import Image
def prop(t, v):
    if t in 'SR': return t.encode() + struct.pack('<I', len(v)) + v
    if t == 'L': return b'L' + struct.pack('<q', v)
    if t in 'di':
        raw = struct.pack('<%d%s' % (len(v), t), *v); z = zlib.compress(raw)
        return t.encode() + struct.pack('<III', len(v), 1, len(z)) + z
def node(name, props=(), children=(), at=0):
    p = b''.join(prop(t, v) for t, v in props)
    head = 13 + len(name) + len(p)
    body = b''; pos = at + head
    for c in children:
        b = c(pos); body += b; pos += len(b)
    if children:
        body += b'\0' * 13
    end = at + head + len(body)
    return struct.pack('<III', end, len(props), len(p)) + bytes([len(name)]) + name + p + body
def N(name, props=(), children=()):
    return lambda at: node(name, props, children, at)
def png(w, h):
    out = io.BytesIO(); Image.new('RGB', (w, h), (1, 2, 3)).save(out, 'PNG'); return out.getvalue()
geo = N(b'Geometry', [('L', 1), ('S', b'g\0\1Geometry'), ('S', b'Mesh')], [
    N(b'Vertices', [('d', [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0])]),
    N(b'PolygonVertexIndex', [('i', [0, 1, -3, 0, 2, -4])]),
    N(b'LayerElementUV', [], [
        N(b'MappingInformationType', [('S', b'ByPolygonVertex')]),
        N(b'ReferenceInformationType', [('S', b'IndexToDirect')]),
        N(b'UV', [('d', [0, 0, 1, 0, 1, 1, 0, 1])]),
        N(b'UVIndex', [('i', [0, 1, 2, 0, 2, 3])])])])
objects = [geo, N(b'Model', [('L', 2), ('S', b'm\0\1Model'), ('S', b'Mesh')])]
links = [N(b'C', [('S', b'OO'), ('L', 1), ('L', 2)])]
for k, (w, h, rel) in enumerate(((300, 200, b'a.png'), (512, 512, b'../../evil.png'))):
    mat, tex, vid = 10 + k, 20 + k, 30 + k
    objects += [N(b'Material', [('L', mat), ('S', b'mat\0\1Material'), ('S', b'')]),
                N(b'Texture', [('L', tex), ('S', b't\0\1Texture'), ('S', b'')],
                  [N(b'RelativeFilename', [('S', rel)]), N(b'FileName', [('S', b'C:\\x\\' + rel)])]),
                N(b'Video', [('L', vid), ('S', b'v\0\1Video'), ('S', b'Clip')],
                  [N(b'Content', [('R', png(w, h))])])]
    links += [N(b'C', [('S', b'OO'), ('L', mat), ('L', 2)]),
              N(b'C', [('S', b'OP'), ('L', tex), ('L', mat), ('S', b'DiffuseColor')]),
              N(b'C', [('S', b'OO'), ('L', vid), ('L', tex)])]
head = b'Kaydara FBX Binary  \0\x1a\0' + struct.pack('<I', 7400)
out = head
at = len(head)
for top in (N(b'Objects', [], objects), N(b'Connections', [], links)):
    b = top(at); out += b; at += len(b)
out += b'\0' * 13
open('scene.fbx', 'wb').write(out)
open('ascii.fbx', 'w').write('; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\n')
print('ok')
)";

TEST_F(MeshImportTest, Fbx) {
  Python(kFbxWriter);
  // Textures go to a private folder under TMPDIR, which is gone afterwards.
  const std::filesystem::path tmp = m_dir / "tmp";
  std::filesystem::create_directories(tmp / "a" / "b");
  const char* before = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer hold the old value after setenv.
  const std::string saved = before ? before : "";
  setenv("TMPDIR", (tmp / "a" / "b").c_str(), 1);
  OvTest::LogCapture log;
  EXPECT_TRUE(Import("scene.fbx"));
  EXPECT_FALSE(Import("ascii.fbx"));
  // The environment belongs to the whole process, so it is put back before the first ASSERT, which
  // could otherwise leave the test with TMPDIR still changed. A variable that was not set is
  // removed, since an empty value is not the same as none.
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  MeshRecord record;
  ASSERT_TRUE(Record("scene.fbx", record)) << log.Text();
  EXPECT_EQ(record.floatsPerVertex, 6);
  // The quad is written as two polygons of three corners, so six indices.
  EXPECT_EQ(record.indexBytes / record.indexSize, 6);
  MeshMaterialRecord material;
  ASSERT_TRUE(MeshRecords::Read(m_db, "scene.fbx", material)) << log.Text();
  // The layers take the larger width and height of the two pictures, 300 x 200 and 512 x 512.
  EXPECT_EQ(glm::ivec3(material.width, material.height, material.layers), glm::ivec3(512, 512, 2));
  // The file's name for the second picture is ../../evil.png; its folders are dropped and just the
  // last part is used.
  EXPECT_TRUE(log.Contains("Texture image 2 extracted to evil.png")) << log.Text();
  EXPECT_FALSE(std::filesystem::exists(tmp / "evil.png"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "evil.png"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "a" / "b")) << "the private folder is removed";
  // The text form of FBX is refused and leaves no record.
  EXPECT_FALSE(Record("ascii.fbx", record));
}

}  // namespace
