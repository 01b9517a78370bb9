#include "foundation/swcmanager/swcmanager.h"

#include "foundation/swcmanager/palettecolor.h"
#include "geometryrenderer/geometryrenderer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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
  const char* end = data + size;
  // Plain digits, the usual case, read without a copy; anything else as strtoll reads it.
  int64_t plain = 0;
  if (begin < end && (std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-')) {
    const auto [stop, error] = std::from_chars(begin, end, plain);
    if (stop == end && error == std::errc()) return plain;
  }
  const size_t length = static_cast<size_t>(end - begin);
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

// The tracing's record layouts read straight from the value bytes, as the serialisation
// readers read them (little-endian, no padding); false when the value is too short, which
// the readers then report. Loading reads hundreds of thousands of these.
bool DecodeWhole(const leveldb::Slice& value, SWCP::Vertex& v) {
  if (value.size() < 41) return false;
  const char* p = value.data();
  std::memcpy(&v.id, p, 8);
  std::memcpy(&v.x, p + 8, 8);
  std::memcpy(&v.y, p + 16, 8);
  std::memcpy(&v.z, p + 24, 8);
  std::memcpy(&v.radius, p + 32, 4);
  v.visited = p[36] != 0;
  std::memcpy(&v.type, p + 37, 4);
  return true;
}
bool DecodeWhole(const leveldb::Slice& value, SWCP::Edge& e) {
  if (value.size() < 16) return false;
  std::memcpy(&e.idParent, value.data(), 8);
  std::memcpy(&e.idChild, value.data() + 8, 8);
  return true;
}
bool DecodeWhole(const leveldb::Slice& value, std::pair<int64_t, int32_t>& m) {
  if (value.size() < 12) return false;
  std::memcpy(&m.first, value.data(), 8);
  std::memcpy(&m.second, value.data() + 8, 4);
  return true;
}

// Visits every record with a non-empty value under the full prefix, in key order, decoded
// as T. A value too short for T throws the serialisation error. A load reads each record
// once, so the walk leaves the block cache to other readers.
template <typename T, typename Visit>
void ScanRecords(const ProjectIO::DBAccessor& db, const std::string& prefix, Visit&& visit) {
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(nullptr), 0);
  QFSerialisation::Stream stream{QF::FileHandle(view, {}), false, true};
  for (ProjectIO::DBIterator it = db.NewPrefixIterator(prefix, false); it.Valid(); it.Next()) {
    const leveldb::Slice value = it.ValueSlice();
    if (value.empty()) continue;
    T item;
    if (!DecodeWhole(value, item)) {
      // A short value: the serialisation readers report which field is missing.
      view->View(value.data(), value.size());
      item = T{};
      QFSerialisation::ReadValue(stream, item);
    }
    visit(it.KeySlice(), item);
  }
}

// Puts the records into `out` in ascending order of their key numbers, records with equal
// numbers in key order, each through `place(target, record)`. Numbers that run without gaps
// or repeats (the usual case: ids handed out one after another) go straight to their
// places; others are sorted.
template <typename Place>
void OrderByNumber(const std::vector<SWCP::Vertex>& records, const std::vector<int64_t>& numbers,
                   std::vector<SWCP::Vertex>& out, Place&& place) {
  const size_t count = records.size();
  out.clear();
  if (count == 0) return;
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  const uint64_t base = static_cast<uint64_t>(*low);
  if (static_cast<uint64_t>(*high) - base == count - 1) {
    std::vector<char> taken(count, 0);
    bool unique = true;
    for (int64_t number : numbers) {
      char& slot = taken[static_cast<size_t>(static_cast<uint64_t>(number) - base)];
      unique = unique && !slot;
      slot = 1;
    }
    if (unique) {
      out.resize(count);
      for (size_t i = 0; i < count; ++i)
        place(out[static_cast<size_t>(static_cast<uint64_t>(numbers[i]) - base)], records[i]);
      return;
    }
  }
  std::vector<std::pair<int64_t, uint32_t>> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = {numbers[i], static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end());  // the index breaks ties in key order
  out.resize(count);
  for (size_t i = 0; i < count; ++i) place(out[i], records[order[i].second]);
}

}  // namespace

