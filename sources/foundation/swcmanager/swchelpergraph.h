// The helper graph of the assisted tracing: an undirected graph over helper-node indices
// (0 to n - 1), each edge weighted with the distance between its ends, searched with A*.
// Included only by the units that build, search or destroy it: the graph library's headers
// are heavy to compile.
// Thread safety: guarded by the owning SWCManager's m_mutex.
#pragma once

#include <boost/graph/adjacency_list.hpp>

// The edges live in a vector rather than the default list: a build adds hundreds of
// thousands of them at once and never removes one.
struct SWCHelperGraph
    : boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                            boost::property<boost::edge_weight_t, double>, boost::no_property,
                            boost::vecS> {
  using adjacency_list::adjacency_list;
};
