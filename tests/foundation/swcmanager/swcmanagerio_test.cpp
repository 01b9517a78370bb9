// The tracing store's files: SWC exports read by NEURON and a plain reader, CSV, adjacency and
// position tables, SWC and Vaa3D imports (with bad input that must cost nothing), graph
// imports, the neuron JSON import into memory and the voltage samples.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "support/logcapture.h"
#include "tracingfixture.h"

namespace {

using ProjectIO::CoordinateFrame;

// Fixture for the tests of SWCManager's file imports and exports. Most tests put records into
// m_db, hand it to a manager with InjectDB, run one import or export under Home(), and compare the
// files, the raw records or the manager's graph in memory.
class SWCFilesTest : public TracingTest {
 protected:
  // Soma 0 (type 1) with the dendrites 0-1-2 and 0-3-4 (type 3), in memory only.
  void MakeCell(SWCManager& m) {
    m.InjectDB(m_db);
    const glm::vec3 positions[] = {
        {0, 0, 0}, {10, 1, 2}, {20, 2, 4}, {-10, -1, 3}, {-20.5f, 0.25f, 1}};
    for (int i = 0; i < 5; ++i) m.InsertPoint(positions[i], i == 0 ? 4.0f : 1.5f, i == 0 ? 1 : 3);
    // Edges name the points by insertion order, counted from 0. The export counts records from 1,
    // so the edge between 4 and 3 becomes record 5 with parent 4.
    m.InsertEdge(1, 0);
    m.InsertEdge(2, 1);
    m.InsertEdge(3, 0);
    m.InsertEdge(4, 3);
  }
  // A frame that moves and scales: voxel size (0.5, 1, 2), a 100 x 80 x 60 volume, positions
  // in voxels from the corner.
  static CoordinateFrame Frame() {
    // Three different voxel edges and three different extents make a swapped axis show up in the
    // converted numbers.
    CoordinateFrame frame(glm::vec3(0.5f, 1.0f, 2.0f), glm::vec3(100, 80, 60));
    frame.SetOrigin(CoordinateFrame::BottomLeft);
    frame.SetUnits(CoordinateFrame::Voxels);
    return frame;
  }
  std::string Path(const std::string& name) const { return (Home() / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    OvTest::WriteFile(Home() / name, text);
  }
  // The proofreading file of project "P", which a successful import deletes.
  std::filesystem::path Proofreading() const {
    return Home() / ".local/share/Orvanta/P_proofread.json";
  }
};

// Takes one exported file through two independent readers: NEURON's Import3d for the tree
// structure, and a script that splits on blanks for the numbers.
TEST_F(SWCFilesTest, SWCExportIsReadByNEURONAndByAPlainReader) {
  // This setting is the source of the "Type mapping" lines in the header: 1:Soma becomes "1 =
  // Soma".
  SetText("swcTypes", "1:Soma;3:Dendrite");
  SWCManager m;
  MakeCell(m);
  // The export puts a five-digit tree number before the extension, so cells.swc becomes
  // cells00000.swc. The cell is one connected tree, hence no file with number 00001.
  ASSERT_TRUE(m.DumpSWC(Path("cells.swc"), Frame(), "P"));
  const std::string text = OvTest::ReadFile(Home() / "cells00000.swc");
  EXPECT_FALSE(std::filesystem::exists(Home() / "cells00001.swc"));
  // The timestamp changes from run to run, so its digits are matched by pattern. The closing "1 1
  // " pins the blank line after the header and a first record with id 1 and type 1.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^#\\|\n#\\|  Exported from Orvanta:\n#\\|\n#\\|    Project = P\n"
                       "#\\|    Export Timestamp = \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"
                       "#\\|\n#\\|  Type mapping:\n#\\| \n#\\|    1 = Soma\n#\\|    3 = Dendrite\n"
                       "#\\|\n\n1 1 ")))
      << text;

  std::string output;
  // Without a display NEURON starts no graphical interface of its own: with one (the test
  // run's X server) it corrupted its heap on the long paths of a named run's folders.
  ASSERT_EQ(OvTest::RunPython("import os\n"
                              "os.environ.pop('DISPLAY', None)\n"
                              "from neuron import h\n"
                              "h.load_file('stdlib.hoc')\n"
                              "h.load_file('import3d.hoc')\n"
                              "r = h.Import3d_SWC_read()\n"
                              "r.input('" +
                                  (Home() / "cells00000.swc").string() +
                                  "')\n"
                                  "print('records', int(r.id.size()), [int(p) for p in r.pid])\n"
                                  "h.Import3d_GUI(r, 0).instantiate(None)\n"
                                  "print('sections', [s.name() for s in h.allsec()])\n",
                              &output),
            0)
      << output;
  // The parent list shows both branches leaving the soma: records 2 and 4 have parent 1, while 3
  // follows 2 and 5 follows 4.
  EXPECT_NE(output.find("records 5 [-1, 1, 2, 1, 4]"), std::string::npos) << output;
  // Each unbranched run of type 3 becomes one section: records 2-3 and records 4-5.
  EXPECT_NE(output.find("sections ['soma[0]', 'dend[0]', 'dend[1]']"), std::string::npos) << output;

  // A plain reader finds the numbers and the positions and radii in the caller's frame.
  std::string expected;
  const SWCP::Graph& g = Access::Graph(m);
  // The expected rows follow the order of the vertices in memory. They can be paired with the
  // file's rows because the cell was inserted in the order of the walk: 0-1-2, then 3-4.
  for (const SWCP::Vertex& v : g.vertices) {
    // The graph holds physical units about the centre. The expected values use the same conversion
    // as the caller's frame, so this part checks the written numbers and columns, not the
    // conversion itself.
    const glm::vec3 p =
        Frame().ToCustomFrame(glm::vec3(float(v.x), float(v.y), float(v.z)),
                              CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    expected +=
        "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "," +
        std::to_string(Frame().ToCustomFrame(v.radius, CoordinateFrame::PhysicalUnits)) + "),";
  }
  // std::to_string keeps six decimals and so rounds by up to 5e-7. The tolerance of 1e-6, scaled
  // up for values above 1, leaves room for that.
  ASSERT_EQ(
      OvTest::RunPython("rows = [l.split() for l in open('" + (Home() / "cells00000.swc").string() +
                            "') if l.strip() and not l.startswith('#')]\n"
                            "expected = [" +
                            expected +
                            "]\n"
                            "assert [int(r[0]) for r in rows] == [1, 2, 3, 4, 5], rows\n"
                            "for r, e in zip(rows, expected):\n"
                            "    for a, b in zip(map(float, r[2:6]), e):\n"
                            "        assert abs(a - b) <= 1e-6 * max(1.0, abs(b)), (r, e)\n"
                            "print('ok')\n",
                        &output),
      0)
      << output;
}

