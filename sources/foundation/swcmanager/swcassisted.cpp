// Assisted tracing: the helper graph over the helper nodes, A* between picked nodes, and
// the temporary trace that is built step by step and committed into the tracing.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <boost/graph/astar_search.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "foundation/swcmanager/swchelpergraph.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/imageprocessing/pointkdtree.h"
#include "printfunc.h"

namespace {

using AssistedVertex = boost::graph_traits<SWCHelperGraph>::vertex_descriptor;

// Carries picked helper nodes through to skeleton vertices, with the node list, the graph and two
// traces as shared state. Nodes are set or inserted first, RecalculateHelperGraph links near ones
// into a weighted graph, and ComputeShortestPath searches it and appends the result to a trace.
// The temporary trace can be taken back a step at a time until TempTracingToSWC turns it into
// vertices and edges. Nodes and traces are held in graph space, before m_transform, and the long
// work runs on copies taken under the lock.
glm::vec3 AssistedPosition(const point_t& node) {
  glm::vec3 p(0.0f);
  for (size_t k = 0; k < 3 && k < node.size(); ++k) p[int(k)] = float(node[k]);
  return p;
}

// The Euclidean distance from a vertex's coordinates to the goal's, over the goal's
// coordinates (0 when the goal has none).
class AssistedHeuristic : public boost::astar_heuristic<SWCHelperGraph, double> {
 public:
  AssistedHeuristic(const pointVec* nodes, AssistedVertex goal) : m_nodes(nodes), m_goal(goal) {}
  // Each edge weighs the straight-line distance between its ends, so for nodes with equally many
  // coordinates this estimate never exceeds the remaining path, which A* needs to find a shortest
  // one. From (3, 4, 0) to a goal at the origin it gives 5.
  double operator()(AssistedVertex v) const {
    const point_t& a = (*m_nodes)[v];
    const point_t& g = (*m_nodes)[m_goal];
    double sum = 0.0;
    for (size_t k = 0; k < g.size(); ++k) {
      const double d = (k < a.size() ? a[k] : 0.0) - g[k];
      sum += d * d;
    }
    return std::sqrt(sum);
  }

 private:
  // Borrowed, so the vector must outlive the search; ComputeShortestPath passes its local copy.
  const pointVec* m_nodes;
  AssistedVertex m_goal;
};

// Ends the search by throwing, since astar_search has no goal of its own to stop at. A vertex is
// examined as it leaves the queue, when its predecessors already form the path back to the start.
class AssistedGoalVisitor : public boost::default_astar_visitor {
 public:
  explicit AssistedGoalVisitor(AssistedVertex goal) : m_goal(goal) {}
  void examine_vertex(AssistedVertex v, const SWCHelperGraph&) {
    if (v == m_goal) throw found_goal();
  }

 private:
  AssistedVertex m_goal;
};

}  // namespace

void SWCManager::SetHelperNodes(const pointVec& nodes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_helperNodes = nodes;
  m_helperNodeIndex.clear();
  // emplace leaves an existing entry alone, so a repeated position keeps its first index: nodes A,
  // B, A give A 0 and B 1.
  for (size_t i = 0; i < m_helperNodes.size(); ++i)
    m_helperNodeIndex.emplace(m_helperNodes[i], int64_t(i));
}

int64_t SWCManager::GetHelperNodeIndex(const point_t& point) const {
  const auto it = m_helperNodeIndex.find(point);
  if (it != m_helperNodeIndex.end()) return it->second;
  // Nodes put in place without the index (none of this class's own paths) are scanned.
  if (m_helperNodeIndex.size() != m_helperNodes.size())
    for (size_t i = 0; i < m_helperNodes.size(); ++i)
      if (m_helperNodes[i] == point) return int64_t(i);
  // The node count means "not found"; ComputeShortestPath rejects it as out of range.
  return int64_t(m_helperNodes.size());
}

// Takes a display position and stores it in graph space. A position already listed is appended
// again, but the index returned is the first one. The graph gains no vertex here, so an index past
// its vertices is linked by a straight line until the graph is recalculated.
int64_t SWCManager::InsertHelperNode(glm::vec3 position) {
  point_t node;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const glm::vec4 p = glm::inverse(m_transform) * glm::vec4(position, 1.0f);
    node = {double(p.x), double(p.y), double(p.z)};
    m_helperNodes.push_back(node);
    m_helperNodeIndex.emplace(node, int64_t(m_helperNodes.size() - 1));
  }
  return GetHelperNodeIndex(node);
}

