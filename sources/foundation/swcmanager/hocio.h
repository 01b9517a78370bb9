// NEURON hoc morphology files: a tracing as unbranched sections of 3-D points with
// diameters, each section's first point attached to the last point of its parent.
//
// `HocWriter` cuts a graph into sections by walking from its leaves (largest id first) and
// closing a section where the type changes or the graph branches; sections are numbered in
// the order they close, so a parent precedes its children. A walk that ends at a vertex that
// is no leaf (a cycle) drops the section it had open; the sections it closed are written.
// Lines end in "\r\n"; numbers are written as a C++ stream writes them by default (six
// significant digits, exponent form for large and small magnitudes).
//
// `HocReader` reads the subset the writer produces (section lists, connect statements,
// section blocks of points) and ignores every other line. A point's four numbers may carry
// a sign and an exponent, so the writer's "1e-07" reads back. Vertex ids count on from file
// to file of one read, so the records of several files never collide.
//
// Type names come from the "swcTypes" setting; the writer names a type it lacks "Unknown",
// the reader gives a list name it lacks one more than the largest number it knows.
// Both live for one export or import; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/swcmanager/swcp.h"

struct HocSection {
  // The section's number in the file; 0 when its header carries none.
  int index = 0;
  int type = 0;
  std::vector<SWCP::Vertex> points;
  // The section whose last point the first point attaches to; empty for a root section.
  std::shared_ptr<HocSection> parent;
};

class HocReader {
 public:
  // Where and why a read failed.
  struct Error {
    std::string path;
    int line = 0;
    std::string reason;
  };

  // Reads "swcTypes" into the name-to-number map. REQUIRES: `graph` outlives the reader.
  explicit HocReader(SWCP::Graph* graph);
  HocReader(const HocReader&) = delete;
  HocReader& operator=(const HocReader&) = delete;

  // Reads the files in order, then replaces the graph's vertices and edges by the points of
  // the sections, the last section read first. False, with the graph unchanged, at the
  // first file that cannot be read or section index or point value that does not convert;
  // `GetError` then says where.
  bool Read(const std::vector<boost::filesystem::path>& paths);
  // Every vertex read, with the index of the section it was read in.
  std::map<int64_t, int> GetSectionMapping() const { return m_sectionMapping; }
  const Error& GetError() const { return m_error; }

 private:
  bool ReadFile(const std::string& path, const std::string& text);
  bool Fail(const std::string& path, int line, const std::string& reason);

  SWCP::Graph* m_graph;
  std::map<std::string, int> m_types;
  std::vector<std::shared_ptr<HocSection>> m_sections;
  std::map<int64_t, int> m_sectionMapping;
  int64_t m_nextId = 0;
  Error m_error;
};

class HocWriter {
 public:
  // Takes the graph to write (positions already in the export's frame) and cuts it into
  // sections. Edges whose ends are not both vertices of the graph are left out.
  explicit HocWriter(SWCP::Graph graph);
  HocWriter(const HocWriter&) = delete;
  HocWriter& operator=(const HocWriter&) = delete;

  // The name "swcTypes" gives the type, or "Unknown".
  std::string GetTypeName(int type) const;
  // Writes the file, replacing it only once all of it was written; each point carries its
  // vertex's number from `exportNumbers`. False when the file cannot be created or written.
  bool Write(const boost::filesystem::path& path, const std::string& projectName,
             const std::map<int64_t, int64_t>& exportNumbers);
  const std::vector<std::shared_ptr<HocSection>>& GetSections() const { return m_sections; }

 private:
  void BuildSections();
  SWCP::Vertex& VertexOf(int64_t id) { return m_graph.vertices[m_vertexIndex.at(id)]; }

  SWCP::Graph m_graph;
  std::map<int, std::string> m_typeNames;
  std::map<int64_t, std::set<int64_t>> m_neighbours;
  std::map<int64_t, size_t> m_vertexIndex;
  std::set<int64_t> m_leaves;
  std::vector<std::shared_ptr<HocSection>> m_sections;
};