// Pins the order of the walk, the numbering in each output format and the split into files. The
// SWC and CSV exports write one file per tree, the adjacency and position tables one file for the
// whole store.
TEST_F(SWCFilesTest, OneFilePerTreeAndTheTables) {
  // Vertex 10 with neighbours 12 then 11; 12 continues to 13. Vertex 20 and 21 make a second
  // tree.
  for (int64_t id : {10, 11, 12, 13, 20, 21}) PutVertex(id, double(id), 0, 0, 0.5f, 3);
  PutEdge(10, 12);
  // This edge names 11 first, yet the tree is still rooted at 10, and 11 is written with 10 as its
  // parent.
  PutEdge(11, 10);
  PutEdge(12, 13);
  PutEdge(20, 21);
  SWCManager m;
  // InjectDB loads the stored records into the manager, so the vertices and edges have to be in
  // m_db before this call.
  m.InjectDB(m_db);
  ASSERT_TRUE(m.DumpSWC(Path("cells.swc"), CoordinateFrame(), "P"));
  ASSERT_TRUE(m.DumpCSV(Path("cells.csv"), CoordinateFrame()));
  EXPECT_TRUE(std::filesystem::exists(Home() / "cells00001.swc"));
  const std::string swc = OvTest::ReadFile(Home() / "cells00000.swc");
  // The walk goes depth first and numbers records from 1 in visiting order: 10 becomes 1, 12
  // becomes 2, 13 becomes 3 and 11 becomes 4. So 13 comes before 11, although 11 is the nearer
  // neighbour of 10.
  EXPECT_NE(
      swc.find("\n\n1 3 10 0 0 0.5 -1\n2 3 12 0 0 0.5 1\n3 3 13 0 0 0.5 2\n4 3 11 0 0 0.5 1\n"),
      std::string::npos)
      << swc;
  // The first tree takes the file name as given and the second gets " (1)" before the extension.
  // Record ids start again at 1 in each file.
  EXPECT_EQ(OvTest::ReadFile(Home() / "cells.csv"),
            "id,type,x,y,z,radius,parent_id\n1,3,10,0,0,0.5,-1\n2,3,12,0,0,0.5,1\n"
            "3,3,13,0,0,0.5,2\n4,3,11,0,0,0.5,1\n");
  EXPECT_EQ(OvTest::ReadFile(Home() / "cells (1).csv"),
            "id,type,x,y,z,radius,parent_id\n1,3,20,0,0,0.5,-1\n2,3,21,0,0,0.5,1\n");

  ASSERT_TRUE(m.DumpAdjListCSV(Path("adjacency.csv")));
  // Unlike the exports per tree, this table keeps the vertex ids and adds 1: vertex 10 with
  // neighbours 12 and 11 reads "11, 13, 12". Neighbours stay in their stored order and are not
  // sorted.
  EXPECT_EQ(OvTest::ReadFile(Home() / "adjacency.csv"),
            "Node ID, Adjacent Node IDs\n11, 13, 12\n12, 11\n13, 11, 14\n14, 13\n21, 22\n22, 21\n");
  ASSERT_TRUE(m.DumpPositionsCSV(Path("positions.csv"), Frame()));
  const std::string positions = OvTest::ReadFile(Home() / "positions.csv");
  // Vertex 10: 10 physical units right of the centre is 20 voxels, from the corner 70.
  EXPECT_EQ(positions.substr(0, positions.find('\n', 27) + 1),
            "ID, X, Y, Z, Radius, Type\n11, 70.0000, 40.0000, 30.0000, 0.4286, 3\n");

  // An unwritable folder: false, and the SWC and CSV exports say which file.
  OvTest::LogCapture log;
  EXPECT_FALSE(m.DumpSWC(Path("missing/cells.swc"), CoordinateFrame(), "P"));
  EXPECT_FALSE(m.DumpCSV(Path("missing/cells.csv"), CoordinateFrame()));
  EXPECT_FALSE(m.DumpAdjListCSV(Path("missing/a.csv")));
  EXPECT_FALSE(m.DumpPositionsCSV(Path("missing/p.csv"), CoordinateFrame()));
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The message names the file with its tree number, not the path the caller passed.
  EXPECT_EQ(lines[0], "E: Error cannot open file: " + Path("missing/cells00000.swc"));
  EXPECT_TRUE(log.Contains("E: Error cannot open file: " + Path("missing/cells.csv")));
}

