// The tracing store: its records as read from outside, loading (order, legacy records,
// damaged records), editing with its component bookkeeping, demo mode, unknown ids, the
// display transform, and a long chain.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "tracingfixture.h"

namespace {

// "41 (0, 2.0, ...)" as numbers: the length, then the unpacked values.
std::vector<std::vector<double>> Numbers(const std::string& output) {
  // Blanks replace the tuple's punctuation, so "41 (0, 2.0)" becomes the row 41, 0, 2. Each output
  // line gives one row, and a row ends at the first token that is not a number.
  std::vector<std::vector<double>> rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    for (char& c : line)
      if (c == '(' || c == ')' || c == ',') c = ' ';
    std::istringstream fields(line);
    std::vector<double> row;
    double value;
    while (fields >> value) row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

// Every invariant the store promises, checked against its members: positions, adjacency,
// index pairs, and components equal to the connected parts of the graph, each vertex listed
// once in its own component and nowhere else.
void ExpectConsistent(const SWCManager& m) {
  const SWCP::Graph& g = Access::Graph(m);
  const auto& index = Access::IdToIndex(m);
  // Equal sizes, together with each vertex being found at its own position, leave no room for a
  // stale or duplicated id. A failed ASSERT leaves only this function, so a caller that loops has
  // to check for failure itself.
  ASSERT_EQ(index.size(), g.vertices.size());
  for (size_t i = 0; i < g.vertices.size(); ++i) ASSERT_EQ(index.at(g.vertices[i].id), int(i));
  std::map<int64_t, std::multiset<int64_t>> expected;
  size_t known = 0;
  for (const SWCP::Edge& e : g.edges) {
    // An edge with an end that is no vertex may stay in the graph, but it must appear neither in
    // the adjacency nor among the index pairs.
    if (!index.count(e.idParent) || !index.count(e.idChild)) continue;
    // Multisets ignore the order of neighbours but keep repeats: a self link puts the id into its
    // own set twice, and parallel edges count separately.
    expected[e.idChild].insert(e.idParent);
    expected[e.idParent].insert(e.idChild);
    ++known;
  }
  EXPECT_EQ(Access::IndexEdges(m).size(), known);
  std::map<int64_t, std::multiset<int64_t>> actual;
  // An id with an empty list still makes an entry in actual but has none in expected, so emptied
  // lists left behind fail too. The comparison has to come before the flood fill, whose
  // expected[id] lookups add empty entries.
  for (const auto& [id, list] : Access::Adjacency(m)) actual[id].insert(list.begin(), list.end());
  EXPECT_EQ(actual, expected);

  // Connected parts by a plain flood fill.
  std::map<int64_t, int64_t> part;
  for (const SWCP::Vertex& v : g.vertices) {
    if (part.count(v.id)) continue;
    std::vector<int64_t> todo{v.id};
    // A part is named after its first vertex in graph order. Marking a vertex when it is pushed,
    // not when it is popped, keeps it from being queued twice on a loop.
    part[v.id] = v.id;
    while (!todo.empty()) {
      const int64_t id = todo.back();
      todo.pop_back();
      for (int64_t n : expected[id])
        if (!part.count(n)) part[n] = v.id, todo.push_back(n);
    }
  }
  const auto& components = Access::VertexComponents(m);
  std::map<int64_t, int64_t> componentOfPart;
  std::multiset<int64_t> listed;
  for (const auto& [component, members] : Access::Members(m))
    listed.insert(members.begin(), members.end());
  for (const SWCP::Vertex& v : g.vertices) {
    if (expected[v.id].empty()) continue;  // a vertex without edges may have no component
    ASSERT_TRUE(components.count(v.id));
    const int64_t c = components.at(v.id);
    ASSERT_NE(c, 0);
    // The first vertex of a part fixes the part's component, and the later ones have to agree. The
    // set at the end checks the other direction, that two parts never share a component.
    auto [it, inserted] = componentOfPart.emplace(part[v.id], c);
    EXPECT_EQ(it->second, c) << "vertex " << v.id << " split from its part";
    const auto& members = Access::Members(m).at(c);
    EXPECT_EQ(std::count(members.begin(), members.end(), v.id), 1) << "vertex " << v.id;
    // The count above finds the vertex once in its own component; one listing over all components
    // then rules out a leftover in another.
    EXPECT_EQ(listed.count(v.id), 1u) << "vertex " << v.id;
  }
  std::set<int64_t> used;
  for (const auto& [p, c] : componentOfPart)
    EXPECT_TRUE(used.insert(c).second) << "parts share " << c;
}

class SWCManagerTest : public TracingTest {};

TEST_F(SWCManagerTest, EditsWriteTheirRecordsInStoredSpace) {
  // Stored x is graph x divided by the voxel size, so 1 becomes 2.0 in the record. The radius is
  // divided by the mean voxel size.
  m_db.WriteVec3("voxelSize", glm::vec3(0.5f, 1.0f, 1.0f));
  SWCManager m;
  m.InjectDB(m_db);
  EXPECT_EQ(m.InsertPoint({1, 2, 3}, 0.5f, 3), 0);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(m.InsertPoint({float(i), 0, 0}, 1.0f, 2), i);
  m.InsertEdge(7, 3);
  m.UpdateType(5, 4);
  m.UpdatePosition(6, {3, 4, 5});

  // "<" packs without padding: 8 + 3 * 8 + 4 + 1 + 4 = 41 bytes, the first number of each row.
  // After it come id, x, y, z, radius, visited and type.
  const auto rows = Numbers(
      Unpack({"default::swcVertices::0", "default::swcVertices::5", "default::swcVertices::6"},
             "<qdddfBi"));
  ASSERT_EQ(rows.size(), 3u);
  // The rows are compared exactly, so the mean is computed in float with this same rounded third.
  // A double, or a division by 3, could differ in the last bit.
  const float mean = (0.5f + 1.0f + 1.0f) * 0.33333334f;
  EXPECT_EQ(rows[0], (std::vector<double>{41, 0, 2.0, 2.0, 3.0, double(0.5f / mean), 1, 3}));
  EXPECT_EQ(rows[1], (std::vector<double>{41, 5, 10.0, 0, 0, double(1.0f / mean), 1, 4}));
  EXPECT_EQ(rows[2], (std::vector<double>{41, 6, 6.0, 4.0, 5.0, double(1.0f / mean), 1, 2}));
  // InsertEdge takes the child first, but both the key and the record put the parent first.
  EXPECT_EQ(Numbers(Unpack({"default::edge::3-7"}, "<qq"))[0], (std::vector<double>{16, 3, 7}));

  // In memory: graph space, visited set by the insertion.
  const SWCP::Vertex& v = Access::Graph(m).vertices[0];
  EXPECT_DOUBLE_EQ(v.x, 1.0);
  EXPECT_FLOAT_EQ(v.radius, 0.5f);
  EXPECT_TRUE(v.visited);

  // A reload reads the same tracing back, with visited cleared.
  SWCManager again;
  again.InjectDB(m_db);
  ASSERT_EQ(Access::Graph(again).vertices.size(), 8u);
  EXPECT_DOUBLE_EQ(Access::Graph(again).vertices[0].x, 1.0);
  EXPECT_FLOAT_EQ(Access::Graph(again).vertices[0].radius, 0.5f);
  EXPECT_FALSE(Access::Graph(again).vertices[0].visited);
  EXPECT_EQ(Access::Adjacency(again).at(3), std::vector<int64_t>{7});
  ExpectConsistent(again);
}

TEST_F(SWCManagerTest, LoadingOrdersByIdAndConvertsLegacyRecords) {
  m_db.WriteVec3("voxelSize", glm::vec3(0.5f, 1.0f, 1.0f));
  // As text, key 10 sorts before key 9. The expected order 5, 9, 10 therefore shows that loading
  // sorts by the number.
  PutVertex(10, 1, 0, 0);
  PutVertex(9, 2, 0, 0);
  m_db.Put("default::swcVertices::11", "");  // empty values are passed over
  // A record under the older prefix holds graph-space values, so x stays 2.0 in memory. Loading
  // rewrites it under the current prefix as 2.0 / 0.5 = 4.0 and removes the old key.
  PutVertex(5, 2.0, 1.0, 0, 1.0f, 3, "vertex::");
  PutEdge(9, 10);
  // Two records name vertex 9, but the map keeps one entry per vertex. It ends up with 4, although
  // 2 was put last.
  m_db.PutSerialised("default::sectionMapping::9-4", std::pair<int64_t, int32_t>(9, 4));
  m_db.PutSerialised("default::sectionMapping::9-2", std::pair<int64_t, int32_t>(9, 2));

  SWCManager m;
  m.InjectDB(m_db);
  const SWCP::Graph& g = Access::Graph(m);
  ASSERT_EQ(g.vertices.size(), 3u);
  EXPECT_EQ(g.vertices[0].id, 5);
  EXPECT_EQ(g.vertices[1].id, 9);
  EXPECT_EQ(g.vertices[2].id, 10);
  EXPECT_DOUBLE_EQ(g.vertices[0].x, 2.0);  // the legacy record's graph-space value
  EXPECT_DOUBLE_EQ(g.vertices[1].x, 1.0);
  EXPECT_EQ(Access::SectionMapping(m), (std::map<int64_t, int>{{9, 4}}));
  // The parts are {5} and {9, 10}: loading gives even a vertex without edges a component of its
  // own.
  EXPECT_EQ(Access::LastComponentId(m), 2);
  ExpectConsistent(m);

  const Records records = Dump();
  EXPECT_EQ(records.count("default::vertex::5"), 0u);
  EXPECT_EQ(Numbers(Unpack({"default::swcVertices::5"}, "<qdddfBi"))[0][2], 4.0);

  // An empty database gives an empty tracing.
  ProjectIO::DBAccessor none;
  // The same manager is loaded again, so the earlier tracing has to go and the component counter
  // has to return to 0.
  m.InjectDB(none);
  EXPECT_TRUE(Access::Graph(m).vertices.empty());
  EXPECT_EQ(Access::LastComponentId(m), 0);
}

TEST_F(SWCManagerTest, ADamagedRecordThrowsAndLeavesAnEmptyTracing) {
  PutVertex(1, 0, 0, 0);
  SWCManager m;
  // One good vertex is loaded first, so the empty graph after the throw shows that the previous
  // tracing is dropped as well, not only the failed load.
  m.InjectDB(m_db);
  ASSERT_EQ(Access::Graph(m).vertices.size(), 1u);
  // Of the 12 bytes the id takes 8, and the 4 left are too few for the first coordinate, so the
  // reader fails in ReadDouble.
  m_db.Put("default::swcVertices::2", std::string(12, '\0'));
  try {
    m.InjectDB(m_db);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // rfind with position 0 matches only at the start of the message, so the line number that
    // follows is left open.
    EXPECT_EQ(std::string(error.what())
                  .rfind("IO Error. Failed on ReadDouble in QFSerialisation line", 0),
              0u)
        << error.what();
  }
  EXPECT_TRUE(Access::Graph(m).vertices.empty());
  EXPECT_TRUE(Access::IdToIndex(m).empty());
}

TEST(SWCManagerKeys, CompareKeyNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // A plain text comparison would put "10" before "9". The comparison must also be strict for
  // sorting: "e::x" reads as 0, so it is less than 1 but not less than 0.
  const Case cases[] = {
      {"default::swcVertices::9", "default::swcVertices::10", true},
      {"default::swcVertices::10", "default::swcVertices::9", false},
      {"e::-5", "e::3", true},
      {"e:: +7", "e::8", true},
      // out of range saturates and keeps its order; no number reads as 0
      {"e::5", "e::99999999999999999999999", true},
      {"e::-99999999999999999999999", "e::-5", true},
      {"e::x", "e::1", true},
      {"e::x", "e::0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SWCManager::CompareKeyNumbers(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(SWCManagerTest, IdsAndComponentsFollowTheEdits) {
  SWCManager m;
  m.InjectDB(m_db);
  EXPECT_EQ(m.InsertPoint({0, 0, 0}, 1, 3), 0);
  EXPECT_EQ(m.InsertPoint({1, 0, 0}, 1, 3), 1);
  m.DeletePoint(1);
  // The deleted id was the highest, and it is handed out again. Anything that keeps ids across a
  // delete may therefore meet a different vertex under the same number.
  EXPECT_EQ(m.InsertPoint({1, 0, 0}, 1, 3), 1);

  // A first edge: one component, parent then child.
  m.InsertEdge(1, 0);
  EXPECT_EQ(Access::Members(m).at(1), (std::vector<int64_t>{0, 1}));
  EXPECT_TRUE(m.IsLeaf(0));
  EXPECT_TRUE(m.IsLeaf(1));

  // Three members (0,1,2) and two (3,4) merge under the three's id, whichever side.
  for (int i = 2; i <= 8; ++i) m.InsertPoint({float(i), 0, 0}, 1, 3);
  m.InsertEdge(2, 1);
  m.InsertEdge(4, 3);
  const int64_t three = Access::VertexComponents(m).at(0);
  m.InsertEdge(3, 2);  // the child's component is the smaller
  for (int64_t id : {0, 1, 2, 3, 4}) EXPECT_EQ(Access::VertexComponents(m).at(id), three);
  EXPECT_EQ(Access::Members(m).at(three), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  // The merge empties the losing component but keeps its entry, so a component id in the member
  // map may have no vertices.
  EXPECT_TRUE(Access::Members(m).at(Access::LastComponentId(m)).empty());
  ExpectConsistent(m);

  // Two and two: the parent's component absorbs the child's.
  m.InsertEdge(6, 5);
  m.InsertEdge(8, 7);
  const int64_t parentSide = Access::VertexComponents(m).at(7);
  m.InsertEdge(5, 8);
  for (int64_t id : {5, 6, 7, 8}) EXPECT_EQ(Access::VertexComponents(m).at(id), parentSide);
  // On a tie the parent's members keep their places and the child's are appended: {7, 8} followed
  // by {5, 6}.
  EXPECT_EQ(Access::Members(m).at(parentSide), (std::vector<int64_t>{7, 8, 5, 6}));
  ExpectConsistent(m);

  // A vertex linked to itself is one member; once deleted, no export finds an empty tree.
  const int64_t alone = m.InsertPoint({9, 0, 0}, 1, 3);
  m.InsertEdge(alone, alone);
  EXPECT_EQ(Access::Members(m).at(Access::LastComponentId(m)), std::vector<int64_t>{alone});
  ExpectConsistent(m);
  m.DeletePoint(alone);
  // Two components still have members, {0..4} and {5..8}, which gives files 00000 and 00001. The
  // emptied ones get neither a file nor a number.
  ASSERT_TRUE(m.DumpSWC((Home() / "cells.swc").string(), ProjectIO::CoordinateFrame(), "P"));
  EXPECT_TRUE(std::filesystem::exists(Home() / "cells00001.swc"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "cells00002.swc"));
}

TEST_F(SWCManagerTest, LoopControlRefusesEdgesThatCloseALoop) {
  for (bool control : {true, false}) {
    SetSetting("loopControl", control);
    SWCManager m;
    EXPECT_EQ(m.GetLoopControl(), control);
    m.InjectDB(m_db);
    for (int i = 0; i < 3; ++i) m.InsertPoint({float(i), 0, 0}, 1, 3);
    m.InsertEdge(1, 0);
    m.InsertEdge(2, 1);
    const Records before = Dump();
    // With 0 - 1 - 2 already joined, making 0 a child of 2 closes the loop. When it is refused,
    // neither memory nor the database may change.
    m.InsertEdge(0, 2);
    EXPECT_EQ(Access::Graph(m).edges.size(), control ? 2u : 3u);
    EXPECT_EQ(Dump().count("default::edge::2-0"), control ? 0u : 1u);
    if (control) {
      EXPECT_EQ(Dump(), before);
    }
    ExpectConsistent(m);
    // The next round loads the same database and relies on ids 0 to 2, so the vertices of this
    // round have to be gone.
    m_db.DeleteExperimentPrefix("");
  }
}

TEST_F(SWCManagerTest, DeletingABranchPointSplitsItsComponent) {
  // 0 is joined to 1, 2 and 3; 3 continues to 4.
  SWCManager m;
  m.InjectDB(m_db);
  for (int i = 0; i < 5; ++i) m.InsertPoint({float(i), 0, 0}, 1, 3);
  m.InsertEdge(1, 0);
  m.InsertEdge(2, 0);
  m.InsertEdge(3, 0);
  m.InsertEdge(4, 3);
  const int64_t old = Access::VertexComponents(m).at(0);
  const int64_t last = Access::LastComponentId(m);
  m.DeletePoint(0);
  // Without 0 three parts remain: {1}, {2} and {3, 4}. One part keeps the old component id, so
  // only two new ids are used.
  EXPECT_EQ(Access::LastComponentId(m), last + 2);
  EXPECT_EQ(Access::VertexComponents(m).at(1), last + 1);
  EXPECT_EQ(Access::VertexComponents(m).at(2), last + 2);
  EXPECT_EQ(Access::VertexComponents(m).at(3), old);
  EXPECT_EQ(Access::Members(m).at(old), (std::vector<int64_t>{3, 4}));
  // The last vertex took the freed position.
  EXPECT_EQ(Access::Graph(m).vertices[0].id, 4);
  ExpectConsistent(m);
  const Records records = Dump();
  for (const char* key : {"default::swcVertices::0", "default::edge::0-1", "default::edge::0-2",
                          "default::edge::0-3"})
    EXPECT_EQ(records.count(key), 0u) << key;
  EXPECT_EQ(records.count("default::edge::3-4"), 1u);

  // Deleting the only vertex of a tracing empties it.
  SWCManager single;
  single.InjectDB(ProjectIO::DBAccessor());
  single.InsertPoint({0, 0, 0}, 1, 3);
  single.DeletePoint(0);
  EXPECT_TRUE(Access::Graph(single).vertices.empty());
  EXPECT_TRUE(Access::IdToIndex(single).empty());
  // An id that is no longer there is simply not a leaf; the question does not throw.
  EXPECT_FALSE(single.IsLeaf(0));
}

TEST_F(SWCManagerTest, RandomEditsKeepEveryInvariant) {
  SWCManager m;
  m.InjectDB(m_db);
  std::mt19937 random(7);
  std::vector<int64_t> ids;
  std::set<std::pair<int64_t, int64_t>> linked;
  for (int step = 0; step < 400; ++step) {
    const int op = static_cast<int>(random() % 10);
    // Of ten draws, four insert, four link and two delete. With fewer than two vertices it always
    // inserts, so a delete never empties the tracing.
    if (op < 4 || ids.size() < 2) {
      ids.push_back(m.InsertPoint({float(step), 0, 0}, 1, 3));
    } else if (op < 8) {
      // Self links included; a pair linked twice would share one record, so it is not.
      const int64_t child = ids[random() % ids.size()], parent = ids[random() % ids.size()];
      // Pairs are kept as (parent, child), so the same two vertices may still be linked the other
      // way round, which is a different record.
      if (linked.insert({parent, child}).second) m.InsertEdge(child, parent);
    } else {
      const size_t k = random() % ids.size();
      m.DeletePoint(ids[k]);
      // Ids can be reused after a delete, so pairs naming the deleted one must be forgotten, or
      // links to its successor would be skipped. This has to run before ids.erase, because the
      // lambda reads ids[k].
      std::erase_if(linked, [&](const auto& e) { return e.first == ids[k] || e.second == ids[k]; });
      ids.erase(ids.begin() + static_cast<long>(k));
    }
    ExpectConsistent(m);
    // Stopping at the first bad step names the edit that broke the store instead of reporting
    // every step after it.
    if (HasFatalFailure() || HasFailure()) FAIL() << "after step " << step;
  }
  // A reload computes the same parts from the records.
  SWCManager again;
  again.InjectDB(m_db);
  EXPECT_EQ(Access::Graph(again).vertices.size(), Access::Graph(m).vertices.size());
  EXPECT_EQ(Access::Graph(again).edges.size(), Access::Graph(m).edges.size());
  ExpectConsistent(again);
}

TEST_F(SWCManagerTest, DemoModeAndUnknownIdsLeaveTheDatabaseAlone) {
  SWCManager m;
  m.InjectDB(m_db);
  for (int i = 0; i < 3; ++i) m.InsertPoint({float(i), 0, 0}, 1, 3);
  m.InsertEdge(1, 0);
  const Records before = Dump();

  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  // The two edge cases each pair the unknown 42 with an existing vertex, so either end alone has
  // to be enough to refuse the edge.
  const Case unknown[] = {
      {"DeletePoint", [&] { m.DeletePoint(42); }},
      {"UpdatePosition",
       [&] {
         m.UpdatePosition(42, {9, 9, 9});
       }},
      {"UpdateType", [&] { m.UpdateType(-1, 7); }},
      {"InsertEdge", [&] { m.InsertEdge(42, 0); }},
      {"InsertEdge parent", [&] { m.InsertEdge(2, 42); }},
  };
  // This is a copy, not a reference, so an edit that wrongly changed the graph would show up
  // against it.
  const std::vector<SWCP::Vertex> vertices = Access::Graph(m).vertices;
  for (const Case& c : unknown) {
    c.edit();
    EXPECT_EQ(Access::Graph(m).vertices.size(), vertices.size()) << c.name;
    for (size_t i = 0; i < vertices.size(); ++i) {
      EXPECT_EQ(Access::Graph(m).vertices[i].id, vertices[i].id) << c.name;
      EXPECT_EQ(Access::Graph(m).vertices[i].x, vertices[i].x) << c.name;
      EXPECT_EQ(Access::Graph(m).vertices[i].type, vertices[i].type) << c.name;
    }
    EXPECT_EQ(Access::Graph(m).edges.size(), 1u) << c.name;
    ExpectConsistent(m);
  }
  EXPECT_EQ(Dump(), before);

  // The setting changes while the manager is already loaded and still takes effect. The ids edited
  // below exist, so it is demo mode that holds the edits back.
  SetSetting("demoMode", true);
  const int64_t id = m.InsertPoint({5, 5, 5}, 1, 3);
  m.InsertEdge(id, 2);
  m.UpdatePosition(2, {7, 7, 7});
  m.UpdateType(2, 1);
  m.DeletePoint(0);
  EXPECT_EQ(Access::Graph(m).vertices.size(), 3u);
  EXPECT_EQ(Dump(), before);

  // An unknown id is answered with a tiny radius at the origin, not with an error, so callers have
  // to know that the id exists.
  const std::pair<float, glm::vec3> none = m.GetVertex(42);
  EXPECT_EQ(none.first, 0.000001f);
  EXPECT_EQ(none.second, glm::vec3(0.0f));
}

TEST_F(SWCManagerTest, TheTransformMovesOnlyWhereVerticesAreShown) {
  SWCManager m;
  EXPECT_TRUE(m.GetShowSWC());
  EXPECT_FALSE(m.GetIsDirectLinkingEnabled());
  // Edits before InjectDB stay in memory.
  const int64_t first = m.InsertPoint({1, 2, 3}, 0.5f, 3);
  EXPECT_EQ(m.GetVertex(first).second, glm::vec3(1, 2, 3));

  m.InjectDB(m_db);
  const int64_t id = m.InsertPoint({1, 2, 3}, 0.5f, 3);
  const Records before = Dump();
  glm::mat4 shift(1.0f);
  // glm stores matrices by column, so column 3 holds the translation.
  shift[3] = glm::vec4(10, 20, 30, 1);
  m.SetTransform(shift);
  EXPECT_EQ(m.GetTransform(), shift);
  // The transform is applied when a vertex is read: 1 + 10 = 11. Neither the stored records nor
  // the graph positions move with it.
  EXPECT_EQ(m.GetVertex(id), std::make_pair(0.5f, glm::vec3(11, 22, 33)));
  EXPECT_EQ(Dump(), before);
  // Positions given in display space land in graph space.
  const int64_t moved = m.InsertPoint({11, 22, 33}, 1.0f, 3);
  EXPECT_DOUBLE_EQ(Access::Graph(m).vertices.back().x, 1.0);
  // The inverse transform takes the shift off again: 15 - 10 = 5 in x, and 0 in y and z.
  m.UpdatePosition(moved, {15, 20, 30});
  EXPECT_DOUBLE_EQ(Access::Graph(m).vertices.back().x, 5.0);
  EXPECT_EQ(m.GetVertex(moved).second, glm::vec3(15, 20, 30));
}

TEST_F(SWCManagerTest, ALongChainNeedsNeitherDeepStacksNorQuadraticTime) {
  constexpr int64_t kCount = 200000;
  SWCP::Graph chain;
  for (int64_t i = 0; i < kCount; ++i) {
    chain.vertices.emplace_back(i, 3, double(i), 0, 0, 1.0f);
    if (i > 0) chain.edges.emplace_back(i - 1, i);
  }
  const auto start = std::chrono::steady_clock::now();
  SWCManager m;
  m.InjectDB(m_db);
  ASSERT_TRUE(m.IngestSWCGraph(chain, ProjectIO::CoordinateFrame()));
  // The second InjectDB reads the whole chain back from its records, so loading and finding
  // components at this size are part of the measured time.
  m.InjectDB(m_db);
  ASSERT_EQ(Access::Graph(m).vertices.size(), size_t(kCount));
  EXPECT_EQ(Access::Members(m).at(1).size(), size_t(kCount));
  ASSERT_TRUE(m.DumpSWC((Home() / "chain.swc").string(), ProjectIO::CoordinateFrame(), "P"));
  const std::string text = OvTest::ReadFile(Home() / "chain00000.swc");
  // The file numbers its points from 1: vertex 199999 is written as point 200000, with x 199999
  // and point 199999 as its parent.
  EXPECT_NE(text.find("\n200000 3 199999 0 0 1 199999\n"), std::string::npos);
  // The cut leaves 100000 vertices on one side and 99999 on the other. One side keeps component 1
  // and the other becomes 2.
  m.DeletePoint(kCount / 2);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Access::LastComponentId(m), 2);
  size_t total = 0;
  for (const auto& [component, members] : Access::Members(m)) total += members.size();
  EXPECT_EQ(total, size_t(kCount - 1));
  EXPECT_EQ(Access::Members(m).at(1).size() + Access::Members(m).at(2).size(), size_t(kCount - 1));
  // The bound is loose enough for a slow machine, yet work quadratic in the length would take
  // about 4 * 10^10 steps and miss it.
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
