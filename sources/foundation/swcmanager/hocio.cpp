/*
 * Converts tracings to and from hoc text. On export, a copy of the graph is moved into the target
 * frame, cut into sections by HocWriter's constructor and written with running vertex numbers. On
 * import, HocReader parses all files into sections first and links their points into a graph; only
 * then are the records converted to stored space, saved and reloaded. Sections refer to their
 * parents by index in the text and by shared pointer in memory, so a parent has to come before its
 * children in a file.
 */
#include "foundation/swcmanager/hocio.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>
#include <string_view>

#include "foundation/swcmanager/numbertext.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/textexportfile.h"
#include "printfunc.h"
#include "qfframework/qftime.h"

using ProjectIO::CoordinateFrame;

namespace {

std::string_view TrimLeft(std::string_view line) {
  // The cast matters: std::isspace is undefined for a negative char. A line of white space alone
  // gives an empty view.
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  return line.substr(start);
}

// A character of a point's number: digits, point, sign and exponent.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first place in the line where four runs of number characters are separated by "," and
// one white-space character: what a search for "N,\sN,\sN,\sN" (N = [-+0-9.eE]+) finds.
// Number characters never match "," or white space, so every run is taken whole and the
// first match begins at the start of a run.
bool FindPoint(std::string_view line, std::string_view values[4]) {
  // For "pt3dadd(1.5, 2, -3, 0.8)" the run "3" in the name fails at "d", and the match starts at
  // "1.5". The views point into the text of `line` and are valid only as long as it is.
  const size_t n = line.size();
  for (size_t start = 0; start < n; ++start) {
    if (!IsNumberChar(line[start]) || (start > 0 && IsNumberChar(line[start - 1]))) continue;
    size_t position = start;
    int found = 0;
    for (; found < 4; ++found) {
      if (found > 0) {
        if (position + 1 >= n || line[position] != ',' || !IsSpace(line[position + 1])) break;
        position += 2;
      }
      const size_t runStart = position;
      while (position < n && IsNumberChar(line[position])) ++position;
      if (position == runStart) break;
      values[found] = line.substr(runStart, position - runStart);
    }
    if (found == 4) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- reader

HocReader::HocReader(SWCP::Graph* graph) : m_graph(graph) {
  for (const SWCTypeEntry& entry : ReadSWCTypes())
    if (!entry.name.empty()) m_types[entry.name] = entry.number;
}

bool HocReader::Fail(const std::string& path, int line, const std::string& reason) {
  m_error = {path, line, reason};
  return false;
}

bool HocReader::Read(const std::vector<boost::filesystem::path>& paths) {
  m_sections.clear();
  m_sectionMapping.clear();
  std::string text;
  for (const boost::filesystem::path& path : paths) {
    if (!SWCRecords::ReadFile(path.string(), text))
      return Fail(path.string(), 0, "the file cannot be read");
    if (!ReadFile(path.string(), text)) return false;
  }
  std::reverse(m_sections.begin(), m_sections.end());
  std::vector<SWCP::Vertex> vertices;
  std::vector<SWCP::Edge> edges;
  for (const std::shared_ptr<HocSection>& section : m_sections) {
    for (size_t i = 0; i < section->points.size(); ++i) {
      const SWCP::Vertex& point = section->points[i];
      vertices.push_back(point);
      // Section indices can repeat from file to file; the vertex id is what keeps the entries
      // apart.
      m_sectionMapping[point.id] = section->index;
      // Points chain in order, and the first one hooks onto the parent's last. If the parent ends
      // at id 4 and the section holds 5, 6 and 7, the edges are 4-5, 5-6 and 6-7; without a
      // parent, or with one that has no points, there is no edge into 5.
      if (i > 0)
        edges.emplace_back(section->points[i - 1].id, point.id);
      else if (section->parent && !section->parent->points.empty())
        edges.emplace_back(section->parent->points.back().id, point.id);
    }
  }
  m_graph->vertices = std::move(vertices);
  m_graph->edges = std::move(edges);
  return true;
}

// Append and connect lines only fill the pending type and parent; the next section header consumes
// them, and both are reset after its block. So those lines must stand before the block they
// describe, and a block without them becomes a root of type 0.
bool HocReader::ReadFile(const std::string& path, const std::string& text) {
  static const std::regex appendPattern("([a-zA-Z]+).append");
  // Captures the parent's index alone; the child is whichever block comes next.
  static const std::regex connectPattern(
      "connect\\ssections\\[[0-9]+\\]\\([0-9]+\\),\\ssections\\[([0-9]+)\\]\\([0-9]+\\)");
  static const std::regex indexPattern("sections\\[([0-9]+)\\]\\s");

  int pendingType = 0;
  std::shared_ptr<HocSection> pendingParent;
  std::map<int, std::shared_ptr<HocSection>> byIndex;
  std::string reason;
  std::match_results<std::string_view::const_iterator> match;
  SWCRecords::Lines lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    // The searches only run on lines that hold their fixed words.
    if (line.find("append") != std::string_view::npos &&
        std::regex_search(line.begin(), line.end(), match, appendPattern)) {
      const std::string name = match[1].str();
      auto known = m_types.find(name);
      if (known == m_types.end()) {
        // The new name is kept in `m_types`, so it gets the same number in later files of the
        // read. With 0 to 5 known, the first new name becomes 6.
        int largest = -1;
        for (const auto& [typeName, number] : m_types) largest = std::max(largest, number);
        known = m_types.emplace(name, m_types.empty() ? 0 : largest + 1).first;
      }
      pendingType = known->second;
    }
    if (line.find("connect") != std::string_view::npos &&
        std::regex_search(line.begin(), line.end(), match, connectPattern)) {
      int32_t index = 0;
      if (!SWCRecords::ToInt32(std::string_view(&*match[1].first, match[1].length()),
                               "section index", index, reason))
        return Fail(path, lines.Number(), reason);
      // An index not yet read in this file is no error; the pending parent then stays as it was.
      if (auto parent = byIndex.find(index); parent != byIndex.end())
        pendingParent = parent->second;
    }
    // Only a line that begins with the nine characters of "sections[" opens a block, which passes
    // over "create sections[5]" and "access sections[0]".
    if (TrimLeft(line).substr(0, 9) != "sections[") continue;

    auto section = std::make_shared<HocSection>();
    section->type = pendingType;
    section->parent = pendingParent;
    if (std::regex_search(line.begin(), line.end(), match, indexPattern)) {
      if (!SWCRecords::ToInt32(std::string_view(&*match[1].first, match[1].length()),
                               "section index", section->index, reason))
        return Fail(path, lines.Number(), reason);
      // Only a numbered section can be found as a parent; a repeated index replaces the earlier
      // section.
      byIndex[section->index] = section;
    }
    std::string_view values[4];
    // The block runs to a line starting with "}" or to the end of the text; lines without four
    // numbers are passed over.
    while (lines.Next(line)) {
      const std::string_view content = TrimLeft(line);
      if (!content.empty() && content[0] == '}') break;
      if (!FindPoint(line, values)) continue;
      float numbers[4];
      const char* names[4] = {"x coordinate", "y coordinate", "z coordinate", "diameter"};
      for (int k = 0; k < 4; ++k) {
        if (!SWCRecords::ToFloat(values[k], names[k], numbers[k], reason))
          return Fail(path, lines.Number(), reason);
      }
      section->points.emplace_back(m_nextId++, section->type, numbers[0], numbers[1], numbers[2],
                                   numbers[3] * 0.5f);
    }
    m_sections.push_back(section);
    pendingType = 0;
    pendingParent.reset();
  }
  return true;
}

// ---------------------------------------------------------------- writer

HocWriter::HocWriter(SWCP::Graph graph) : m_graph(std::move(graph)) {
  for (const SWCTypeEntry& entry : ReadSWCTypes())
    if (!entry.name.empty()) m_typeNames[entry.number] = entry.name;
  for (size_t i = 0; i < m_graph.vertices.size(); ++i) m_vertexIndex[m_graph.vertices[i].id] = i;
  for (const SWCP::Edge& edge : m_graph.edges) {
    if (!m_vertexIndex.count(edge.idParent) || !m_vertexIndex.count(edge.idChild)) continue;
    m_neighbours[edge.idParent].insert(edge.idChild);
    m_neighbours[edge.idChild].insert(edge.idParent);
  }
  // A leaf has exactly one distinct neighbour. The ids arrive in ascending order, so the hint at
  // the end makes each insertion constant time.
  for (const auto& [id, neighbours] : m_neighbours)
    if (neighbours.size() == 1) m_leaves.insert(m_leaves.end(), id);
  BuildSections();
}

std::string HocWriter::GetTypeName(int type) const {
  auto it = m_typeNames.find(type);
  return it == m_typeNames.end() ? "Unknown" : it->second;
}

// Walks depth-first with an explicit stack of vertices and the section each was reached from. For
// the edges 1-2, 2-3, 3-4 and 3-5 with one type, the walk starts at leaf 5 and closes [5, 3] at
// the branch, then [4] and [2, 1], both with the first section as parent.
void HocWriter::BuildSections() {
  for (SWCP::Vertex& vertex : m_graph.vertices) vertex.visited = false;
  m_sections.clear();
  static const std::set<int64_t> none;
  auto neighboursOf = [&](int64_t id) -> const std::set<int64_t>& {
    auto it = m_neighbours.find(id);
    return it == m_neighbours.end() ? none : it->second;
  };
  using Entry = std::pair<int64_t, std::shared_ptr<HocSection>>;
  std::vector<Entry> stack;
  while (!m_leaves.empty()) {
    const int64_t leaf = *m_leaves.rbegin();
    // The starting leaf leaves the set first; otherwise the leaf test below would succeed at once
    // and close the section after a single point.
    m_leaves.erase(std::prev(m_leaves.end()));
    auto current = std::make_shared<HocSection>();
    current->type = VertexOf(leaf).type;
    stack.emplace_back(leaf, nullptr);
    // Opens the next section at the entry on top of the stack, under the section it was
    // pushed from.
    auto openNext = [&] {
      if (stack.empty()) return;
      current = std::make_shared<HocSection>();
      current->type = VertexOf(stack.back().first).type;
      current->parent = stack.back().second;
    };
    while (!stack.empty()) {
      const int64_t id = stack.back().first;
      stack.pop_back();
      SWCP::Vertex& vertex = VertexOf(id);
      vertex.visited = true;
      const std::set<int64_t>& neighbours = neighboursOf(id);
      // Each entry remembers `current`, but only openNext reads it: a walk that simply continues
      // keeps adding to the open section.
      for (int64_t neighbour : neighbours)
        if (!VertexOf(neighbour).visited) stack.emplace_back(neighbour, current);
      current->points.push_back(vertex);
      // The vertex is added before this test, so a branch point or the first vertex of another
      // type is the last point of the closing section. Types 3, 3, 2, 2 met in that order along a
      // path give [3, 3, 2] and [2].
      if (vertex.type != current->type || neighbours.size() > 2) {
        m_sections.push_back(current);
        openNext();
      } else if (m_leaves.erase(id) > 0) {
        m_sections.push_back(current);
        openNext();
      }
    }
  }
  // Write uses this index in the connect line of a child, so it must equal the position in
  // `m_sections`.
  for (size_t i = 0; i < m_sections.size(); ++i) m_sections[i]->index = static_cast<int>(i);
}

bool HocWriter::Write(const boost::filesystem::path& path, const std::string& projectName,
                      const std::map<int64_t, int64_t>& exportNumbers) {
  TextExportFile file(path.string());
  if (!file.Valid()) return false;
  std::string& text = file.Text();
  text += "//  \r\n//  Exported from Orvanta:\r\n//  \r\n//    Project = " + projectName +
          "\r\n//    Export Timestamp = " + QF::GetUTCTimeStamp(std::time(nullptr)) +
          "\r\n//  \r\n\r\n";
  std::set<int> types;
  for (const auto& section : m_sections) types.insert(section->type);
  for (int type : types) {
    const std::string name = GetTypeName(type);
    text += "objref " + name + "\r\n" + name + " = new SectionList()\r\n";
  }
  text += "create sections[" + std::to_string(m_sections.size()) + "]\r\n\r\n";
  for (size_t i = 0; i < m_sections.size(); ++i) {
    const HocSection& section = *m_sections[i];
    const std::string number = std::to_string(i);
    text += "access sections[" + number + "]\r\n" + GetTypeName(section.type) + ".append()\r\n";
    // Attaches the start (0) of this section to the end (1) of its parent, where the walk left the
    // parent's last point.
    if (section.parent)
      text += "connect sections[" + number + "](0), sections[" +
              std::to_string(section.parent->index) + "](1)\r\n";
    text += "sections[" + number + "] {\r\n";
    for (const SWCP::Vertex& point : section.points) {
      text += "\tpt3dadd(";
      NumberText::AppendGeneral(text, point.x, 6);
      text += ", ";
      NumberText::AppendGeneral(text, point.y, 6);
      text += ", ";
      NumberText::AppendGeneral(text, point.z, 6);
      text += ", ";
      // The format holds diameters; the reader halves them again.
      NumberText::AppendGeneral(text, point.radius * 2.0f, 6);
      text += ") // SWC ID = ";
      auto exported = exportNumbers.find(point.id);
      // A vertex without an export number is written with 0.
      NumberText::AppendInt(text, exported == exportNumbers.end() ? 0 : exported->second);
      text += "\r\n";
    }
    text += "}\r\n\r\n";
    file.Pass();
  }
  return file.Commit();
}

// ---------------------------------------------------------------- the store's hoc files

bool SWCManager::DumpHOC(const boost::filesystem::path& path, const CoordinateFrame& frame,
                         const std::string& projectName) {
  // Numbers run from 1 through the trees in their export order, while the edges keep using vertex
  // ids.
  std::map<int64_t, int64_t> numbers;
  int64_t next = 1;
  for (const ExportTree& tree : NumberTrees())
    for (int position : tree.order)
      numbers[m_graph.vertices[static_cast<size_t>(position)].id] = next++;
  SWCP::Graph copy;
  copy.edges = m_graph.edges;
  copy.vertices.reserve(m_graph.vertices.size());
  for (const SWCP::Vertex& v : m_graph.vertices) copy.vertices.push_back(SWCRecords::ToFrame(v, frame));
  HocWriter writer(std::move(copy));
  return writer.Write(path, projectName, numbers);
}

bool SWCManager::IngestHOCs(const std::vector<std::string>& paths, const std::string&,
                            const CoordinateFrame& frame) {
  SWCP::Graph graph;
  HocReader reader(&graph);
  if (!reader.Read(std::vector<boost::filesystem::path>(paths.begin(), paths.end()))) {
    const HocReader::Error& error = reader.GetError();
    SWCRecords::LogImportError(error.path, error.line, error.reason, __FILE__, __LINE__);
    return false;
  }
  SWCRecords::ImportRecords records;
  records.vertices.reserve(graph.vertices.size());
  for (const SWCP::Vertex& v : graph.vertices)
    records.vertices.push_back(SWCRecords::ToStoredSpace(v, frame));
  records.edges = std::move(graph.edges);
  records.sectionMapping = reader.GetSectionMapping();
  if (!SWCRecords::Store(m_db, records, true)) return false;
  // Reloading brings the tracing in memory, its indices and components in line with the
  // records just written, in graph space.
  try {
    // The records are already stored at this point, so a failed reload is logged and the import
    // still counts as done.
    InjectDB(m_db);
  } catch (const std::exception& error) {
    PrintFunc(2, "The imported tracing was stored but cannot be loaded: %s", error.what());
  }
  return true;
}