// An empty store is a success for all four exports. Those that write a file per tree have no tree
// and create nothing, while the two tables still get their header line.
TEST_F(SWCFilesTest, AnEmptyStoreWritesOnlyTheTableHeaders) {
  SWCManager m;
  m.InjectDB(m_db);
  EXPECT_TRUE(m.DumpSWC(Path("e.swc"), CoordinateFrame(), "P"));
  EXPECT_TRUE(m.DumpCSV(Path("e.csv"), CoordinateFrame()));
  EXPECT_TRUE(m.DumpAdjListCSV(Path("a.csv")));
  EXPECT_TRUE(m.DumpPositionsCSV(Path("p.csv"), CoordinateFrame()));
  EXPECT_FALSE(std::filesystem::exists(Home() / "e00000.swc"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "e.csv"));
  EXPECT_EQ(OvTest::ReadFile(Home() / "a.csv"), "Node ID, Adjacent Node IDs\n");
  EXPECT_EQ(OvTest::ReadFile(Home() / "p.csv"), "ID, X, Y, Z, Radius, Type\n");
}

TEST_F(SWCFilesTest, SWCImportsReplaceTheRecordsFileByFile) {
  m_db.WriteVec3("voxelSize", glm::vec3(2.0f, 2.0f, 2.0f));
  PutVertex(99, 0, 0, 0);
  // A record of another kind under the same "default::" prefix; the import may replace the
  // skeleton records but has to leave this one.
  m_db.Put("default::countingPoints::1", "kept");
  // File a has an OFFSET comment, a blank line between records and no final line break. File b
  // holds the same samples with tabs and CRLF line ends and without an offset.
  Write("a.swc", "# OFFSET 10 20 30\n# more\n1 1 0 0 0 4 -1\n2 3 2 4 6 1 1\n\n3 3 4 8 12 1 2");
  Write("b.swc", "1\t1\t0\t0\t0\t4\t-1\r\n2 3 2 4 6 1 1\r\n3 3 4 8 12 1 2\r\n");
  OvTest::WriteFile(Proofreading(), "{}");
  SWCManager m;
  m.InjectDB(m_db);
  // Positions arrive in voxels from the corner of a 100-voxel cube.
  CoordinateFrame frame(glm::vec3(2.0f), glm::vec3(100.0f));
  frame.SetOrigin(CoordinateFrame::BottomLeft);
  frame.SetUnits(CoordinateFrame::Voxels);
  ASSERT_TRUE(m.IngestSWCs({Path("a.swc"), Path("b.swc")}, "P", frame));
  EXPECT_FALSE(std::filesystem::exists(Proofreading()));

  const Records records = Dump();
  EXPECT_EQ(records.count("default::swcVertices::99"), 0u);
  EXPECT_EQ(records.count("default::countingPoints::1"), 1u);
  // File a keeps the ids 1 to 3. File b's ids move up by 3, so its edges are 4-5 and 5-6, and no
  // edge joins the two files.
  for (const char* key :
       {"default::edge::1-2", "default::edge::2-3", "default::edge::4-5", "default::edge::5-6"})
    EXPECT_EQ(records.count(key), 1u) << key;
  // The format is one vertex record, little-endian and without padding: a 64-bit id, three
  // doubles, a float radius, one byte and a 32-bit type. That makes 8 + 24 + 4 + 1 + 4 = 41 bytes,
  // the number each printed row starts with.
  const auto rows =
      Unpack({"default::swcVertices::2", "default::swcVertices::5", "default::swcVertices::6"},
             "<qdddfBi");
  // File a: (2 + 10, 4 + 20, 6 + 30) from the corner is (-38, -26, -14) about the centre.
  EXPECT_NE(rows.find("41 (2, -38.0, -26.0, -14.0, 1.0, 0, 3)"), std::string::npos) << rows;
  // File b: no offset; ids and parents grow by 3.
  EXPECT_NE(rows.find("41 (5, -48.0, -46.0, -44.0, 1.0, 0, 3)"), std::string::npos) << rows;
  // Stored positions are in voxels about the centre, so the voxel size of 2 does not enter: 4 - 50
  // = -46, 8 - 50 = -42, 12 - 50 = -38.
  EXPECT_NE(rows.find("41 (6, -46.0, -42.0, -38.0, 1.0, 0, 3)"), std::string::npos) << rows;

  // The records load as a tracing of two trees.
  m.InjectDB(m_db);
  EXPECT_EQ(Access::Graph(m).vertices.size(), 6u);
  EXPECT_EQ(Access::LastComponentId(m), 2);
}

