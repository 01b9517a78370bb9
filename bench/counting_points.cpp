// Counting points against plain peers:
//   SetupRegions with 1,000,000 points  vs  one pass binning the points into the same grid;
//   InjectDB of 100,000 stored points  vs  iterating the same LevelDB prefix undecoded;
//   Update drawing 100,000 points       vs  writing 100,000 vertices into a reserved vector.
#include <random>
#include <vector>

#include "benchutil.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"

namespace {

std::vector<glm::vec3> RandomPoints(size_t n, float extent) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> d(0.0f, extent);
  std::vector<glm::vec3> points(n);
  for (glm::vec3& p : points) p = {d(random), d(random), d(random)};
  return points;
}

void BM_SetupRegionsVersusBinning(benchmark::State& state) {
  OvTest::DefaultSettings settings;
  const std::vector<glm::vec3> points = RandomPoints(1000000, 100.0f);
  CountProofreader proofreader;
  int k = 0;
  std::vector<int32_t> bins;
  auto ours = [&] {
    proofreader.Reset();
    proofreader.SetLowerCorner(glm::vec3(0));
    proofreader.SetUpperCorner(glm::vec3(100));
    proofreader.SetupRegions(points);
    k = int(std::lround(std::cbrt(double(proofreader.GetRegionCount()))));
  };
  auto peer = [&] {
    const int n = std::max(k, 1);
    bins.assign(size_t(n) * n * n, 0);
    const float scale = float(n) / 100.0f;
    for (const glm::vec3& p : points) {
      const glm::ivec3 c = glm::clamp(glm::ivec3(p * scale), glm::ivec3(0), glm::ivec3(n - 1));
      ++bins[(size_t(c.z) * n + size_t(c.y)) * n + size_t(c.x)];
    }
  };
  ours();
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["regions"] = proofreader.GetRegionCount();
}
BENCHMARK(BM_SetupRegionsVersusBinning)->Unit(benchmark::kMillisecond);

struct StoredPoints {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  StoredPoints() {
    db.SetPath((dir / "db").string());
    leveldb::Options options;
    options.create_if_missing = true;
    db.Open(options);
    CountingPointManager writer;
    writer.InjectDB(db);
    writer.InsertTempPoints(RandomPoints(100000, 100.0f), {glm::vec3(0), glm::vec3(100)});
    writer.ClearTempPoints(true);
  }
};

void BM_InjectDBVersusPrefixWalk(benchmark::State& state) {
  StoredPoints stored;
  CountingPointManager manager;
  size_t bytes = 0;
  auto ours = [&] { manager.InjectDB(stored.db); };
  auto peer = [&] {
    bytes = 0;
    for (ProjectIO::DBIterator it =
             stored.db.NewPrefixIterator(stored.db.ExperimentKey("countingPoints::"));
         it.Valid(); it.Next())
      bytes += it.ValueSlice().size();
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["points"] = manager.GetTotalCount();
}
BENCHMARK(BM_InjectDBVersusPrefixWalk)->Unit(benchmark::kMillisecond);

void BM_UpdateVersusVertexWrite(benchmark::State& state) {
  StoredPoints stored;
  CountingPointManager manager;
  manager.InjectDB(stored.db);
  VoxelProject project;
  GeometryRenderer renderer;
  std::vector<GeometryRenderer::Vertex> vertices;
  vertices.reserve(100000);
  const std::vector<CountingPointManager::ColorPoint> points = manager.GetCountPointList();
  auto ours = [&] {
    renderer.Clear(false);
    manager.Update(0.016f, &renderer, nullptr, &project);
  };
  auto peer = [&] {
    vertices.clear();
    for (const CountingPointManager::ColorPoint& p : points)
      vertices.push_back({p.position, 0.005f, glm::ivec4(240, 0, 15, 255)});
    benchmark::DoNotOptimize(vertices.data());
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["drawn"] = double(renderer.GetVertices().size());
}
BENCHMARK(BM_UpdateVersusVertexWrite)->Unit(benchmark::kMillisecond);

}  // namespace
