// Binary deltas of a 256 KiB stored section table (counting points, labels and a palette)
// against a copy with 10 scattered edits, warm buffers, single-threaded.
// Targets: decoding into a reused vector <= 1.5x memcpy of the 256 KiB; encoding <= 5x two
// memcpys of the two buffers (reading both is the floor).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "benchutil.h"
#include "multiplayer/bdelta.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/statepayloads.h"
#include "statesync/worldstate.h"

namespace {

struct Pair {
  std::vector<uint8_t> old, now;
};

// A stored table of about 256 KiB and a copy with 10 edits: changed bytes, a few inserted
// and a few removed, spread over the whole table.
const Pair& SectionPair() {
  static const Pair pair = [] {
    std::mt19937 random(3);
    StateSync::WorldState state;
    std::vector<CountingPointManager::ColorPoint> points(11000);
    for (auto& p : points)
      p = {{float(random() % 1000), float(random() % 1000), float(random() % 100)},
           int(random() % 8),
           int(random())};
    state.WriteSection(7, points);
    std::vector<LabelManager::PlacedLabelInfo> labels(200);
    for (size_t i = 0; i < labels.size(); ++i)
      labels[i] = {{float(i), 0, 0}, "label " + std::to_string(i), 1.0f};
    state.WriteSection(28, labels);
    Raster palette = Raster::ConstructEmpty(Raster::RGBA8, {256, 1, 1});
    for (uint64_t i = 0; i < palette.GetDataSize(); ++i)
      palette.GetScanLinePtr(0, 0)[i] = uint8_t(random());
    state.WriteSection(22, palette);
    QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
    state.WriteSections(file);
    Pair p;
    p.old.assign(file.GetPointerConst(), file.GetPointerConst() + file.GetSize());
    p.now = p.old;
    for (int edit = 0; edit < 10; ++edit) {
      const size_t at = p.now.size() / 11 * size_t(edit + 1);
      if (edit % 3 == 0)
        p.now.insert(p.now.begin() + long(at), 4, uint8_t(edit));
      else if (edit % 3 == 1)
        p.now.erase(p.now.begin() + long(at), p.now.begin() + long(at) + 4);
      else
        p.now[at] ^= 0x5A;
    }
    return p;
  }();
  return pair;
}

void BM_DecodeCopyDominatedDelta(benchmark::State& state) {
  const Pair& p = SectionPair();
  std::vector<uint8_t> delta, out, copy(p.now.size());
  BinaryDeltaEncode(p.old.data(), p.old.size(), p.now.data(), p.now.size(), delta);
  BinaryDeltaDecode(p.old.data(), p.old.size(), delta.data(), delta.size(), out);
  state.counters["delta_bytes"] = double(delta.size());
  OvBench::CompareWithPeer(
      state,
      [&] {
        BinaryDeltaDecode(p.old.data(), p.old.size(), delta.data(), delta.size(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), p.now.data(), p.now.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      });
}

void BM_EncodeCopyDominatedDelta(benchmark::State& state) {
  const Pair& p = SectionPair();
  std::vector<uint8_t> delta, a(p.old.size()), b(p.now.size());
  BinaryDeltaEncode(p.old.data(), p.old.size(), p.now.data(), p.now.size(), delta);
  OvBench::CompareWithPeer(
      state,
      [&] {
        BinaryDeltaEncode(p.old.data(), p.old.size(), p.now.data(), p.now.size(), delta);
        benchmark::DoNotOptimize(delta.data());
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(a.data(), p.old.data(), p.old.size());
        std::memcpy(b.data(), p.now.data(), p.now.size());
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
      });
  state.counters["delta_bytes"] = double(delta.size());
}

BENCHMARK(BM_DecodeCopyDominatedDelta)->MinTime(0.5);
BENCHMARK(BM_EncodeCopyDominatedDelta)->MinTime(0.5);

}  // namespace
