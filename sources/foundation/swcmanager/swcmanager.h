// The neuron tracing of one project: a graph of SWC samples (id, position, radius, type)
// linked by parent edges, its indices and component bookkeeping, every edit stored at once
// as records of the project database, and its file exchange (SWC, CSV, adjacency and
// position tables, NEURON hoc, VirurIvedo JSON, voltage samples).
//
// Spaces. Graph space (`m_graph`): physical units about the volume's centre; radii scaled
// by the mean voxel size. Stored space (the records): graph coordinates divided by the
// project's "voxelSize" (default (1, 1, 1)), radii by its mean (x + y + z) x 0.33333334.
// Display space: `m_transform` x (p, 1); `InsertPoint` and `UpdatePosition` take display
// positions. File exports convert graph space into the caller's coordinate frame; imports
// convert the file's values into stored space.
//
// Records under the current experiment ("%s::%s"):
//   "swcVertices::<id>"         41 bytes: id, x, y, z (double), radius (float), visited
//                               (uint8), type (int32)
//   "edge::<parent>-<child>"    16 bytes: idParent, idChild
//   "sectionMapping::<id>-<s>"  12 bytes: vertex id (int64), hoc section index (int32)
//   "vertex::<...>"             legacy vertex records in graph space; converted and deleted
//                               when loaded
// With the setting "demoMode" the edits change memory only. Edits made before `InjectDB`
// stay in memory: the default accessor has no database behind it.
//
// Invariants kept by every operation: ids are unique and `m_idToIndex` gives each its
// position; each edge with two known ends has one entry at each end of `m_adjacency` and one
// pair in `m_indexEdges`; vertices joined by edges share a component (ids handed out by
// incrementing `m_lastComponentId`, 0 meaning none); a vertex moves only when another is
// deleted (the last vertex takes the freed position).
//
// Failures: file operations return false and log; imports read every file into memory first
// and write all records in one database batch, so bad input never costs stored data and
// never escapes as an exception. Loading a damaged record throws the serialisation error
// out of `InjectDB`, leaving an empty tracing.
//
// Thread safety: the frame loop, the host's thread and the tracing tool's worker reach a
// manager. `m_mutex` (not recursive) guards the graph, its indices, the helper graph and
// the traces; code that holds it never calls an operation that takes it. The accessors,
// `GetVertex`, `IsLeaf` and `SetHoveredNode` take no lock; the file operations take it only
// where they change the graph in memory, and the caller keeps other edits from running
// meanwhile. The manager starts no thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/swcmanager/swcp.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

// A point of the assisted tracing's helper nodes (its coordinates, usually three).
using point_t = std::vector<double>;
using pointVec = std::vector<point_t>;

// The helper graph of the assisted tracing; its type is heavy to compile and lives in
// swchelpergraph.h, which only the units that use it include.
struct SWCHelperGraph;
// What the assisted tracing's A* search throws once it takes the goal from its queue: it
// carries nothing.
struct found_goal {};

// One entry of the "swcTypes" setting: a type number and its display name.
struct SWCTypeEntry {
  int number = 0;
  std::string name;
};

// The entries of the "swcTypes" setting ("1:Soma;3:Dendrite"), in order. The name is the
// text between an entry's first and second ':'. Empty entries, entries without ':' and
// entries whose number is not an integer are skipped, with one warning for the whole value.
std::vector<SWCTypeEntry> ReadSWCTypes();

namespace QF {
class Camera;
}
class BaseProject;
class CaptureManager;
class GeometryRenderer;

class SWCManager {
 public:
  struct ContractedNode {
    int64_t parentVertex = 0;
    int64_t parentNode = 0;
    bool isVisited = false;
    bool isReady = false;
  };
  struct TracePoint {
    int64_t index = 0;
    glm::vec3 position{0.0f};
  };
  // The result of the nearest-vertex queries: a vertex id (a helper-node index for helper
  // nodes), its radius and its display position.
  struct NearestResult {
    int64_t id = 0;
    float radius = 0.0f;
    glm::vec3 position{0.0f};
  };

  // An empty tracing over a default accessor; reads "loopControl" and "componentColoring".
  SWCManager();
  // Writes nothing: every edit was stored when it was made.
  ~SWCManager();
  SWCManager(const SWCManager&) = delete;
  SWCManager& operator=(const SWCManager&) = delete;

