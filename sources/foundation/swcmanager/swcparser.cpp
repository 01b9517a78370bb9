#include "foundation/swcmanager/swcparser.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <vector>

#include "foundation/swcmanager/numbertext.h"
#include "foundation/swcmanager/textexportfile.h"
#include "qfframework/stringconversions.h"

namespace SWCP {

namespace {

// "\n", "\r\n" and a lone "\r" each end one line.
size_t CountLineEnds(const char* begin, const char* end) {
  size_t count = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '\n') {
      ++count;
    } else if (*p == '\r' && (p + 1 >= end || p[1] != '\n')) {
      ++count;
    }
  }
  return count;
}

size_t CountLines(const char* text) {
  size_t lines = 1;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++lines;
  }
  return lines;
}

}  // namespace

// ---------------------------------------------------------------- Parser

bool Parser::ReadSWC(std::istream& in, Graph& graph) {
  std::string text;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    text.append(block, static_cast<size_t>(in.gcount()));
  return ReadSWC(text.c_str(), graph);
}

bool Parser::ReadSWCFromFile(const char* path, Graph& graph) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    m_messages += "Error: Can not open file: ";
    m_messages += path;
    m_messages += "\n";
    return false;
  }
  std::string text;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  std::fclose(file);
  // The text ends at its first NUL, as it would in a NUL-terminated buffer of the file.
  return ReadSWC(text.c_str(), graph);
}

void Parser::SkipBlanks() {
  while (*m_position == ' ' || *m_position == '\t') ++m_position;
}

template <typename T, typename Convert>
bool Parser::ReadNumber(T& value, Convert&& convert) {
  char* end = nullptr;
  const T number = convert(m_position, &end);
  if (end == m_position) return false;
  m_line += static_cast<int32_t>(CountLineEnds(m_position, end));
  m_position = end;
  value = number;
  SkipBlanks();
  return true;
}

bool Parser::ReadInteger(int64_t& value) {
  // Out-of-range numbers saturate, as the conversion does.
  return ReadNumber(value, [](const char* text, char** end) -> int64_t {
    return std::strtoll(text, end, 0);
  });
}

bool Parser::ReadReal(double& value) {
  return ReadNumber(value, [](const char* text, char** end) {
    return strtod_l(text, end, CLocale());
  });
}

void Parser::AddLineMessage(const char* text) {
  m_messages += "Error at line: ";
  m_messages += std::to_string(m_line);
  m_messages += text;
}

bool Parser::ReadSWC(const char* text, Graph& graph) {
  graph.rootIDs.clear();
  graph.vertices.clear();
  graph.edges.clear();
  graph.meta.clear();
  const size_t lines = CountLines(text);
  graph.vertices.reserve(lines);
  graph.edges.reserve(lines);

  m_position = text;
  m_line = 1;
  bool fieldFailed = false;
  for (;;) {
    SkipBlanks();
    const char c = *m_position;
    if (c == '\0') return true;
    if (c == '\n' || c == '\r') {
      ++m_position;
      if (c == '\r' && *m_position == '\n') ++m_position;
      ++m_line;
      continue;
    }
    if (c == '#') {
      const char* start = ++m_position;
      while (*m_position && *m_position != '\n' && *m_position != '\r') ++m_position;
      graph.meta.emplace_back(start, m_position);
      continue;  // the line end is the next item
    }
    int64_t id = 0, type = 0, parent = 0;
    double x = 0, y = 0, z = 0, radius = 0;
    if (!ReadInteger(id)) break;
    if (!ReadInteger(type)) {
      AddLineMessage(", wrong type. You need to specify a type as an integer value.\n");
      fieldFailed = true;
      break;
    }
    if (!ReadReal(x) || !ReadReal(y) || !ReadReal(z)) {
      AddLineMessage(
          ", wrong coordinates. You need to specify coordinates as three double values.\n");
      fieldFailed = true;
      break;
    }
    if (!ReadReal(radius)) {
      AddLineMessage(", wrong radius. You need to specify a radius as a float value.\n");
      fieldFailed = true;
      break;
    }
    if (!ReadInteger(parent)) {
      AddLineMessage(
          ", wrong parent. You need to specify an id of a perent, or -1 if there is no "
          "parent.\n");
      fieldFailed = true;
      break;
    }
    graph.vertices.emplace_back(id, static_cast<int32_t>(type), x, y, z,
                                static_cast<float>(radius));
    if (parent == -1)
      graph.rootIDs.push_back(id);
    else
      graph.edges.emplace_back(parent, id);
  }
  // No item could be read here.
  if (*m_position != '\0') {
    AddLineMessage(", unexpected symbol:");
    m_messages += *m_position;
    m_messages += "\n";
    return false;
  }
  return !fieldFailed;
}

// ---------------------------------------------------------------- Generator

void Generator::BuildText(std::string& text, const Graph& graph) {
  text.clear();
  for (const std::string& comment : graph.meta) {
    text += '#';
    text += comment;
    text += '\n';
  }
  // child -> parent from the first edge that names the child; later edges to the same child
  // are extra links, parent -> child (a later one from the same parent replaces an earlier).
  std::map<int64_t, int64_t> parents;
  std::map<int64_t, int64_t> extra;
  for (const Edge& edge : graph.edges) {
    if (!parents.emplace(edge.idChild, edge.idParent).second) extra[edge.idParent] = edge.idChild;
  }
  // Each extra link (p, c) reverses the chain from p up to its root and hangs it under c.
  // Like the reversal of a linked list, the walk ends even when the chain runs into a cycle:
  // it comes back down to p, whose parent is c by then.
  for (const auto& [p, c] : extra) {
    int64_t d = p, f = c;
    for (;;) {
      auto it = parents.find(d);
      if (it == parents.end()) {
        parents.emplace(d, f);
        break;
      }
      if (d == c) {
        m_messages += "Loop detected!\n";
        break;
      }
      const int64_t g = it->second;
      it->second = f;
      f = d;
      d = g;
    }
  }
  for (const Vertex& v : graph.vertices) {
    auto it = parents.find(v.id);
    text += ' ';
    NumberText::AppendInt(text, v.id);
    text += ' ';
    NumberText::AppendInt(text, v.type);
    text += ' ';
    NumberText::AppendGeneral(text, v.x, 15);
    text += ' ';
    NumberText::AppendGeneral(text, v.y, 15);
    text += ' ';
    NumberText::AppendGeneral(text, v.z, 15);
    text += ' ';
    NumberText::AppendGeneral(text, static_cast<double>(v.radius), 7);
    text += ' ';
    NumberText::AppendInt(text, it == parents.end() ? -1 : it->second);
    text += '\n';
  }
}

bool Generator::Write(std::ostream& out, const Graph& graph) {
  std::string text;
  BuildText(text, graph);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return true;
}

bool Generator::Write(std::string& text, const Graph& graph) {
  BuildText(text, graph);
  return true;
}

bool Generator::WriteToFile(const char* path, const Graph& graph) {
  TextExportFile file(path);
  if (!file.Valid()) {
    m_messages += "Error: Can not open file: ";
    m_messages += path;
    m_messages += "\n";
    return false;
  }
  BuildText(file.Text(), graph);
  if (!file.Commit()) {
    m_messages += "Error: Can not write file: ";
    m_messages += path;
    m_messages += "\n";
    return false;
  }
  return true;
}

}  // namespace SWCP
