// The octree driver against plain references, in one hidden window (run under xvfb-run),
// over an in-memory project and 4 GiB of fake free video memory:
//   - steady-state Update (the view's blocks all on the card) against the brute force: the
//     same refinement test on the same published view for every block id, its box computed
//     from the id; a still view, and one that moves by a micrometre every frame, which makes
//     every update run its selection pass;
//   - frames to converge after a view change (overview -> inside, then a 90-degree turn),
//     reads finishing between frames, against a streamer that asks for the new view's whole
//     final draw set in its first frame and uploads under the same per-frame cap;
//   - LoadBlock of 64^3 16-bit blocks against bare glTexImage3D of the same bytes into
//     existing textures;
//   - evicting 1,000 of 10,000 cached blocks against the same 1,000 VolumeTexture::Reset
//     calls plus one make_heap and 1,000 pop_heap on the stamps.
// Rasters, textures, views and request lists exist before anything is timed: both sides run
// their warm rounds first.
#include "platform/gl/glloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchgl.h"
#include "benchutil.h"
#include "foundation/voxels/octreedriver.h"
#include "platform/videomemory.h"
#include "support/defaultsettings.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"

namespace {

using OvTest::MemoryProject;

// The shipped settings in a private HOME, and 4 GiB of free video memory.
void Environment() {
  static OvTest::DefaultSettings* settings = [] {
    Platform::SetFakeFreeVideoMemoryKiB(4 * 1024 * 1024);
    return new OvTest::DefaultSettings();
  }();
  (void)settings;
}

// An 800-pixel-tall view over 90 degrees.
constexpr float kPixelsPerRadian = 800.0f / 1.5707964f;

void Look(OctreeDriverTestPeer& peer, const glm::vec3& eye, const glm::vec3& direction) {
  OvTest::Look(peer, eye, eye + direction, kPixelsPerRadian);
}

// The overview: the whole volume from two diagonals away.
const glm::vec3 kOverviewEye(-4.0f, -4.0f, 4.0f);
const glm::vec3 kOverviewDirection(1.0f, 1.0f, -1.0f);

struct Setup {
  std::shared_ptr<MemoryProject> project;
  OvTest::DriverRig rig;
  OctreeDriver driver;
};

std::unique_ptr<Setup> MakeSetup(const MemoryProject::Options& options) {
  auto setup = std::make_unique<Setup>();
  setup->project = MemoryProject::Create(options);
  setup->rig.Init(setup->driver, setup->project);
  return setup;
}

int Converge(Setup& s, int64_t* uploads = nullptr) {
  return OvTest::Converge(s.driver, *s.project, uploads);
}

// --- Steady-state update

Box BoxOf(const OctreeDriver& driver, const Box& root, int id, int K) {
  int path[32];
  int depth = 0;
  for (int n = id; n > 0; n = (n - 1) / K) path[depth++] = (n - 1) % K;
  Box box = root;
  while (depth > 0) box = driver.GetChildBox(box, path[--depth]);
  return box;
}

// `moving`: the eye alternates between two points a micrometre apart, so every update runs
// its full selection pass over the same blocks (a still view skips the pass).
void SteadyUpdate(benchmark::State& state, int K, int height, bool inside, bool moving) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  Environment();
  MemoryProject::Options options;
  options.treeK = K;
  options.height = height;
  options.blockSize = glm::ivec3(8);
  auto s = MakeSetup(options);
  OctreeDriverTestPeer peer(s->driver);
  const glm::vec3 eye = inside ? glm::vec3(0.0f) : kOverviewEye;
  const glm::vec3 direction = inside ? glm::vec3(0.3f, 1.0f, -0.2f) : kOverviewDirection;
  Look(peer, eye, direction);
  if (Converge(*s) < 0) return state.SkipWithError("did not converge");
  bool odd = false;
  const Box root = peer.RootBox();
  const int nodes = peer.NodeCount();
  int refined = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        if (moving) peer.SetFakeHead(eye + glm::vec3((odd = !odd) ? 1e-6f : 0.0f));
        s->driver.Update();
      },
      [&] {
        const OctreeView& view = peer.PublishedView();
        int count = 0;
        for (int id = 0; id < nodes; ++id)
          count += NeedsRefinement(view, BoxOf(s->driver, root, id, K));
        refined = count;
      });
  state.counters["blocks"] = nodes;
  state.counters["drawn"] = double(peer.CollectDrawListIDs().size());
  benchmark::DoNotOptimize(refined);
}