// The tracing's adjacency by vertex position, built from m_indexEdges: each vertex's
// neighbours in the order of its m_adjacency list (both follow the edges in the same order),
// and the ids by position. Walks over a whole tracing with unique ids use it instead of
// looking every step up in the maps; it gives the same visits.
class SWCManager::PositionAdjacency {
 public:
  PositionAdjacency(const std::vector<SWCP::Vertex>& vertices,
                    const std::vector<std::pair<int64_t, int64_t>>& indexEdges)
      : m_offsets(vertices.size() + 1, 0),
        m_neighbours(indexEdges.size() * 2),
        m_ids(vertices.size()) {
    for (size_t i = 0; i < vertices.size(); ++i) m_ids[i] = vertices[i].id;
    for (const auto& [a, b] : indexEdges) {
      ++m_offsets[size_t(a) + 1];
      ++m_offsets[size_t(b) + 1];
    }
    for (size_t i = 0; i < vertices.size(); ++i) m_offsets[i + 1] += m_offsets[i];
    std::vector<uint32_t> fill(m_offsets.begin(), m_offsets.end() - 1);
    for (const auto& [parent, child] : indexEdges) {
      m_neighbours[fill[size_t(child)]++] = static_cast<int>(parent);
      m_neighbours[fill[size_t(parent)]++] = static_cast<int>(child);
    }
  }

  // The neighbours of a position, as positions; the id at a position.
  const int* begin(int position) const { return m_neighbours.data() + m_offsets[size_t(position)]; }
  const int* end(int position) const {
    return m_neighbours.data() + m_offsets[size_t(position) + 1];
  }
  int64_t Id(int position) const { return m_ids[size_t(position)]; }

  // The depth-first walk from `start` in neighbour-list order, entering each position not yet
  // visited; `visit` gets the position and the number of the vertex it was reached from and
  // returns the position's own number. A walk that would re-enter its own vertex or the start
  // finds them visited. REQUIRES: visited[start] is set.
  template <typename Visit>
  void Walk(int start, std::vector<char>& visited, int64_t number, Visit&& visit) const {
    struct Frame {
      uint32_t next, end;
      int64_t number;
    };
    std::vector<Frame> stack{{m_offsets[size_t(start)], m_offsets[size_t(start) + 1], number}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.end) {
        stack.pop_back();
        continue;
      }
      const int position = m_neighbours[top.next++];
      if (visited[size_t(position)]) continue;
      visited[size_t(position)] = 1;
      const int64_t own = visit(position, top.number);
      stack.push_back({m_offsets[size_t(position)], m_offsets[size_t(position) + 1], own});
    }
  }

 private:
  std::vector<uint32_t> m_offsets;
  std::vector<int> m_neighbours;
  std::vector<int64_t> m_ids;
};

