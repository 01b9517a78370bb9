// SWCManager: the proofreading walk over the contracted tree (roots, branch points and ends)
// of the skeleton, and the file that keeps each project's visited nodes.
#include <algorithm>
#include <cmath>

#include <json/value.h>
#include <json/writer.h>
#include <boost/filesystem/operations.hpp>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/iprojectview.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

// Proofreading files hold a list of ids; anything larger is not one.
constexpr uint64_t kMaxFileBytes = uint64_t(64) << 20;

// A null project counts as one with an empty name. ReadJSON and WriteJSON both take their path
// from here, which keeps them on the same file.
std::string ProofreadingPath(BaseProject* project) {
  const std::string name =
      SWCManager::ProofreadingFileName(project ? ProjectViewOf(project)->GetProjectName() : "");
  return QF::FileSystem::GetAbsolutePath(name, QF::Location::LocalAppData).string();
}

// The walk's flag on a skeleton vertex by id; ids not in the graph are left alone (false).
void SetVertexVisited(SWCP::Graph& graph, const std::map<int64_t, int>& idToIndex, int64_t vertex,
                      bool visited) {
  const auto at = idToIndex.find(vertex);
  if (at != idToIndex.end()) graph.vertices[size_t(at->second)].visited = visited;
}

bool IsVertexVisited(const SWCP::Graph& graph, const std::map<int64_t, int>& idToIndex,
                     int64_t vertex) {
  const auto at = idToIndex.find(vertex);
  return at != idToIndex.end() && graph.vertices[size_t(at->second)].visited;
}

}  // namespace

// Marks a node as visited along with the stretch of skeleton between it and its contracted parent,
// then updates what the walk offers next. The contracted tree and the adjacency must be filled
// before the call, because the stretch is found through them. An id without a contracted record
// gets only its own vertex flag.
void SWCManager::SetVisited(int64_t id) {
  const auto setFlag = [this](int64_t vertex, bool visited) {
    SetVertexVisited(m_graph, m_idToIndex, vertex, visited);
  };
  const auto isVisited = [this](int64_t vertex) {
    return IsVertexVisited(m_graph, m_idToIndex, vertex);
  };
  const auto record = m_contractedNodes.find(id);
  if (record != m_contractedNodes.end()) {
    ContractedNode& node = record->second;
    // Only a change from not visited to visited counts, so repeating a visit leaves the count
    // alone.
    if (!node.isVisited) ++m_visitedCount;
    node.isVisited = true;
    node.isReady = false;
    const int64_t target = node.parentNode;
    int64_t a = id;
    // Walks from the node up to its contracted parent, flagging as it goes. In a chain 1-2-3-4
    // with node 4, parentNode 1 and parentVertex 3, it flags 4, 3 and 2 and stops on reaching 1. A
    // target of -1 means there is no parent, and the walk is skipped.
    while (a != target && target != -1) {
      setFlag(a, true);
      // The first step must use parentVertex: a branch point has several neighbours, and the scan
      // below could pick one that leads away from the parent.
      if (a == id) {
        a = node.parentVertex;
        continue;
      }
      const auto neighbours = m_adjacency.find(a);
      int64_t next = a;
      if (neighbours != m_adjacency.end()) {
        // The vertex just left is already flagged, so the first unflagged neighbour leads onward.
        // The target is accepted even if an earlier visit flagged it.
        for (int64_t n : neighbours->second) {
          if (!isVisited(n) || n == target) {
            next = n;
            break;
          }
        }
      }
      // No neighbour leads on, so the walk ends here instead of repeating the same vertex for
      // ever.
      if (next == a) break;
      a = next;
    }
    // The loop leaves its last vertex unflagged when it reaches the target, so the parent itself
    // is flagged here. With a target of -1 this flags the node's own vertex.
    setFlag(a, true);
  } else {
    setFlag(id, true);
  }
  // Contracted children become ready once their parent is visited. Those visited earlier are
  // passed over, so the ready flags come out the same if a child is visited before its parent.
  for (auto& [other, node] : m_contractedNodes)
    if (node.parentNode == id && !node.isVisited) node.isReady = true;
  // Three or more neighbours make a branch point, which may still have open branches to return to.
  const auto neighbours = m_adjacency.find(id);
  if (neighbours != m_adjacency.end() && neighbours->second.size() >= 3)
    m_nodesToVisit.push_back(id);
  m_visitHistory.push_back(id);
}

