#include "foundation/swcmanager/swcmanager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/swchelpergraph.h"
#include "foundation/swcmanager/swcrecords.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace {

bool DemoMode() {
  return ConfigManager::GetBoolVariable("demoMode");
}

// The number after the last ':' of a key, read as strtoll reads a decimal number: leading
// white space and a sign allowed, out-of-range values saturated (so they keep their order),
// 0 when there is none.
int64_t KeyNumber(const char* data, size_t size) {
  const void* colon = memrchr(data, ':', size);
  const char* begin = colon ? static_cast<const char*>(colon) + 1 : data;
  const size_t length = static_cast<size_t>(data + size - begin);
  char buffer[64];
  std::string longer;
  const char* text = buffer;
  if (length < sizeof buffer) {
    std::memcpy(buffer, begin, length);
    buffer[length] = '\0';
  } else {
    longer.assign(begin, length);
    text = longer.c_str();
  }
  return std::strtoll(text, nullptr, 10);
}

glm::vec3 ToGraphSpace(const glm::mat4& transform, glm::vec3 display) {
  return glm::vec3(glm::inverse(transform) * glm::vec4(display, 1.0f));
}

// Visits every record with a non-empty value under the full prefix, in key order, decoded
// as T; one view moves from value to value. A value too short for T throws.
template <typename T, typename Visit>
void ScanRecords(const ProjectIO::DBAccessor& db, const std::string& prefix, Visit&& visit) {
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(nullptr), 0);
  QFSerialisation::Stream stream{QF::FileHandle(view, {}), false, true};
  for (ProjectIO::DBIterator it = db.NewPrefixIterator(prefix); it.Valid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    view->View(value.data(), value.size());
    T item{};
    QFSerialisation::ReadValue(stream, item);
    visit(it.KeySlice(), item);
  }
}

// Removes the first occurrence of `id`, keeping the order of the rest.
void RemoveFirst(std::vector<int64_t>& list, int64_t id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

SWCManager::SWCManager()
    : m_helperGraph(std::make_unique<SWCHelperGraph>()),
      m_loopControl(ConfigManager::GetBoolVariable("loopControl")),
      m_componentColoring(ConfigManager::GetBoolVariable("componentColoring")) {}

SWCManager::~SWCManager() = default;

bool SWCManager::CompareKeyNumbers(const std::string& a, const std::string& b) {
  return KeyNumber(a.data(), a.size()) < KeyNumber(b.data(), b.size());
}

// ---------------------------------------------------------------- loading

void SWCManager::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices.clear();
    m_graph.edges.clear();
    m_idToIndex.clear();
    m_adjacency.clear();
    m_indexEdges.clear();
  }
  m_vertexComponents.clear();
  m_componentMembers.clear();
  m_sectionMapping.clear();
  m_lastComponentId = 0;

  const SWCRecords::Scale scale = SWCRecords::ReadScale(m_db);
  const std::string experiment = m_db.GetCurrentExperiment();

  // Legacy records hold graph space; they become vertex records in stored space, and the
  // conversion and the deletion of the old family reach the database together.
  std::vector<SWCP::Vertex> legacy;
  ScanRecords<SWCP::Vertex>(m_db, experiment + "::vertex::",
                            [&](const leveldb::Slice&, const SWCP::Vertex& v) { legacy.push_back(v); });
  if (!legacy.empty()) {
    ProjectIO::DBWriteBatch batch;
    std::string key;
    for (SWCP::Vertex v : legacy) {
      v.x /= scale.voxelSize.x;
      v.y /= scale.voxelSize.y;
      v.z /= scale.voxelSize.z;
      v.radius /= scale.mean;
      SWCRecords::VertexKey(key, experiment, v.id);
      batch.PutSerialised(key, v);
    }
    m_db.DeleteExperimentPrefix("vertex::", batch);
    m_db.Write(batch);
  }

  // Vertices take the order of the numbers in their keys: key order alone would put the
  // record of id 10 before that of id 9.
  std::vector<std::pair<int64_t, SWCP::Vertex>> records;
  ScanRecords<SWCP::Vertex>(m_db, experiment + "::swcVertices::",
                            [&](const leveldb::Slice& key, const SWCP::Vertex& v) {
                              records.emplace_back(KeyNumber(key.data(), key.size()), v);
                            });
  auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(records.begin(), records.end(), byNumber))
    std::stable_sort(records.begin(), records.end(), byNumber);
  std::vector<SWCP::Vertex> vertices;
  vertices.reserve(records.size());
  for (auto& [number, v] : records) {
    v.visited = false;
    v.x *= scale.voxelSize.x;
    v.y *= scale.voxelSize.y;
    v.z *= scale.voxelSize.z;
    v.radius *= scale.mean;
    vertices.push_back(v);
  }
  records = {};

  std::vector<SWCP::Edge> edges;
  ScanRecords<SWCP::Edge>(m_db, experiment + "::edge::",
                          [&](const leveldb::Slice&, const SWCP::Edge& e) { edges.push_back(e); });
  std::map<int64_t, int> mapping;
  ScanRecords<std::pair<int64_t, int32_t>>(
      m_db, experiment + "::sectionMapping::",
      [&](const leveldb::Slice&, const std::pair<int64_t, int32_t>& m) { mapping[m.first] = m.second; });

  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices = std::move(vertices);
    m_graph.edges = std::move(edges);
    RebuildIndices();
  }
  m_sectionMapping = std::move(mapping);
  ComputeComponents();
}

