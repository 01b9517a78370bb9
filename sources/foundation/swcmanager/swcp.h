// SWCP: the plain exchange graph of a neuron skeleton (one sample point per vertex, one parent
// link per edge), the form in which skeletons travel between volume files, SWC text and the
// tracing store.
//
// A value type with deep copies; nothing is validated or indexed: ids need not be unique, an
// edge may name a vertex that is not in the graph, and a parent may come after its children.
// Callers that need look-ups build their own maps.
// Thread safety: a plain value; one thread at a time per graph.
// Depends on nothing else in the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SWCP {

// One sample point. Coordinates are in whatever units the source uses.
class Vertex {
 public:
  // Every field zero (and not visited).
  Vertex() = default;
  Vertex(int64_t id_, int32_t type_, double x_, double y_, double z_, float radius_)
      : id(id_), x(x_), y(y_), z(z_), radius(radius_), type(type_), visited(false) {}

  int64_t id = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  float radius = 0.0f;
  // The SWC structure type; the graph gives it no meaning.
  int32_t type = 0;
  // A flag for the caller's traversals.
  bool visited = false;
};

// One parent link, by vertex id.
class Edge {
 public:
  // Both ids zero.
  Edge() = default;
  Edge(int64_t idParent_, int64_t idChild_) : idParent(idParent_), idChild(idChild_) {}

  int64_t idParent = 0;
  int64_t idChild = 0;
};

class Graph {
 public:
  // The ids of the vertices without a parent.
  std::vector<int64_t> rootIDs;
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  // Comment lines, without their "#".
  std::vector<std::string> meta;
};

}  // namespace SWCP