// Returns the most recently pushed node that still has an unvisited neighbour, or -1 when none is
// left. Finished nodes are popped on the way, but the returned one stays on the stack, so a branch
// point is offered again until its branches are done.
int64_t SWCManager::GetNextNode() {
  while (!m_nodesToVisit.empty()) {
    const int64_t top = m_nodesToVisit.back();
    const auto neighbours = m_adjacency.find(top);
    if (neighbours != m_adjacency.end()) {
      for (int64_t n : neighbours->second) {
        const auto at = m_idToIndex.find(n);
        if (at != m_idToIndex.end() && !m_graph.vertices[size_t(at->second)].visited) return top;
      }
    }
    m_nodesToVisit.pop_back();
  }
  return -1;
}

// Unit vector in room space from the node to its first unvisited neighbour. It is zero when the
// node is unknown, has no such neighbour, or lies on the same point as that neighbour; callers
// must test for zero before using it as an axis.
glm::vec3 SWCManager::GetNodeDirection(int64_t id, BaseProject* project) {
  const auto from = m_idToIndex.find(id);
  const auto neighbours = m_adjacency.find(id);
  if (from == m_idToIndex.end() || neighbours == m_adjacency.end()) return glm::vec3(0.0f);
  ITransformation* placement = project ? ProjectViewOf(project)->GetTransformation() : nullptr;
  const glm::mat4 room =
      (placement ? placement->GetCorrectedTransform() : glm::mat4(1.0f)) * m_transform;
  const auto roomPosition = [&](const SWCP::Vertex& v) {
    return glm::vec3(room * glm::vec4(float(v.x), float(v.y), float(v.z), 1.0f));
  };
  for (int64_t n : neighbours->second) {
    const auto at = m_idToIndex.find(n);
    if (at == m_idToIndex.end() || m_graph.vertices[size_t(at->second)].visited) continue;
    const glm::vec3 d = roomPosition(m_graph.vertices[size_t(at->second)]) -
                        roomPosition(m_graph.vertices[size_t(from->second)]);
    const float length = glm::length(d);
    return length > 0.0f ? d / length : glm::vec3(0.0f);
  }
  return glm::vec3(0.0f);
}

void SWCManager::TeleportToNextNode(BaseProject* project, QF::Camera* camera, glm::vec3 target) {
  const int64_t next = GetNextNode();
  ITransformation* placement = project ? ProjectViewOf(project)->GetTransformation() : nullptr;
  if (next == -1 || !placement || !camera) return;
  const glm::vec3 d = GetNodeDirection(next, project);
  // Turns the skeleton so that the open branch points along the camera's up vector. Multiplying
  // from the left applies the turn after the existing rotation, in world axes, which is where d
  // was measured.
  if (d != glm::vec3(0.0f)) {
    const glm::quat turn = RotationBetweenVectors(d, camera->GetUpVector());
    placement->SetWorldRotation(glm::mat4_cast(turn) * placement->GetWorldRotation());
  }
  const auto at = m_idToIndex.find(next);
  if (at == m_idToIndex.end()) return;
  const SWCP::Vertex& v = m_graph.vertices[size_t(at->second)];
  // The node's position is computed only now because the rotation above may have moved it. The
  // shift then carries it to the target plus 0.25 along the view: with the node at x = 3, the
  // target at 0 and the placement at 1, the placement goes to -2 before that offset.
  const glm::vec3 w(placement->GetCorrectedTransform() * m_transform *
                    glm::vec4(float(v.x), float(v.y), float(v.z), 1.0f));
  placement->SetWorldPosition(target - w + placement->GetWorldPosition() +
                              0.25f * camera->GetViewDirection());
}

