// The model reader on files from the independent Python writer (shipdata/bdae.py), the mesh
// tree it builds, the proxies' stored values, the material kinds and the host's listing.
#include "qfframework/qfscene/qfsceneloader.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "materialmanager/materialfactory.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "support/hostrun.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Opening lines of every script: they make the writer module importable from the source tree.
// kTriangle calls bdae, so it has to come after this text.
const std::string kWriter = std::string("import sys, struct\nsys.path.insert(0, '") +
                            OV_TEST_SOURCE_DIR + "/../shipdata')\nimport bdae\n";

// A triangle: three positions, 12 bytes each.
const std::string kTriangle =
    "tri = bdae.geometry_block(struct.pack('<9f', 0,0,0, 1,0,0, 0,1,0), [0, 1, 2], 12)\n";

class SceneLoaderTest : public ::testing::Test {
 protected:
  // Writes the model whose bytes the Python expression `expression` gives; returns its path.
  std::string Model(const std::string& setup, const std::string& expression) {
    // The counter gives each model of a test its own file name, so one test can write and load
    // several without overwriting.
    const std::string path = (m_dir / ("m" + std::to_string(m_count++) + ".bdae")).string();
    std::string output;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string. If Python fails its output is shown, and the path is returned all the
    // same.
    EXPECT_EQ(OvTest::RunPython(kWriter + kTriangle + setup + "open('" + path + "', 'wb').write(" +
                                    expression + ")\n",
                                &output),
              0)
        << output;
    return path;
  }
  std::unique_ptr<QF::Mesh> Load(const std::string& path, bool instanced = false) {
    // LoadScene hands back a bare pointer; wrapping it here makes the test the owner of the root.
    return std::unique_ptr<QF::Mesh>(m_loader.LoadScene(path, instanced));
  }
  std::string Nodes(const std::string& nodes, bool instance = true) {
    // The nodes are placed inside a single-quoted Python string, so they may use double quotes but
    // no single quote or raw line break.
    return "bdae.scene_xml('" + nodes + "', instance=" + (instance ? "True" : "False") + ")";
  }
  OvTest::TempDir m_dir;
  int m_count = 0;
  // One loader serves all loads of a test, so its tables carry over from one file to the next; the
  // replacement test depends on that.
  QF::SceneLoader m_loader;
};

glm::vec3 Origin(const glm::mat4& m) {
  // glm matrices are stored by column, and the fourth column holds the translation.
  return glm::vec3(m[3]);
}