void SWCManager::RebuildIndices() {
  const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
  m_idToIndex.clear();
  m_adjacency.clear();
  m_indexEdges.clear();
  // Ids usually ascend (loading sorts them), so inserting before the end is constant time.
  for (int i = 0; i < static_cast<int>(vertices.size()); ++i)
    m_idToIndex.insert_or_assign(m_idToIndex.end(), vertices[i].id, i);

  // Two passes: count each vertex's neighbours, then fill lists made to measure, entered in
  // ascending id; the lists keep the order of the edges.
  std::vector<int> degree(vertices.size(), 0);
  m_indexEdges.reserve(m_graph.edges.size());
  for (const SWCP::Edge& edge : m_graph.edges) {
    auto parent = m_idToIndex.find(edge.idParent);
    if (parent == m_idToIndex.end()) continue;
    auto child = m_idToIndex.find(edge.idChild);
    if (child == m_idToIndex.end()) continue;
    m_indexEdges.emplace_back(parent->second, child->second);
    ++degree[parent->second];
    ++degree[child->second];
  }
  std::vector<std::vector<int64_t>*> lists(vertices.size(), nullptr);
  for (const auto& [id, index] : m_idToIndex) {
    if (degree[index] == 0) continue;
    auto entry = m_adjacency.emplace_hint(m_adjacency.end(), id, std::vector<int64_t>());
    entry->second.reserve(static_cast<size_t>(degree[index]));
    lists[index] = &entry->second;
  }
  for (const auto& [parent, child] : m_indexEdges) {
    lists[child]->push_back(vertices[parent].id);
    lists[parent]->push_back(vertices[child].id);
  }
}

void SWCManager::ComputeComponents() {
  m_lastComponentId = 0;
  m_vertexComponents.clear();
  m_componentMembers.clear();
  std::map<int64_t, bool> visited;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const SWCP::Vertex& vertex : m_graph.vertices) {
    bool& seen = visited[vertex.id];
    if (seen) continue;
    seen = true;
    const int64_t component = ++m_lastComponentId;
    m_vertexComponents[vertex.id] = component;
    m_componentMembers[component].push_back(vertex.id);
    DfsComponentPainter(vertex, visited, component, vertex.id);
  }
}

// ---------------------------------------------------------------- walks

namespace {

// A walk's place in one vertex's neighbour list: what a recursive call would keep on the
// call stack. Chains of hundreds of thousands of vertices stay off the call stack this way.
struct WalkFrame {
  const std::vector<int64_t>* neighbours;
  size_t next;
  int64_t skip;
  int64_t number;
};

}  // namespace

template <typename Visit>
void SWCManager::WalkDepthFirst(const SWCP::Vertex& start, std::map<int64_t, bool>& visited,
                                int64_t skipId, int64_t parentNumber, Visit&& visit) {
  std::vector<WalkFrame> stack;
  auto enter = [&](int64_t id, int64_t skip, int64_t number) {
    auto it = m_adjacency.find(id);
    if (it != m_adjacency.end() && !it->second.empty())
      stack.push_back({&it->second, 0, skip, number});
  };
  enter(start.id, skipId, parentNumber);
  while (!stack.empty()) {
    WalkFrame& top = stack.back();
    if (top.next == top.neighbours->size()) {
      stack.pop_back();
      continue;
    }
    const int64_t id = (*top.neighbours)[top.next++];
    if (id == top.skip) continue;
    auto index = m_idToIndex.find(id);
    if (index == m_idToIndex.end()) continue;
    bool& seen = visited[id];
    if (seen) continue;
    seen = true;
    // `visit` returns (skip, number) for the walk below the vertex.
    const auto [skip, number] = visit(index->second, top.skip, top.number);
    enter(id, skip, number);
  }
}