// Builds from a snapshot without holding the lock, so other threads can go on using the old graph;
// the counter advances once per node as progress.
int64_t SWCManager::RecalculateHelperGraph() {
  m_numberOfNodesCalculated.store(0, std::memory_order_relaxed);
  pointVec nodes;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    nodes = m_helperNodes;
  }
  PrintFunc(0, "Total points in kdPoints : %zu", nodes.size());
  // The first index of each node's exact position, as GetHelperNodeIndex answers for the
  // copy; looked up once per node rather than once per neighbour.
  // Sorting the indices by coordinates (ties by index) puts each run of equal nodes behind
  // its first index.
  std::vector<int64_t> first(nodes.size());
  {
    std::vector<size_t> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&nodes](size_t a, size_t b) {
      return nodes[a] < nodes[b] || (nodes[a] == nodes[b] && a < b);
    });
    // Must run in sorted order, because each repeat copies the answer of the entry before it.
    // Nodes A, B, A sort to indices 0, 2, 1 and give first = 0, 1, 0.
    for (size_t k = 0; k < order.size(); ++k)
      first[order[k]] = k > 0 && nodes[order[k]] == nodes[order[k - 1]] ? first[order[k - 1]]
                                                                      : int64_t(order[k]);
  }

  // Starts without vertices: add_edge grows a vector-based graph to the highest index it is given.
  // If 6 is the highest linked index of ten nodes, the graph has 7 vertices and node 8 is not
  // among them, hence the vertex check in ComputeShortestPath.
  auto graph = std::make_shared<SWCHelperGraph>();
  std::vector<std::pair<int32_t, int32_t>> edges;
  const PointKdTree tree(nodes);
  const double radius = double(m_helperGraphRadius.load());
  std::vector<uint64_t> found;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const point_t& node = nodes[i];
    found.clear();
    tree.AppendNeighbourhoodIndices(node, radius, found);
    const int64_t h = first[i];
    for (uint64_t q : found) {
      const point_t& other = nodes[size_t(q)];
      // Leaves out the node itself and exact copies of it, which would give edges of length zero
      // from a vertex to itself.
      if (other == node) continue;
      const int64_t l = first[size_t(q)];
      double sum = 0.0;
      for (size_t k = 0; k < node.size(); ++k) {
        const double d = node[k] - (k < other.size() ? other[k] : 0.0);
        sum += d * d;
      }
      boost::add_edge(AssistedVertex(l), AssistedVertex(h), std::sqrt(sum), *graph);
      edges.emplace_back(int32_t(l), int32_t(h));
    }
    m_numberOfNodesCalculated.fetch_add(1, std::memory_order_relaxed);
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the pointer changes; a search that took the old graph keeps it alive through its own
  // shared_ptr.
  m_helperGraph = std::move(graph);
  m_helperGraphEdges.insert(m_helperGraphEdges.end(), edges.begin(), edges.end());
  return int64_t(m_helperGraphEdges.size());
}

void SWCManager::ClearHelperGraph() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_helperGraphEdges.clear();
    m_helperGraph = std::make_shared<const SWCHelperGraph>();
    m_helperNodes.clear();
    m_helperNodeIndex.clear();
  }
  // ClearTempTrace takes m_mutex itself and std::mutex is not recursive, so the lock is released
  // before the call and taken again after it.
  ClearTempTrace();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onTheFlyTrace.clear();
}

// Links only the last two entries of the list. False does not mean that nothing was added: without
// a path, the two ends are still appended as a straight segment. Only a short list or an index out
// of range adds no points.
bool SWCManager::ComputeShortestPath(const std::vector<int64_t>& nodes, bool onTheFly) {
  if (nodes.size() < 2) return false;
  const int64_t start = nodes[nodes.size() - 2];
  const int64_t goal = nodes.back();
  std::shared_ptr<const SWCHelperGraph> graph;
  pointVec helpers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    graph = m_helperGraph;
    helpers = m_helperNodes;
    if (onTheFly) m_onTheFlyTrace.clear();
  }
  const int64_t count = int64_t(helpers.size());
  if (start < 0 || goal < 0 || start >= count || goal >= count) return false;

  std::vector<AssistedVertex> predecessors;
  bool found = false;
  const size_t vertices = graph ? boost::num_vertices(*graph) : 0;
  if (!m_isDirectLinkingEnabled.load() && size_t(start) < vertices && size_t(goal) < vertices) {
    predecessors.resize(vertices);
    std::vector<double> distances(vertices);
    // A normal return means the queue ran empty without reaching the goal; only the visitor's
    // exception sets found.
    try {
      boost::astar_search(
          *graph, AssistedVertex(start), AssistedHeuristic(&helpers, AssistedVertex(goal)),
          boost::predecessor_map(boost::make_iterator_property_map(
                                     predecessors.begin(), boost::get(boost::vertex_index, *graph)))
              .distance_map(boost::make_iterator_property_map(
                  distances.begin(), boost::get(boost::vertex_index, *graph)))
              .visitor(AssistedGoalVisitor(AssistedVertex(goal))));
    } catch (const found_goal&) {
      found = true;
    }
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<TracePoint>& target = onTheFly ? m_onTheFlyTrace : m_tempTrace;
  if (!found) {
    target.push_back({start, AssistedPosition(helpers[size_t(start)])});
    target.push_back({goal, AssistedPosition(helpers[size_t(goal)])});
    if (!onTheFly) m_tempTraceStepSizes.push_back(2);
    return false;
  }
  const size_t before = target.size();
  // Drops points the trace held before this step, above all the shared joint. With 4, 7, 9 in the
  // trace and a path 9, 11, 12, the walk back adds 12 and 11, the reversal makes them 11, 12, and
  // the step size is 2.
  const auto listed = [&target, before](int64_t index) {
    for (size_t i = 0; i < before; ++i)
      if (target[i].index == index) return true;
    return false;
  };
  for (AssistedVertex v = AssistedVertex(goal);; v = predecessors[v]) {
    if (!listed(int64_t(v))) target.push_back({int64_t(v), AssistedPosition(helpers[v])});
    // astar_search initialises each vertex as its own predecessor and the start stays so, which
    // ends the walk.
    if (predecessors[v] == v) break;
  }
  std::reverse(target.begin() + std::ptrdiff_t(before), target.end());
  if (!onTheFly) m_tempTraceStepSizes.push_back(uint64_t(target.size() - before));
  return true;
}

