/*
 * Tests the radius search of the k-d tree, first on tiny trees whose layout and visiting order can
 * be worked out by hand, then on a large random set against scipy. A search returns either the
 * points or their positions in the constructor's list, in the order the tree is walked. Tests that
 * care only about which points are found therefore sort the indices before comparing.
 */
#include "foundation/voxels/imageprocessing/pointkdtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/python.h"
#include "support/tempdir.h"

namespace {

using Point = PointKdTree::Point;

TEST(PointKdTree, MedianBuildAndVisitingOrder) {
  const PointKdTree tree({{5.0}, {1.0}, {3.0}});
  const auto& root = tree.GetRoot();
  EXPECT_EQ(root->point, Point{3.0});
  // The index is the position in the input list, not in the tree: 3.0 was given third.
  EXPECT_EQ(root->index, 2u);
  EXPECT_EQ(root->left->point, Point{1.0});
  EXPECT_EQ(root->right->point, Point{5.0});
  // Missing subtrees share one empty node.
  EXPECT_TRUE(root->left->left->point.empty());
  EXPECT_EQ(root->left->left, root->right->right);

  // Node first, then the near side; 5 lies exactly at the radius and is taken.
  EXPECT_EQ(tree.GetNeighbourhoodPoints({4.0}, 1.0), (std::vector<Point>{{3.0}, {5.0}}));
  // 3.0 and 5.0 are both exactly 1 away from 4.0, so they are found at radius 1.0 and lost at
  // 0.999.
  EXPECT_EQ(tree.GetNeighbourhoodIndices({4.0}, 1.0), (std::vector<uint64_t>{2, 0}));
  EXPECT_TRUE(tree.GetNeighbourhoodIndices({4.0}, 0.999).empty());
}

TEST(PointKdTree, EmptyTreeAndBadQueries) {
  const PointKdTree empty({});
  EXPECT_TRUE(empty.GetNeighbourhoodPoints({0.0, 0.0}, 100.0).empty());
  // With no points there is no dimension to compare with, so even a query without coordinates is
  // accepted.
  EXPECT_TRUE(empty.GetNeighbourhoodIndices({}, 100.0).empty());

  const PointKdTree tree({{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}});
  // A query with fewer coordinates than the points throws instead of giving a partial answer.
  EXPECT_THROW(tree.GetNeighbourhoodIndices({0.0, 0.0}, 1.0), std::out_of_range);
  EXPECT_THROW(tree.GetNeighbourhoodPoints({0.0, 0.0}, 1.0), std::out_of_range);

  // A negative or NaN radius asks for nothing, though every point lies within |r|.
  for (const double radius : {-1.0, -1e9, std::nan("")}) {
    // The 42 shows that appending keeps what the caller already has in the vector. Both points are
    // about 0.87 from the query, so comparing squares alone (0.75 against 1) would wrongly take
    // them for radius -1.
    std::vector<uint64_t> out{42};
    tree.AppendNeighbourhoodIndices({0.5, 0.5, 0.5}, radius, out);
    EXPECT_EQ(out, std::vector<uint64_t>{42}) << radius;
    EXPECT_TRUE(tree.GetNeighbourhoodIndices({0.5, 0.5, 0.5}, radius).empty()) << radius;
    EXPECT_TRUE(tree.GetNeighbourhoodPoints({0.5, 0.5, 0.5}, radius).empty()) << radius;
  }
}

TEST(PointKdTree, DuplicatesAreAllFound) {
  const PointKdTree tree({{1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}, {7.0, 7.0}});
  // Radius 0 still takes exact matches. Equal points can fall on either side of a split, so the
  // search has to follow both.
  auto found = tree.GetNeighbourhoodIndices({1.0, 2.0}, 0.0);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<uint64_t>{0, 1, 2}));
}

// 100,000 seeded points in the unit cube and 1,000 queries: the index sets equal those of
// scipy's cKDTree.query_ball_point (Euclidean).
TEST(PointKdTree, MatchesScipyBallQueries) {
  constexpr int kPoints = 100000;
  constexpr int kQueries = 1000;
  // The script below repeats this radius as a literal 0.04; change both together.
  constexpr double kRadius = 0.04;
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Point> points(kPoints);
  for (auto& p : points) p = {unit(random), unit(random), unit(random)};
  std::vector<Point> queries(kQueries);
  // x runs from -0.05 to 1.05, so some queries lie outside the cube.
  for (auto& q : queries) q = {unit(random) * 1.1 - 0.05, unit(random), unit(random)};
  // A few queries sit exactly on stored points.
  for (int i = 0; i < 10; ++i) queries[i] = points[i * 977];

  OvTest::TempDir dir;
  {
    // The streams are closed at the end of this scope, which flushes the files before Python opens
    // them. Each point is 24 bytes, three doubles in memory order, and the script reads them as
    // little-endian.
    std::ofstream out(dir / "points.bin", std::ios::binary);
    for (const auto& p : points) out.write(reinterpret_cast<const char*>(p.data()), 24);
    std::ofstream q(dir / "queries.bin", std::ios::binary);
    for (const auto& p : queries) q.write(reinterpret_cast<const char*>(p.data()), 24);
  }
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), R"(
import sys, numpy as np
from scipy.spatial import cKDTree
d = sys.argv[1]
pts = np.fromfile(d + '/points.bin', dtype='<f8').reshape(-1, 3)
qs = np.fromfile(d + '/queries.bin', dtype='<f8').reshape(-1, 3)
res = cKDTree(pts).query_ball_point(qs, 0.04, p=2)
with open(d + '/result.txt', 'w') as f:
    for r in res:
        f.write(' '.join(str(i) for i in sorted(r)) + '\n')
)",
                                &output),
            0)
      << output;

  const PointKdTree tree(points);
  std::ifstream expected(dir / "result.txt");
  std::string line;
  size_t total = 0;
  for (int i = 0; i < kQueries; ++i) {
    // Line i belongs to query i. A query without neighbours still has its own empty line, so the
    // two stay in step.
    ASSERT_TRUE(std::getline(expected, line));
    std::vector<uint64_t> want;
    std::istringstream words(line);
    for (uint64_t v; words >> v;) want.push_back(v);
    auto got = tree.GetNeighbourhoodIndices(queries[i], kRadius);
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, want) << "query " << i;
    total += want.size();
  }
  // The radius gives a real neighbourhood, not empty sets.
  EXPECT_GT(total, size_t{kQueries} * 10);
}

}  // namespace