void SWCManager::Dfs(const SWCP::Vertex& start, std::map<int64_t, bool>& visited, int64_t skipId) {
  WalkDepthFirst(start, visited, skipId, 0, [](int, int64_t skip, int64_t number) {
    return std::pair<int64_t, int64_t>(skip, number);
  });
}

void SWCManager::DfsComponentPainter(const SWCP::Vertex& start, std::map<int64_t, bool>& visited,
                                     int64_t component, int64_t skipId) {
  std::vector<int64_t>& members = m_componentMembers[component];
  // Each vertex painted leaves the member list of its earlier component. Taking them out
  // one at a time would scan a long list once per vertex (quadratic when a large component
  // is split); they are collected and each list is compacted once after the walk, with the
  // same result: the first occurrence of each leaving vertex is removed, the rest keep
  // their order.
  std::unordered_map<int64_t, std::unordered_map<int64_t, int>> leaving;
  WalkDepthFirst(start, visited, skipId, 0, [&](int index, int64_t skip, int64_t number) {
    const int64_t id = m_graph.vertices[static_cast<size_t>(index)].id;
    int64_t& current = m_vertexComponents[id];
    if (current == component) {
      RemoveFirst(members, id);
    } else if (current != 0 && m_componentMembers.count(current)) {
      ++leaving[current][id];
    }
    members.push_back(id);
    current = component;
    return std::pair<int64_t, int64_t>(skip, number);
  });
  for (auto& [old, ids] : leaving) {
    std::vector<int64_t>& list = m_componentMembers[old];
    auto kept = std::remove_if(list.begin(), list.end(), [&](int64_t id) {
      auto it = ids.find(id);
      if (it == ids.end() || it->second == 0) return false;
      --it->second;
      return true;
    });
    list.erase(kept, list.end());
  }
}

void SWCManager::CollectDepthFirst(const SWCP::Vertex& start, std::map<int64_t, bool>& visited,
                                   int64_t skipId, std::vector<SWCP::Vertex>& order,
                                   int64_t parentNumber,
                                   std::map<int64_t, int64_t>& parentNumbers) {
  WalkDepthFirst(start, visited, skipId, parentNumber, [&](int index, int64_t, int64_t number) {
    const SWCP::Vertex& vertex = m_graph.vertices[static_cast<size_t>(index)];
    order.push_back(vertex);
    parentNumbers[vertex.id] = number;
    // Below a vertex the walk skips the vertex itself and numbers from its position.
    return std::pair<int64_t, int64_t>(vertex.id, static_cast<int64_t>(order.size()));
  });
}

std::vector<int64_t> SWCManager::TreeRoots() const {
  std::vector<int64_t> roots;
  for (const auto& [component, members] : m_componentMembers)
    if (!members.empty()) roots.push_back(members.front());
  return roots;
}

void SWCManager::NumberTree(int64_t root, std::vector<int>& order, std::vector<int64_t>& parents) {
  order.clear();
  parents.clear();
  auto index = m_idToIndex.find(root);
  if (index == m_idToIndex.end()) return;
  std::map<int64_t, bool> visited;
  visited[root] = true;
  order.push_back(index->second);
  parents.push_back(-1);
  WalkDepthFirst(m_graph.vertices[static_cast<size_t>(index->second)], visited, root, 1,
                 [&](int position, int64_t, int64_t number) {
                   order.push_back(position);
                   parents.push_back(number);
                   return std::pair<int64_t, int64_t>(
                       m_graph.vertices[static_cast<size_t>(position)].id,
                       static_cast<int64_t>(order.size()));
                 });
}

// ---------------------------------------------------------------- records of edits

