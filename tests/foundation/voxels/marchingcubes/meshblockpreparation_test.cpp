// Planning the blocks of a mesh build: octant boxes, neighbours against a brute-force search,
// watertight ranges and neighbour layers, and the CPU statement of the cull rule.
#include "foundation/voxels/marchingcubes/meshblockpreparation.h"

#include <gtest/gtest.h>

#include <map>

#include <glm/gtc/matrix_transform.hpp>

namespace {

// Node number -> grid position at `depth` (node n's children at 8n+1.., bit 0 x, 1 y, 2 z).
std::map<int, glm::ivec3> Positions(int depth) {
  std::map<int, glm::ivec3> level{{0, glm::ivec3(0)}};
  for (int d = 0; d < depth; ++d) {
    std::map<int, glm::ivec3> next;
    for (const auto& [n, p] : level)
      for (int c = 0; c < 8; ++c)
        next[8 * n + 1 + c] = 2 * p + glm::ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
    level.swap(next);
  }
  return level;
}

TEST(MeshBlockPreparation, NeighboursMatchABruteForceSearch) {
  EXPECT_EQ(NeighbourNodeIndex(1, 0), 2);
  EXPECT_EQ(NeighbourNodeIndex(2, 0), -1);
  EXPECT_EQ(NeighbourNodeIndex(0, 0), -1);
  const glm::ivec3 step[7] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                              {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int depth = 1; depth <= 3; ++depth) {
    const auto positions = Positions(depth);
    std::map<std::tuple<int, int, int>, int> byPosition;
    for (const auto& [n, p] : positions) byPosition[{p.x, p.y, p.z}] = n;
    for (const auto& [n, p] : positions)
      for (int d = 0; d < 7; ++d) {
        const glm::ivec3 q = p + step[d];
        auto it = byPosition.find({q.x, q.y, q.z});
        const int want = it == byPosition.end() ? -1 : it->second;
        ASSERT_EQ(NeighbourNodeIndex(n, d), want) << "node " << n << " direction " << d;
      }
  }
  // Flat trees have no neighbours along z.
  EXPECT_EQ(NeighbourNodeIndex(1, 0, 4), 2);
  EXPECT_EQ(NeighbourNodeIndex(1, 1, 4), 3);
  EXPECT_EQ(NeighbourNodeIndex(1, 2, 4), -1);
}

TEST(MeshBlockPreparation, BoxesAndSlabs) {
  const Box unit{glm::vec3(0.0f), glm::vec3(1.0f)};
  const Box c5 = OctantBox(unit, 5);
  EXPECT_EQ(c5.min, glm::vec3(0.5f, 0.0f, 0.5f));
  EXPECT_EQ(c5.max, glm::vec3(1.0f, 0.5f, 1.0f));
  EXPECT_TRUE(BoxesOverlap(unit, c5));
  EXPECT_FALSE(BoxesOverlap(OctantBox(unit, 0), OctantBox(unit, 1)));  // touching only

  const glm::ivec3 n(4, 5, 6);
  const NeighbourLayer want[7] = {{{1, 5, 6}, {4, 0, 0}}, {{4, 1, 6}, {0, 5, 0}},
                                  {{4, 5, 1}, {0, 0, 6}}, {{1, 1, 6}, {4, 5, 0}},
                                  {{1, 5, 1}, {4, 0, 6}}, {{4, 1, 1}, {0, 5, 6}},
                                  {{1, 1, 1}, {4, 5, 6}}};
  for (int d = 0; d < 7; ++d) {
    EXPECT_EQ(NeighbourSlab(n, d).size, want[d].size) << d;
    EXPECT_EQ(NeighbourSlab(n, d).position, want[d].position) << d;
  }
}

TEST(MeshBlockPreparation, WatertightRangesAndPlans) {
  const glm::ivec3 bs(32);
  // "watertight" off: no bounds anywhere.
  const Box region{glm::vec3(0.1f, 0.2f, 0.3f), glm::vec3(0.9f, 0.8f, 0.7f)};
  for (const MeshBlockPlan& p : PlanMeshBlocks(region, 1, 8, bs, false)) {
    EXPECT_EQ(p.rangeMin, glm::ivec3(-1));
    EXPECT_EQ(p.rangeMax, glm::ivec3(-1));
  }
  // A region inside one block sets all six flags there.
  const Box small{glm::vec3(0.1f, 0.15f, 0.2f), glm::vec3(0.3f, 0.35f, 0.4f)};
  const WatertightRange r = ComputeWatertightRange(small, OctantBox({glm::vec3(0), glm::vec3(1)}, 0),
                                                   0.5f, true);
  EXPECT_TRUE(glm::all(r.minFlag));
  EXPECT_TRUE(glm::all(r.maxFlag));
  EXPECT_NEAR(r.lo.x, 0.2f, 1e-6f);
  EXPECT_NEAR(r.hi.z, 0.8f, 1e-6f);
  const auto plans = PlanMeshBlocks(small, 1, 8, bs, true);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].node, 1);
  EXPECT_EQ(plans[0].cellMin, glm::ivec3(6, 9, 12));  // 0.2 * 32 rounded down ...
  EXPECT_EQ(plans[0].cellMax, glm::ivec3(20, 23, 26));  // ... 0.6 * 32 rounded up
  EXPECT_EQ(plans[0].rangeMin, plans[0].cellMin);
  EXPECT_EQ(plans[0].rangeMax, plans[0].cellMax);
  for (bool n : plans[0].neighbour) EXPECT_FALSE(n);

  // The whole volume at depth 1: eight blocks; the far corner reaches its far sides on every
  // axis, so all seven neighbour layers are asked for.
  const auto whole = PlanMeshBlocks({glm::vec3(0), glm::vec3(1)}, 1, 8, bs, false);
  ASSERT_EQ(whole.size(), 8u);
  EXPECT_EQ(whole[7].node, 8);
  for (bool n : whole[7].neighbour) EXPECT_TRUE(n);
  EXPECT_EQ(whole[7].cellMax, bs);
  // Flat trees never split z.
  const auto flat = PlanMeshBlocks({glm::vec3(0), glm::vec3(1)}, 1, 4, glm::ivec3(32, 32, 1), false);
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[3].box.max, glm::vec3(1.0f));
  EXPECT_EQ(flat[3].box.min, glm::vec3(0.5f, 0.5f, 0.0f));
  EXPECT_TRUE(PlanMeshBlocks({glm::vec3(0.5f), glm::vec3(0.5f)}, 1, 8, bs, false).empty());
}

