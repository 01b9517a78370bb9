// Automatic counting of one 256^3 8-bit tile against a scipy/skimage peer on the same array
// (bench/peer_counting.py): ours smooths, builds the distance field and climbs on Mesa's
// llvmpipe (the filters' compute passes, read-backs included); the peer runs
// gaussian_filter, distance_transform_edt and peak_local_max. Target: ratio at most 2.
// The CPU climber on our distance field against peak_local_max of the same field: at most 1.
// Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>

#include "benchgl.h"
#include "benchutil.h"
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/peakclimber.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "peerprocess.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"

namespace {

constexpr int kN = 256;
// Kernel and climber window in voxels; the peer's sigma and minimum distance follow it.
constexpr float kKernel = 6.0f;

// 300 blurred spheres (sigma 3) over noise, z, y, x order.
Raster Tile() {
  Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kN));
  std::mt19937 random(5);
  std::vector<float> field(size_t(kN) * kN * kN, 0.0f);
  for (int s = 0; s < 300; ++s) {
    const glm::ivec3 c(random() % kN, random() % kN, random() % kN);
    for (int z = std::max(0, c.z - 10); z < std::min(kN, c.z + 11); ++z)
      for (int y = std::max(0, c.y - 10); y < std::min(kN, c.y + 11); ++y)
        for (int x = std::max(0, c.x - 10); x < std::min(kN, c.x + 11); ++x) {
          const glm::vec3 d = glm::vec3(x, y, z) - glm::vec3(c);
          field[(size_t(z) * kN + y) * kN + x] += 200.0f * std::exp(-glm::dot(d, d) / 18.0f);
        }
  }
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x)
        r.GetScanLinePtr(y, z)[x] =
            uint8_t(std::min(255.0f, field[(size_t(z) * kN + y) * kN + x] + float(random() % 16)));
  return r;
}

struct Fixture {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  Raster tile = Tile();
  VolumeTexture block;
  std::shared_ptr<VolumeTexture> smoothed = std::make_shared<VolumeTexture>();
  SeparableConvFilter convolution{glm::vec3(kN), glm::vec3(1), 0.25f};
  DistanceFieldFilter distance{glm::vec3(1), 0.25f};
  PeakClimber climber{glm::vec3(1), glm::vec3(kKernel), false};
  Fixture() {
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    block.SetRaster(tile);
    convolution.SetKernelSize(glm::vec3(kKernel));
    std::ofstream(dir / "tile.u8", std::ios::binary)
        .write(reinterpret_cast<const char*>(tile.GetScanLinePtr(0, 0)),
               std::streamsize(tile.GetDataSize()));
  }
  // Smoothing, distance field and the GPU climb; the number of spots.
  size_t Count(std::shared_ptr<Raster>* fieldOut = nullptr) {
    convolution.SetRegion(glm::ivec3(0), glm::ivec3(kN), glm::vec3(1));
    convolution.SetInputTexture(&block);
    convolution.SetOutputTexture(smoothed);
    std::shared_ptr<Raster> result, field;
    convolution.Apply(result);
    distance.SetTexture(smoothed);
    distance.SetRaster(result);
    distance.Apply(field);
    climber.SetInputs(smoothed, field, glm::vec3(0), glm::vec3(1));
    const size_t spots = climber.ClimbOnGpu().size();
    if (fieldOut) *fieldOut = field;
    return spots;
  }
};

Fixture* Shared() {
  static Fixture* fixture = OvBench::HiddenGLContext() ? new Fixture() : nullptr;
  return fixture;
}

const std::string kScript = std::string(OV_SOURCE_ROOT) + "bench/peer_counting.py";

void BM_CountOneTile(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f) return state.SkipWithError("no GL context (run under xvfb-run)");
  OvBench::PeerProcess peer(kScript,
                            {"count", (f->dir / "tile.u8").string(), "256", "256", "256", "3"});
  if (!peer.Ready()) return state.SkipWithError("the peer did not start");
  size_t spots = 0;
  OvBench::CompareWithPeer(
      state, [&] { spots = f->Count(); }, [&] { peer.Run(); });
  state.counters["spots"] = double(spots);
  state.counters["peer_spots"] = peer.LastCount();
}
BENCHMARK(BM_CountOneTile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpuClimb(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f) return state.SkipWithError("no GL context (run under xvfb-run)");
  std::shared_ptr<Raster> field;
  f->Count(&field);
  std::ofstream(f->dir / "field.u8", std::ios::binary)
      .write(reinterpret_cast<const char*>(field->GetScanLinePtr(0, 0)),
             std::streamsize(field->GetDataSize()));
  OvBench::PeerProcess peer(kScript, {"peaks", (f->dir / "field.u8").string(), "256", "256", "256",
                                      std::to_string(int(kKernel))});
  if (!peer.Ready()) return state.SkipWithError("the peer did not start");
  size_t peaks = 0;
  OvBench::CompareWithPeer(
      state, [&] { peaks = f->climber.ClimbOnCpu(*field, glm::vec3(0), glm::vec3(1)).size(); },
      [&] { peer.Run(); });
  state.counters["candidates"] = double(peaks);
  state.counters["peer_peaks"] = peer.LastCount();
}
BENCHMARK(BM_CpuClimb)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