  // ---- simple accessors (no lock, no database)
  glm::mat4 GetTransform() const { return m_transform; }
  // Changes where the tracing is shown, not its vertices or records.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  bool GetShowSWC() const { return m_showSWC; }
  void SetShowSWC(bool show) { m_showSWC = show; }
  bool GetLoopControl() const { return m_loopControl; }
  bool GetIsDirectLinkingEnabled() const { return m_isDirectLinkingEnabled.load(); }
  int64_t GetVertexCount() const { return int64_t(m_graph.vertices.size()); }
  void SetIsDirectLinkingEnabled(bool enabled) { m_isDirectLinkingEnabled.store(enabled); }

  // ---- loading and editing
  // Attaches the database and replaces the tracing in memory with the current experiment's
  // records, converting legacy "vertex::" records first. Throws the serialisation error for
  // a record shorter than its layout (the tracing is then empty).
  void InjectDB(ProjectIO::DBAccessor db);
  // Draws the tracing into `renderer` while it is shown: every sample a point in display
  // space, sized by its radius and coloured by its type's palette colour. The project's
  // geometry job calls it on a worker, into the buffer that is not being drawn.
  void Update(GeometryRenderer* renderer, BaseProject* project);
  // Adds a vertex at a display position with a graph-space radius; returns its id: the
  // largest id plus one, 0 for an empty tracing.
  int64_t InsertPoint(glm::vec3 position, float radius, int type);
  // Links two vertices (the child first), merging their components. Does nothing when
  // either id names no vertex, or when the edge would close a loop while "loopControl" is on.
  void InsertEdge(int64_t childId, int64_t parentId);
  // Removes a vertex with its edges; the last vertex takes its position. Unknown ids change
  // nothing.
  void DeletePoint(int64_t id);
  // Moves a vertex to a display position; unknown ids change nothing.
  void UpdatePosition(int64_t id, glm::vec3 position);
  // Changes a vertex's type; unknown ids change nothing.
  void UpdateType(int64_t id, int type);
  // True when the vertex has exactly one neighbour.
  bool IsLeaf(int64_t id) const;
  // (graph-space radius, display position) of a vertex; (0.000001, origin) for an unknown
  // id. With fromTracing false the id is a position in the helper nodes: (1, its first
  // three coordinates, untransformed); a position outside them gives (0.000001, origin).
  std::pair<float, glm::vec3> GetVertex(int64_t id, bool fromTracing = true) const;
  void SetHoveredNode(bool hovered, glm::vec3 position);

  // ---- file exports (true on success; the store is unchanged)
  // One SWC file per component: the path without its last four characters, the tree's
  // number in five digits, ".swc". No tree: no file, true.
  bool DumpSWC(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame,
               const std::string& projectName);
  // One CSV file per component: the path itself, then "<path without .csv> (k).csv".
  bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
  // "Node ID, Adjacent Node IDs": every vertex with neighbours, ids plus one.
  bool DumpAdjListCSV(const boost::filesystem::path& path);
  // "ID, X, Y, Z, Radius, Type": every vertex, ids plus one.
  bool DumpPositionsCSV(const boost::filesystem::path& path,
                        const ProjectIO::CoordinateFrame& frame);
  // The tracing as one NEURON hoc file of unbranched sections.
  bool DumpHOC(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame,
               const std::string& projectName);