TEST_F(SceneLoaderTest, NodesNamesTransformsAndProxies) {
  const std::string path = Model(
      "", "bdae.model(" +
              Nodes("<node name=\"a\"><instance_geometry url=\"#tri\"/>"
                    "<translate>1 2 3</translate><node><translate>1,2,3</translate></node></node>"
                    "<node name=\"b\"><matrix>1 0 0 5  0 1 0 6  0 0 1 7  0 0 0 1</matrix>"
                    "<translate>9 9 9</translate></node>"
                    "<node><rotate>0 0 0 90</rotate></node><node><rotate>0 0 2 90</rotate>"
                    "<scale>2 2 2</scale></node>"
                    "<node name=\"again\"><instance_geometry url=\"#tri\"/></node>") +
              ", geometries=[('tri', [(tri, 's'), (tri, 't')])])");
  // Loading as instanced must mark the nodes too, which is checked on \"a\" below.
  auto root = Load(path, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "root");
  // The five are a, b, two nodes without a name, and again. The node inside a belongs to a and is
  // not counted.
  ASSERT_EQ(root->GetChildCount(), 5);
  // A node without a name is called after its parent and its place, counted from 0: the third
  // child of root is \"root-2\" and the first child of a is \"a-0\".
  EXPECT_EQ(root->GetChild(2)->GetName(), "root-2");
  // The two ends differ: an index past the last child gives null, a negative one throws.
  EXPECT_EQ(root->GetChild(5), nullptr);
  EXPECT_THROW(root->GetChild(-1), std::out_of_range);
  QF::Mesh* a = root->FindByName("a");
  ASSERT_NE(a, nullptr);
  // The geometry tri has two parts, and each part becomes a proxy of its own.
  EXPECT_EQ(a->m_proxies.size(), 2u);
  // Nodes that name one geometry share its parts.
  EXPECT_EQ(a->m_proxies[0].GetMeshGeometry(),
            root->FindByName("again")->m_proxies.at(0).GetMeshGeometry());
  EXPECT_EQ(a->m_proxies[0].GetMaterial(), nullptr);  // no binding
  EXPECT_TRUE(a->GetInstanced());
  EXPECT_EQ(Origin(a->GetLocalMatrix()), glm::vec3(1, 2, 3));
  QF::Mesh* commas = a->GetChild(0);
  EXPECT_EQ(commas->GetName(), "a-0");
  // A comma ends the reading of numbers, so \"1,2,3\" gives 1 and leaves the other two at 0. Under
  // the parent's (1, 2, 3) the world position is then (2, 2, 3).
  EXPECT_EQ(Origin(commas->GetLocalMatrix()), glm::vec3(1, 0, 0));
  EXPECT_EQ(Origin(*commas->GetWorldMatrix()), glm::vec3(2, 2, 3));
  // The node has both a matrix and a translate, and the matrix wins. Its text goes row by row, so
  // 5, 6 and 7 stand at the row ends and must land in glm's fourth column.
  EXPECT_EQ(Origin(root->FindByName("b")->GetLocalMatrix()), glm::vec3(5, 6, 7));
  // A rotation about a zero axis has no direction to turn around; the node keeps the identity
  // instead of a matrix of NaNs.
  EXPECT_EQ(root->GetChild(2)->GetLocalMatrix(), glm::mat4(1.0f));
  const glm::mat4 turned = root->GetChild(3)->GetLocalMatrix();
  // A w of 0 leaves translation out. A quarter turn about z takes x to y, and the length 2 comes
  // from the scale alone: the axis (0, 0, 2) must be normalised and add nothing.
  const glm::vec3 x = glm::vec3(turned * glm::vec4(1, 0, 0, 0));
  EXPECT_NEAR(x.x, 0.0f, 1e-5f);
  EXPECT_NEAR(x.y, 2.0f, 1e-5f);
}

TEST_F(SceneLoaderTest, NumbersOfTheNodeText) {
  // Spaces, tabs and line ends separate numbers. A number has to start with a digit or a sign, so
  // \".5\" gives 0, and an exponent without digits makes \"1e\" 0 and not 1. After a bad token
  // nothing more is taken: the 5 in \"x 5\" never arrives.
  struct Case {
    const char* text;
    float first, second;
  } cases[] = {{".5", 0, 0},      {"2.5e1", 25, 0},          {"1e", 0, 0},       {"1,2", 1, 0},
               {" -3 +4", -3, 4}, {"1.25E-2 7", 0.0125f, 7}, {"\t8\n\r9", 8, 9}, {"x 5", 0, 0}};
  for (const Case& c : cases) {
    // Starting at -1 shows that slots without a number are set to 0 and not left as they were.
    float v[2] = {-1, -1};
    QF::SceneLoader::ParseNumbers(c.text, v, 2);
    EXPECT_FLOAT_EQ(v[0], c.first) << c.text;
    EXPECT_FLOAT_EQ(v[1], c.second) << c.text;
  }
}

TEST_F(SceneLoaderTest, IndexWidthFollowsTheIndexCount) {
  // 65535 is the last count kept in 16-bit indices and 65536 the first that needs 32.
  for (const int count : {65535, 65536}) {
    // Every index is 0 and there is a single vertex, so the width can depend only on how many
    // indices there are, not on their values.
    auto root = Load(Model("big = bdae.geometry_block(struct.pack('<3f', 0, 0, 0), [0] * " +
                               std::to_string(count) + ", 12)\n",
                           "bdae.model(" + Nodes("<node><instance_geometry url=\"g\"/></node>") +
                               ", geometries=[('g', [(big, '')])])"));
    // The node's url is \"g\" without a leading #, and it finds its geometry all the same.
    const auto& g = root->GetChild(0)->m_proxies.at(0).GetMeshGeometry();
    EXPECT_EQ(g->GetIndexSize(), count == 65535 ? 2 : 4) << count;
    EXPECT_EQ(g->m_indicesCount, count);
  }
}