void SWCManager::StoreVertex(const SWCP::Vertex& vertex) {
  if (DemoMode()) return;
  const SWCRecords::Scale scale = SWCRecords::ReadScale(m_db);
  SWCP::Vertex stored = vertex;
  stored.x /= scale.voxelSize.x;
  stored.y /= scale.voxelSize.y;
  stored.z /= scale.voxelSize.z;
  stored.radius /= scale.mean;
  std::string key;
  SWCRecords::VertexKey(key, m_db.GetCurrentExperiment(), vertex.id);
  m_db.PutSerialised(key, stored);
}

void SWCManager::StoreEdge(int64_t parentId, int64_t childId) {
  if (DemoMode()) return;
  std::string key;
  SWCRecords::EdgeKey(key, m_db.GetCurrentExperiment(), parentId, childId);
  m_db.PutSerialised(key, SWCP::Edge(parentId, childId));
}

void SWCManager::DeleteVertexRecord(int64_t id) {
  m_db.DeleteExperimentKey("swcVertices::" + std::to_string(id));
}

void SWCManager::DeleteEdgeRecord(int64_t parentId, int64_t childId) {
  m_db.DeleteExperimentKey("edge::" + std::to_string(parentId) + "-" + std::to_string(childId));
}

// ---------------------------------------------------------------- editing

int64_t SWCManager::InsertPoint(glm::vec3 position, float radius, int type) {
  SWCP::Vertex vertex;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const glm::vec3 p = ToGraphSpace(m_transform, position);
    const int64_t id = m_idToIndex.empty()
                           ? 0
                           : static_cast<int64_t>(static_cast<uint64_t>(m_idToIndex.rbegin()->first) + 1);
    vertex = SWCP::Vertex(id, type, p.x, p.y, p.z, radius);
    vertex.visited = true;
    m_graph.vertices.push_back(vertex);
    m_idToIndex[id] = static_cast<int>(m_graph.vertices.size() - 1);
  }
  StoreVertex(vertex);
  return vertex.id;
}

void SWCManager::InsertEdge(int64_t childId, int64_t parentId) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idToIndex.count(childId) || !m_idToIndex.count(parentId)) return;
  }
  auto componentOf = [&](int64_t id) {
    auto it = m_vertexComponents.find(id);
    return it == m_vertexComponents.end() ? int64_t(0) : it->second;
  };
  const int64_t c = componentOf(childId), p = componentOf(parentId);
  if (c == 0 && p == 0) {
    const int64_t component = ++m_lastComponentId;
    m_vertexComponents[parentId] = component;
    m_vertexComponents[childId] = component;
    std::vector<int64_t>& members = m_componentMembers[component];
    members.push_back(parentId);
    // A vertex linked to itself is listed once: a second entry would outlive its deletion
    // and leave an export a tree without vertices.
    if (childId != parentId) members.push_back(childId);
  } else if (c == 0) {
    m_vertexComponents[childId] = p;
    m_componentMembers[p].push_back(childId);
  } else if (p == 0) {
    m_vertexComponents[parentId] = c;
    m_componentMembers[c].push_back(parentId);
  } else if (c != p) {
    std::vector<int64_t>& childMembers = m_componentMembers[c];
    std::vector<int64_t>& parentMembers = m_componentMembers[p];
    const bool childAbsorbs = childMembers.size() > parentMembers.size();
    const int64_t into = childAbsorbs ? c : p;
    std::vector<int64_t>& absorbing = childAbsorbs ? childMembers : parentMembers;
    std::vector<int64_t>& absorbed = childAbsorbs ? parentMembers : childMembers;
    for (int64_t id : absorbed) {
      m_vertexComponents[id] = into;
      absorbing.push_back(id);
    }
    absorbed.clear();
  } else if (m_loopControl) {
    return;  // the edge would close a loop
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto parent = m_idToIndex.find(parentId);
    auto child = m_idToIndex.find(childId);
    if (parent == m_idToIndex.end() || child == m_idToIndex.end()) return;
    m_graph.edges.emplace_back(parentId, childId);
    m_indexEdges.emplace_back(parent->second, child->second);
    m_adjacency[childId].push_back(parentId);
    m_adjacency[parentId].push_back(childId);
  }
  StoreEdge(parentId, childId);
}

