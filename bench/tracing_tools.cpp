// The tracing tools' hot paths against plain loops over the same data:
// - Drawing: SWCManager::Update of a 100,000-vertex tree into the recording renderer,
//   against a loop appending the same vertex records to a reserved vector. Target: ratio at
//   most 2, and no page faults after the first frame.
// - Helper graph: RecalculateHelperGraph over 20,000 points (about ten neighbours each),
//   against PointKdTree radius queries of the same points pushing the pairs into a vector.
//   Target: ratio at most 3.
// - Patch analysis: the CPU part of the SWC tool's assisted tracing on a 512 x 512 picture
//   (a bright neurite on noise), against a plain two-pass loop over the same picture (v^4
//   sums, then one square root per sample into a distance profile). Target: ratio at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/imageprocessing/pointkdtree.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"

namespace {

constexpr int kTreeVertices = 100000;
constexpr int kHelperPoints = 20000;

void BM_SkeletonDrawing(benchmark::State& state) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  if (!OvTest::OpenNewDB(db, dir / "db")) {
    state.SkipWithError("no database");
    return;
  }
  // A random tree: each vertex hangs off an earlier one.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  std::vector<SWCP::Vertex> vertices;
  vertices.reserve(kTreeVertices);
  ProjectIO::DBWriteBatch batch;
  std::vector<std::pair<int64_t, int64_t>> edges;
  for (int64_t id = 0; id < kTreeVertices; ++id) {
    const int64_t parent = id == 0 ? 0 : int64_t(random() % uint64_t(id));
    SWCP::Vertex v(id, int(id % 7), 0, 0, 0, 0.5f);
    if (id > 0) {
      v.x = vertices[size_t(parent)].x + step(random);
      v.y = vertices[size_t(parent)].y + step(random);
      v.z = vertices[size_t(parent)].z + step(random);
      batch.PutSerialised("default::edge::" + std::to_string(parent) + "-" + std::to_string(id),
                          SWCP::Edge(parent, id));
      edges.emplace_back(parent, id);
    }
    vertices.push_back(v);
    batch.PutSerialised("default::swcVertices::" + std::to_string(id), v);
  }
  db.Write(batch);
  SWCManager manager;
  manager.InjectDB(db);

  // The peer walks the records in the order the store holds them (its keys' byte order):
  // vertices by the text of their ids, edges by the text of "parent-child".
  std::vector<std::pair<std::string, int64_t>> vertexKeys;
  for (int64_t id = 0; id < kTreeVertices; ++id) vertexKeys.emplace_back(std::to_string(id), id);
  std::sort(vertexKeys.begin(), vertexKeys.end());
  std::vector<SWCP::Vertex> stored;
  std::vector<size_t> storedAt(size_t{kTreeVertices}, 0);
  for (const auto& [key, id] : vertexKeys) {
    storedAt[size_t(id)] = stored.size();
    stored.push_back(vertices[size_t(id)]);
  }
  std::vector<std::pair<std::string, std::pair<size_t, size_t>>> edgeKeys;
  for (const auto& [parent, child] : edges)
    edgeKeys.push_back({std::to_string(parent) + "-" + std::to_string(child),
                        {storedAt[size_t(parent)], storedAt[size_t(child)]}});
  std::sort(edgeKeys.begin(), edgeKeys.end());

  GeometryRenderer renderer(10);
  std::vector<GeometryRenderer::Vertex> records;
  records.reserve(3 * size_t(kTreeVertices));
  const auto append = [&records](const SWCP::Vertex& v) {
    const glm::ivec3 c = GetPaletteColorInt(v.type);
    records.push_back({glm::vec3(float(v.x), float(v.y), float(v.z)), v.radius,
                       glm::u8vec4(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255)});
  };
  OvBench::CompareWithPeer(
      state,
      [&] {
        renderer.Clear(false);
        manager.Update(&renderer, nullptr);
        benchmark::DoNotOptimize(renderer.GetVertices().data());
      },
      [&] {
        records.clear();
        // Each edge's two ends, then every vertex, as the drawing adds them.
        for (const auto& [key, ends] : edgeKeys) {
          append(stored[ends.second]);
          append(stored[ends.first]);
        }
        for (const SWCP::Vertex& v : stored) append(v);
        benchmark::DoNotOptimize(records.data());
      });
  state.counters["vertices"] = double(renderer.GetVertices().size());
  state.counters["peer_vertices"] = double(records.size());
}
BENCHMARK(BM_SkeletonDrawing)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HelperGraph(benchmark::State& state) {
  OvTest::DefaultSettings settings;
  // 20,000 points in a cube of side 100: radius 6.2 holds about ten neighbours each.
  std::mt19937 random(9);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  pointVec nodes(kHelperPoints);
  for (point_t& p : nodes) p = {coordinate(random), coordinate(random), coordinate(random)};
  constexpr float kRadius = 6.2f;
  SWCManager manager;
  manager.SetHelperNodes(nodes);
  manager.SetHelperGraphRadius(kRadius);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<uint64_t> found;
  int64_t entries = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        manager.ClearHelperGraph();
        manager.SetHelperNodes(nodes);
        entries = manager.RecalculateHelperGraph();
      },
      [&] {
        const PointKdTree tree(nodes);
        pairs.clear();
        for (size_t i = 0; i < nodes.size(); ++i) {
          found.clear();
          tree.AppendNeighbourhoodIndices(nodes[i], double(kRadius), found);
          for (uint64_t q : found)
            if (q != i) pairs.emplace_back(int32_t(q), int32_t(i));
        }
        benchmark::DoNotOptimize(pairs.data());
      });
  state.counters["entries"] = double(entries);
  state.counters["peer_pairs"] = double(pairs.size());
}
BENCHMARK(BM_HelperGraph)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PatchAnalysis(benchmark::State& state) {
  constexpr int kSide = SWCPatchAnalysis::kSize;
  // A neurite of radius 25 across the picture, a little off centre, on dim noise.
  std::mt19937 random(13);
  std::uniform_int_distribution<int> noise(0, 30);
  std::vector<uint8_t> image(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float d = std::fabs(0.8f * float(x - 270) + 0.6f * float(y - 240));
      image[size_t(y) * kSide + size_t(x)] = uint8_t(d < 25.0f ? 180 + noise(random) : noise(random));
    }
  SWCPatchAnalysis analysis;
  SWCPatchAnalysis::PixelResult result;
  std::vector<double> profile(size_t{kSide});
  OvBench::CompareWithPeer(
      state, [&] { result = analysis.Analyse(image.data(), size_t(kSide)); },
      [&] {
        double w = 0.0, wx = 0.0, wy = 0.0;
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) {
            const double v = double(image[size_t(y) * kSide + size_t(x)]);
            const double v4 = v * v * v * v;
            w += v4;
            wx += double(x) * v4;
            wy += double(y) * v4;
          }
        const int cx = w > 0.0 ? int(wx / w) : kSide / 2;
        const int cy = w > 0.0 ? int(wy / w) : kSide / 2;
        std::fill(profile.begin(), profile.end(), 0.0);
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) {
            const int d = int(std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy))));
            if (d < kSide) profile[size_t(d)] += double(image[size_t(y) * kSide + size_t(x)]);
          }
        benchmark::DoNotOptimize(profile.data());
      });
  state.counters["cx"] = double(result.cx);
  state.counters["cy"] = double(result.cy);
  state.counters["radius_px"] = double(result.radius);
}
BENCHMARK(BM_PatchAnalysis)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
