/*
 * Checks the plain data types of a tracing: which constructor argument lands in which field, and
 * that a copied graph owns its lists.
 */
#include "foundation/swcmanager/swcp.h"

#include <gtest/gtest.h>

namespace {

TEST(SWCPGraph, ConstructorsPlaceArgumentsInTheirFields) {
  // The vertex constructor takes the type before the coordinates, unlike the field order.
  const SWCP::Vertex v(7, 3, 1.5, -2.25, 1e12, 0.75f);
  EXPECT_EQ(v.id, 7);
  EXPECT_EQ(v.type, 3);
  EXPECT_DOUBLE_EQ(v.x, 1.5);
  EXPECT_DOUBLE_EQ(v.y, -2.25);
  EXPECT_DOUBLE_EQ(v.z, 1e12);
  EXPECT_FLOAT_EQ(v.radius, 0.75f);
  EXPECT_FALSE(v.visited);

  // 2^40 needs more than 32 bits, so a narrower id field would fail here.
  const SWCP::Edge e(-1, INT64_C(1) << 40);
  EXPECT_EQ(e.idParent, -1);
  EXPECT_EQ(e.idChild, INT64_C(1) << 40);
}

TEST(SWCPGraph, CopiesAreDeep) {
  SWCP::Graph g;
  g.vertices.emplace_back(1, 0, 0.0, 0.0, 0.0, 1.0f);
  g.edges.emplace_back(1, 2);
  g.rootIDs.push_back(1);
  g.meta.push_back(" soma");

  SWCP::Graph copy = g;
  // Each change to the copy would show in g if the two shared storage.
  copy.vertices[0].x = 5.0;
  copy.edges.clear();
  copy.meta[0] = "changed";

  EXPECT_DOUBLE_EQ(g.vertices[0].x, 0.0);
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.meta[0], " soma");
  EXPECT_TRUE(SWCP::Graph().vertices.empty());
}

}  // namespace