// Each failing import has to return false, log exactly one error that names the cause, and leave
// the database and the proofreading file as they were.
TEST_F(SWCFilesTest, BadInputFailsWithoutCostingStoredRecords) {
  PutVertex(1, 5, 5, 5);
  PutVertex(2, 6, 5, 5);
  PutEdge(1, 2);
  m_db.WriteVec3("voxelSize", glm::vec3(2.0f));
  // This file is valid and goes first in the cases with two paths, so a failure in the second file
  // also shows that nothing from the first was stored.
  Write("good.swc", "1 1 0 0 0 1 -1\n");
  Write("third.swc", "1 1 0 0 0 1 -1\n2 3 1,5 0 0 1 1\n");
  Write("offset.swc", "# OFFSET 1 x 3\n1 1 0 0 0 1 -1\n");
  Write("short.swc", "1 1 0 0 0 1 -1\n2 3 0 0\n");
  // Here "#" opens a comment only before the first record. The second line counts as a record:
  // with "#" it has exactly seven fields, passes the length check and fails at the type "a".
  Write("comment.swc", "1 1 0 0 0 1 -1\n# a late comment in seven words\n");
  // The blank third line is an error for the Vaa3D import, whereas IngestSWCs skips blank lines.
  Write("vaa3d.swc", "#name\n1 3 10 20 30 4 -1\n\n2 3 10 20 30 4 1\n");
  // 1e99 fits in a double, so the range accepted for a coordinate is narrower than that of its
  // stored type.
  Write("huge.swc", "1 1 1e99 0 0 1 -1\n");
  // Common number parsers such as strtod accept nan and inf in any letter case. The import has to
  // turn them away in coordinates and radius alike.
  Write("nan.swc", "1 1 0 0 0 1 -1\n2 1 0 nan 0 1 1\n");
  Write("inf.swc", "1 1 0 0 0 1 -1\n2 1 0 0 inf 1 1\n");
  Write("minusinf.swc", "1 1 0 0 0 -INF -1\n");
  Write("comments.swc", "# a header and nothing more\n");
  OvTest::WriteFile(Proofreading(), "{}");
  const Records before = Dump();

  // One import expected to fail. The field line holds the log text after "Skeleton import failed:
  // "; line numbers in it count from 1, and 0 stands for a file that could not be read at all.
  struct Case {
    const char* name;
    std::function<bool(SWCManager&)> import;
    std::string line;
  };
  const Case cases[] = {
      {"malformed third field",
       [&](SWCManager& m) {
         return m.IngestSWCs({Path("good.swc"), Path("third.swc")}, "P", CoordinateFrame());
       },
       Path("third.swc") + ", line 2: the x coordinate \"1,5\" is not a number"},
      {"missing second path",
       [&](SWCManager& m) {
         return m.IngestSWCs({Path("good.swc"), Path("none.swc")}, "P", CoordinateFrame());
       },
       Path("none.swc") + ", line 0: the file cannot be read"},
      {"bad OFFSET",
       [&](SWCManager& m) { return m.IngestSWCs({Path("offset.swc")}, "P", CoordinateFrame()); },
       Path("offset.swc") + ", line 1: the OFFSET value \"x\" is not a number"},
      {"short line",
       [&](SWCManager& m) { return m.IngestSWCs({Path("short.swc")}, "P", CoordinateFrame()); },
       Path("short.swc") + ", line 2: the line holds 4 of the 7 fields"},
      {"comment after data",
       [&](SWCManager& m) { return m.IngestSWCs({Path("comment.swc")}, "P", CoordinateFrame()); },
       Path("comment.swc") + ", line 2: the type \"a\" is not an integer"},
      {"out of range",
       [&](SWCManager& m) { return m.IngestSWCs({Path("huge.swc")}, "P", CoordinateFrame()); },
       Path("huge.swc") + ", line 1: the x coordinate \"1e99\" is out of range"},
      {"nan coordinate",
       [&](SWCManager& m) { return m.IngestSWCs({Path("nan.swc")}, "P", CoordinateFrame()); },
       Path("nan.swc") + ", line 2: the y coordinate \"nan\" is not a number"},
      {"infinite coordinate",
       [&](SWCManager& m) { return m.IngestSWCs({Path("inf.swc")}, "P", CoordinateFrame()); },
       Path("inf.swc") + ", line 2: the z coordinate \"inf\" is not a number"},
      {"infinite radius",
       [&](SWCManager& m) { return m.IngestSWCs({Path("minusinf.swc")}, "P", CoordinateFrame()); },
       Path("minusinf.swc") + ", line 1: the radius \"-INF\" is not a number"},
      {"empty Vaa3D data line",
       [&](SWCManager& m) {
         return m.IngestSWCFromVaa3D(Path("vaa3d.swc"), {100, 100, 50}, "P");
       },
       Path("vaa3d.swc") + ", line 3: the line is empty"},
      // Files without a sample would leave no skeleton.
      {"no sample",
       [&](SWCManager& m) { return m.IngestSWCs({Path("comments.swc")}, "P", CoordinateFrame()); },
       "the files hold no sample; the stored skeletons stay"},
      {"no Vaa3D sample",
       [&](SWCManager& m) {
         return m.IngestSWCFromVaa3D(Path("comments.swc"), {100, 100, 50}, "P");
       },
       "the files hold no sample; the stored skeletons stay"},
      {"missing Vaa3D file",
       [&](SWCManager& m) {
         return m.IngestSWCFromVaa3D(Path("none.swc"), {100, 100, 50}, "P");
       },
       Path("none.swc") + ", line 0: the file cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manager is new for each case but the database is shared, so a record lost in one case
    // would also fail the comparisons after it.
    SWCManager m;
    m.InjectDB(m_db);
    OvTest::LogCapture log;
    EXPECT_FALSE(c.import(m));
    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "E: Skeleton import failed: " + c.line);
    // Counts error lines alone; messages of other levels may follow the first line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("E: ", 0) == 0; }),
              1);
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(std::filesystem::exists(Proofreading()));
  }
}