namespace {

// Makes `map` hold exactly the keys key(0), key(1), ... key(count - 1) (ascending, unique),
// keeping the nodes, and the buffers of their values, of the keys it holds already:
// reloading a tracing that changed little allocates and frees almost nothing. `set(value,
// i)` fills each value.
template <typename Map, typename KeyAt, typename Set>
void SyncSorted(Map& map, size_t count, KeyAt&& keyAt, Set&& set) {
  auto it = map.begin();
  for (size_t i = 0; i < count; ++i) {
    const auto key = keyAt(i);
    while (it != map.end() && it->first < key) it = map.erase(it);
    if (it == map.end() || key < it->first)
      it = map.emplace_hint(it, key, typename Map::mapped_type());
    set(it->second, i);
    ++it;
  }
  map.erase(it, map.end());
}

// The vertices' positions in ascending id; of a repeated id the last position, as the index
// map keeps it. Vertices whose ids already ascend (as loading leaves them) are their own
// order, without a copy.
class PositionsById {
 public:
  explicit PositionsById(const std::vector<SWCP::Vertex>& vertices) : m_vertices(vertices) {
    for (size_t i = 1; i < vertices.size() && m_direct; ++i)
      m_direct = vertices[i - 1].id < vertices[i].id;
    if (m_direct) return;
    m_sorted.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
      m_sorted[i] = {vertices[i].id, static_cast<int>(i)};
    std::sort(m_sorted.begin(), m_sorted.end());
    // Of equal ids the last position, sorted last, stays.
    auto kept = std::unique(m_sorted.rbegin(), m_sorted.rend(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    m_sorted.erase(m_sorted.begin(), kept.base());
  }
  size_t Size() const { return m_direct ? m_vertices.size() : m_sorted.size(); }
  int64_t Id(size_t i) const { return m_direct ? m_vertices[i].id : m_sorted[i].first; }
  int Position(size_t i) const { return m_direct ? static_cast<int>(i) : m_sorted[i].second; }
  // The position of an id, -1 when no vertex has it: by arithmetic when the ids run without
  // gaps, else by a search.
  int Find(int64_t id) const {
    const size_t n = Size();
    if (n == 0) return -1;
    const uint64_t offset = static_cast<uint64_t>(id) - static_cast<uint64_t>(Id(0));
    if (static_cast<uint64_t>(Id(n - 1)) - static_cast<uint64_t>(Id(0)) == n - 1)
      return offset < n ? Position(size_t(offset)) : -1;
    size_t low = 0, high = n;
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (Id(middle) < id)
        low = middle + 1;
      else
        high = middle;
    }
    return low < n && Id(low) == id ? Position(low) : -1;
  }

 private:
  const std::vector<SWCP::Vertex>& m_vertices;
  bool m_direct = true;
  std::vector<std::pair<int64_t, int>> m_sorted;
};

// Removes the first occurrence of `id`, keeping the order of the rest.
void RemoveFirst(std::vector<int64_t>& list, int64_t id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

SWCManager::SWCManager()
    : m_helperGraph(std::make_shared<const SWCHelperGraph>()),
      m_loopControl(ConfigManager::GetBoolVariable("loopControl")),
      m_componentColoring(ConfigManager::GetBoolVariable("componentColoring")) {}

SWCManager::~SWCManager() = default;

bool SWCManager::CompareKeyNumbers(const std::string& a, const std::string& b) {
  return KeyNumber(a.data(), a.size()) < KeyNumber(b.data(), b.size());
}

// ---------------------------------------------------------------- loading

void SWCManager::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  try {
    Load();
  } catch (...) {
    // A damaged record: the manager keeps the new accessor and holds no tracing.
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
    throw;
  }
}

void SWCManager::Load() {
  const SWCRecords::Scale scale = SWCRecords::ReadScale(m_db);
  const std::string experiment = m_db.GetCurrentExperiment();

  // Legacy records hold graph space; they become vertex records in stored space, and the
  // conversion and the deletion of the old family reach the database together.
  std::vector<SWCP::Vertex> legacy;
  ScanRecords<SWCP::Vertex>(
      m_db, experiment + "::vertex::", [&](const leveldb::Slice&, const SWCP::Vertex& v) {
        legacy.push_back(v);
      });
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

  // The new tracing is read beside the old one, which stays whole (and drawable) until the
  // two are swapped under the lock. Vertices take the order of the numbers in their keys:
  // key order alone would put the record of id 10 before that of id 9.
  std::vector<SWCP::Vertex> records, vertices;
  std::vector<SWCP::Edge> edges;
  std::vector<int64_t> numbers;
  records.reserve(m_graph.vertices.size());
  numbers.reserve(m_graph.vertices.size());
  edges.reserve(m_graph.edges.size());
  ScanRecords<SWCP::Vertex>(
      m_db, experiment + "::swcVertices::", [&](const leveldb::Slice& key, const SWCP::Vertex& v) {
        records.push_back(v);
        numbers.push_back(KeyNumber(key.data(), key.size()));
      });
  OrderByNumber(records, numbers, vertices, [&](SWCP::Vertex& v, const SWCP::Vertex& record) {
    v = record;
    v.visited = false;
    v.x *= scale.voxelSize.x;
    v.y *= scale.voxelSize.y;
    v.z *= scale.voxelSize.z;
    v.radius *= scale.mean;
  });
  records = {};
  numbers = {};
  ScanRecords<SWCP::Edge>(m_db, experiment + "::edge::",
                          [&](const leveldb::Slice&, const SWCP::Edge& e) { edges.push_back(e); });
  std::map<int64_t, int> mapping;
  ScanRecords<std::pair<int64_t, int32_t>>(
      m_db, experiment + "::sectionMapping::",
      [&](const leveldb::Slice&, const std::pair<int64_t, int32_t>& m) {
        mapping[m.first] = m.second;
      });

  std::unique_ptr<PositionAdjacency> adjacency;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices.swap(vertices);
    m_graph.edges.swap(edges);
    adjacency = RebuildIndices(true);
  }
  m_sectionMapping = std::move(mapping);
  ComputeComponents(adjacency.get());
}

void SWCManager::RebuildIndices() {
  RebuildIndices(false);
}

std::unique_ptr<SWCManager::PositionAdjacency> SWCManager::RebuildIndices(bool keepAdjacency) {
  const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
  const PositionsById byId(vertices);
  SyncSorted(
      m_idToIndex, byId.Size(), [&](size_t i) { return byId.Id(i); },
      [&](int& value, size_t i) { value = byId.Position(i); });

  m_indexEdges.clear();
  m_indexEdges.reserve(m_graph.edges.size());
  for (const SWCP::Edge& edge : m_graph.edges) {
    const int parent = byId.Find(edge.idParent);
    if (parent < 0) continue;
    const int child = byId.Find(edge.idChild);
    if (child < 0) continue;
    m_indexEdges.emplace_back(parent, child);
  }

  // Neighbour lists in ascending id, each in the order of the edges.
  auto adjacency = std::make_unique<PositionAdjacency>(vertices, m_indexEdges);
  std::vector<int> linked;
  linked.reserve(byId.Size());
  for (size_t i = 0; i < byId.Size(); ++i) {
    const int position = byId.Position(i);
    if (adjacency->begin(position) != adjacency->end(position)) linked.push_back(position);
  }
  SyncSorted(
      m_adjacency, linked.size(), [&](size_t i) { return adjacency->Id(linked[i]); },
      [&](std::vector<int64_t>& list, size_t i) {
        list.clear();
        for (const int* n = adjacency->begin(linked[i]); n != adjacency->end(linked[i]); ++n)
          list.push_back(adjacency->Id(*n));
      });
  if (!keepAdjacency) adjacency.reset();
  return adjacency;
}

void SWCManager::ComputeComponents() {
  ComputeComponents(nullptr);
}

void SWCManager::ComputeComponents(const PositionAdjacency* built) {
  m_lastComponentId = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
  if (m_idToIndex.size() == vertices.size()) {
    // Unique ids: the same walk over positions, without a map look-up per step. The walks'
    // order is gathered first, then the maps take it, keeping the nodes they have.
    std::unique_ptr<PositionAdjacency> own;
    if (!built) own = std::make_unique<PositionAdjacency>(vertices, m_indexEdges);
    const PositionAdjacency& adjacency = built ? *built : *own;
    std::vector<char> visited(vertices.size(), 0);
    std::vector<uint32_t> componentOf(vertices.size(), 0);
    std::vector<int64_t> order;  // ids in walk order
    std::vector<size_t> starts;
    order.reserve(vertices.size());
    for (size_t start = 0; start < vertices.size(); ++start) {
      if (visited[start]) continue;
      visited[start] = 1;
      const uint32_t component = static_cast<uint32_t>(++m_lastComponentId);
      starts.push_back(order.size());
      order.push_back(adjacency.Id(static_cast<int>(start)));
      componentOf[start] = component;
      adjacency.Walk(static_cast<int>(start), visited, 0, [&](int position, int64_t) {
        order.push_back(adjacency.Id(position));
        componentOf[size_t(position)] = component;
        return int64_t(0);
      });
    }
    starts.push_back(order.size());
    SyncSorted(
        m_componentMembers, starts.size() - 1, [](size_t k) { return int64_t(k) + 1; },
        [&](std::vector<int64_t>& members, size_t k) {
          members.assign(order.begin() + long(starts[k]), order.begin() + long(starts[k + 1]));
        });
    const PositionsById byId(vertices);
    SyncSorted(
        m_vertexComponents, byId.Size(), [&](size_t i) { return byId.Id(i); },
        [&](int64_t& component, size_t i) { component = componentOf[size_t(byId.Position(i))]; });
    return;
  }
  m_vertexComponents.clear();
  m_componentMembers.clear();
  std::map<int64_t, bool> visited;
  for (const SWCP::Vertex& vertex : vertices) {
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
  for (auto& entry : leaving) {
    std::vector<int64_t>& list = m_componentMembers[entry.first];
    std::unordered_map<int64_t, int>& ids = entry.second;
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

std::vector<SWCManager::ExportTree> SWCManager::NumberTrees() {
  std::vector<ExportTree> trees;
  const bool unique = m_idToIndex.size() == m_graph.vertices.size();
  std::unique_ptr<PositionAdjacency> adjacency;
  std::vector<char> visited;
  if (unique) {
    adjacency = std::make_unique<PositionAdjacency>(m_graph.vertices, m_indexEdges);
    visited.assign(m_graph.vertices.size(), 0);
  }
  for (const auto& [component, members] : m_componentMembers) {
    if (members.empty()) continue;
    const int64_t root = members.front();
    auto index = m_idToIndex.find(root);
    if (index == m_idToIndex.end()) continue;
    ExportTree& tree = trees.emplace_back();
    tree.order.push_back(index->second);
    tree.parents.push_back(-1);
    auto enter = [&](int position, int64_t parent) {
      tree.order.push_back(position);
      tree.parents.push_back(parent);
      return static_cast<int64_t>(tree.order.size());
    };
    if (unique) {
      // Unique ids: the same walk over positions, without a map look-up per step. Each tree
      // starts with nothing visited, as with a fresh map.
      visited[size_t(index->second)] = 1;
      adjacency->Walk(index->second, visited, 1, enter);
      for (int position : tree.order) visited[size_t(position)] = 0;
      continue;
    }
    std::map<int64_t, bool> seen;
    seen[root] = true;
    WalkDepthFirst(m_graph.vertices[static_cast<size_t>(index->second)], seen, root, 1,
                   [&](int position, int64_t, int64_t number) {
                     return std::pair<int64_t, int64_t>(m_graph.vertices[size_t(position)].id,
                                                        enter(position, number));
                   });
  }
  return trees;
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
    const int64_t id =
        m_idToIndex.empty()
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
  if (index < static_cast<int>(vertices.size()))
    m_idToIndex[vertices[static_cast<size_t>(index)].id] = index;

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
    for (size_t k = 0; k < 3 && k < node.size(); ++k)
      position[static_cast<int>(k)] = static_cast<float>(node[k]);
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
