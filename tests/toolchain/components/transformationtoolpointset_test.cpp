/*
 * Fits a rotation, uniform scale and shift to pairs of points and checks the result against known
 * maps and against numpy, then exercises the list in which the tool collects such pairs. The fit
 * tests build their pairs by sending fixed points through a chosen matrix, so the right answer is
 * known beforehand. They pass the pairs in directly and do not touch the tool's list. That list is
 * static and outlives a test, so the test that uses it clears it at both ends.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "support/python.h"
#include "toolchain/components/transformationtool/transformationtool.h"

namespace {

using RegPair = TransformationTool::PointPair;

// The second point of each pair is the first one mapped by m, without noise, so a correct fit
// reproduces m up to rounding. Dropping w is right for affine matrices alone.
std::vector<RegPair> MapPairs(const std::vector<glm::vec3>& firsts, const glm::mat4& m) {
  std::vector<RegPair> pairs;
  for (const glm::vec3& p : firsts) pairs.push_back({p, glm::vec3(m * glm::vec4(p, 1.0f))});
  return pairs;
}

// The sign tells a rotation (+) from a reflection (-), and the size is the cube of the scale: a
// scale of 2 gives 8.
float Det3(const glm::mat4& m) {
  return glm::determinant(glm::mat3(m));
}

// Four points that do not share a plane, so a mirrored copy cannot be reached by a rotation.
const std::vector<glm::vec3> kTetra = {
    {0.1f, 0.2f, 0.3f}, {1.0f, 0.0f, 0.5f}, {0.0f, 1.3f, -0.2f}, {0.4f, 0.6f, 1.1f}};

TEST(PointSetRegistration, RecoversRotationScaleAndShiftLikeNumpy) {
  // Applied from the right: scale, turn, shift. Point (1, 0, 0.5) becomes (2, 0, 1), then (0, 2,
  // 1), then (3, 1, 1.5).
  const glm::mat4 truth = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -1.0f, 0.5f)) *
                          glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  const std::vector<RegPair> pairs = MapPairs(kTetra, truth);
  const auto result = TransformationTool::ComputeSimilarityTransform(pairs);
  ASSERT_TRUE(result);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR((*result)[c][r], truth[c][r], 1e-5f) << c << r;

  // The same fit by numpy's SVD (Umeyama without the reflection fix), column-major output.
  std::ostringstream script;
  script << "import numpy as np\nA=np.array([";
  for (const RegPair& p : pairs)
    script << "[" << p.first.x << "," << p.first.y << "," << p.first.z << "],";
  script << "])\nB=np.array([";
  for (const RegPair& p : pairs)
    script << "[" << p.second.x << "," << p.second.y << "," << p.second.z << "],";
  // Both sets are centred, the first is scaled by the ratio of the spreads (2 here), and the SVD
  // gives the rotation. The matrix is transposed before flattening so that its values arrive
  // column by column, as the loops below read them.
  script << "])\n"
            "ca=A.mean(0);cb=B.mean(0);a=A-ca;b=B-cb\n"
            "g=np.sqrt((b**2).sum()/len(A))/np.sqrt((a**2).sum()/len(A));a=a*g\n"
            "U,S,Vt=np.linalg.svd(b.T@a);R=U@Vt\n"
            "M=np.eye(4);M[:3,:3]=R*g;M[:3,3]=cb-R@(g*ca)\n"
            "print(' '.join('%.9g'%v for v in M.T.flatten()))\n";
  std::string output;
  ASSERT_EQ(OvTest::RunPython(script.str(), &output), 0) << output;
  std::istringstream values(output);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0.0;
      values >> v;
      EXPECT_NEAR((*result)[c][r], v, 1e-5) << c << r;
    }
}

TEST(PointSetRegistration, IdentityAndTheSenseOfTheRotation) {
  struct Case {
    const char* name;
    std::vector<glm::vec3> firsts;
    glm::mat4 map;
    float determinant;
  };
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
  // All at z = 0.5, so mirroring in z merely moves them to -0.5. A shift by -1 does the same,
  // hence the expected determinant of +1. The tilted set lies in the plane z = x.
  const std::vector<glm::vec3> flat = {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1.5f, 0.5f}};
  const std::vector<glm::vec3> tilted = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
  const Case cases[] = {
      {"identical pairs", kTetra, glm::mat4(1.0f), 1.0f}, {"coplanar turned", flat, turn, 1.0f},
      {"tilted coplanar turned", tilted, turn, 1.0f},     {"coplanar mirrored", flat, mirror, 1.0f},
      {"non-coplanar mirrored", kTetra, mirror, -1.0f},
  };
  for (const Case& c : cases) {
    const auto result = TransformationTool::ComputeSimilarityTransform(MapPairs(c.firsts, c.map));
    ASSERT_TRUE(result) << c.name;
    EXPECT_NEAR(Det3(*result), c.determinant, 1e-4f) << c.name;
    // Point positions are compared for the unmirrored cases. The two mirrored ones are judged by
    // their determinant.
    if (c.determinant > 0.0f && c.map != mirror) {
      for (const glm::vec3& p : c.firsts) {
        const glm::vec3 want(c.map * glm::vec4(p, 1.0f));
        const glm::vec3 got(*result * glm::vec4(p, 1.0f));
        EXPECT_NEAR(glm::length(want - got), 0.0f, 1e-5f) << c.name;
      }
    }
  }
}

TEST(PointSetRegistration, RefusesWhatHasNoAnswer) {
  // Coinciding points have no spread, so neither a scale nor a rotation can be derived from them.
  const std::vector<RegPair> same(4, RegPair{{1, 2, 3}, {0, 1, 0}});
  EXPECT_FALSE(TransformationTool::ComputeSimilarityTransform(same));
  EXPECT_FALSE(TransformationTool::ComputeSimilarityTransform({}));
  std::vector<RegPair> infinite = MapPairs(kTetra, glm::mat4(1.0f));
  // A single infinite coordinate spoils the mean of its whole set.
  infinite[0].second.x = INFINITY;
  EXPECT_FALSE(TransformationTool::ComputeSimilarityTransform(infinite));
}

TEST(PointSetRegistration, PlacesPairsUpToTheListsCapacity) {
  TransformationTool::ClearPointPairs();
  EXPECT_FALSE(TransformationTool::IsSecondPointPending());
  EXPECT_TRUE(TransformationTool::PlacePoint({1, 0, 0}));
  EXPECT_TRUE(TransformationTool::IsSecondPointPending());
  EXPECT_TRUE(TransformationTool::PlacePoint({2, 0, 0}));
  EXPECT_FALSE(TransformationTool::IsSecondPointPending());
  // Completing a pair appends an empty entry for the next one, so one pair makes two entries.
  ASSERT_EQ(TransformationTool::GetPointPairs().size(), 2u);
  EXPECT_EQ(TransformationTool::GetPointPairs()[0].second, glm::vec3(2, 0, 0));
  EXPECT_FALSE(TransformationTool::HasEnoughPointPairs());
  // Six more points make three more pairs, four in total.
  for (int i = 0; i < 6; ++i) TransformationTool::PlacePoint({float(i), 1, 1});
  EXPECT_TRUE(TransformationTool::HasEnoughPointPairs());
  // 99 complete pairs fill the list; the 100th entry stays empty.
  int placed = 0;
  while (TransformationTool::PlacePoint({3, 3, 3})) ++placed;
  EXPECT_EQ(TransformationTool::GetPointPairs().size(), TransformationTool::kMaxPointEntries);
  EXPECT_EQ(TransformationTool::GetPointPairs().back().first, glm::vec3(0.0f));
  EXPECT_FALSE(TransformationTool::PlacePoint({4, 4, 4}));
  TransformationTool::ClearPointPairs();
  // A cleared list still holds its one empty entry.
  EXPECT_EQ(TransformationTool::GetPointPairs().size(), 1u);
}

}  // namespace
