// Collision ray casts against Embree 3: one ray per voxel of a 96^3 grid (the mask-from-mesh
// pattern: every ray's crossings counted) through a closed, perturbed icosphere of 81,920
// triangles, on one thread. Embree collects every hit through its intersection filter, which
// rejects each hit so the traversal goes on. Both sides are built and run once before timing,
// so their scratch memory is touched before it is measured.
// Also the build of the tree itself against Embree's build of its own on one thread, for the
// collision mesh a merge of two 500k-vertex surfaces gets (two 707 x 707 grids, 1,996,872
// triangles).
#include <embree3/rtcore.h>

#include <limits>
#include <vector>

#include "benchembree.h"
#include "benchutil.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "support/icosphere.h"

namespace {

constexpr int kGrid = 96;

struct HitContext {
  RTCIntersectContext context;
  std::vector<float>* hits;
};

void CollectHit(const RTCFilterFunctionNArguments* args) {
  auto* context = reinterpret_cast<HitContext*>(args->context);
  context->hits->push_back(RTCRayN_tfar(args->ray, args->N, 0));
  args->valid[0] = 0;  // reject, so the traversal reports the next hit
}

glm::vec3 Origin(int i) {
  const int x = i % kGrid, y = (i / kGrid) % kGrid, z = i / (kGrid * kGrid);
  auto at = [](int k) { return -1.2f + 2.4f * (static_cast<float>(k) + 0.5f) / kGrid; };
  return {at(x), at(y), at(z)};
}

void BM_RayCastVersusEmbreeAllHits(benchmark::State& state) {
  OvTest::IndexedMesh sphere = OvTest::Icosphere(6, 0.02f, 7);
  if (sphere.indices.size() != 81920u * 3) state.SkipWithError("wrong triangle count");
  const std::vector<float> vertices = sphere.vertices;
  const std::vector<int32_t> indices = sphere.indices;

  QF::CollisionMesh mesh;
  mesh.Build(sphere.vertices, sphere.indices);

  RTCDevice device = rtcNewDevice("threads=1");
  RTCScene scene = OvBench::EmbreeMeshScene(device, vertices.data(), vertices.size(),
                                            indices.data(), indices.size(), CollectHit);

  const glm::vec3 direction(1.0f, 0.0f, 0.0f);
  std::vector<float> hits;
  hits.reserve(64);
  long oursInside = 0, peerInside = 0;
  auto ours = [&] {
    oursInside = 0;
    for (int i = 0; i < kGrid * kGrid * kGrid; ++i) {
      float distance;
      int count = 0;
      if (mesh.RayCast(Origin(i), direction, distance, count)) oursInside += count & 1;
    }
  };
  auto peer = [&] {
    peerInside = 0;
    HitContext context;
    rtcInitIntersectContext(&context.context);
    context.hits = &hits;
    for (int i = 0; i < kGrid * kGrid * kGrid; ++i) {
      const glm::vec3 origin = Origin(i);
      RTCRayHit rayHit{};
      rayHit.ray.org_x = origin.x, rayHit.ray.org_y = origin.y, rayHit.ray.org_z = origin.z;
      rayHit.ray.dir_x = direction.x, rayHit.ray.dir_y = direction.y,
      rayHit.ray.dir_z = direction.z;
      rayHit.ray.tnear = 0.0f;
      rayHit.ray.tfar = std::numeric_limits<float>::infinity();
      rayHit.ray.mask = 0xFFFFFFFFu;
      rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      hits.clear();
      rtcIntersect1(scene, &context.context, &rayHit);
      peerInside += static_cast<long>(hits.size() & 1);
    }
  };
  ours();
  peer();
  if (oursInside != peerInside) state.SkipWithError("the two sides disagree on inside voxels");
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["inside_voxels"] = static_cast<double>(oursInside);

  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
}
BENCHMARK(BM_RayCastVersusEmbreeAllHits)->Unit(benchmark::kMillisecond);

// Two 707 x 707 grids in z = 0 and z = 1, two triangles a cell: the merged mesh of the merge
// benchmark of the mesh tools.
void MergedGrids(std::vector<float>& vertices, std::vector<int32_t>& indices) {
  constexpr int kSide = 707;
  vertices.clear();
  indices.clear();
  for (int z = 0; z < 2; ++z) {
    const int32_t base = static_cast<int32_t>(vertices.size() / 3);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        vertices.insert(vertices.end(), {float(x), float(y), float(z)});
    for (int y = 0; y + 1 < kSide; ++y)
      for (int x = 0; x + 1 < kSide; ++x) {
        const int32_t v = base + y * kSide + x;
        indices.insert(indices.end(), {v, v + 1, v + kSide, v + 1, v + 1 + kSide, v + kSide});
      }
  }
}

void BM_BuildVersusEmbree(benchmark::State& state) {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  MergedGrids(vertices, indices);
  RTCDevice device = rtcNewDevice("threads=1");
  OvBench::CompareWithPeer(
      state,
      [&] {
        // Build takes its arrays: give it copies, as the surface mesh does.
        std::vector<float> v = vertices;
        std::vector<int32_t> i = indices;
        QF::CollisionMesh mesh;
        mesh.Build(v, i);
        benchmark::DoNotOptimize(mesh.GetIndices().data());
      },
      [&] {
        RTCScene scene = OvBench::EmbreeMeshScene(device, vertices.data(), vertices.size(),
                                                  indices.data(), indices.size(), nullptr);
        rtcReleaseScene(scene);
      });
  rtcReleaseDevice(device);
}
BENCHMARK(BM_BuildVersusEmbree)->Unit(benchmark::kMillisecond);

}  // namespace
