// The SWC text reader and writer: records, comments and number forms, the messages of bad
// records, parents worked out from edges (with re-hanging and loops), and the round trip.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/swcmanager/swcparser.h"
#include "support/tempdir.h"

namespace {

std::vector<int64_t> Ids(const SWCP::Graph& g) {
  std::vector<int64_t> ids;
  for (const auto& v : g.vertices) ids.push_back(v.id);
  return ids;
}

std::vector<std::pair<int64_t, int64_t>> Edges(const SWCP::Graph& g) {
  std::vector<std::pair<int64_t, int64_t>> edges;
  for (const auto& e : g.edges) edges.emplace_back(e.idParent, e.idChild);
  return edges;
}

// The parent column of written text, in line order.
std::vector<int64_t> Parents(const std::string& text) {
  std::vector<int64_t> parents;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    parents.push_back(std::stoll(line.substr(line.find_last_of(' ') + 1)));
  }
  return parents;
}

TEST(SWCParser, ReadsRecordsCommentsAndNumberForms) {
  struct Case {
    const char* text;
    std::vector<int64_t> ids;
    std::vector<int64_t> roots;
    std::vector<std::pair<int64_t, int64_t>> edges;
    std::vector<std::string> meta;
  };
  const Case cases[] = {
      {"1 1 0 0 0 1 -1 # soma", {1}, {1}, {}, {" soma"}},
      {"0x1A 2 0 0 0 1 -1\n010 2 0 0 0 1 -1\n", {26, 8}, {26, 8}, {}, {}},
      {"5 1 0 0 0 1 -2\n", {5}, {}, {{-2, 5}}, {}},
      // the last record without a line break; CRLF and a lone CR end lines
      {"#h\r\n1 1 0 0 0 1 -1\r2 3 1.5 2 3 0.5 1", {1, 2}, {1}, {{1, 2}}, {"h"}},
      // a record may continue on the next line; tabs separate like spaces
      {"1\t1 0 0\n 0 1 -1\n", {1}, {1}, {}, {}},
      {"", {}, {}, {}, {}},
      {"# a\n\n#\n   \n", {}, {}, {}, {" a", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SWCP::Parser parser;
    SWCP::Graph graph;
    graph.meta = {"old"};
    ASSERT_TRUE(parser.ReadSWC(c.text, graph)) << parser.GetErrorMessage();
    EXPECT_EQ(Ids(graph), c.ids);
    EXPECT_EQ(graph.rootIDs, c.roots);
    EXPECT_EQ(Edges(graph), c.edges);
    EXPECT_EQ(graph.meta, c.meta);
    EXPECT_EQ(parser.GetErrorMessage(), "");
  }
  SWCP::Parser parser;
  SWCP::Graph graph;
  ASSERT_TRUE(parser.ReadSWC("7 3 1.5 -2e1 3 0.25 -1", graph));
  const SWCP::Vertex& v = graph.vertices[0];
  EXPECT_EQ(v.type, 3);
  EXPECT_DOUBLE_EQ(v.x, 1.5);
  EXPECT_DOUBLE_EQ(v.y, -20.0);
  EXPECT_FLOAT_EQ(v.radius, 0.25f);
  EXPECT_FALSE(v.visited);
}

TEST(SWCParser, BadRecordsNameTheirLineAndField) {
  struct Case {
    const char* text;
    std::string message;
    size_t kept;  // vertices read before the failure
  };
  const std::string coordinates =
      ", wrong coordinates. You need to specify coordinates as three double values.\n";
  const Case cases[] = {
      {"# h\n1 1 0 0 0 1 -1\n2 3 x 0 0 1 1\n",
       "Error at line: 3" + coordinates + "Error at line: 3, unexpected symbol:x\n", 1},
      {"1 t 0 0 0 1 -1",
       "Error at line: 1, wrong type. You need to specify a type as an integer value.\n"
       "Error at line: 1, unexpected symbol:t\n",
       0},
      {"1 1 0 0 0 r -1",
       "Error at line: 1, wrong radius. You need to specify a radius as a float value.\n"
       "Error at line: 1, unexpected symbol:r\n",
       0},
      {"1 1 0 0 0 1 p",
       "Error at line: 1, wrong parent. You need to specify an id of a perent, or -1 if there "
       "is no parent.\nError at line: 1, unexpected symbol:p\n",
       0},
      {"\n\nabc 1 0 0 0 1 -1", "Error at line: 3, unexpected symbol:a\n", 0},
      // a record cut short by the end of the text: the field message alone
      {"1 1 0 0 0 1 -1\n2 1 0 0", "Error at line: 2" + coordinates, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SWCP::Parser parser;
    SWCP::Graph graph;
    EXPECT_FALSE(parser.ReadSWC(c.text, graph));
    EXPECT_EQ(parser.GetErrorMessage(), c.message);
    EXPECT_EQ(graph.vertices.size(), c.kept);
  }
  // Messages accumulate over reads.
  SWCP::Parser parser;
  SWCP::Graph graph;
  EXPECT_FALSE(parser.ReadSWC("x", graph));
  EXPECT_TRUE(parser.ReadSWC("1 1 0 0 0 1 -1", graph));
  EXPECT_FALSE(parser.ReadSWCFromFile("/nonexistent/cell.swc", graph));
  EXPECT_EQ(parser.GetErrorMessage(),
            "Error at line: 1, unexpected symbol:x\n"
            "Error: Can not open file: /nonexistent/cell.swc\n");
  EXPECT_EQ(graph.vertices.size(), 1u);
}

TEST(SWCGenerator, ParentsComeFromTheEdges) {
  struct Case {
    std::vector<std::pair<int64_t, int64_t>> edges;
    std::vector<int64_t> parents;
    bool loop;
  };
  const Case cases[] = {
      {{{1, 2}, {2, 3}}, {-1, 1, 2}, false},
      // vertex 2 already has a parent and is an ancestor of 3: a loop, parents unchanged
      {{{1, 2}, {2, 3}, {3, 2}}, {-1, 1, 2}, true},
      // vertex 3 keeps parent 1; the root 2 is hung under 3
      {{{1, 3}, {2, 3}}, {-1, 3, 1}, false},
      // 3 already hangs under 4: the chain from 1 up to its root 2 is reversed under 3
      {{{2, 1}, {4, 3}, {1, 3}}, {3, 1, 4, -1}, false},
      // an edge to a vertex that is not there takes part but writes no line
      {{{9, 1}, {1, 2}}, {9, 1, -1}, false},
  };
  for (const Case& c : cases) {
    SWCP::Graph graph;
    for (int64_t id : {1, 2, 3}) graph.vertices.emplace_back(id, 3, 0, 0, 0, 1.0f);
    if (c.parents.size() == 4) graph.vertices.emplace_back(4, 3, 0, 0, 0, 1.0f);
    for (auto [p, child] : c.edges) graph.edges.emplace_back(p, child);
    SWCP::Generator generator;
    std::string text;
    EXPECT_TRUE(generator.Write(text, graph));
    EXPECT_EQ(Parents(text), c.parents) << text;
    EXPECT_EQ(generator.GetErrorMessage(), c.loop ? "Loop detected!\n" : "");
  }
}

TEST(SWCGenerator, WrittenTextReadsBack) {
  SWCP::Graph graph;
  graph.meta = {" made by a test", ""};
  graph.vertices.emplace_back(10, 1, 1.5, -2.25, 1e-7, 0.5f);
  graph.vertices.emplace_back(-3, 3, 123456.789012345, 0.1, 2.0 / 3.0, 1.0f / 3.0f);
  graph.vertices.emplace_back(12, 4, 0, 0, 0, 2.0f);
  graph.edges.emplace_back(10, -3);
  graph.edges.emplace_back(-3, 12);
  SWCP::Generator generator;
  std::string text;
  generator.Write(text, graph);
  EXPECT_EQ(text,
            "# made by a test\n#\n"
            " 10 1 1.5 -2.25 1e-07 0.5 -1\n"
            " -3 3 123456.789012345 0.1 0.666666666666667 0.3333333 10\n"
            " 12 4 0 0 0 2 -3\n");

  std::ostringstream stream;
  EXPECT_TRUE(generator.Write(stream, graph));
  EXPECT_EQ(stream.str(), text);

  OvTest::TempDir dir;
  const std::string path = (dir / "cell.swc").string();
  ASSERT_TRUE(generator.WriteToFile(path.c_str(), graph));
  SWCP::Parser parser;
  SWCP::Graph back;
  ASSERT_TRUE(parser.ReadSWCFromFile(path.c_str(), back));
  EXPECT_EQ(Ids(back), Ids(graph));
  EXPECT_EQ(Edges(back), Edges(graph));
  EXPECT_EQ(back.rootIDs, std::vector<int64_t>{10});
  EXPECT_EQ(back.meta, graph.meta);
  EXPECT_DOUBLE_EQ(back.vertices[1].x, 123456.789012345);
  EXPECT_EQ(back.vertices[2].type, 4);

  const std::string unwritable = (dir / "missing" / "cell.swc").string();
  EXPECT_FALSE(generator.WriteToFile(unwritable.c_str(), graph));
  EXPECT_EQ(generator.GetErrorMessage(), "Error: Can not open file: " + unwritable + "\n");
}

}  // namespace
