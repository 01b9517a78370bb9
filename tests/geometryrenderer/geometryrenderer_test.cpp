/*
 * Checks what GeometryRenderer records, without drawing it. Vertices gather in one array, and an
 * End call turns those added since the last flush into entries of its kind, which refer to them by
 * index. The stroke calls build lines, boxes and crosses on the same lists, so their tests read
 * the line indices back as pairs. Clear either cuts the lists back to the counts saved earlier or
 * empties them.
 */
#include "geometryrenderer/geometryrenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/usergeometrysync.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

Pairs PairsOf(const std::vector<int32_t>& list) {
  Pairs pairs;
  // Comparing k + 1 with the size avoids an unsigned wrap on an empty list and drops an odd last
  // index.
  for (size_t k = 0; k + 1 < list.size(); k += 2) pairs.emplace_back(list[k], list[k + 1]);
  return pairs;
}

void Add(GeometryRenderer& r, float x, float size = 0.01f) {
  r.AddVertex(glm::vec3(x, 0.0f, 0.0f), size, 255, 255, 255, 255);
}

// The x extents of the strokes, from their vertex pairs.
std::vector<std::pair<float, float>> Dashes(const GeometryRenderer& r) {
  // Follows the indices into the vertex array, so it sees the strokes that are really connected
  // and not just the vertices added.
  std::vector<std::pair<float, float>> dashes;
  for (const auto& [a, b] : PairsOf(r.GetLineIndices()))
    dashes.emplace_back(r.GetVertices()[size_t(a)].position.x,
                        r.GetVertices()[size_t(b)].position.x);
  return dashes;
}

TEST(GeometryRendererLists, EachFlushStartsANewStrip) {
  GeometryRenderer r;
  for (int v = 0; v < 3; ++v) Add(r, float(v));
  r.EndLines();
  for (int v = 3; v < 5; ++v) Add(r, float(v));
  r.EndLines();
  // There is no pair {2, 3}: the first flush closed its strip, so the next one starts afresh at
  // vertex 3. The flushed mark then stands at 5, the index the next vertex will get.
  EXPECT_EQ(PairsOf(r.GetLineIndices()), (Pairs{{0, 1}, {1, 2}, {3, 4}}));
  EXPECT_EQ(r.GetFlushedVertex(), 5);
}

