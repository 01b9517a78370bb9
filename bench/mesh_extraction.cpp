// Surface meshes from a mask, against Python peers on the same data (bench/peer_meshes.py).
//
// Source: a 256^3 binary mask of seeded overlapping spheres, made once in memory and written
// for the peer. Ours marches it as 64 blocks of 64^3 cells (each block raster one voxel larger,
// as the mask-cull pass leaves it, prepared untimed) and welds the pieces:
//   - BM_MarchingCubesOneThread: every block on the calling thread, then welding; against one
//     run of skimage.measure.marching_cubes (Lewiner, level 0.5) on the same array. Target:
//     ratio <= 1.5.
//   - BM_MarchingCubesSharedPool: the blocks on the engine's shared task pool; target: ratio
//     below 1.
//   - BM_Simplification: our welded mesh reduced to a third, against open3d's
//     simplify_quadric_decimation to the same target on the same mesh. Target: ratio <= 2.
// The peer times are the median of its own repeats, start-up and loading excluded; ours the
// median of as many runs. "ratio" is ours / peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// kSize must be a multiple of kBlock: the block count per axis is the integer quotient, 256 / 64 =
// 4, and a remainder would leave voxels that no block covers.
constexpr int kSize = 256;
constexpr int kBlock = 64;
// Used for our runs and passed to the peer script, so both medians come from the same number of
// repeats.
constexpr int kRepeats = 5;
const std::string kPython = "/usr/bin/python3";
const std::string kScript = std::string(OV_SOURCE_ROOT) + "bench/peer_meshes.py";

// Created on the first call and kept for the whole process. An empty TMPDIR counts as unset.
// Nothing here deletes the folder, so its files stay after the run and the next run overwrites
// them.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path p = fs::path(tmp && *tmp ? tmp : "/tmp") / "orvanta-bench-mesh-extraction";
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

struct Source {
  std::vector<uint8_t> volume;  // z, y, x
  std::vector<Raster> blocks;   // 65^3 each, in block order
  std::vector<glm::ivec3> origins;
  std::string rawPath;
};

// Built on the first call and shared read-only afterwards. That first call fills the mask, writes
// the raw file and cuts the blocks, so it has to happen before any timing starts. The fixed seed
// gives the same spheres on each run.
const Source& GetSource() {
  static const Source source = [] {
    Source s;
    s.volume.assign(size_t(kSize) * kSize * kSize, 0);
    std::mt19937 rng(20250607);
    std::uniform_real_distribution<float> centre(20.0f, 236.0f), radius(6.0f, 28.0f);
    for (int b = 0; b < 60; ++b) {
      const glm::vec3 c(centre(rng), centre(rng), centre(rng));
      const float r = radius(rng);
      // Clamping to 1 here and to kSize - 1 below keeps the outermost voxel layer empty, so no
      // sphere is cut open at the volume's edge. A centre at 20 with radius 28 would start at -8
      // and starts at 1 instead; one at 236 would reach 264 and stops at 254.
      const glm::ivec3 lo = glm::max(glm::ivec3(c - r), glm::ivec3(1));
      // The + 1 makes up for the cast rounding down, as hi is an exclusive bound.
      const glm::ivec3 hi = glm::min(glm::ivec3(c + r) + 1, glm::ivec3(kSize - 1));
      for (int z = lo.z; z < hi.z; ++z)
        for (int y = lo.y; y < hi.y; ++y)
          for (int x = lo.x; x < hi.x; ++x) {
            const glm::vec3 d = glm::vec3(x, y, z) - c;
            if (glm::dot(d, d) < r * r) s.volume[(size_t(z) * kSize + size_t(y)) * kSize + size_t(x)] = 1;
          }
    }
    s.rawPath = (WorkFolder() / "mask-256.raw").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // peer opens it. It holds one byte a voxel with x running fastest, 16,777,216 bytes.
    std::ofstream(s.rawPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(s.volume.data()), std::streamsize(s.volume.size()));
    const int n = kSize / kBlock;
    for (int bz = 0; bz < n; ++bz)
      for (int by = 0; by < n; ++by)
        for (int bx = 0; bx < n; ++bx) {
          const glm::ivec3 o = kBlock * glm::ivec3(bx, by, bz);
          Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kBlock + 1));
          for (int z = 0; z <= kBlock; ++z)
            for (int y = 0; y <= kBlock; ++y)
              for (int x = 0; x <= kBlock; ++x) {
                const glm::ivec3 p = o + glm::ivec3(x, y, z);
                // Neighbouring blocks share a voxel layer: x = 64 of the first block is voxel 64,
                // which is also x = 0 of the second. In the last block (origin 192) x = 64 would
                // be voxel 256, outside the mask, so that layer keeps what ConstructEmpty left
                // there.
                if (glm::all(glm::lessThan(p, glm::ivec3(kSize))))
                  r.GetScanLinePtr(y, z)[x] =
                      s.volume[(size_t(p.z) * kSize + size_t(p.y)) * kSize + size_t(p.x)];
              }
          // Blocks and origins are filled in step, so the same index i names a raster and its
          // place in the volume.
          s.blocks.push_back(r);
          s.origins.push_back(o);
        }
    return s;
  }();
  return source;
}

// Takes the store from the caller so that one store serves run after run; the reset comes before
// the first block so that each run starts afresh. The returned mesh is the welded whole, so a
// timing of this call covers marching and welding.
std::shared_ptr<MarchingCubesMesh> MarchOneThread(MeshPieceStore& store) {
  const Source& s = GetSource();
  store.Reset(1);
  for (size_t i = 0; i < s.blocks.size(); ++i)
    MarchByteBlock(s.blocks[i], glm::ivec3(0), glm::ivec3(kBlock), s.origins[i],
                   glm::ivec3(kSize), store, 0);
  return MergeMeshPieces(store, false, 1, glm::ivec3(kSize));
}

