// Raster operations on 256^3 blocks (larger than the caches), single-threaded. Each case
// times a memcpy of the stated bytes in the same run; the counter "vs_memcpy" is ours/memcpy.
// Results are taken from the engine's buffer pool, as in a conversion, so after the warm
// rounds neither side touches fresh pages (see the fault counters).
// Targets: Place <= 1.5x (bytes placed); DownSample2X mean <= 3x and majority <= 8x (source);
// ConvertTo16Bit and ConvertToFloat <= 1.2x (the result's bytes), ConvertTo8Bit <= 2x (the
// source's); LinearTransform R16 <= 3x (source).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/raster.h"

namespace {

constexpr int kSide = 256;

Raster Random(Raster::DataType type, int side) {
  Raster r = Raster::ConstructEmpty(type, glm::ivec3(side));
  std::mt19937 rng(1);
  uint32_t* p = reinterpret_cast<uint32_t*>(r.GetScanLinePtr(0, 0));
  for (uint64_t i = 0; i < r.GetDataSize() / 4; ++i) p[i] = rng();
  return r;
}

// Label volume of uniform 8^3 regions.
Raster Labels(int side) {
  Raster r = Raster::ConstructEmpty(Raster::R16, glm::ivec3(side));
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(r.GetScanLinePtr(y, z));
      for (int x = 0; x < side; ++x) row[x] = uint16_t((x / 8) + 37 * (y / 8) + 101 * (z / 8));
    }
  return r;
}

template <typename Ours>
void Compare(benchmark::State& state, uint64_t bytes, Ours&& ours) {
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  OvBench::CompareWithPeer(
      state, ours, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
      });
  if (state.counters.count("ratio")) state.counters["vs_memcpy"] = state.counters["ratio"];
}

void BM_PlaceEightChildren(benchmark::State& state) {
  std::vector<Raster> children;
  for (int i = 0; i < 8; ++i) children.push_back(Random(Raster::R16, kSide / 2));
  Raster parent = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide));
  Compare(state, parent.GetDataSize(), [&] {
    for (int i = 0; i < 8; ++i) parent.Place(children[size_t(i)], Raster::GetMask(i) * (kSide / 2));
    benchmark::ClobberMemory();
  });
}

void BM_DownSampleMean(benchmark::State& state) {
  Raster src = Random(static_cast<Raster::DataType>(state.range(0)), kSide);
  Compare(state, src.GetDataSize(), [&] { benchmark::DoNotOptimize(src.DownSample2X()); });
}

void BM_DownSampleMajority(benchmark::State& state) {
  Raster src = Labels(kSide);
  Compare(state, src.GetDataSize(), [&] { benchmark::DoNotOptimize(src.DownSample2X(glm::ivec3(0), true)); });
}

void BM_ConvertTo8Bit(benchmark::State& state) {
  Raster src = Random(Raster::R16, kSide);
  Compare(state, src.GetDataSize(), [&] { benchmark::DoNotOptimize(src.ConvertTo8Bit()); });
}

void BM_ConvertTo16Bit(benchmark::State& state) {
  Raster src = Random(Raster::R8, kSide);
  Compare(state, src.GetDataSize() * 2, [&] { benchmark::DoNotOptimize(src.ConvertTo16Bit()); });
}

void BM_ConvertToFloat(benchmark::State& state) {
  Raster src = Random(Raster::R16, kSide);
  Compare(state, src.GetDataSize() * 2, [&] { benchmark::DoNotOptimize(src.ConvertToFloat()); });
}

void BM_LinearTransform16(benchmark::State& state) {
  Raster src = Random(Raster::R16, kSide);
  Compare(state, src.GetDataSize(), [&] { benchmark::DoNotOptimize(src.LinearTransform(1.5f, -100.0f)); });
}

}  // namespace

BENCHMARK(BM_PlaceEightChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMean)->Arg(Raster::R8)->Arg(Raster::R16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSampleMajority)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertTo16Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearTransform16)->Unit(benchmark::kMillisecond);