void BM_SteadyUpdate_Overview(benchmark::State& state) {
  SteadyUpdate(state, int(state.range(0)), int(state.range(1)), false, false);
}
void BM_SteadyUpdate_Inside(benchmark::State& state) {
  SteadyUpdate(state, int(state.range(0)), int(state.range(1)), true, false);
}
void BM_SelectionPass_Overview(benchmark::State& state) {
  SteadyUpdate(state, int(state.range(0)), int(state.range(1)), false, true);
}
void BM_SelectionPass_Inside(benchmark::State& state) {
  SteadyUpdate(state, int(state.range(0)), int(state.range(1)), true, true);
}
#define OV_TREE_SIZES ->Args({8, 3})->Args({8, 4})->Args({8, 5})->Args({8, 6})->Args({4, 10})
BENCHMARK(BM_SteadyUpdate_Overview) OV_TREE_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyUpdate_Inside) OV_TREE_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionPass_Overview) OV_TREE_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectionPass_Inside) OV_TREE_SIZES->Unit(benchmark::kMicrosecond);

// --- Frames to converge

// The reference streamer: asks for every block of the final draw set in its first frame and
// uploads what has arrived, nearest first, under the driver's per-frame cap.
class FullSetStreamer {
 public:
  FullSetStreamer(MemoryProject& project, int nodeCount, uint64_t blockBytes)
      : m_project(project), m_textures(size_t(nodeCount)), m_blockBytes(blockBytes) {}

  // Frames until a frame asks for nothing; adds the uploads to `uploads`.
  int Stream(const std::vector<DrawListEntry>& target, const glm::vec3& eye, int64_t* uploads) {
    std::vector<DrawListEntry> wanted;
    for (const DrawListEntry& e : target)
      if (!m_textures[size_t(e.blockID)].HasData()) wanted.push_back(e);
    std::sort(wanted.begin(), wanted.end(), OctreeDriver::DrawListOrder{eye});
    for (int frame = 1;; ++frame) {
      uint64_t uploaded = 0;
      std::vector<DrawListEntry> missing;
      for (const DrawListEntry& e : wanted) {
        Raster raster = uploaded * m_blockBytes <= (128u << 20)
                            ? m_project.GetBlock(0, e.blockID, true, [] { return true; })
                            : Raster();
        if (raster.Valid()) {
          m_textures[size_t(e.blockID)].SetRaster(raster);
          ++uploaded;
        } else {
          missing.push_back(e);
        }
      }
      *uploads += int64_t(uploaded);
      m_project.Drain();
      if (wanted.empty()) return frame;
      wanted.swap(missing);
    }
  }

 private:
  MemoryProject& m_project;
  std::vector<VolumeTexture> m_textures;
  uint64_t m_blockBytes;
};

void BM_FramesToConverge(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  Environment();
  MemoryProject::Options options;
  options.treeK = 8;
  options.height = 4;
  options.blockSize = glm::ivec3(64);
  options.immediate = false;
  const glm::vec3 inside(0.05f, 0.02f, -0.03f);
  const glm::vec3 ahead(1.0f, 0.2f, 0.1f), turned(-0.2f, 1.0f, 0.1f);
  double ours = 0, reference = 0, oursSeconds = 0, referenceSeconds = 0;
  int64_t oursBlocks = 0, referenceBlocks = 0;
  for (auto _ : state) {
    // Ours: overview first (untimed), then inside, then the turn.
    auto s = MakeSetup(options);
    OctreeDriverTestPeer peer(s->driver);
    Look(peer, kOverviewEye, kOverviewDirection);
    Converge(*s);
    std::vector<std::vector<DrawListEntry>> targets;
    for (const glm::vec3& direction : {ahead, turned}) {
      Look(peer, inside, direction);
      const auto t0 = std::chrono::steady_clock::now();
      ours += Converge(*s, &oursBlocks);
      oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      peer.CollectDrawListIDs();
      targets.push_back(peer.DrawList());
    }
    // The reference over a fresh project, from the same overview.
    auto r = MakeSetup(options);
    OctreeDriverTestPeer overview(r->driver);
    Look(overview, kOverviewEye, kOverviewDirection);
    Converge(*r);
    overview.CollectDrawListIDs();
    FullSetStreamer streamer(*r->project, overview.NodeCount(), uint64_t(overview.BlockBytes()));
    int64_t ignored = 0;
    streamer.Stream(overview.DrawList(), kOverviewEye, &ignored);
    for (const auto& target : targets) {
      const auto t0 = std::chrono::steady_clock::now();
      reference += streamer.Stream(target, inside, &referenceBlocks);
      referenceSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  const double n = double(state.iterations());
  const double mib = double(256 * 1024) / double(1 << 20);
  state.counters["ours_frames"] = ours / n;
  state.counters["peer_frames"] = reference / n;
  state.counters["ratio"] = ours / reference;
  state.counters["ours_MiBps"] = double(oursBlocks) * mib / oursSeconds;
  state.counters["peer_MiBps"] = double(referenceBlocks) * mib / referenceSeconds;
}
BENCHMARK(BM_FramesToConverge)->Iterations(2)->Unit(benchmark::kMillisecond);

// --- Upload

void BM_LoadBlock(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  Environment();
  constexpr int kBlocks = 32;
  MemoryProject::Options options;
  options.height = 2;
  options.blockSize = glm::ivec3(64);
  options.dataType = ProjectIO::UINT16;
  auto s = MakeSetup(options);
  OctreeDriverTestPeer peer(s->driver);
  const Box root = peer.RootBox();
  const Raster block = s->project->SharedRaster();
  std::vector<GLuint> names(kBlocks);
  glGenTextures(kBlocks, names.data());
  for (GLuint name : names) {
    glBindTexture(GL_TEXTURE_3D, name);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, 64, 64, 64, 0, GL_RED, GL_UNSIGNED_SHORT, nullptr);
  }
  glBindTexture(GL_TEXTURE_3D, 0);
  OvBench::CompareWithPeer(
      state,
      [&] {
        peer.ResetUploadCount();
        for (int id = 1; id <= kBlocks; ++id) peer.LoadBlock({id, 0.0f, root, root});
        glFinish();
      },
      [&] {
        for (GLuint name : names) {
          glBindTexture(GL_TEXTURE_3D, name);
          glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, 64, 64, 64, 0, GL_RED, GL_UNSIGNED_SHORT,
                       block.GetScanLinePtr(0, 0));
        }
        glBindTexture(GL_TEXTURE_3D, 0);
        glFinish();
      });
  glDeleteTextures(kBlocks, names.data());
  state.counters["blocks"] = kBlocks;
}
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMillisecond);