TEST_F(SceneLoaderTest, ScenesWithoutAnIdWhenNoneIsNamed) {
  // The file names no scene to show. Then every scene without an id adds its nodes to the root,
  // here x and z, while the scene with the id v is left out.
  auto root =
      Load(Model("xml = '<C><library_visual_scenes><visual_scene><node name=\"x\"/>"
                 "</visual_scene><visual_scene id=\"v\"><node name=\"y\"/>"
                 "</visual_scene><visual_scene><node name=\"z\"/></visual_scene>"
                 "</library_visual_scenes></C>'\n",
                 "bdae.model(xml)"));
  ASSERT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(root->GetChild(0)->GetName(), "x");
  EXPECT_EQ(root->GetChild(1)->GetName(), "z");
}

TEST_F(SceneLoaderTest, ALaterFileReplacesTablesButNotBuiltTrees) {
  // Both files use the id g, so the second load has to replace the first one's entry in the
  // loader's table.
  const std::string nodes = Nodes("<node><instance_geometry url=\"#g\"/></node>");
  auto first = Load(Model("", "bdae.model(" + nodes + ", geometries=[('g', [(tri, '')])])"));
  auto second =
      Load(Model("quad = bdae.geometry_block(struct.pack('<12f', 0,0,0, 1,0,0, 1,1,0, 0,1,0), "
                 "[0,1,2,0,2,3], 12)\n",
                 "bdae.model(" + nodes + ", geometries=[('g', [(quad, '')])])"));
  // The first tree still holds its three-vertex geometry after the table entry has moved on to the
  // quad, because proxies keep their own share of it.
  EXPECT_EQ(first->GetChild(0)->m_proxies[0].GetMeshGeometry()->m_verticesCount, 3);
  EXPECT_EQ(second->GetChild(0)->m_proxies[0].GetMeshGeometry()->m_verticesCount, 4);
  EXPECT_EQ(m_loader.GetGeometries().at("g").at(0).geometry->m_verticesCount, 4);
}

TEST_F(SceneLoaderTest, DamagedFilesThrowAndMissingOnesGiveAnEmptyRoot) {
  // The expected error is only the beginning of the message, since some messages go on with the
  // file's path. The cases cover counts larger than the bytes present (1000 vertices claimed, one
  // stored), cuts inside a block, a uv that does not fit in its 12-byte vertex, a negative count
  // and 300 nested nodes against a limit of 256.
  struct Case {
    const char* name;
    std::string setup, expression, error;
  } cases[] = {
      {"vertices cut short", "",
       "bdae.model('<C/>', geometries=[('g', [(bdae.geometry_block(b'\\0' * 12, [0, 0, 0], 12, "
       "vertex_count=1000), '')])])",
       "IO Error. Failed on Read in QFSerialisation line 159"},
      {"part cut short", "", "bdae.model('<C/>', geometries=[('g', [(tri, '')])])[:64]",
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"file ends in the vertices", "", "bdae.model('<C/>', geometries=[('g', [(tri, '')])])[:100]",
       "IO Error. Failed on Read in QFSerialisation line 159"},
      {"indices cut short", "",
       "bdae.model('<C/>', geometries=[('g', [(bdae.geometry_block(b'', list(range(30)), 12, "
       "vertex_count=0), '')])])[:80]",
       "IO Error. Failed on Read in QFSerialisation line 159"},
      {"offset past the stride", "",
       "bdae.model('<C/>', geometries=[('g', [(bdae.geometry_block(b'\\0' * 24, [0, 1, 0], 12, "
       "{'position': 0, 'uv': 8}), '')])])",
       "Bad geometry block \"g\" in "},
      {"huge effect count", "", "struct.pack('<ii', 0, 2**31 - 1)",
       "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {"nodes nested too deep", "", "bdae.model(bdae.scene_xml('<node>' * 300 + '</node>' * 300))",
       "Model nodes nested deeper than 256"},
      {"negative vertex count", "",
       "bdae.model('<C/>', geometries=[('g', [(bdae.geometry_block(b'', [], 12, "
       "vertex_count=-5), '')])])",
       "Bad geometry block \"g\" in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Model(c.setup, c.expression);
    try {
      // The next statement is reached only when the load did not throw. An exception of a type
      // other than runtime_error is not caught here and fails the test too.
      Load(path);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error);
    }
  }
  // Capturing starts after the damaged files, so the message found below must come from the
  // missing one.
  OvTest::LogCapture log;
  // A missing file is no exception: the caller gets a usable root without children and has only
  // the log to tell it from an empty model.
  auto empty = Load((m_dir / "absent.bdae").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetName(), "root");
  EXPECT_EQ(empty->GetChildCount(), 0);
  EXPECT_TRUE(log.Contains("Missing file: "));
}