  // ---- imports into the database (the tracing in memory shows them after the next
  // InjectDB, except for hoc files, after which the manager reloads itself). False, with
  // every record as it was, on any unreadable file or bad field; one error line names the
  // file, the line and the reason.
  // Replaces the experiment's vertex and edge records by those of the SWC files; the ids of
  // each file continue after the lines of the files before it.
  bool IngestSWCs(const std::vector<boost::filesystem::path>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame);
  // Replaces them by those of one file written by Vaa3D: positions divided by the stored voxel
  // size are voxel indices from 0 (x the column, y the row as stored); `volumeSize` is the
  // volume's size in voxels.
  bool IngestSWCFromVaa3D(const boost::filesystem::path& path, glm::vec3 volumeSize,
                          const std::string& projectName);
  // Adds the graph's vertices and edges to the stored ones (same keys are overwritten).
  bool IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame);
  // Replaces the vertex and edge records by the sections of the hoc files and adds their
  // section mappings. The project name is not used.
  bool IngestHOCs(const std::vector<std::string>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame);

  // ---- imports into memory
  // Replaces the tracing in memory (not the records) by the neurons of a VirurIvedo JSON
  // file; false, with the tracing as it was, for an unreadable file or invalid JSON.
  bool ImportDragAndDroppedVirurIvedoJSON(const std::string& path);
  // Reads the voltage files of the folder set in "voltageFolder" (empty: "voltages" in the
  // local application data): line i of the file whose name starts with the number n gives
  // frame i's value for n.
  void ImportVoltageData();

  // ---- analysis (swcanalysis.cpp)
  // The vertex at the centre of the Sholl shells; no check, no lock.
  void SetShollOrigin(int64_t id) { m_shollOrigin = id; }
  // A copy of the origin vertex; every field zero when no vertex has the origin's id.
  SWCP::Vertex GetShollOrigin() const;
  // Sets the shell step and derives the shell count from the origin's component: enough
  // shells to reach its furthest member, at most 125 (more clears both to 0).
  void SetShollRadius(float step);
  float GetShollRadius() const { return m_shollRadius; }
  int GetShollShellCount() const { return m_shollShellCount; }
  // Counts the origin component's edge crossings per shell into "sholl_<date>.csv" in the
  // documents folder and has the next rendered frame saved beside it as a 1024 x 1024 PNG.
  // Nothing happens when the origin has no component.
  void ComputeShollAnalysis(const std::string& units, CaptureManager* capture);
  // The palette colour of the vertex's component (modulo 255); entry 0 without one.
  glm::ivec3 GetColorByComponent(int64_t id) const;
  // The contracted node nearest to a display position.
  NearestResult GetNearestNode(glm::vec3 position) const;
  // The vertex (or, with onSkeleton false, the helper node) nearest to a display position;
  // the first of equally near ones.
  NearestResult GetNearestPoint(glm::vec3 position, bool onSkeleton = true) const;
  // The shortest rotation taking the direction of `from` to that of `to`. Opposite
  // directions turn half a circle about an axis orthogonal to `from`; a zero vector gives
  // the identity.
  static glm::quat RotationBetweenVectors(glm::vec3 from, glm::vec3 to);

  // ---- assisted tracing (swcassisted.cpp)
  // Helper nodes are in graph space. Replacing them does not rebuild the helper graph; takes
  // the lock, so a search running meanwhile keeps the nodes it copied.
  void SetHelperNodes(const pointVec& nodes);
  int64_t GetHelperNodeCount() const { return int64_t(m_helperNodes.size()); }
  // The first helper node with exactly these coordinates; the node count when none has.
  int64_t GetHelperNodeIndex(const point_t& point) const;
  // Adds a helper node at a display position; returns the index of the first node there.
  int64_t InsertHelperNode(glm::vec3 position);
  float GetHelperGraphRadius() const { return m_helperGraphRadius.load(); }
  void SetHelperGraphRadius(float radius) { m_helperGraphRadius.store(radius); }
  bool GetVisualizeHelperGraph() const { return m_visualizeHelperGraph; }
  void SetVisualizeHelperGraph(bool show) { m_visualizeHelperGraph = show; }
  bool GetVisualizeAllHelperGraphEdges() const { return m_visualizeAllHelperGraphEdges; }
  void SetVisualizeAllHelperGraphEdges(bool all) { m_visualizeAllHelperGraphEdges = all; }
  // Progress of the running (or last) helper-graph build; any thread.
  int64_t GetNumberOfNodesCalculated() const {
    return m_numberOfNodesCalculated.load(std::memory_order_relaxed);
  }
  // Joins every pair of helper nodes within the radius (each pair from both ends: two
  // parallel edges and two drawing entries) into a new helper graph, built from a copy of
  // the nodes without the lock and swapped in under it. Drawing entries accumulate until
  // ClearHelperGraph. Returns their count.
  int64_t RecalculateHelperGraph();
  // Empties the helper graph, its drawing entries, the helper nodes and both traces.
  void ClearHelperGraph();
  // A* over the helper graph from the second-to-last to the last of `nodes` (helper-node
  // indices) into the on-the-fly trace (replacing it) or as one step of the temporary trace.
  // Without a path, or with direct linking, the two ends are appended and false returned.
  // The search runs on the graph's snapshot without the lock.
  bool ComputeShortestPath(const std::vector<int64_t>& nodes, bool onTheFly);
  void ClearOnTheFlyTrace();
  void ClearTempTrace();
  bool IsTempTraceEmpty() const { return m_tempTrace.empty(); }
  // Removes the last step of the temporary trace.
  void UndoTempTrace();
  // Commits the temporary trace: new vertices of radius 1 and `type` at the drawn (display)
  // positions, the first and last point snapping to vertices already there, each linked to
  // the one before it. Then the temporary trace is empty.
  void TempTracingToSWC(int type);
  // Copies taken under the lock.
  std::vector<TracePoint> GetTempTrace();
  std::vector<TracePoint> GetOnTheFlyTrace();
  std::vector<uint64_t> GetTempTraceStepSizes();
  std::vector<std::pair<int32_t, int32_t>> GetHelperGraphEdges();

  // ---- proofreading walk (swcproofreading.cpp; no lock taken)
  // Confirms a contracted node: flags its segment's vertices visited, readies its child
  // nodes, keeps it as a branch point to come back to when it has three or more neighbours.
  void SetVisited(int64_t id);
  // The branch point the walk continues from (popping exhausted ones), or -1.
  int64_t GetNextNode();
  // The unit room-space direction from the node to its first unvisited neighbour; zero
  // when it has none.
  glm::vec3 GetNodeDirection(int64_t id, BaseProject* project);
  // Turns the project so that the next branch points along the camera's up vector and moves
  // it so that the next node lies a quarter unit beyond `target` along the view. Nothing
  // without a next node.
  void TeleportToNextNode(BaseProject* project, QF::Camera* camera, glm::vec3 target);
  // Undoes the last visit (never a root's) and saves the proofreading file; false when
  // there is nothing to undo.
  bool UndoLastVisit(BaseProject* project);
  bool IsReady(int64_t id) const;
  int GetContractedNodeCount() const { return int(m_contractedNodes.size()); }
  int GetVisitedCount() const { return m_visitedCount; }
  // The visited nodes as the project's proofreading file in the local application data.
  void WriteJSON(BaseProject* project);
  // Replays the file's visits; false when it cannot be read or parsed.
  bool ReadJSON(BaseProject* project);

  // The proofreading file of a project, a name in the local application data: the project
  // name reduced to one file-name component, then "_proofread.json".
  static std::string ProofreadingFileName(const std::string& projectName);
  // True when the number after the last ':' of a is smaller than that of b (leading white
  // space and a sign allowed; out-of-range numbers saturate, text without a number is 0).
  static bool CompareKeyNumbers(const std::string& a, const std::string& b);

  // Depth-first walks over m_adjacency, in the order of each vertex's neighbour list,
  // without entering skipId; ids that name no vertex are passed over. The start is not
  // entered into `visited`. An explicit stack keeps deep chains off the call stack.
  void Dfs(const SWCP::Vertex& start, std::map<int64_t, bool>& visited, int64_t skipId);
  // The same walk, moving each vertex reached into `component`.
  void DfsComponentPainter(const SWCP::Vertex& start, std::map<int64_t, bool>& visited,
                           int64_t component, int64_t skipId);

 private:
  friend struct SWCManagerTestAccess;

  // The adjacency by vertex position that the whole-tracing walks use (swcmanager.cpp).
  class PositionAdjacency;

  // The body of InjectDB: reads the records and replaces the tracing.
  void Load();
  // REQUIRES: m_mutex held.
  void RebuildIndices();
  // The same, handing out the adjacency by position it built when asked to keep it.
  std::unique_ptr<PositionAdjacency> RebuildIndices(bool keepAdjacency);
  // Takes m_mutex itself.
  void ComputeComponents();
  // The same over an adjacency just built from m_indexEdges, when there is one.
  void ComputeComponents(const PositionAdjacency* built);
  // The walk of Dfs in export order: appends each vertex reached to `order` and records the
  // number of the vertex it was reached from (`parentNumber` for start's neighbours).
  void CollectDepthFirst(const SWCP::Vertex& start, std::map<int64_t, bool>& visited,
                         int64_t skipId, std::vector<SWCP::Vertex>& order, int64_t parentNumber,
                         std::map<int64_t, int64_t>& parentNumbers);
  // Walks `start`'s component in export order; `visit` gets each vertex's position in the
  // graph and its parent's number, and returns the vertex's own number.
  template <typename Visit>
  void WalkDepthFirst(const SWCP::Vertex& start, std::map<int64_t, bool>& visited, int64_t skipId,
                      int64_t parentNumber, Visit&& visit);
  // The trees of the exports: every component with members, in ascending component id,
  // rooted at its first member. Each holds its vertices' positions in export order (the
  // walk of CollectDepthFirst) and each one's parent number (-1 for the root).
  struct ExportTree {
    std::vector<int> order;
    std::vector<int64_t> parents;
  };
  std::vector<ExportTree> NumberTrees();
  // One file per tree, named `nameOf(k)`: the header, then one line per vertex with
  // `separator` between its fields. A file that cannot be created is reported by its name, or
  // by `reportedPath` when given; the files of earlier trees stay.
  bool WriteTrees(const std::function<std::string(size_t)>& nameOf, const std::string& header,
                  char separator, const ProjectIO::CoordinateFrame& frame,
                  const std::string* reportedPath);

  // Records of single edits (skipped in demo mode).
  void StoreVertex(const SWCP::Vertex& vertex);
  void StoreEdge(int64_t parentId, int64_t childId);
  void DeleteVertexRecord(int64_t id);
  void DeleteEdgeRecord(int64_t parentId, int64_t childId);

  glm::mat4 m_transform{1.0f};
  SWCP::Graph m_graph;
  std::map<int64_t, std::vector<int64_t>> m_adjacency;
  std::map<int64_t, int> m_idToIndex;
  std::vector<std::pair<int64_t, int64_t>> m_indexEdges;
  std::mutex m_mutex;
  // An immutable snapshot: rebuilt whole and swapped under m_mutex; searches keep theirs.
  std::shared_ptr<const SWCHelperGraph> m_helperGraph;
  bool m_visualizeHelperGraph = false;
  bool m_visualizeAllHelperGraphEdges = true;
  // Read by the tracing tool's workers while the frame thread may set them.
  std::atomic<float> m_helperGraphRadius{15.0f};
  bool m_showSWC = true;
  bool m_loopControl = false;
  bool m_componentColoring = false;
  int m_visitedCount = 0;
  int64_t m_lastComponentId = 0;
  std::map<int64_t, int64_t> m_vertexComponents;
  std::map<int64_t, std::vector<int64_t>> m_componentMembers;
  std::map<int64_t, int> m_sectionMapping;
  ProjectIO::DBAccessor m_db;
  std::map<int64_t, ContractedNode> m_contractedNodes;
  std::vector<int64_t> m_nodesToVisit;
  std::vector<int64_t> m_visitHistory;
  bool m_hasVoltageData = false;
  std::vector<std::map<int, float>> m_voltageFrames;
  float m_minVoltage = 0.0f;
  float m_maxVoltage = 0.0f;
  pointVec m_helperNodes;
  std::vector<std::pair<int32_t, int32_t>> m_helperGraphEdges;
  std::vector<TracePoint> m_onTheFlyTrace;
  std::vector<TracePoint> m_tempTrace;
  glm::vec3 m_hoveredNodePosition{0.0f};
  bool m_isNodeHovered = false;
  std::vector<uint64_t> m_tempTraceStepSizes;
  // No vertex has this id until a Sholl origin is chosen.
  int64_t m_shollOrigin = INT64_MIN;
  float m_shollRadius = 0.0f;
  int m_shollShellCount = 0;
  std::atomic<bool> m_isDirectLinkingEnabled{false};
  std::atomic<int64_t> m_numberOfNodesCalculated{0};
  // Exact coordinates -> first helper-node index (kept with m_helperNodes).
  std::map<point_t, int64_t> m_helperNodeIndex;
};
