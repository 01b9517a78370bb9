// The ray caster's voxel classification against Embree 3: every voxel of a 100^3 block casts
// one ray along the sample's normal through a 280 x 280 slab mesh (top and bottom surfaces of
// a gently curved sheet with its side walls) and counts its crossings; voxels outside the
// slab cast again through the box mesh. Embree collects every hit of the same rays through
// its intersection filter (the peer of bench/collision_mesh). One thread each; the run split
// over the shared pool is printed beside it ("pooled_us", "pooled_workers").
#include <embree3/rtcore.h>

#include <cmath>
#include <limits>
#include <vector>

#include "benchembree.h"
#include "benchutil.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "qfframework/qfscene/qfcollisionmesh.h"

namespace {

constexpr int kGrid = 280;
constexpr int kBlock = 100;

struct Mesh {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
};

// The slab between two wavy surfaces over [-60, 60]^2, as the measurement builds it.
Mesh Slab() {
  Mesh m;
  const int g = kGrid, K = g * g;
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < g; ++r)
      for (int c = 0; c < g; ++c) {
        const float x = -60.0f + 120.0f * float(c) / float(g - 1);
        const float z = -60.0f + 120.0f * float(r) / float(g - 1);
        const float y =
            (layer == 0 ? 25.0f : -25.0f) + 2.0f * std::sin(x * 0.1f) * std::cos(z * 0.1f);
        m.vertices.insert(m.vertices.end(), {x, y, z});
      }
  auto index = [g](int r, int c) { return r * g + c; };
  std::vector<int32_t> grid;
  for (int c = 0; c < g; ++c)
    for (int r = 1; r < g; ++r) {
      if (c < g - 1) grid.insert(grid.end(), {index(r - 1, c), index(r - 1, c + 1), index(r, c)});
      if (c > 0) grid.insert(grid.end(), {index(r - 1, c), index(r, c), index(r, c - 1)});
    }
  m.indices = grid;
  for (int32_t i : grid) m.indices.push_back(i + K);
  for (int column : {0, g - 1})
    for (int r = 0; r < g; ++r) {
      const int u = index(r, column);
      if (r < g - 1) m.indices.insert(m.indices.end(), {u, u + K, u + g + K});
      if (r > 0) m.indices.insert(m.indices.end(), {u + K, u, u - g});
    }
  for (int row : {0, g - 1})
    for (int c = 0; c < g; ++c) {
      const int u = index(row, c);
      if (c < g - 1) m.indices.insert(m.indices.end(), {u, u + K, u + K + 1});
      if (c > 0) m.indices.insert(m.indices.end(), {u + K, u, u - 1});
    }
  return m;
}

Mesh BoxMesh(float h) {
  Mesh m;
  for (int k = 0; k < 8; ++k)
    m.vertices.insert(m.vertices.end(), {k & 1 ? h : -h, k & 2 ? h : -h, k & 4 ? h : -h});
  m.indices = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 0, 1, 4, 5, 4, 1,
               2, 3, 6, 7, 6, 3, 0, 2, 4, 6, 4, 2, 1, 3, 5, 7, 5, 3};
  return m;
}

struct HitContext {
  RTCIntersectContext context;
  int hits = 0;
};

void CountHit(const RTCFilterFunctionNArguments* args) {
  ++reinterpret_cast<HitContext*>(args->context)->hits;
  args->valid[0] = 0;
}

RTCScene EmbreeScene(RTCDevice device, const Mesh& m) {
  return OvBench::EmbreeMeshScene(device, m.vertices.data(), m.vertices.size(), m.indices.data(),
                                  m.indices.size(), CountHit);
}

int EmbreeCrossings(RTCScene scene, const glm::vec3& o, const glm::vec3& d) {
  HitContext context;
  rtcInitIntersectContext(&context.context);
  RTCRayHit rayHit{};
  rayHit.ray.org_x = o.x, rayHit.ray.org_y = o.y, rayHit.ray.org_z = o.z;
  rayHit.ray.dir_x = d.x, rayHit.ray.dir_y = d.y, rayHit.ray.dir_z = d.z;
  rayHit.ray.tnear = 0.0f;
  rayHit.ray.tfar = std::numeric_limits<float>::infinity();
  rayHit.ray.mask = 0xFFFFFFFFu;
  rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene, &context.context, &rayHit);
  return context.hits;
}

void BM_ClassificationVersusEmbreeAllHits(benchmark::State& state) {
  const Mesh slab = Slab(), box = BoxMesh(55.0f);
  QF::CollisionMesh slabMesh, boxMesh;
  {
    Mesh a = slab, b = box;
    slabMesh.Build(a.vertices, a.indices);
    boxMesh.Build(b.vertices, b.indices);
  }
  Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kBlock));
  auto* bytes = static_cast<uint8_t*>(block.GetScanLinePtr(0, 0));
  for (uint64_t i = 0; i < block.GetDataSize(); ++i) bytes[i] = uint8_t((i * 2654435761u) >> 24);
  // Voxel (x, y, z) lies at its position from the block's corner, centred on the origin.
  const ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(float(kBlock)));
  const glm::vec3 normal(0.0f, -1.0f, 0.0f);

  RTCDevice device = rtcNewDevice("threads=1");
  RTCScene slabScene = EmbreeScene(device, slab), boxScene = EmbreeScene(device, box);

  RayCaster::VoxelSums sums;
  double peerInside = 0;
  auto ours = [&] {
    sums = RayCaster::ClassifyVoxels(block, glm::vec3(0), 1.0f, frame, normal, slabMesh, boxMesh,
                                     50.0f);
  };
  auto peer = [&] {
    peerInside = 0;
    for (int z = 0; z < kBlock; ++z)
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) {
          const glm::vec3 q =
              frame.ToCustomFrame(glm::vec3(x, y, z), ProjectIO::CoordinateFrame::BottomLeft,
                                  ProjectIO::CoordinateFrame::Voxels);
          const int n = EmbreeCrossings(slabScene, q, normal);
          if (n % 2 == 1) {
            peerInside += 1;
            continue;
          }
          benchmark::DoNotOptimize(EmbreeCrossings(boxScene, q, normal));
        }
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["band_voxels"] = sums.solid + sums.pores;
  // The pooled run beside it (the caller and every worker of the shared pool), timed once
  // warm; its sums must equal the single-threaded ones.
  const int workers = RayCaster::GetClassificationWorkers();
  RayCaster::VoxelSums pooled;
  auto pooledRun = [&] {
    pooled = RayCaster::ClassifyVoxels(block, glm::vec3(0), 1.0f, frame, normal, slabMesh, boxMesh,
                                       50.0f, workers);
  };
  pooledRun();
  OvBench::SideMeter pooledMeter;
  pooledMeter.Run(pooledRun);
  state.counters["pooled_us"] = pooledMeter.seconds * 1e6;
  state.counters["pooled_workers"] = workers;
  if (pooled.boxGraySum != sums.boxGraySum || pooled.solid != sums.solid ||
      pooled.pores != sums.pores)
    state.SkipWithError("the pooled sums differ from the single-threaded ones");
  state.counters["peer_inside"] = peerInside;

  rtcReleaseScene(slabScene);
  rtcReleaseScene(boxScene);
  rtcReleaseDevice(device);
}
BENCHMARK(BM_ClassificationVersusEmbreeAllHits)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