TEST_F(SceneLoaderTest, HostPrintsTheTree) {
  const std::string path =
      Model("", "bdae.model(" +
                    Nodes("<node name=\"a\"><instance_geometry url=\"#g\"/><node name=\"b\"/>"
                          "</node>") +
                    ", geometries=[('g', [(tri, '')])])");
  // The path is quoted because the arguments are passed as one command text.
  const OvTest::HostRun run = OvTest::RunHost("model '" + path + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // Each level is indented by two spaces. A node's geometry lines stand at the depth of its
  // children and come before them.
  EXPECT_EQ(run.out,
            "root: 0 proxies\n  a: 1 proxies\n    geometry: 3 vertices, 3 indices\n"
            "    b: 0 proxies\n");
  // The host reports a missing file through its exit status, although the loader itself returns an
  // empty root.
  EXPECT_EQ(OvTest::RunHost("model '" + (m_dir / "none.bdae").string() + "'").status, 1);
}

// ---- Mesh trees ----------------------------------------------------------------------------

TEST(QFMeshTree, RootsParentsAndSearch) {
  QF::Mesh root("root", false);
  root.SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
  EXPECT_TRUE(root.IsDirty());
  EXPECT_EQ(Origin(*root.GetWorldMatrix()), glm::vec3(1, 0, 0));
  EXPECT_TRUE(root.IsDirty());  // a root leaves its cache alone

  // Two nodes share the name x, so the search below has to choose between them.
  auto* a = new QF::Mesh("x", &root);
  auto* b = new QF::Mesh("b", &root);
  auto* c = new QF::Mesh("x", &root);
  root.AddChild(a);
  root.AddChild(c);
  a->AddChild(b);
  EXPECT_EQ(root.FindByName("x"), a);  // pre-order: a before c
  // Moving b (with a child of its own) under c re-roots the subtree.
  auto* d = new QF::Mesh("d");
  // d is built without a root and gets one only by joining the tree through b.
  b->AddChild(d);
  EXPECT_EQ(d->GetRoot(), &root);
  // AddChild on a node that already has a parent moves it: a loses b, and d, still under b, keeps
  // the right root.
  c->AddChild(b);
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_EQ(b->GetParent(), c);
  EXPECT_EQ(d->GetRoot(), &root);

  // Setting the flag on the root reaches d three levels down. Clearing it on c changes c alone and
  // leaves d, which is now below it, as it was.
  root.SetInstanced(true);
  EXPECT_TRUE(d->GetInstanced());
  c->SetInstanced(false);
  EXPECT_FALSE(c->GetInstanced());
  EXPECT_TRUE(d->GetInstanced());
}

TEST(QFMeshGeometry, OutOfRangeIndicesAreReportedAndNotDrawn) {
  // With three vertices the last valid index is 2 and the first bad one is 3, tried in both index
  // widths. An empty report means that the log is not checked.
  struct Case {
    bool wide;
    uint32_t index;
    bool drawable;
    const char* report;
  } cases[] = {
      {true, 2, true, ""},
      {true, 3, false, "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount"},
      {false, 3, false, "m_rawShortIndices[i] < 0 || m_rawShortIndices[i] >= m_verticesCount"}};
  for (const Case& c : cases) {
    QF::MeshGeometry g;
    g.m_verticesCount = 3;
    g.m_indicesCount = 3;
    g.m_stride = 12;
    g.m_rawVertices = std::make_unique<uint8_t[]>(36);
    if (c.wide) {
      g.m_rawIntIndices = std::make_unique<uint32_t[]>(3);
      // Only the middle index is set; make_unique zeroes the others, so they are valid and the
      // result depends on this one.
      g.m_rawIntIndices[1] = c.index;
    } else {
      g.m_rawShortIndices = std::make_unique<uint16_t[]>(3);
      g.m_rawShortIndices[1] = uint16_t(c.index);
    }
    OvTest::LogCapture log;
    g.Upload(true, false);
    EXPECT_EQ(g.IsDrawable(), c.drawable) << c.index;
    if (*c.report) {
      EXPECT_TRUE(log.Contains(c.report)) << log.Text();
    }
    // The raw vertices are released even when the indices were refused, so a bad geometry cannot
    // be repaired and uploaded again from them.
    EXPECT_EQ(g.m_rawVertices, nullptr);
    g.Upload(true, false);  // a second upload (a shared geometry) changes nothing
    EXPECT_EQ(g.IsDrawable(), c.drawable);
  }
}

// ---- Proxies, draw lists and materials ----------------------------------------------------

TEST(QFRenderProxy, StoredValues) {
  QF::RenderProxy proxy;
  EXPECT_EQ(proxy.GetRadius(), 0.0f);
  EXPECT_EQ(proxy.GetColor(), glm::vec4(1.0f));
  // Colours are stored raised to the power 2.2, so 0.5 becomes about 0.2176, while alpha is kept
  // as given.
  proxy.SetColor(glm::vec4(0.5f));
  EXPECT_NEAR(proxy.GetColor().r, 0.2176f, 1e-4f);
  EXPECT_EQ(proxy.GetColor().a, 0.5f);
  // A new proxy already has one colour, white. Without the clear the two added below would make
  // three.
  proxy.ClearColors();
  proxy.AddColor(glm::vec4(1.0f));
  proxy.AddColor(glm::vec4(0.0f));
  EXPECT_EQ(proxy.GetColors().size(), 2u);
  // A new proxy has one world matrix. An index past the end appends one entry and does not fill
  // the gap: index 1 makes two, and index 5 makes three, not six.
  proxy.SetWorldMatrixAt(glm::mat4(2.0f), 1);
  proxy.SetWorldMatrixAt(glm::mat4(3.0f), 5);
  ASSERT_EQ(proxy.GetWorldMatrices().size(), 3u);
  EXPECT_EQ(proxy.GetWorldMatrices()[2], glm::mat4(3.0f));
  // The starting values lie at the wrong ends on purpose, so the first number drawn replaces them.
  float lowest = 1.0f, highest = 0.0f;
  for (int i = 0; i < 10000; ++i) {
    const float r = QF::RenderProxy::NextRand();
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_GE(lowest, 0.0f);
  EXPECT_LT(highest, 0.5f);
  // The range is the half-open 0 to 0.5. With 10000 draws a highest value below 0.45 would mean
  // that the upper part is not being reached.
  EXPECT_GT(highest, 0.45f);
}

TEST(QFRenderProxy, EmptyWorldListAssertsAndDrawsNothing) {
  QF::RenderProxy proxy;
  proxy.ClearWorldMatrices();
  // This shader is never built and the test makes no GL context, so the refusal has to come before
  // the proxy needs either.
  QF::Shader shader;
  OvTest::LogCapture log;
  EXPECT_FALSE(proxy.SetUniforms(shader, glm::mat4(1.0f), glm::vec3(0.0f)));
  EXPECT_TRUE(log.Contains("Attempt to draw Render Proxy Failed. World Matrix not present"));
}

TEST(QFScene, QueuesVisibleSubtreesWithTheirPlacements) {
  QF::Mesh root("root", false);
  auto* hidden = new QF::Mesh("hidden", &root);
  auto* under = new QF::Mesh("under", &root);
  root.AddChild(hidden);
  hidden->AddChild(under);
  for (QF::Mesh* node : {&root, hidden, under}) node->AddProxy(QF::RenderProxy());
  // Hides the whole branch when the walk starts at the root: neither hidden nor the node below it
  // is queued.
  hidden->SetVisible(false);
  // Extra placements of the root. Its proxy is queued once with three world matrices, the node's
  // own and one for each of these two.
  root.m_localTransforms.push_back(glm::mat4(1.0f));
  root.m_localTransforms.push_back(glm::mat4(1.0f));
  QF::Scene scene;
  scene.AddMesh(&root);
  ASSERT_EQ(scene.GetQueuedCount(), 1u);
  EXPECT_EQ(scene.GetQueued()[0].GetWorldMatrices().size(), 3u);
  scene.AddMesh(hidden);  // the node passed in is queued whatever its flag
  // One from the root before, plus hidden and the node under it.
  EXPECT_EQ(scene.GetQueuedCount(), 3u);
  // Drawing empties the queue, so a scene has to be filled again for every frame.
  scene.Draw(nullptr);
  EXPECT_EQ(scene.GetQueuedCount(), 0u);
}

TEST(MaterialKinds, DescriptionsMapOntoTheFiveKinds) {
  const auto texture = [](const char* name) {
    QF::MaterialChannel c;
    // Kind 2 marks a channel that carries a texture name, kind 1 one that carries a plain value,
    // as the glass below does.
    c.kind = 2;
    c.texture = name;
    return c;
  };
  QF::MaterialChannel glass;
  glass.kind = 1;
  glass.value = 0.9f;
  struct Case {
    QF::MaterialDescription d;
    const char* kind;
    std::vector<std::string> textures;
  } cases[5];
  // Transparency is decided first: the diffuse texture is present but neither changes the kind nor
  // appears in the list.
  cases[0].d.transparency = glass;
  cases[0].d.diffuse = texture("x.tga");
  cases[0].kind = "GlassDisplay";
  // An emission texture makes a lightmap only beside a diffuse one. Alone it gives the plain
  // colour kind and no textures.
  cases[1].d.emission = texture("e.tga");
  cases[1].kind = "LitColor";
  cases[2].d.diffuse = texture("d.tga");
  cases[2].d.ambient = texture("a.tga");
  cases[2].kind = "UnlitTexture";
  // The ambient texture is the one that is used here; the diffuse one is dropped.
  cases[2].textures = {"a.tga"};
  cases[3].d.diffuse = texture("chair.tga");
  cases[3].d.emission = texture("chair_lm.tga");
  cases[3].kind = "LitTextureLightmap";
  // The order is part of the result: the diffuse texture first, the lightmap second.
  cases[3].textures = {"chair.tga", "chair_lm.tga"};
  cases[4].d.diffuse = texture("wood.jpeg");
  cases[4].kind = "LitTexture";
  cases[4].textures = {"wood.jpeg"};
  for (const Case& c : cases) {
    std::vector<std::string> textures;
    EXPECT_EQ(MaterialFactory::KindOf(c.d, &textures), c.kind);
    EXPECT_EQ(textures, c.textures) << c.kind;
  }
  EXPECT_EQ(MaterialFactory::PvrName("chair_lm.tga"), "chair_lm.pvr");
  // The last three characters are replaced, not the extension: \"wood.jpeg\" loses \"peg\" and
  // becomes \"wood.jpvr\". A name shorter than three characters has pvr added to it.
  EXPECT_EQ(MaterialFactory::PvrName("wood.jpeg"), "wood.jpvr");
  EXPECT_EQ(MaterialFactory::PvrName("ab"), "abpvr");
}

}  // namespace