// Takes back the latest visit and saves the result. A root is refused and stays in the history, so
// undoing cannot go past it.
bool SWCManager::UndoLastVisit(BaseProject* project) {
  if (m_visitHistory.empty()) return false;
  const int64_t a = m_visitHistory.back();
  if (std::find(m_graph.rootIDs.begin(), m_graph.rootIDs.end(), a) != m_graph.rootIDs.end())
    return false;
  m_visitHistory.pop_back();
  m_nodesToVisit.push_back(a);
  const auto setFlag = [this](int64_t vertex, bool visited) {
    SetVertexVisited(m_graph, m_idToIndex, vertex, visited);
  };
  const auto isVisited = [this](int64_t vertex) {
    return IsVertexVisited(m_graph, m_idToIndex, vertex);
  };
  const auto record = m_contractedNodes.find(a);
  if (record != m_contractedNodes.end()) {
    record->second.isReady = true;
    record->second.isVisited = false;
  }
  // The file is built from the isVisited marks of the contracted nodes, so it must be written
  // after the mark above is cleared. The vertex flags changed below do not enter it.
  WriteJSON(project);
  if (record != m_contractedNodes.end()) {
    const int64_t b = record->second.parentNode;
    int64_t c = a;
    // The reverse of the walk in SetVisited: it follows flagged neighbours and clears them. In the
    // chain 1-2-3-4, undoing node 4 clears 4, 3 and 2, while parent 1 keeps its flag because the
    // loop stops before touching it.
    while (c != b) {
      setFlag(c, false);
      if (c == a) {
        c = record->second.parentVertex;
        continue;
      }
      const auto neighbours = m_adjacency.find(c);
      int64_t next = c;
      if (neighbours != m_adjacency.end()) {
        for (int64_t n : neighbours->second) {
          if (isVisited(n) || n == b) {
            next = n;
            break;
          }
        }
      }
      if (next == c) break;
      c = next;
    }
  } else {
    setFlag(a, false);
  }
  // Children of the undone node must wait again until it is visited.
  for (auto& [id, node] : m_contractedNodes)
    if (node.parentNode == a && node.isReady) node.isReady = false;
  return true;
}

bool SWCManager::IsReady(int64_t id) const {
  const auto record = m_contractedNodes.find(id);
  return record != m_contractedNodes.end() && record->second.isReady;
}

// Stores only the ids of visited contracted nodes, for example {"visitedNodes": [{"id": 7}]}.
// Vertex flags, ready marks and the stack are left out because ReadJSON rebuilds them by repeating
// the visits.
void SWCManager::WriteJSON(BaseProject* project) {
  Json::Value document(Json::objectValue);
  Json::Value& visited = document["visitedNodes"] = Json::Value(Json::arrayValue);
  for (const auto& [id, node] : m_contractedNodes) {
    if (!node.isVisited) continue;
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(id);
    visited.append(entry);
  }
  const std::string path = ProofreadingPath(project);
  // An error here needs no handling of its own: without the directory the write below fails and is
  // logged.
  boost::system::error_code ignored;
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ignored);
  Json::StyledWriter writer;
  if (!Platform::ReplaceFileContent(path, writer.write(document), Platform::ReplacementMode(path)))
    PrintFunc(1, "The proofreading file %s cannot be written.", path.c_str());
}

// Adds the stored visits to the current state without clearing it first. False means the file
// could not be opened, read in full or parsed, or was too large; a parsed document without a
// usable list still returns true.
bool SWCManager::ReadJSON(BaseProject* project) {
  const std::string path = ProofreadingPath(project);
  QF::FileHandle file;
  try {
    file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  } catch (const std::exception&) {
  }
  if (!file.Valid() || file.GetSize() > kMaxFileBytes) return false;
  std::string text(size_t(file.GetSize()), '\0');
  file.Seek(0);
  uint64_t read = 0;
  if (!text.empty() && !(file.Read(text.data(), text.size(), &read) && read == text.size()))
    return false;
  Json::Value document;
  if (!QF::ParseJson(text, document)) return false;
  if (!document.isObject() || !document.isMember("visitedNodes")) return true;
  PrintFunc(0, "loading: visitedNodes");
  const Json::Value& list = document["visitedNodes"];
  if (!list.isArray()) return true;
  for (const Json::Value& entry : list) {
    // Looking up a key in a JSON value that is not an object is an error in the library, so such
    // entries are skipped first. A missing id gives a null value and fails the integer test.
    if (!entry.isObject()) continue;
    const Json::Value& id = entry["id"];
    if (id.isInt64()) SetVisited(id.asInt64());
  }
  return true;
}
