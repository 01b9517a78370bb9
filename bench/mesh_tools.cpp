// The mesh corrector's geometry against plain peers:
//   - SplitMeshByPlane of a 1M-triangle grid cut through its middle against a pass that
//     classifies the vertices, copies them to their sides and keeps each side's whole
//     triangles (dropping the cut ones);
//   - MergeMeshes of two 500k-vertex grids against memcpy of the arrays plus the loop that
//     offsets the second source's indices, once as the frame thread meets it (the join, with
//     the result's collision mesh handed to a worker) and once the join alone (the peer has
//     no part of that build).
#include <cstring>
#include <memory>
#include <vector>

#include "benchutil.h"
#include "foundation/meshset/meshsplitmerge.h"
#include "foundation/meshset/surfacemesh.h"
#include "taskmanager/taskmanager.h"

namespace {

// A side x side grid of four-word vertices in z = 0 with two triangles a cell.
std::shared_ptr<SurfaceMesh> Grid(int side, float z) {
  auto mesh = std::make_shared<SurfaceMesh>("bench");
  std::vector<float> words;
  words.reserve(size_t(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) words.insert(words.end(), {float(x), float(y), z, 0.0f});
  std::vector<uint32_t> indices;
  indices.reserve(size_t(side - 1) * (side - 1) * 6);
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      const uint32_t v = uint32_t(y * side + x);
      indices.insert(indices.end(), {v, v + 1, v + uint32_t(side), v + 1, v + 1 + uint32_t(side),
                                     v + uint32_t(side)});
    }
  mesh->SetVertices(words, 4);
  mesh->SetIndices32(indices);
  mesh->SetLocalBounds(glm::vec3(0, 0, z), glm::vec3(float(side - 1), float(side - 1), z));
  return mesh;
}

void BM_SplitMeshByPlane(benchmark::State& state) {
  const int side = 708;  // 1,000,818 triangles
  const auto source = Grid(side, 0.0f);
  const SplitPlane plane{glm::vec3(side / 2 + 0.3f, 0, 0), glm::vec3(1, 0.01f, 0)};
  OvBench::CompareWithPeer(
      state,
      [&] {
        SurfaceMesh positive("p"), negative("n");
        SplitMeshByPlane(plane, *source, positive, negative);
        benchmark::DoNotOptimize(positive.GetIndexCount() + negative.GetIndexCount());
      },
      [&] {
        const size_t n = size_t(source->GetVertexCount());
        const float* in = source->GetVertices().data();
        std::vector<uint8_t> positive(n);
        std::vector<uint32_t> sideIndex(n);
        std::vector<float> words[2];
        std::vector<uint32_t> indices[2];
        uint32_t counts[2] = {0, 0};
        for (size_t i = 0; i < n; ++i) {
          const float* p = in + i * 4;
          const float s = glm::dot(glm::vec3(p[0], p[1], p[2]) - plane.point, plane.normal);
          positive[i] = s > 0.0f;
          sideIndex[i] = counts[positive[i]]++;
        }
        for (int k = 0; k < 2; ++k) words[k].reserve(size_t(counts[k]) * 4);
        for (size_t i = 0; i < n; ++i)
          words[positive[i]].insert(words[positive[i]].end(), in + i * 4, in + i * 4 + 4);
        const std::vector<uint32_t>& src = source->GetIndices32();
        for (int k = 0; k < 2; ++k) indices[k].reserve(src.size() * counts[k] / n + 64);
        for (size_t i = 0; i + 2 < src.size(); i += 3) {
          const uint8_t s = positive[src[i]];
          if (positive[src[i + 1]] != s || positive[src[i + 2]] != s) continue;
          for (int k = 0; k < 3; ++k) indices[s].push_back(sideIndex[src[i + size_t(k)]]);
        }
        benchmark::DoNotOptimize(indices[0].size() + indices[1].size());
      });
}
BENCHMARK(BM_SplitMeshByPlane)->Unit(benchmark::kMillisecond);

// Two grids of 707 x 707 = 499,849 vertices.
struct MergePair {
  std::shared_ptr<SurfaceMesh> first = Grid(707, 0.0f);
  std::shared_ptr<SurfaceMesh> second = Grid(707, 1.0f);
};

// The peer of the merge's arrays: copies into warm arrays as the pooled target is.
void PeerMerge(const MergePair& pair, std::vector<float>& words, std::vector<uint32_t>& indices) {
  const SurfaceMesh& a = *pair.first;
  const SurfaceMesh& b = *pair.second;
  words.resize(a.GetVertices().size() + b.GetVertices().size());
  indices.resize(a.GetIndices32().size() + b.GetIndices32().size());
  std::memcpy(words.data(), a.GetVertices().data(), a.GetVertices().size() * 4);
  std::memcpy(words.data() + a.GetVertices().size(), b.GetVertices().data(),
              b.GetVertices().size() * 4);
  std::memcpy(indices.data(), a.GetIndices32().data(), a.GetIndices32().size() * 4);
  const uint32_t m = uint32_t(a.GetVertexCount());
  uint32_t* out = indices.data() + a.GetIndices32().size();
  const uint32_t* in = b.GetIndices32().data();
  for (size_t i = 0; i < b.GetIndices32().size(); ++i) out[i] = in[i] + m;
  benchmark::DoNotOptimize(indices.data());
}

// The frame thread's part of the merge: the join, and the collision mesh handed to a worker.
// The worker's build finishes (and is swapped in) untimed before the next round.
void BM_MergeMeshes(benchmark::State& state) {
  const MergePair pair;
  std::vector<float> words;
  std::vector<uint32_t> indices;
  TaskManager pool(3);
  std::shared_ptr<SurfaceMesh> target;
  OvBench::CompareWithPeerPrepared(
      state,
      [&] {
        pool.WaitUntilIdle();
        pool.Update();
        target.reset();
      },
      [&] {
        target = std::make_shared<SurfaceMesh>("m");
        MergeMeshes(target, *pair.first, *pair.second, pool);
        benchmark::DoNotOptimize(target->GetIndexCount());
      },
      [&] { PeerMerge(pair, words, indices); });
  pool.WaitUntilIdle();
  pool.Update();
}
BENCHMARK(BM_MergeMeshes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MergeWithoutCollisionMesh(benchmark::State& state) {
  const MergePair pair;
  std::vector<float> words;
  std::vector<uint32_t> indices;
  OvBench::CompareWithPeer(
      state,
      [&] {
        SurfaceMesh target("m");
        MergeMeshArrays(target, *pair.first, *pair.second);
        benchmark::DoNotOptimize(target.GetIndexCount());
      },
      [&] { PeerMerge(pair, words, indices); });
}
BENCHMARK(BM_MergeWithoutCollisionMesh)->Unit(benchmark::kMillisecond);

}  // namespace