TEST(GeometryRendererLists, ChainsAddAPointAtEveryVertex) {
  GeometryRenderer r;
  for (int v = 0; v < 3; ++v) Add(r, float(v));
  r.EndLineStripWithPoints();
  // Points and segments refer to the same three vertices; the chain does not copy any, so the
  // second chain starts at index 3.
  EXPECT_EQ(r.GetPointIndices(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(PairsOf(r.GetLineIndices()), (Pairs{{0, 1}, {1, 2}}));
  for (int v = 0; v < 2; ++v) Add(r, float(v));
  r.EndSWCChain();
  EXPECT_EQ(r.GetSphereIndices(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(PairsOf(r.GetSWCCylinderIndices()), (Pairs{{3, 4}}));
}

TEST(GeometryRendererLists, EndCallsWithoutAPendingVertexDoNothing) {
  GeometryRenderer r;
  r.EndLineStripWithPoints();
  r.EndSWCChain();
  r.EndLines();
  r.EndPoints();
  // The quad flag alone must not create an entry when no vertex is pending.
  r.EndQuads(true);
  EXPECT_TRUE(r.GetPointIndices().empty());
  EXPECT_TRUE(r.GetSphereIndices().empty());
  EXPECT_TRUE(r.GetQuads().empty());
  Add(r, 0.0f);
  r.EndLines();  // a single vertex makes no segment, but it is flushed
  EXPECT_TRUE(r.GetLineIndices().empty());
  // The mark has to pass the lone vertex, or it would become the start of the next strip.
  EXPECT_EQ(r.GetFlushedVertex(), 1);
}

TEST(GeometryRendererStrokes, DashesAndGapsAreEquallyLongAndTheLastEndsAtTheEnd) {
  struct Case {
    float dash;
    std::vector<std::pair<float, float>> dashes;
  };
  // On a line of length 10, dash 3 draws 0 to 3 and 6 to 9, and the next would start at 12, past
  // the end. Dash 4 draws 0 to 4 and then 8 to 12, cut off at 10.
  const std::vector<Case> cases = {
      {3.0f, {{0, 3}, {6, 9}}}, {4.0f, {{0, 4}, {8, 10}}}, {0.0f, {{0, 10}}},  // solid: one stroke
      {-1.0f, {{0, 10}}},                                                      // solid as well
      {20.0f, {{0, 10}}},  // a dash longer than the line is the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dash);
    GeometryRenderer r;
    r.AddLine(nullptr, glm::vec3(0.0f), glm::vec3(10.0f, 0.0f, 0.0f), c.dash, 0.01f, 1, 2, 3, 4);
    const auto dashes = Dashes(r);
    ASSERT_EQ(dashes.size(), c.dashes.size());
    for (size_t k = 0; k < dashes.size(); ++k) {
      EXPECT_NEAR(dashes[k].first, c.dashes[k].first, 1e-5f);
      EXPECT_NEAR(dashes[k].second, c.dashes[k].second, 1e-5f);
    }
  }
}

TEST(GeometryRendererStrokes, AZeroLengthOrNonFiniteLineDrawsNothing) {
  GeometryRenderer r;
  r.AddLine(nullptr, glm::vec3(1.0f), glm::vec3(1.0f), 0.5f, 0.01f, 1, 2, 3, 4);
  r.AddLine(nullptr, glm::vec3(0.0f), glm::vec3(std::nanf(""), 0, 0), 0.5f, 0.01f, 1, 2, 3, 4);
  // The vertex array itself must stay empty, so the check comes before anything is added: NaN must
  // not reach the recorded positions.
  EXPECT_TRUE(r.GetVertices().empty());
}

TEST(GeometryRendererStrokes, BoxesAndCrosses) {
  GeometryRenderer solid;
  solid.AddBox(nullptr, glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 3.0f), glm::mat4(1.0f), 0.0f, 0.01f,
               1, 2, 3, 4);
  // A strip of n vertices gives n - 1 edges, so the 12 edges (24 indices) from 16 vertices fit
  // four strips: 16 - 4 = 12.
  EXPECT_EQ(solid.GetVertices().size(), 16u);
  EXPECT_EQ(solid.GetLineIndices().size(), 24u);
  EXPECT_EQ(solid.GetVertices()[0].position, glm::vec3(0.0f));
  EXPECT_EQ(solid.GetVertices()[7].position, glm::vec3(1.0f, 2.0f, 3.0f));
  // Every edge of the box is one axis-parallel unit of the box's extent.
  for (const auto& [a, b] : PairsOf(solid.GetLineIndices())) {
    const glm::vec3 d =
        glm::abs(solid.GetVertices()[size_t(b)].position - solid.GetVertices()[size_t(a)].position);
    // Exactly one component may differ; a diagonal would give 2 or 3 and a collapsed edge 0.
    EXPECT_EQ(int(d.x > 0) + int(d.y > 0) + int(d.z > 0), 1);
  }

  GeometryRenderer moved;
  moved.AddBox(nullptr, glm::vec3(0.0f), glm::vec3(1.0f),
               glm::translate(glm::mat4(1.0f), glm::vec3(5.0f)), 0.0f, 0.01f, 1, 2, 3, 4);
  // The matrix is already applied to the recorded positions, so the corner at the origin is stored
  // at 5.
  EXPECT_EQ(moved.GetVertices()[0].position, glm::vec3(5.0f));

  // Dashed: each of the twelve unit edges with dash 0.4 gives two dashes.
  GeometryRenderer dashed;
  dashed.AddBox(nullptr, glm::vec3(0.0f), glm::vec3(1.0f), glm::mat4(1.0f), 0.4f, 0.01f, 1, 2, 3,
                4);
  // An edge of length 1 is drawn from 0 to 0.4 and from 0.8 to 1, and each dash takes two indices:
  // 12 * 2 * 2 = 48.
  EXPECT_EQ(dashed.GetLineIndices().size(), 12u * 2u * 2u);

  GeometryRenderer cross;
  cross.AddCross(nullptr, glm::vec3(1.0f), 0.5f, 0.01f, 1, 2, 3, 4);
  // The three axes are separate segments; one strip would also have joined 1 to 2 and 3 to 4. The
  // size is the reach from the centre, so the second axis starts at y 1 + 0.5.
  EXPECT_EQ(PairsOf(cross.GetLineIndices()), (Pairs{{0, 1}, {2, 3}, {4, 5}}));
  EXPECT_EQ(cross.GetVertices()[2].position, glm::vec3(1.0f, 1.5f, 1.0f));
}

TEST(GeometryRendererStrokes, ARecorderWithoutCoreRecordsOnlyTheTags) {
  UserGeometrySync sync;
  GeometryRenderer r;
  r.AddCross(&sync, glm::vec3(0.0f), 1.0f, 0.01f, 1, 2, 3, 4);
  // One tag stands for each of the cross's three lines.
  EXPECT_EQ(sync.GetText(), "l:l:l:");
}

TEST(GeometryRendererLists, ClearKeepsThePersistentPart) {
  // Three skeleton spheres and two tubes (seven vertices), then frame geometry.
  GeometryRenderer built(10);
  for (int v = 0; v < 3; ++v) Add(built, float(v));
  built.EndSpheres();
  for (int t = 0; t < 2; ++t) {
    Add(built, 0.0f);
    Add(built, 1.0f);
    built.EndSWCCylinders();
  }
  // Marks everything recorded so far as persistent: 3 sphere vertices plus 2 * 2 tube vertices
  // make the 7 that must survive Clear(true).
  built.SavePersistentCounts();
  for (int v = 0; v < 5; ++v) Add(built, float(v));
  built.EndSpheres();
  // Nothing is pending after EndSpheres, so this adds no line.
  built.EndLines();
  Add(built, 9.0f);
  Add(built, 8.0f);
  built.EndLines();
  built.AddSolidBox(glm::mat4(1.0f), 1, 2, 3);
  built.EndBoxes();
  built.Clear(true);
  EXPECT_EQ(built.GetVertices().size(), 7u);
  EXPECT_EQ(built.GetSphereIndices().size(), 3u);
  EXPECT_EQ(built.GetSWCCylinderIndices().size(), 4u);
  EXPECT_TRUE(built.GetLineIndices().empty());
  EXPECT_TRUE(built.GetBoxes().empty());
  EXPECT_EQ(built.GetFlushedVertex(), 7);

  // A chain shares its vertices: 3 vertices, 3 spheres and 4 tube indices stay.
  GeometryRenderer chain(10);
  for (int v = 0; v < 3; ++v) Add(chain, float(v));
  chain.EndSWCChain();
  chain.SavePersistentCounts();
  Add(chain, 7.0f);
  chain.EndPoints();
  chain.Clear(true);
  // The number of persistent vertices cannot be summed from the lists: 3 spheres and 4 tube
  // indices would give 7 as above, but the chain shares its 3 vertices.
  EXPECT_EQ(chain.GetVertices().size(), 3u);
  EXPECT_EQ(chain.GetSphereIndices().size(), 3u);
  EXPECT_EQ(chain.GetSWCCylinderIndices().size(), 4u);
  Add(chain, 5.0f);  // the next pending vertex follows the persistent part
  chain.EndPoints();
  EXPECT_EQ(chain.GetPointIndices(), (std::vector<int32_t>{3}));

  // A complete clear drops the persistent part and its counts.
  chain.Clear(false);
  EXPECT_EQ(chain.GetPersistentSpheres(), 0);
  EXPECT_EQ(chain.GetPersistentSWCCylinders(), 0);
  Add(chain, 1.0f);
  chain.EndSpheres();
  // No counts were saved since the complete clear, so this must remove the new sphere as well;
  // stale counts would have kept it.
  chain.Clear(true);
  EXPECT_TRUE(chain.GetVertices().empty());
  EXPECT_TRUE(chain.GetSphereIndices().empty());
}

TEST(GeometryRendererLists, ColoursAreBytesAndSettingsAreBounded) {
  GeometryRenderer r(10);
  r.AddVertex(glm::vec3(0.0f), 1.0f, 300, -1, 255, 256);
  // Values wrap to a byte and are not clamped: 300 - 256 = 44, -1 becomes 255 and 256 becomes 0.
  EXPECT_EQ(glm::ivec4(r.GetVertices()[0].colour), glm::ivec4(44, 255, 255, 0));
  r.AddVertexRGB(glm::vec3(0.0f), 1.0f, 1, 2, 3);
  EXPECT_EQ(r.GetVertices()[1].colour.a, 255);

  const std::vector<glm::vec4> planes(12, glm::vec4(1.0f));
  r.SetClipPlanes(planes, 12);
  // The constructor's argument is the capacity for clip planes: 10 caps the twelve given here, and
  // 0 below keeps the count at 0.
  EXPECT_EQ(r.GetClipPlaneCount(), 10);
  EXPECT_EQ(r.GetClipPlanes().size(), 10u);
  r.SetClipPlanes({}, 3);  // count only
  EXPECT_EQ(r.GetClipPlaneCount(), 3);
  r.ClearClipPlanes();
  EXPECT_EQ(r.GetClipPlaneCount(), 0);
  GeometryRenderer core(0);
  core.SetClipPlanes(planes, 2);
  EXPECT_EQ(core.GetClipPlaneCount(), 0);
}

TEST(GeometryRendererLists, TexturedEntriesTakeTheCurrentTextureAndRect) {
  GeometryRenderer r;
  r.SetBillboardTexture(nullptr, glm::ivec4(4, 2, 2, 1));
  Add(r, 0.0f);
  r.EndBillboards();
  for (int v = 0; v < 3; ++v) Add(r, float(v));
  r.EndPlanes();
  for (int v = 0; v < 4; ++v) Add(r, float(v));
  r.EndQuads(true);
  ASSERT_EQ(r.GetBillboards().size(), 1u);
  EXPECT_EQ(r.GetBillboards()[0].rect, glm::ivec4(4, 2, 2, 1));
  EXPECT_EQ(r.GetPlanes().size(), 3u);
  ASSERT_EQ(r.GetQuads().size(), 4u);
  // The vertices number on across the kinds: the billboard has 0, the plane 1 to 3 and the quads 4
  // to 7.
  EXPECT_EQ(r.GetQuads()[3].vertex, 7);
  // The argument of EndQuads is stored with each entry, so quads with and without the depth test
  // can be told apart later.
  EXPECT_EQ(r.GetQuads()[0].ignoreDepth, 1);
}

}  // namespace
