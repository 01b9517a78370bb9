// The proofreading walk over a small contracted tree and its file.
#include <gtest/gtest.h>

#include "projects/voxelproject/voxelproject.h"
#include "tracingfixture.h"

namespace {

// Builds the contracted tree by hand, so the walk is tested against known entries and not against
// the manager's own contraction.
class ProofreadingTest : public TracingTest {
 protected:
  // 0 (root) - 1 - 2 (branch point) - 3 and 4 (ends), along x then y.
  void SetUp() override {
    TracingTest::SetUp();
    m_manager.InjectDB(m_db);
    const glm::vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, -1, 0}};
    // Ids follow insertion order from 0, so the order of the positions decides which vertex each
    // edge and each contracted entry below refers to.
    for (const glm::vec3& p : positions) m_manager.InsertPoint(p, 1.0f, 3);
    m_manager.InsertEdge(1, 0);
    m_manager.InsertEdge(2, 1);
    m_manager.InsertEdge(3, 2);
    m_manager.InsertEdge(4, 2);
    Access::SetRoots(m_manager, {0});
    Access::ClearVisited(m_manager);  // new vertices start visited
    // Vertex 1 merely lies between two nodes and gets no entry, which leaves four nodes for five
    // vertices. The entry of 2 starts with 1, the next vertex towards the root, and 0, the
    // contracted node there; for 3 and 4 both are 2.
    auto& nodes = Access::ContractedNodes(m_manager);
    nodes[0] = {-1, -1, true, false};
    nodes[2] = {1, 0, false, false};
    nodes[3] = {2, 2, false, false};
    nodes[4] = {2, 2, false, false};
    m_project.SetProjectName("walk");
  }
  // Reads the flag of the graph vertex, which is kept apart from isVisited in the contracted node
  // and also exists for vertex 1. An unknown id makes at() throw.
  bool Visited(int64_t id) {
    return Access::Graph(m_manager).vertices[size_t(Access::IdToIndex(m_manager).at(id))].visited;
  }
  std::string File() {
    return OvTest::ReadFile(
        QF::FileSystem::GetAbsolutePath("walk_proofread.json", QF::Location::LocalAppData)
            .string());
  }

  SWCManager m_manager;
  VoxelProject m_project{nullptr};
};

TEST_F(ProofreadingTest, VisitsUndoAndTheFile) {
  EXPECT_EQ(m_manager.GetNextNode(), -1);
  m_manager.TeleportToNextNode(&m_project, nullptr, glm::vec3(0));  // nothing to go to
  EXPECT_EQ(m_manager.GetContractedNodeCount(), 4);

  m_manager.SetVisited(0);
  EXPECT_TRUE(m_manager.IsReady(2));
  EXPECT_EQ(m_manager.GetNextNode(), -1);  // the root has one neighbour
  m_manager.SetVisited(2);
  // Visiting 2 also marks vertex 1, which lies on the way from 0 and was never visited by name.
  for (int64_t id : {0, 1, 2}) EXPECT_TRUE(Visited(id)) << id;
  EXPECT_FALSE(Visited(3));
  EXPECT_TRUE(m_manager.IsReady(3));
  EXPECT_FALSE(m_manager.IsReady(2));
  // Node 2 is returned while a branch below it is still open, first with 3 and 4 unvisited, then
  // with 4 alone.
  EXPECT_EQ(m_manager.GetNextNode(), 2);
  // The direction points to the first open branch: 3 at (2, 1, 0) minus 2 at (2, 0, 0) gives (0,
  // 1, 0). Once 3 is visited it turns to 4, and with no branch open it is zero.
  EXPECT_EQ(m_manager.GetNodeDirection(2, nullptr), glm::vec3(0, 1, 0));
  m_manager.SetVisited(3);
  EXPECT_EQ(m_manager.GetNextNode(), 2);
  EXPECT_EQ(m_manager.GetNodeDirection(2, nullptr), glm::vec3(0, -1, 0));
  m_manager.SetVisited(4);
  EXPECT_EQ(m_manager.GetNextNode(), -1);
  EXPECT_EQ(m_manager.GetNodeDirection(2, nullptr), glm::vec3(0));
  EXPECT_EQ(m_manager.GetVisitedCount(), 3);

  m_manager.WriteJSON(&m_project);
  std::string out;
  const std::string path =
      QF::FileSystem::GetAbsolutePath("walk_proofread.json", QF::Location::LocalAppData).string();
  ASSERT_EQ(OvTest::RunCommand("jq -c . " + OvTest::ShellQuote(path), &out), 0);
  EXPECT_EQ(out, "{\"visitedNodes\":[{\"id\":0},{\"id\":2},{\"id\":3},{\"id\":4}]}\n");

  // Undo saves the file itself; the root's visit cannot be undone.
  ASSERT_TRUE(m_manager.UndoLastVisit(&m_project));
  EXPECT_FALSE(Visited(4));
  EXPECT_TRUE(Visited(2));
  EXPECT_TRUE(m_manager.IsReady(4));
  ASSERT_EQ(OvTest::RunCommand("jq -c .visitedNodes " + OvTest::ShellQuote(path), &out), 0);
  EXPECT_EQ(out, "[{\"id\":0},{\"id\":2},{\"id\":3}]\n");
  EXPECT_TRUE(m_manager.UndoLastVisit(&m_project));
  EXPECT_TRUE(m_manager.UndoLastVisit(&m_project));
  // Undoing the visit to 2 also clears vertex 1, and 3 stops being ready because the node above it
  // is open again.
  EXPECT_FALSE(Visited(1));
  EXPECT_FALSE(Visited(2));
  EXPECT_TRUE(Visited(0));
  EXPECT_FALSE(m_manager.IsReady(3));
  EXPECT_FALSE(m_manager.UndoLastVisit(&m_project));  // the root
  EXPECT_EQ(m_manager.GetVisitedCount(), 3);

  // Reading replays the visits in file order.
  OvTest::WriteFile(path, "{\"visitedNodes\":[{\"id\":2},{\"id\":3}]}");
  SWCManager replay;
  replay.InjectDB(m_db);
  EXPECT_TRUE(replay.ReadJSON(&m_project));
  OvTest::WriteFile(path, "{\"other\":1}");
  // A parsable file without "visitedNodes" still counts as read; false is kept for text that does
  // not parse.
  EXPECT_TRUE(replay.ReadJSON(&m_project));
  OvTest::WriteFile(path, "{");
  EXPECT_FALSE(replay.ReadJSON(&m_project));
}

TEST_F(ProofreadingTest, ReplayFromTheFileRebuildsTheWalk) {
  m_manager.SetVisited(0);
  m_manager.SetVisited(2);
  m_manager.WriteJSON(&m_project);
  SWCManager other;
  other.InjectDB(m_db);
  const glm::vec3 positions[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, -1, 0}};
  for (const glm::vec3& p : positions) other.InsertPoint(p, 1.0f, 3);
  other.InsertEdge(1, 0);
  other.InsertEdge(2, 1);
  other.InsertEdge(3, 2);
  other.InsertEdge(4, 2);
  Access::ClearVisited(other);
  Access::ContractedNodes(other) = Access::ContractedNodes(m_manager);
  // The copied entries carry the visits made in m_manager. Leaving just the root marked means that
  // a visit to 2 has to come from the file.
  for (auto& [id, node] : Access::ContractedNodes(other)) node.isVisited = id == 0;
  ASSERT_TRUE(other.ReadJSON(&m_project));
  EXPECT_EQ(other.GetNextNode(), 2);
  EXPECT_TRUE(other.IsReady(3));
}

}  // namespace