// --- Eviction

void BM_Eviction(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  Environment();
  constexpr int kCached = 10000, kVictims = 1000;
  MemoryProject::Options options;
  options.height = 5;  // 37,449 blocks
  options.blockSize = glm::ivec3(8);
  auto s = MakeSetup(options);
  OctreeDriverTestPeer peer(s->driver);
  const Box root = peer.RootBox();
  // Ours: 10,000 blocks cached with distinct stamps; the budget leaves room for 9,000.
  auto fill = [&] {
    peer.ResetUploadCount();
    peer.SetMemoryBudget(uint64_t(1) << 40);
    for (int id = 0; id < kCached; ++id)
      if (!s->driver.GetNodeByID(id)->loaded) peer.LoadBlock({id, 0.0f, root, root});
    peer.SetMemoryBudget(uint64_t(peer.BlockBytes()) * (kCached - kVictims));
  };
  // The reference: the same textures and stamps, evicted by a plain heap.
  std::vector<VolumeTexture> textures(kCached);
  std::vector<int64_t> stamps(kCached);
  std::vector<int> heap(kCached);
  const Raster block = s->project->SharedRaster();
  int64_t stamp = 0;
  auto refill = [&] {
    for (int id = 0; id < kCached; ++id) {
      if (!textures[size_t(id)].HasData()) textures[size_t(id)].SetRaster(block);
      stamps[size_t(id)] = stamp++;
      heap[size_t(id)] = id;
    }
  };
  auto later = [&](int a, int b) { return stamps[size_t(a)] > stamps[size_t(b)]; };
  auto ours = [&] { peer.Evict(); };
  auto reference = [&] {
    std::make_heap(heap.begin(), heap.end(), later);
    for (int i = 0; i < kVictims; ++i) {
      std::pop_heap(heap.begin(), heap.end() - i, later);
      textures[size_t(heap[size_t(kCached - 1 - i)])].Reset();
    }
  };
  for (int i = 0; i < OvBench::kWarmRounds; ++i) {
    refill();
    reference();
    fill();
    ours();
  }
  OvBench::SideMeter o, p;
  for (auto _ : state) {
    state.PauseTiming();
    refill();
    fill();
    state.ResumeTiming();
    p.Run(reference);
    o.Run(ours);
    if (peer.CachedBlockCount() != kCached - kVictims) return state.SkipWithError("wrong count");
  }
  const double n = double(state.iterations());
  state.counters["ours_us"] = o.seconds / n * 1e6;
  state.counters["peer_us"] = p.seconds / n * 1e6;
  state.counters["ratio"] = o.seconds / p.seconds;
  OvBench::SetFaultCounters(state, o, p);
}
BENCHMARK(BM_Eviction)->Unit(benchmark::kMillisecond);

}  // namespace