// The same work as MarchOneThread with one task a block. The tasks add to one store at the same
// time and in no fixed order, so this relies on MarchByteBlock accepting concurrent callers.
std::shared_ptr<MarchingCubesMesh> MarchOnPool(MeshPieceStore& store) {
  const Source& s = GetSource();
  store.Reset(1);
  TaskManager* pool = TaskManager::GetInstance();
  // Set to the full block count before the first task is queued, because early tasks can finish
  // while later ones are still being added.
  std::atomic<int> pending{int(s.blocks.size())};
  std::mutex lock;
  std::condition_variable done;
  // The index is captured by value, since the loop moves on before the task runs.
  for (size_t i = 0; i < s.blocks.size(); ++i)
    pool->AddTask(new TaskManager::Task([&, i] {
      MarchByteBlock(s.blocks[i], glm::ivec3(0), glm::ivec3(kBlock), s.origins[i],
                     glm::ivec3(kSize), store, 0);
      if (--pending == 0) {
        std::lock_guard<std::mutex> guard(lock);
        done.notify_all();
      }
    }));
  {
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return pending == 0; });
  }
  return MergeMeshPieces(store, false, 1, glm::ivec3(kSize));
}

// The seconds are those the script prints about itself, which is how interpreter start-up and file
// loading stay out of the ratio. The triangle count goes to the out parameter, which must not be
// null.
double PeerMarchingCubes(double* triangles) {
  const std::string text = OvBench::RunProgram(
      {kPython, kScript, "mc", GetSource().rawPath, std::to_string(kSize), std::to_string(kRepeats)});
  *triangles = OvBench::JsonNumber(text, "triangles");
  return OvBench::JsonNumber(text, "seconds");
}

template <typename F>
double MedianSeconds(F f) {
  std::vector<double> t;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    f();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  // With five sorted times this is t[2], so up to two slow outliers, such as a first run with cold
  // caches, don't move the result.
  return t[t.size() / 2];
}

void Report(benchmark::State& state, double ours, double peer) {
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  // A peer time of zero gives a ratio of 0, which means that there was nothing to compare with,
  // not that our side met its target.
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_MarchingCubesOneThread(benchmark::State& state) {
  MeshPieceStore store;
  uint64_t triangles = 0;
  double peerTriangles = 0;
  // This call also triggers GetSource, so building the mask stays out of the measured runs.
  MarchOneThread(store);  // warm the thread's scratch
  for (auto _ : state) {
    const double peer = PeerMarchingCubes(&peerTriangles);
    const double ours = MedianSeconds([&] { triangles = MarchOneThread(store)->triangleCount; });
    Report(state, ours, peer);
  }
  state.counters["triangles"] = double(triangles);
  state.counters["peer_triangles"] = peerTriangles;
}
// One iteration is enough because the body repeats the work itself. The time the framework prints
// includes the peer's process, so read the counters for the comparison.
BENCHMARK(BM_MarchingCubesOneThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MarchingCubesSharedPool(benchmark::State& state) {
  MeshPieceStore store;
  double peerTriangles = 0;
  MarchOnPool(store);
  for (auto _ : state) {
    const double peer = PeerMarchingCubes(&peerTriangles);
    const double ours = MedianSeconds([&] { MarchOnPool(store); });
    Report(state, ours, peer);
  }
}
BENCHMARK(BM_MarchingCubesSharedPool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Simplification(benchmark::State& state) {
  MeshPieceStore store;
  const auto mesh = MarchOneThread(store);
  const fs::path verts = WorkFolder() / "mesh.f32", tris = WorkFolder() / "mesh.i32";
  {
    // The inner scope closes both streams, which flushes them before the script reads the files.
    std::ofstream v(verts, std::ios::binary), t(tris, std::ios::binary);
    // Only the positions go out, 12 bytes a vertex, as the peer needs no other attribute.
    for (const auto& vertex : mesh->vertices)
      v.write(reinterpret_cast<const char*>(&vertex.position), sizeof(glm::vec3));
    for (uint64_t i : mesh->indices) {
      // The file holds 32-bit indices, so the mesh must have fewer than 2^31 vertices.
      const int32_t index = int32_t(i);
      t.write(reinterpret_cast<const char*>(&index), sizeof index);
    }
  }
  const int target = int(mesh->triangleCount / 3);
  uint64_t reached = 0;
  for (auto _ : state) {
    const std::string text =
        OvBench::RunProgram({kPython, kScript, "simplify", verts.string(), tris.string(),
                             std::to_string(target), std::to_string(kRepeats)});
    const double peer = OvBench::JsonNumber(text, "seconds");
    state.counters["peer_triangles"] = OvBench::JsonNumber(text, "triangles");
    const double ours = MedianSeconds([&] {
      // Simplification changes the mesh in place, so each repeat needs a fresh copy. The copying
      // is part of our measured time.
      MarchingCubesMesh copy = *mesh;
      SimplifyMesh(copy, target);
      reached = copy.triangleCount;
    });
    Report(state, ours, peer);
  }
  // Reported beside the target because a simplifier may stop at a slightly different count.
  state.counters["triangles"] = double(reached);
  state.counters["target"] = double(target);
}
BENCHMARK(BM_Simplification)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
