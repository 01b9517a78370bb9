// The point k-d tree against scipy's cKDTree (workers=1): building over 100,000 seeded points
// in the unit cube plus 100,000 radius queries (radius 0.03, about eleven neighbours each).
// Target: ratio (ours / peer) at most 3.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "benchutil.h"
#include "foundation/voxels/imageprocessing/pointkdtree.h"
#include "peerprocess.h"
#include "support/tempdir.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kQueries = 100000;
constexpr double kRadius = 0.03;

void Write(const std::filesystem::path& path, const std::vector<PointKdTree::Point>& points) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& p : points) out.write(reinterpret_cast<const char*>(p.data()), 24);
}

void BM_BuildAndQuery(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<PointKdTree::Point> points(kPoints), queries(kQueries);
  for (auto& p : points) p = {unit(random), unit(random), unit(random)};
  for (auto& q : queries) q = {unit(random), unit(random), unit(random)};
  OvTest::TempDir dir;
  Write(dir / "points.f64", points);
  Write(dir / "queries.f64", queries);
  OvBench::PeerProcess peer(std::string(OV_SOURCE_ROOT) + "bench/peer_counting.py",
                            {"kdtree", (dir / "points.f64").string(),
                             (dir / "queries.f64").string(), std::to_string(kRadius)});
  if (!peer.Ready()) {
    state.SkipWithError("the scipy peer did not start");
    return;
  }
  size_t found = 0;
  std::vector<uint64_t> indices;
  OvBench::CompareWithPeer(
      state,
      [&] {
        const PointKdTree tree(points);
        found = 0;
        for (const auto& q : queries) {
          indices.clear();
          tree.AppendNeighbourhoodIndices(q, kRadius, indices);
          found += indices.size();
        }
      },
      [&] { peer.Run(); });
  state.counters["found"] = double(found);
  state.counters["peer_found"] = peer.LastCount();
}
BENCHMARK(BM_BuildAndQuery)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