// Vaa3D's samples divided by the voxel size are voxel indices from 0, y the row as stored:
// (10, 20, 30) / 2 is voxel (5, 10, 15), whose centre stands at index + 0.5 - half the volume.
TEST_F(SWCFilesTest, Vaa3DFilesLandOnTheirVoxelsCentres) {
  m_db.WriteVec3("voxelSize", glm::vec3(2.0f));
  PutVertex(7, 0, 0, 0);
  Write("v.swc", "#name\n# comment\n1 3 10 20 30 4 -1\n2 2 12 20 30 2 1");
  SWCManager m;
  m.InjectDB(m_db);
  ASSERT_TRUE(m.IngestSWCFromVaa3D(Path("v.swc"), {100, 100, 50}, "P"));
  const Records records = Dump();
  EXPECT_EQ(records.count("default::swcVertices::7"), 0u);
  EXPECT_EQ(records.count("default::edge::1-2"), 1u);
  // Worked for the first sample: x is 5 + 0.5 - 50 = -44.5, y is 10 + 0.5 - 50 = -39.5, z is 15 +
  // 0.5 - 25 = -9.5. The radius is divided by the voxel size too, 4 / 2 = 2, but gets no
  // half-voxel shift.
  EXPECT_EQ(Unpack({"default::swcVertices::1", "default::swcVertices::2"}, "<qdddfBi"),
            "41 (1, -44.5, -39.5, -9.5, 2.0, 0, 3)\n41 (2, -43.5, -39.5, -9.5, 1.0, 0, 2)\n");
}