void SWCManager::DeletePoint(int64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_idToIndex.find(id);
  if (found == m_idToIndex.end()) return;
  const bool store = !DemoMode();
  std::vector<int64_t> neighbours;
  if (auto it = m_adjacency.find(id); it != m_adjacency.end()) neighbours = it->second;

  // The last vertex takes the freed position.
  std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
  const int index = found->second;
  vertices[static_cast<size_t>(index)] = vertices.back();
  vertices.pop_back();
  if (store) DeleteVertexRecord(id);

  std::vector<SWCP::Edge>& edges = m_graph.edges;
  for (size_t i = 0; i < edges.size();) {
    if (edges[i].idParent != id && edges[i].idChild != id) {
      ++i;
      continue;
    }
    const SWCP::Edge removed = edges[i];
    edges[i] = edges.back();
    edges.pop_back();
    if (store) DeleteEdgeRecord(removed.idParent, removed.idChild);
  }

  for (int64_t neighbour : neighbours) {
    auto it = m_adjacency.find(neighbour);
    if (it != m_adjacency.end()) std::erase(it->second, id);
  }
  m_adjacency.erase(id);
  m_idToIndex.erase(found);
  if (index < static_cast<int>(vertices.size())) m_idToIndex[vertices[static_cast<size_t>(index)].id] = index;

  // Components: the vertex leaves its own; every neighbour but the last starts a new one
  // and takes what it still reaches without passing the deleted vertex.
  if (auto it = m_vertexComponents.find(id); it != m_vertexComponents.end()) {
    if (auto members = m_componentMembers.find(it->second); members != m_componentMembers.end())
      RemoveFirst(members->second, id);
    it->second = 0;
  }
  if (neighbours.size() >= 2) {
    for (size_t n = 0; n + 1 < neighbours.size(); ++n) {
      const int64_t neighbour = neighbours[n];
      auto position = m_idToIndex.find(neighbour);
      if (position == m_idToIndex.end()) continue;
      std::map<int64_t, bool> visited;
      visited[id] = true;
      int64_t& current = m_vertexComponents[neighbour];
      if (auto members = m_componentMembers.find(current); members != m_componentMembers.end())
        RemoveFirst(members->second, neighbour);
      const int64_t component = ++m_lastComponentId;
      current = component;
      m_componentMembers[component].push_back(neighbour);
      DfsComponentPainter(vertices[static_cast<size_t>(position->second)], visited, component, id);
    }
  }
  RebuildIndices();
}

void SWCManager::UpdatePosition(int64_t id, glm::vec3 position) {
  SWCP::Vertex vertex;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_idToIndex.find(id);
    if (found == m_idToIndex.end()) return;
    SWCP::Vertex& target = m_graph.vertices[static_cast<size_t>(found->second)];
    const glm::vec3 p = ToGraphSpace(m_transform, position);
    target.x = p.x;
    target.y = p.y;
    target.z = p.z;
    vertex = target;
  }
  StoreVertex(vertex);
}

void SWCManager::UpdateType(int64_t id, int type) {
  SWCP::Vertex vertex;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_idToIndex.find(id);
    if (found == m_idToIndex.end()) return;
    SWCP::Vertex& target = m_graph.vertices[static_cast<size_t>(found->second)];
    target.type = type;
    vertex = target;
  }
  StoreVertex(vertex);
}

bool SWCManager::IsLeaf(int64_t id) const {
  auto it = m_adjacency.find(id);
  return it != m_adjacency.end() && it->second.size() == 1;
}

std::pair<float, glm::vec3> SWCManager::GetVertex(int64_t id, bool fromTracing) const {
  const std::pair<float, glm::vec3> none(0.000001f, glm::vec3(0.0f));
  if (!fromTracing) {
    if (id < 0 || static_cast<uint64_t>(id) >= m_helperNodes.size()) return none;
    const point_t& node = m_helperNodes[static_cast<size_t>(id)];
    glm::vec3 position(0.0f);
    for (size_t k = 0; k < 3 && k < node.size(); ++k) position[static_cast<int>(k)] = static_cast<float>(node[k]);
    return {1.0f, position};
  }
  auto found = m_idToIndex.find(id);
  if (found == m_idToIndex.end() || m_graph.vertices.empty()) return none;
  const SWCP::Vertex& v = m_graph.vertices[static_cast<size_t>(found->second)];
  const glm::vec4 shown = m_transform * glm::vec4(static_cast<float>(v.x), static_cast<float>(v.y),
                                                  static_cast<float>(v.z), 1.0f);
  return {v.radius, glm::vec3(shown)};
}

void SWCManager::SetHoveredNode(bool hovered, glm::vec3 position) {
  m_isNodeHovered = hovered;
  m_hoveredNodePosition = position;
}
