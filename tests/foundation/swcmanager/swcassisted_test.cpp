// Assisted tracing: the helper graph against scipy's pair count, A* against networkx, the
// temporary trace's steps and undo, and the commit into the tracing.
#include <random>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/swcmanager/tracingfixture.h"
#include "support/logcapture.h"

namespace {

// Every test gets its own m_manager, attached to m_db after the base fixture's SetUp has run. The
// helper graph, both traces and the transform live in the manager, so nothing carries over from
// one test to the next.
class AssistedTracingTest : public TracingTest {
 protected:
  void SetUp() override {
    TracingTest::SetUp();
    m_manager.InjectDB(m_db);
  }
  static std::string AssistedPythonPoints(const pointVec& nodes) {
    std::ostringstream text;
    // 17 significant digits bring a double back exactly, so Python measures the same distances.
    // The stream's default of 6 could move a pair across the radius.
    text.precision(17);
    text << "[";
    // The comma after the last tuple is valid in a Python list, so the last point needs no special
    // case.
    for (const point_t& p : nodes) text << "(" << p[0] << "," << p[1] << "," << p[2] << "),";
    text << "]";
    return text.str();
  }
  std::vector<int64_t> TraceIndices(const std::vector<SWCManager::TracePoint>& trace) {
    std::vector<int64_t> indices;
    for (const auto& point : trace) indices.push_back(point.index);
    return indices;
  }
  SWCManager m_manager;
};

TEST_F(AssistedTracingTest, NodesWithinTheRadiusAreJoinedFromBothEnds) {
  m_manager.SetHelperGraphRadius(10.0f);
  const struct {
    double gap;
    int64_t entries;
  } cases[] = {{10.0, 2}, {10.01, 0}, {3.0, 2}};
  // The radius is inclusive: a gap of exactly 10.0 gives two entries, one from each end, and 10.01
  // gives none. The last case, 3.0, leaves its two entries in the graph for the rebuild after the
  // loop.
  for (const auto& c : cases) {
    m_manager.ClearHelperGraph();
    m_manager.SetHelperNodes({{0, 0, 0}, {c.gap, 0, 0}});
    EXPECT_EQ(m_manager.RecalculateHelperGraph(), c.entries) << c.gap;
    EXPECT_EQ(m_manager.GetNumberOfNodesCalculated(), 2);
  }
  // A second build appends its entries until the graph is cleared.
  EXPECT_EQ(m_manager.RecalculateHelperGraph(), 4);
  EXPECT_EQ(m_manager.GetHelperGraphEdges(),
            (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {0, 1}, {1, 0}, {0, 1}}));
  // Duplicated nodes answer with the first index and join nobody twice.
  m_manager.ClearHelperGraph();
  m_manager.SetHelperNodes({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(m_manager.GetHelperNodeIndex({0, 0, 0}), 0);
  // A position that matches no node answers 3 here, the node count, which is one past the last
  // index.
  EXPECT_EQ(m_manager.GetHelperNodeIndex({5, 0, 0}), 3);
  m_manager.RecalculateHelperGraph();
  for (const auto& [a, b] : m_manager.GetHelperGraphEdges()) EXPECT_NE(a, 2) << b;
  // A helper node put in at a display position lands in graph space.
  m_manager.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  // At scale 2 the display position (2, 0, 0) is graph (1, 0, 0), where node 1 already lies. The
  // answer is therefore that first index, 1, although the list still grows from 3 to 4.
  EXPECT_EQ(m_manager.InsertHelperNode({2, 0, 0}), 1);
  EXPECT_EQ(m_manager.GetHelperNodeCount(), 4);
}

TEST_F(AssistedTracingTest, EntryCountIsTwiceScipysPairCount) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  pointVec nodes(2000);
  for (point_t& p : nodes) p = {coordinate(random), coordinate(random), coordinate(random)};
  m_manager.SetHelperNodes(nodes);
  m_manager.SetHelperGraphRadius(6.0f);
  OvTest::LogCapture log;
  const int64_t entries = m_manager.RecalculateHelperGraph();
  EXPECT_TRUE(log.Contains("Total points in kdPoints : 2000"));
  std::string output;
  // query_pairs gives each unordered pair within the radius once, while the helper graph holds an
  // entry from either end, hence the factor of two below.
  ASSERT_EQ(OvTest::RunPython("from scipy.spatial import cKDTree\n"
                              "print(len(cKDTree(" +
                                  AssistedPythonPoints(nodes) + ").query_pairs(6.0)))\n",
                              &output),
            0)
      << output;
  EXPECT_EQ(entries, 2 * std::stoll(output));
  // Without this, two empty results would agree as 0 == 2 * 0 and the comparison would prove
  // nothing.
  EXPECT_GT(entries, 0);
}

TEST_F(AssistedTracingTest, PathsFollowNetworkxAstar) {
  // A lattice with jittered nodes: unique shortest paths with detours to find.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  pointVec nodes;
  // Four of the 36 places stay empty, which leaves 32 nodes. Row 0 holds indices 0 to 5, and the
  // rows beside the wall hold five each, so index 7 is (1, 1) and 12 is (1, 2).
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      if (!(x == 2 && y > 0 && y < 5))  // a wall with gaps at the ends
        nodes.push_back({x * 10.0 + jitter(random), y * 10.0 + jitter(random), jitter(random)});
  m_manager.SetHelperNodes(nodes);
  // With the jitter, neighbours differ by at most 10.4 along an axis, so a diagonal is at most
  // about 14.71 and is always joined. Nodes two columns apart are at least 19.6 apart, so no edge
  // jumps the wall.
  m_manager.SetHelperGraphRadius(14.9f);
  m_manager.RecalculateHelperGraph();
  const int64_t goal = int64_t(nodes.size()) - 1;
  // All three starts lie left of the wall and the goal is the far corner (5, 5), so each path has
  // to go round through a gap.
  for (int64_t start : {int64_t(0), int64_t(7), int64_t(12)}) {
    ASSERT_TRUE(m_manager.ComputeShortestPath({start, goal}, true)) << start;
    std::string output;
    ASSERT_EQ(OvTest::RunPython(
                  "import networkx as nx, math\n"
                  "p = " + AssistedPythonPoints(nodes) + "\n"
                  "g = nx.Graph()\n"
                  "for i in range(len(p)):\n"
                  "    for j in range(i + 1, len(p)):\n"
                  "        d = math.dist(p[i], p[j])\n"
                  "        if d <= 14.9: g.add_edge(i, j, weight=d)\n"
                  "h = lambda a, b: math.dist(p[a], p[b])\n"
                  "print(' '.join(map(str, nx.astar_path(g, " + std::to_string(start) + ", " +
                  std::to_string(goal) + ", heuristic=h, weight='weight'))))\n",
                  &output),
              0)
        << output;
    // tellp() is 0 while the stream is empty, so the first index gets no blank before it. The
    // newline that print adds is appended in the comparison.
    std::ostringstream ours;
    for (int64_t index : TraceIndices(m_manager.GetOnTheFlyTrace()))
      ours << (ours.tellp() ? " " : "") << index;
    EXPECT_EQ(ours.str() + "\n", output) << start;
  }
  EXPECT_TRUE(m_manager.IsTempTraceEmpty()) << "previews leave the temporary trace";
}

TEST_F(AssistedTracingTest, StepsSkipListedNodesAndUndoWholeSteps) {
  // A chain 0 - 1 - ... - 9, 10 apart.
  pointVec nodes;
  for (int i = 0; i < 10; ++i) nodes.push_back({i * 10.0, 0, 0});
  m_manager.SetHelperNodes(nodes);
  m_manager.SetHelperGraphRadius(10.0f);
  m_manager.RecalculateHelperGraph();
  EXPECT_TRUE(m_manager.ComputeShortestPath({2, 4}, false));
  EXPECT_EQ(TraceIndices(m_manager.GetTempTrace()), (std::vector<int64_t>{2, 3, 4}));
  // 4 is listed already: the step adds 5 and 6.
  EXPECT_TRUE(m_manager.ComputeShortestPath({2, 4, 6}, false));
  EXPECT_EQ(TraceIndices(m_manager.GetTempTrace()), (std::vector<int64_t>{2, 3, 4, 5, 6}));
  // A step's size counts only the nodes it added, not the length of its path. Undo takes that many
  // off the end: 5 - 2 = 3, then 3 - 3 = 0.
  EXPECT_EQ(m_manager.GetTempTraceStepSizes(), (std::vector<uint64_t>{3, 2}));
  m_manager.UndoTempTrace();
  EXPECT_EQ(m_manager.GetTempTrace().size(), 3u);
  m_manager.UndoTempTrace();
  m_manager.UndoTempTrace();  // no step left: nothing changes
  EXPECT_TRUE(m_manager.IsTempTraceEmpty());

  // Direct linking joins the picks by a straight step of two.
  m_manager.SetIsDirectLinkingEnabled(true);
  // With direct linking the call returns false and yet appends the step, so the return value alone
  // does not tell whether the trace grew.
  EXPECT_FALSE(m_manager.ComputeShortestPath({3, 8}, false));
  const auto trace = m_manager.GetTempTrace();
  ASSERT_EQ(TraceIndices(trace), (std::vector<int64_t>{3, 8}));
  EXPECT_EQ(trace[1].position, glm::vec3(80, 0, 0));
  m_manager.SetIsDirectLinkingEnabled(false);
  // Bad picks append nothing.
  m_manager.ClearTempTrace();
  // The three calls cover a single pick, an index beyond the ten nodes and a negative index.
  // Direct linking is off again, so they go through the path search.
  EXPECT_FALSE(m_manager.ComputeShortestPath({3}, false));
  EXPECT_FALSE(m_manager.ComputeShortestPath({3, 99}, false));
  EXPECT_FALSE(m_manager.ComputeShortestPath({-1, 2}, false));
  EXPECT_TRUE(m_manager.IsTempTraceEmpty());
}

TEST_F(AssistedTracingTest, ACommitPutsVerticesWhereTheTraceWasDrawn) {
  pointVec nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back({i * 10.0, 5.0, 0});
  m_manager.SetHelperNodes(nodes);
  m_manager.SetHelperGraphRadius(10.0f);
  m_manager.RecalculateHelperGraph();
  // Shown at scale 2 with a shift: a trace point at graph (10, 5, 0) is drawn at (20.5, 10.5,
  // 0.5).
  const glm::mat4 transform =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)), glm::vec3(2.0f));
  m_manager.SetTransform(transform);
  ASSERT_TRUE(m_manager.ComputeShortestPath({0, 3}, false));
  m_manager.TempTracingToSWC(3);
  EXPECT_TRUE(m_manager.IsTempTraceEmpty());
  // This refers to the manager's live graph, so the size checks further down see the later commits
  // too.
  const SWCP::Graph& graph = Access::Graph(m_manager);
  ASSERT_EQ(graph.vertices.size(), 4u);
  for (int64_t id = 0; id < 4; ++id) {
    const auto [radius, shown] = m_manager.GetVertex(id);
    const glm::vec3 drawn = glm::vec3(transform * glm::vec4(float(id) * 10.0f, 5.0f, 0.0f, 1.0f));
    // The positions pass through the transform and back in floating point, so they are compared
    // with a tolerance. Vertex 1 should show at (20.5, 10.5, 0.5).
    EXPECT_NEAR(glm::distance(shown, drawn), 0.0f, 1e-5f) << id;
    EXPECT_EQ(radius, 1.0f);
  }
  EXPECT_EQ(Access::Adjacency(m_manager).at(1), (std::vector<int64_t>{0, 2}));

  // A two-point trace whose first point lies on a vertex adds one vertex and one edge.
  m_manager.SetTransform(glm::mat4(1.0f));
  const int64_t on = m_manager.InsertPoint({100, 5, 0}, 2.0f, 3);
  m_manager.ClearHelperGraph();
  m_manager.SetHelperNodes({{100, 5, 0}, {100, 9, 0}});
  // The graph is not rebuilt for the two new nodes, so a path search would have no edge to follow;
  // direct linking needs none.
  m_manager.SetIsDirectLinkingEnabled(true);
  m_manager.ComputeShortestPath({0, 1}, false);
  m_manager.TempTracingToSWC(2);
  ASSERT_EQ(graph.vertices.size(), 6u);
  // The four committed vertices have ids 0 to 3, so the inserted point is 4. The trace's first
  // point reuses it, and only (100, 9, 0) becomes a new vertex, 5.
  EXPECT_EQ(Access::Adjacency(m_manager).at(on + 1), (std::vector<int64_t>{on}));
  // An empty temporary trace commits nothing.
  m_manager.ComputeShortestPath({0, 1}, true);
  m_manager.TempTracingToSWC(2);
  EXPECT_EQ(graph.vertices.size(), 6u);
}

}  // namespace