// Unlike the file imports, a graph import keeps what is stored: a vertex with the same id is
// overwritten, others stay.
TEST_F(SWCFilesTest, GraphImportsAddToTheStoredRecords) {
  PutVertex(1, 1, 1, 1);
  PutVertex(5, 5, 5, 5);
  SWCP::Graph graph;
  graph.vertices.emplace_back(1, 3, 4, 6, 8, 2.0f);
  graph.vertices.emplace_back(2, 3, 0, 0, 0, 1.0f);
  graph.edges.emplace_back(1, 2);
  SWCManager m;
  m.InjectDB(m_db);
  CoordinateFrame frame(glm::vec3(2.0f), glm::vec3(0.0f));  // physical units about the centre
  ASSERT_TRUE(m.IngestSWCGraph(graph, frame));
  // Vertex 1 now holds the imported sample, converted from physical units to voxels: (4, 6, 8) / 2
  // = (2, 3, 4) and radius 2 / 2 = 1. Vertex 5 is unchanged.
  EXPECT_EQ(Unpack({"default::swcVertices::1", "default::swcVertices::5"}, "<qdddfBi"),
            "41 (1, 2.0, 3.0, 4.0, 1.0, 0, 3)\n41 (5, 5.0, 5.0, 5.0, 1.0, 0, 3)\n");
  // Vertices 1, 2 and 5 and the edge 1-2.
  EXPECT_EQ(Dump().size(), 4u);

  // A closed database takes nothing and says so.
  SWCManager detached;
  EXPECT_FALSE(detached.IngestSWCGraph(graph, frame));
}