void SWCManager::ClearOnTheFlyTrace() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onTheFlyTrace.clear();
}

void SWCManager::ClearTempTrace() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tempTrace.clear();
  m_tempTraceStepSizes.clear();
}

// Removes the points of the latest ComputeShortestPath step. Step sizes 3 and 2 over five points
// leave three points and one size.
void SWCManager::UndoTempTrace() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tempTraceStepSizes.empty()) return;
  uint64_t k = m_tempTraceStepSizes.back();
  m_tempTraceStepSizes.pop_back();
  // A size larger than the trace empties both lists, so the subtraction below cannot wrap around.
  if (k > m_tempTrace.size()) {
    m_tempTraceStepSizes.clear();
    k = m_tempTrace.size();
  }
  m_tempTrace.resize(m_tempTrace.size() - size_t(k));
}

// Works on a copy because InsertPoint and InsertEdge lock m_mutex themselves. Trace indices number
// helper nodes, not vertices, so existing vertices are matched by position. A trace of fewer than
// two points inserts nothing but is still cleared.
void SWCManager::TempTracingToSWC(int type) {
  std::vector<TracePoint> trace;
  glm::mat4 transform;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    trace = m_tempTrace;
    transform = m_transform;
  }
  // An existing vertex at exactly this graph position, or none.
  const auto existing = [this](const glm::vec3& p) -> std::optional<int64_t> {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SWCP::Vertex& v : m_graph.vertices)
      if (glm::vec3(float(v.x), float(v.y), float(v.z)) == p) return v.id;
    return std::nullopt;
  };
  // InsertPoint takes display positions: the trace's graph positions go through the
  // transform, so the vertex lands where the trace was drawn.
  const auto create = [&](const glm::vec3& p) {
    return InsertPoint(glm::vec3(transform * glm::vec4(p, 1.0f)), 1.0f, type);
  };
  if (trace.size() >= 2) {
    int64_t earlier = 0;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
      const bool first = i == 0;
      const bool last = i + 2 == trace.size();
      if (first) {
        const auto at = existing(trace[0].position);
        earlier = at ? *at : create(trace[0].position);
      }
      int64_t later = 0;
      const glm::vec3& p = trace[i + 1].position;
      // Existing vertices are reused for the first two points and the last one; those between are
      // always created. For points 0 to 3, only point 2 skips the look-up.
      if (first || last) {
        const auto at = existing(p);
        later = at ? *at : create(p);
      } else {
        later = create(p);
      }
      // The later point is the child, so parents run from the start of the trace towards its end.
      InsertEdge(later, earlier);
      earlier = later;
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tempTrace.clear();
  m_tempTraceStepSizes.clear();
}

// Returns a copy, which the caller can walk without the lock.
std::vector<SWCManager::TracePoint> SWCManager::GetTempTrace() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tempTrace;
}

std::vector<SWCManager::TracePoint> SWCManager::GetOnTheFlyTrace() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_onTheFlyTrace;
}

std::vector<uint64_t> SWCManager::GetTempTraceStepSizes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tempTraceStepSizes;
}

std::vector<std::pair<int32_t, int32_t>> SWCManager::GetHelperGraphEdges() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_helperGraphEdges;
}