TEST(MeshBlockPreparation, CullRule) {
  CullRule rule;
  rule.rasterSize = glm::ivec3(9);
  rule.bbMin = glm::vec3(0.0f);
  rule.bbMax = glm::vec3(0.5f + 0.5f / 8.0f);  // block [0, 0.5] and one more voxel
  const Box region{glm::vec3(0.1f), glm::vec3(0.4f)};
  rule.roiInverse = glm::inverse(glm::translate(glm::mat4(1.0f), region.min) *
                                 glm::scale(glm::mat4(1.0f), region.max - region.min));
  rule.threshold = {0.2f, 0.8f};
  struct Case {
    glm::ivec3 voxel;
    float value;
    int label;
    bool split, cullOnly, positive, maskType;
    glm::ivec3 rangeMin;
    int want;
  } cases[] = {
      {{3, 3, 3}, 0.5f, 0, false, false, false, false, {-1, -1, -1}, 255},  // inside, passes
      {{0, 3, 3}, 0.5f, 0, false, false, false, false, {-1, -1, -1}, 0},    // outside region
      {{3, 3, 3}, 0.9f, 0, false, false, false, false, {-1, -1, -1}, 0},    // above threshold
      {{3, 3, 3}, 0.5f, 0, false, false, true, true, {-1, -1, -1}, 0},      // no label
      {{3, 3, 3}, 0.5f, 4, false, false, true, true, {-1, -1, -1}, 255},    // labelled
      {{3, 3, 3}, 0.5f, 0, false, false, true, false, {-1, -1, -1}, 255},   // no mask block
      {{3, 3, 3}, 0.5f, 0, false, false, false, false, {3, -1, -1}, 0},     // on the bound
      {{4, 3, 3}, 0.5f, 0, false, false, false, false, {3, -1, -1}, 255},   // past it
      {{3, 3, 3}, 0.9f, 7, true, false, false, true, {-1, -1, -1}, 0},      // label, fails
      {{3, 3, 3}, 0.9f, 7, true, true, false, true, {-1, -1, -1}, 7},       // cull only
      {{3, 3, 3}, 0.5f, 7, true, false, false, true, {-1, -1, -1}, 7},
      {{8, 3, 3}, 0.5f, 7, true, true, false, true, {-1, -1, -1}, 0},       // outside region
  };
  for (const Case& c : cases) {
    rule.splitById = c.split;
    rule.cullOnly = c.cullOnly;
    rule.positiveMask = c.positive;
    rule.maskType = c.maskType;
    rule.rangeMin = c.rangeMin;
    EXPECT_EQ(CullVoxel(rule, c.voxel, c.value, c.label), c.want)
        << c.voxel.x << " " << c.value << " " << c.label;
  }
}

}  // namespace
