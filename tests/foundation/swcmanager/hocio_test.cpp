// NEURON hoc files: sections as the writer cuts them, files loaded by NEURON itself, the
// reader's subset of hoc, and imports that store the sections (or nothing, on bad input).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "foundation/swcmanager/hocio.h"
#include "support/logcapture.h"
#include "tracingfixture.h"

namespace {

using ProjectIO::CoordinateFrame;

SWCP::Graph MakeGraph(const std::vector<std::pair<int64_t, int>>& vertices,
                      const std::vector<std::pair<int64_t, int64_t>>& edges) {
  SWCP::Graph graph;
  for (auto [id, type] : vertices) graph.vertices.emplace_back(id, type, double(id), 0, 0, 0.5f);
  for (auto [p, c] : edges) graph.edges.emplace_back(p, c);
  return graph;
}

std::vector<std::vector<int64_t>> SectionPoints(const HocWriter& writer) {
  std::vector<std::vector<int64_t>> points;
  for (const auto& section : writer.GetSections()) {
    points.emplace_back();
    for (const auto& p : section->points) points.back().push_back(p.id);
  }
  return points;
}

TEST(HocWriter, CutsSectionsAtBranchesAndTypeChanges) {
  struct Case {
    const char* name;
    SWCP::Graph graph;
    std::vector<std::vector<int64_t>> sections;
    std::vector<int> parents;  // -1 for none
  };
  const Case cases[] = {
      {"chain", MakeGraph({{1, 3}, {2, 3}, {3, 3}}, {{1, 2}, {2, 3}}), {{3, 2, 1}}, {-1}},
      {"soma with two dendrites",
       MakeGraph({{1, 1}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}, {{1, 2}, {2, 3}, {1, 4}, {4, 5}}),
       {{5, 4, 1}, {2, 3}},
       {-1, 0}},
      {"first vertex of another type",
       MakeGraph({{1, 1}, {2, 3}, {3, 3}}, {{1, 2}, {2, 3}}),
       {{3, 2, 1}},
       {-1}},
      // the branch point closes the section reaching it; the highest neighbour goes first
      {"branch",
       MakeGraph({{1, 3}, {2, 3}, {3, 3}, {4, 3}}, {{1, 2}, {2, 3}, {2, 4}}),
       {{4, 2}, {3}, {1}},
       {-1, 0, 0}},
      {"no edges, edge to a missing vertex", MakeGraph({{1, 3}, {2, 3}}, {{1, 9}}), {}, {}},
      // a cycle: the section closed at the branch is written, the open one dropped
      {"cycle",
       MakeGraph({{1, 3}, {2, 3}, {3, 3}, {4, 3}}, {{1, 2}, {2, 3}, {3, 1}, {3, 4}}),
       {{4, 3}},
       {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HocWriter writer(c.graph);
    EXPECT_EQ(SectionPoints(writer), c.sections);
    std::vector<int> parents;
    for (const auto& section : writer.GetSections())
      parents.push_back(section->parent ? section->parent->index : -1);
    EXPECT_EQ(parents, c.parents);
  }
}

class HocTest : public TracingTest {
 protected:
  // Soma 1 (type 1) with the dendrites 1-2-3 and 1-4-5 (type 3), loaded from records, in
  // graph space at x = 0, 10, 20, -10, 1e-7, y = the id, z = 1, radius 1.
  void MakeCell() {
    m_db.WriteVec3("voxelSize", glm::vec3(0.5f, 1.0f, 1.5f));
    const double x[] = {0, 10, 20, -10, 1e-7};
    for (int64_t id = 1; id <= 5; ++id)
      PutVertex(id, x[id - 1] / 0.5, double(id), 1.0 / 1.5, 1.0f, id == 1 ? 1 : 3);
    PutEdge(1, 2);
    PutEdge(2, 3);
    PutEdge(1, 4);
    PutEdge(4, 5);
  }
  // Physical units about the centre: the file holds graph space.
  static CoordinateFrame Frame() {
    return CoordinateFrame(glm::vec3(0.5f, 1.0f, 1.5f), glm::vec3(100, 80, 60));
  }
  std::string Path(const std::string& name) const { return (Home() / name).string(); }
  // Each edge as the rounded positions of its ends, in either direction.
  using Point = std::tuple<long, long, long>;
  static std::set<std::pair<Point, Point>> EdgePositions(const SWCManager& m) {
    std::set<std::pair<Point, Point>> edges;
    const SWCP::Graph& g = Access::Graph(m);
    auto at = [&](int64_t id) {
      const SWCP::Vertex& v = g.vertices[size_t(Access::IdToIndex(m).at(id))];
      return Point(std::lround(v.x * 1000), std::lround(v.y * 1000), std::lround(v.z * 1000));
    };
    for (const auto& e : g.edges) {
      Point a = at(e.idParent), b = at(e.idChild);
      if (b < a) std::swap(a, b);
      edges.emplace(a, b);
    }
    return edges;
  }
};

TEST_F(HocTest, ExportedFilesLoadInNEURON) {
  SetText("swcTypes", "1:Soma;3:Dendrite");
  MakeCell();
  SWCManager m;
  m.InjectDB(m_db);
  ASSERT_TRUE(m.DumpHOC(Path("cell.hoc"), Frame(), "P"));
  const std::string text = OvTest::ReadFile(Home() / "cell.hoc");
  EXPECT_EQ(text.rfind("//  \r\n//  Exported from Orvanta:\r\n//  \r\n//    Project = P\r\n"
                       "//    Export Timestamp = ",
                       0),
            0u)
      << text;
  const size_t body = text.find("Z\r\n//  \r\n\r\nobjref");
  ASSERT_NE(body, std::string::npos) << text;
  EXPECT_EQ(text.substr(body + 11),
            "objref Dendrite\r\nDendrite = new SectionList()\r\n"
            "create sections[2]\r\n\r\n"
            "access sections[0]\r\nDendrite.append()\r\nsections[0] {\r\n"
            "\tpt3dadd(1e-07, 5, 1, 2) // SWC ID = 5\r\n"
            "\tpt3dadd(-10, 4, 1, 2) // SWC ID = 4\r\n"
            "\tpt3dadd(0, 1, 1, 2) // SWC ID = 1\r\n}\r\n\r\n"
            "access sections[1]\r\nDendrite.append()\r\n"
            "connect sections[1](0), sections[0](1)\r\nsections[1] {\r\n"
            "\tpt3dadd(10, 2, 1, 2) // SWC ID = 2\r\n"
            "\tpt3dadd(20, 3, 1, 2) // SWC ID = 3\r\n}\r\n\r\n");

  std::string output;
  // Without a display NEURON starts no graphical interface of its own: with one (the test
  // run's X server) it corrupted its heap on the long paths of a named run's folders.
  ASSERT_EQ(OvTest::RunPython("import os\n"
                              "os.environ.pop('DISPLAY', None)\n"
                              "from neuron import h\n"
                              "h.load_file('" +
                                  Path("cell.hoc") +
                                  "')\n"
                                  "secs = list(h.allsec())\n"
                                  "print('count', len(secs))\n"
                                  "p = secs[1].parentseg()\n"
                                  "print('parent', secs[1].name(), p.sec.name(), p.x)\n"
                                  "print('first x', abs(h.x3d(0, sec=secs[0]) - 1e-7) < 1e-13)\n"
                                  "h.topology()\n",
                              &output),
            0)
      << output;
  EXPECT_NE(output.find("count 2"), std::string::npos) << output;
  EXPECT_NE(output.find("parent sections[1] sections[0] 1.0"), std::string::npos) << output;
  EXPECT_NE(output.find("first x True"), std::string::npos) << output;
  EXPECT_NE(output.find("`|       sections[1](0-1)"), std::string::npos) << output;

  // A tracing without edges: the header and no section.
  SWCManager empty;
  empty.InjectDB(ProjectIO::DBAccessor());
  empty.InsertPoint({0, 0, 0}, 1, 3);
  ASSERT_TRUE(empty.DumpHOC(Path("empty.hoc"), Frame(), "P"));
  EXPECT_TRUE(OvTest::ReadFile(Home() / "empty.hoc")
                  .ends_with("Z\r\n//  \r\n\r\ncreate sections[0]\r\n\r\n"));
  EXPECT_FALSE(m.DumpHOC(Path("missing/cell.hoc"), Frame(), "P"));
}

TEST_F(HocTest, ImportsStoreTheSectionsAndReloadInGraphSpace) {
  SetText("swcTypes", "1:Soma;3:Dendrite");
  MakeCell();
  SWCManager m;
  m.InjectDB(m_db);
  ASSERT_TRUE(m.DumpHOC(Path("cell.hoc"), Frame(), "P"));
  const auto before = EdgePositions(m);

  ASSERT_TRUE(m.IngestHOCs({Path("cell.hoc")}, "unused", Frame()));
  // The manager reloaded itself: positions in graph space, the same edges by position, and
  // the types that "swcTypes" gives the list names.
  EXPECT_EQ(EdgePositions(m), before);
  ASSERT_EQ(Access::Graph(m).vertices.size(), 5u);
  for (const auto& v : Access::Graph(m).vertices) EXPECT_EQ(v.type, 3);
  // Points count from 0 in file order; the last section read is stored first.
  const glm::vec3 last = m.GetVertex(4).second;
  EXPECT_NEAR(last.x, 20.0f, 1e-5);
  EXPECT_NEAR(last.y, 3.0f, 1e-5);
  EXPECT_NEAR(last.z, 1.0f, 1e-5);
  EXPECT_EQ(Access::SectionMapping(m),
            (std::map<int64_t, int>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}));
  EXPECT_EQ(Dump().count("default::swcVertices::5"), 0u);

  // Two files in one import: the second file's ids continue after the first's.
  ASSERT_TRUE(m.IngestHOCs({Path("cell.hoc"), Path("cell.hoc")}, "", Frame()));
  EXPECT_EQ(Access::Graph(m).vertices.size(), 10u);
  EXPECT_EQ(Access::Graph(m).edges.size(), 8u);
  EXPECT_EQ(Access::LastComponentId(m), 2);
  EXPECT_EQ(Unpack({"default::sectionMapping::9-1", "default::sectionMapping::5-0"}, "<qi"),
            "12 (9, 1)\n12 (5, 0)\n");
}

TEST_F(HocTest, TheReaderTakesListsConnectionsAndPoints) {
  SetText("swcTypes", "1:Soma;3:Dendrite");
  OvTest::WriteFile(Home() / "hand.hoc",
                    "objref Axon\nAxon = new SectionList()\ncreate sections[3]\n\n"
                    "access sections[0]\nAxon.append()\n"
                    "connect sections[0](0), sections[2](1)\n"  // not read yet: no parent
                    "sections[0] {\n  pt3dadd(-.5e-3, 1, 2, 4)\n"
                    "  pt3dadd(1, 1, 2, 4) // a comment\n  not a point\n}\n"
                    "access sections[1]\nSoma.append()\n"
                    "connect sections[1](0), sections[0](1)\n"
                    "sections[1]{\n  pt3dadd(2, 1, 2, 6)\n}\n"  // no blank after "]": index 0
                    "Axon.append()\n"
                    "sections[2] {\n\tpt3dadd(+3, 1e1, 2E0, 8)\n");  // no closing line
  SWCManager m;
  m.InjectDB(m_db);
  ASSERT_TRUE(m.IngestHOCs({Path("hand.hoc")}, "", CoordinateFrame()));
  const SWCP::Graph& g = Access::Graph(m);
  ASSERT_EQ(g.vertices.size(), 4u);
  std::map<int64_t, std::pair<int, double>> vertices;  // id -> (type, x)
  for (const auto& v : g.vertices) vertices[v.id] = {v.type, v.x};
  EXPECT_EQ(vertices, (std::map<int64_t, std::pair<int, double>>{
                          {0, {4, double(-.5e-3f)}}, {1, {4, 1.0}}, {2, {1, 2.0}}, {3, {4, 3.0}}}));
  EXPECT_FLOAT_EQ(g.vertices[0].radius, 2.0f);  // half the diameters
  EXPECT_FLOAT_EQ(g.vertices[3].radius, 4.0f);
  EXPECT_EQ(Access::SectionMapping(m), (std::map<int64_t, int>{{0, 0}, {1, 0}, {2, 0}, {3, 2}}));
  std::set<std::pair<int64_t, int64_t>> edges;
  for (const auto& e : g.edges) edges.emplace(e.idParent, e.idChild);
  EXPECT_EQ(edges, (std::set<std::pair<int64_t, int64_t>>{{0, 1}, {1, 2}}));

  // Without a type list, a new name counts from 0.
  SetText("swcTypes", "");
  OvTest::WriteFile(Home() / "plain.hoc",
                    "Apical.append()\nsections[0] {\n pt3dadd(1, 2, 3, 4)\n}\n");
  ASSERT_TRUE(m.IngestHOCs({Path("plain.hoc")}, "", CoordinateFrame()));
  EXPECT_EQ(Access::Graph(m).vertices[0].type, 0);
}

TEST_F(HocTest, BadFilesFailWithoutCostingStoredRecords) {
  MakeCell();
  OvTest::WriteFile(Home() / "minus.hoc",
                    "sections[0] {\n  pt3dadd(1, 2, 3, 4)\n  pt3dadd(-, 1, 2, 3)\n}\n");
  OvTest::WriteFile(Home() / "index.hoc", "sections[99999999999] {\n  pt3dadd(1, 2, 3, 4)\n}\n");
  OvTest::WriteFile(Home() / "good.hoc", "sections[0] {\n  pt3dadd(1, 2, 3, 4)\n}\n");
  const Records before = Dump();
  struct Case {
    std::vector<std::string> files;
    std::string line;
  };
  const Case cases[] = {
      {{Path("good.hoc"), Path("minus.hoc")},
       Path("minus.hoc") + ", line 3: the x coordinate \"-\" is not a number"},
      {{Path("index.hoc")},
       Path("index.hoc") + ", line 1: the section index \"99999999999\" is out of range"},
      {{Path("good.hoc"), Path("none.hoc")},
       Path("none.hoc") + ", line 0: the file cannot be read"},
  };
  for (const Case& c : cases) {
    SWCManager m;
    m.InjectDB(m_db);
    OvTest::LogCapture log;
    EXPECT_FALSE(m.IngestHOCs(c.files, "", CoordinateFrame()));
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines()[0], "E: Skeleton import failed: " + c.line);
    EXPECT_EQ(Access::Graph(m).vertices.size(), 5u);
    EXPECT_EQ(Dump(), before);
  }
}

}  // namespace