// The import replaces the graph in memory, where vertex 40 disappears, while the database keeps
// its records.
TEST_F(SWCFilesTest, NeuronJSONReplacesTheTracingInMemoryOnly) {
  // The text starts with a // line, which strict JSON does not allow but this import accepts. The
  // axon samples have no coordinates, which count as 0.
  Write("neurons.json",
        "// exported neurons\n"
        "{\"neurons\": [{\"soma\": {\"x\": 5900, \"y\": 4000, \"z\": 6800},\n"
        "  \"dendrite\": [{\"sampleNumber\": 1, \"parentNumber\": -1, \"structureIdentifier\": 3,"
        "                 \"x\": 5901, \"y\": 4002, \"z\": 6803}],\n"
        "  \"axon\": [{\"sampleNumber\": 1, \"parentNumber\": -1, \"structureIdentifier\": 2},\n"
        "            {\"sampleNumber\": 2, \"parentNumber\": 1, \"structureIdentifier\": 2}],\n"
        "  \"name\": \"ignored\"}]}\n");
  Write("bad.json", "{\"neurons\": [");
  Write("wrong.json", "{\"neurons\": [{\"axon\": [{\"sampleNumber\": \"one\"}]}]}");
  PutVertex(40, 0, 0, 0);
  SWCManager m;
  m.InjectDB(m_db);
  const Records before = Dump();
  ASSERT_TRUE(m.ImportDragAndDroppedVirurIvedoJSON(Path("neurons.json")));
  const SWCP::Graph& g = Access::Graph(m);
  std::vector<int64_t> ids;
  for (const auto& v : g.vertices) ids.push_back(v.id);
  // The vertices come as axon, dendrite, soma, whatever their order in the text. Both sample lists
  // number from 1, so the dendrite's sample moves up to 3 behind the two axon samples. The soma
  // gets 5, and 4 stays unused: ids may have gaps.
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 5}));
  // Parent -1 makes no edge, and neither list is joined to the soma, so the one edge is the axon's
  // 1-2.
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].idParent, 1);
  EXPECT_EQ(g.edges[0].idChild, 2);
  // Positions are relative to the soma: 5901 - 5900 = 1 and 6803 - 6800 = 3. An axon sample
  // without coordinates therefore lands at 0 - 5900 = -5900.
  EXPECT_EQ(g.vertices[2].x, 1.0);
  EXPECT_EQ(g.vertices[2].z, 3.0);
  EXPECT_EQ(g.vertices[2].radius, 14.0f);
  EXPECT_EQ(g.vertices[0].x, -5900.0);
  EXPECT_EQ(g.vertices[3].type, 1);
  EXPECT_EQ(g.vertices[3].radius, 22.0f);
  EXPECT_EQ(Dump(), before);

  // The same manager is used on purpose: after text cut short, a field of the wrong type or a
  // missing file, the earlier import must still be whole, with its vertices, id index and
  // adjacency in step.
  for (const char* name : {"bad.json", "wrong.json", "missing.json"}) {
    OvTest::LogCapture log;
    EXPECT_FALSE(m.ImportDragAndDroppedVirurIvedoJSON(Path(name))) << name;
    EXPECT_TRUE(log.Contains("E: ")) << name;
    EXPECT_EQ(Access::Graph(m).vertices.size(), 4u) << name;
    EXPECT_EQ(Access::IdToIndex(m).size(), 4u) << name;
    EXPECT_EQ(Access::Adjacency(m).at(1), std::vector<int64_t>{2}) << name;
  }
}

TEST_F(SWCFilesTest, VoltageSamplesComeFromTheSetFolder) {
  SWCManager m;
  // The default folder is missing: nothing changes.
  OvTest::LogCapture log;
  m.ImportVoltageData();
  EXPECT_TRUE(log.Contains("I: No voltage data: the folder"));
  EXPECT_FALSE(Access::HasVoltageData(m));

  const auto folder = Home() / "volts";
  // The file name is the vertex id and each line is one time step, so the second line of 0.txt is
  // the voltage of vertex 0 in frame 1.
  OvTest::WriteFile(folder / "0.txt", "-70\n-65.5\n-60\n");
  OvTest::WriteFile(folder / "1.txt", "-71\n-20\n30.25");
  OvTest::WriteFile(folder / "notes.txt", "1\n");
  // The bad second line ends the reading of this file: -50 before it is kept, and -10 after it is
  // dropped.
  OvTest::WriteFile(folder / "2.txt", "-50\nx\n-10\n");
  SetText("voltageFolder", folder.string());
  log.Clear();
  m.ImportVoltageData();
  EXPECT_TRUE(Access::HasVoltageData(m));
  const auto& frames = Access::VoltageFrames(m);
  ASSERT_EQ(frames.size(), 3u);
  // Frames are maps because a vertex may lack a value: vertex 2 appears in frame 0 but not in the
  // later ones.
  EXPECT_EQ(frames[0], (std::map<int, float>{{0, -70.0f}, {1, -71.0f}, {2, -50.0f}}));
  EXPECT_EQ(frames[1], (std::map<int, float>{{0, -65.5f}, {1, -20.0f}}));
  EXPECT_EQ(frames[2], (std::map<int, float>{{0, -60.0f}, {1, 30.25f}}));
  // The smallest and largest voltage over all frames, here both from 1.txt.
  EXPECT_EQ(Access::VoltageRange(m), std::make_pair(-71.0f, 30.25f));
  EXPECT_TRUE(log.Contains("W: Voltage file notes.txt skipped"));
  EXPECT_TRUE(log.Contains("W: Voltage file 2.txt, line 2: the voltage \"x\" is not a number"));
}

}  // namespace
