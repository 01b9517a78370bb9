// Standard projects against the bare LZ4 calls, in the same run:
// - streaming: every level-3 block of a 16-bit project (block 64^3, height 3) requested
//   asynchronously and polled until valid, against pread of the same records plus a
//   one-thread LZ4_decompress_safe into buffers it keeps from round to round;
// - writing: AddBlock of the project's rasters through FinilizeConversion, against a
//   one-thread LZ4_compress_default of them. This one builds a new project per iteration.
// Both report "ratio" as our MB/s over the peer's (higher is better) with "threads", the
// hardware thread count, and the page faults per iteration of each side. Both sides run
// OvBench::kWarmRounds untimed rounds first. The page cache is warm: the file was just
// written and is read before timing. The streamed project stays open; its cache is emptied
// between rounds, so every round loads all blocks again into buffers the last round freed.
#include <fcntl.h>
#include <lz4.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "scratch.h"
#include "projectfileio/projectio.h"

namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBlock = 64;
constexpr int kHeight = 3;
constexpr int kFirstLeaf = 73;  // level 3 starts after 1 + 8 + 64 blocks
constexpr int kLeaves = 512;
constexpr int kBlocks = kFirstLeaf + kLeaves;
constexpr uint64_t kBlockBytes = uint64_t(kBlock) * kBlock * kBlock * 2;


// Every block of the project, 16-bit voxels that LZ4 packs to about half: each row is half
// smooth, half noise.
std::vector<Raster> MakeBlocks() {
  std::vector<Raster> blocks;
  std::mt19937 random(5);
  for (int b = 0; b < kBlocks; ++b) {
    Raster r = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kBlock));
    auto* v = reinterpret_cast<uint16_t*>(r.GetScanLinePtr(0, 0));
    for (int row = 0; row < kBlock * kBlock; ++row)
      for (int x = 0; x < kBlock; ++x)
        v[row * kBlock + x] = x < kBlock / 2 ? uint16_t(row / 64 + b) : uint16_t(random());
    blocks.push_back(r);
  }
  return blocks;
}

// Writes the blocks as a new project; returns false when the project did not finish.
bool WriteProject(const fs::path& folder, const std::string& name,
                  const std::vector<Raster>& blocks, double* seconds) {
  ProjectIO::Project p = ProjectIO::CreateProject(folder, name);
  p.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(kBlock), 1, kHeight);
  const auto t0 = Clock::now();
  for (int b = 0; b < kBlocks; ++b)
    if (!p.AddBlock(blocks[size_t(b)], 0, b, MemoryReservation(), false)) return false;
  p.FinilizeConversion();
  if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return p.GetStatus() == ProjectIO::PS_CONVERSION_DONE;
}

struct RecordSpan {
  uint64_t offset;
  uint32_t size;
};

// The records of the leaves as the index gives them (offset of the record, payload size).
std::vector<RecordSpan> LeafRecords(const fs::path& ovg) {
  std::vector<RecordSpan> spans;
  const int fd = open(ovg.c_str(), O_RDONLY);
  const off_t end = lseek(fd, 0, SEEK_END);
  uint64_t indexOffset = 0;
  if (pread(fd, &indexOffset, 8, end - 12) != 8) std::abort();
  for (int b = 0; b < kLeaves; ++b) {
    RecordSpan s{};
    if (pread(fd, &s.offset, 8, off_t(indexOffset + 12 + 8 * uint64_t(kFirstLeaf + b))) != 8 ||
        pread(fd, &s.size, 4, off_t(s.offset + 4)) != 4)
      std::abort();
    spans.push_back(s);
  }
  close(fd);
  return spans;
}

// The peer of streaming: read each record's payload and decode it on one thread. Like ours,
// every decoded block gets a buffer of its own that is kept until all have arrived; the
// buffers are kept from round to round, as our pool keeps its own.
void PreadAndDecompress(int fd, const std::vector<RecordSpan>& spans, std::vector<char>& payload,
                        std::vector<std::unique_ptr<char[]>>& decoded) {
  decoded.resize(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const RecordSpan& s = spans[i];
    if (pread(fd, payload.data(), s.size, off_t(s.offset + 20)) != ssize_t(s.size)) std::abort();
    int32_t compSize = 0;
    std::memcpy(&compSize, payload.data(), 4);
    if (!decoded[i]) decoded[i].reset(new char[kBlockBytes]);
    char* out = decoded[i].get();
    if (compSize == -1)
      std::memcpy(out, payload.data() + 8, kBlockBytes);
    else if (LZ4_decompress_safe(payload.data() + 8, out, compSize, int(kBlockBytes)) !=
             int(kBlockBytes))
      std::abort();
    benchmark::DoNotOptimize(out);
  }
}

// Ours: every leaf requested at once, then polled until all are valid.
void StreamLeaves(ProjectIO::Project& p) {
  std::vector<int> pending;
  for (int b = 0; b < kLeaves; ++b) pending.push_back(kFirstLeaf + b);
  std::vector<Raster> held;  // the cache must not be asked to drop what arrived
  while (!pending.empty()) {
    std::vector<int> still;
    for (int block : pending) {
      Raster r = p.GetBlock(0, block, true);
      if (r.Valid())
        held.push_back(r);
      else
        still.push_back(block);
    }
    pending.swap(still);
    if (!pending.empty()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  benchmark::DoNotOptimize(held.data());
}

void SetRatio(benchmark::State& state, const OvBench::SideMeter& ours,
              const OvBench::SideMeter& peer, uint64_t bytes) {
  const double n = double(state.iterations());
  if (n == 0 || ours.seconds == 0 || peer.seconds == 0) return;
  state.counters["ours_MBps"] = double(bytes) * n / ours.seconds / 1e6;
  state.counters["peer_MBps"] = double(bytes) * n / peer.seconds / 1e6;
  state.counters["ratio"] = peer.seconds / ours.seconds;  // our throughput over the peer's
  state.counters["threads"] = double(std::thread::hardware_concurrency());
  OvBench::SetFaultCounters(state, ours, peer);
  state.SetBytesProcessed(int64_t(n) * int64_t(bytes));
}

void BM_StreamLeavesVersusPreadAndDecompress(benchmark::State& state) {
  OvBench::Scratch scratch(true);
  if (!WriteProject(scratch.path, "s", MakeBlocks(), nullptr)) {
    state.SkipWithError("the project was not written");
    return;
  }
  const fs::path ovg = scratch.path / "s" / "s.ovg";
  const std::vector<RecordSpan> spans = LeafRecords(ovg);
  uint64_t stored = 0;
  for (const RecordSpan& s : spans) stored += s.size;
  const int fd = open(ovg.c_str(), O_RDONLY);
  std::vector<char> payload(size_t(LZ4_compressBound(int(kBlockBytes))) + 8);
  std::vector<std::unique_ptr<char[]>> decoded;
  ProjectIO::Project p = ProjectIO::OpenProject(scratch.path / "s");
  if (p.GetStatus() != ProjectIO::PS_VALID) {
    state.SkipWithError("the project did not open");
    return;
  }
  // Empties the cache, as a viewer's eviction would, so that every round loads all blocks
  // again; never during a round.
  auto emptyCache = [&] {
    for (int i = 0; i < kBlocks; ++i) p.FreeBlock();
  };
  for (int i = 0; i < OvBench::kWarmRounds; ++i) {
    PreadAndDecompress(fd, spans, payload, decoded);
    StreamLeaves(p);
    emptyCache();
  }
  OvBench::SideMeter ours, peer;
  for (auto _ : state) {
    peer.Run([&] { PreadAndDecompress(fd, spans, payload, decoded); });
    ours.Run([&] { StreamLeaves(p); });
    state.PauseTiming();
    emptyCache();
    state.ResumeTiming();
  }
  close(fd);
  SetRatio(state, ours, peer, kLeaves * kBlockBytes);
  state.counters["compression"] = double(kLeaves * kBlockBytes) / double(stored);
}
BENCHMARK(BM_StreamLeavesVersusPreadAndDecompress)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteBlocksVersusCompressDefault(benchmark::State& state) {
  state.SetLabel("a new project per iteration");
  OvBench::Scratch scratch(true);
  const std::vector<Raster> blocks = MakeBlocks();
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(int(kBlockBytes))));
  auto compress = [&] {
    for (const Raster& r : blocks) {
      const int c = LZ4_compress_default(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)),
                                         packed.data(), int(kBlockBytes), int(packed.size()));
      benchmark::DoNotOptimize(c);
    }
  };
  int round = 0;
  // Writes one project, timed from its first block to its index; false when it failed.
  auto write = [&](OvBench::SideMeter* meter) {
    const std::string name = "w" + std::to_string(round++);
    double seconds = 0;
    const double faults = OvBench::PageFaults();
    const bool written = WriteProject(scratch.path, name, blocks, &seconds);
    if (meter) {
      meter->seconds += seconds;
      meter->faults += OvBench::PageFaults() - faults;
    }
    boost::system::error_code ec;
    fs::remove_all(scratch.path / name, ec);
    return written;
  };
  for (int i = 0; i < OvBench::kWarmRounds; ++i) {
    compress();
    if (!write(nullptr)) {
      state.SkipWithError("the project was not written");
      return;
    }
  }
  OvBench::SideMeter ours, peer;
  for (auto _ : state) {
    peer.Run(compress);
    state.PauseTiming();
    const bool written = write(&ours);
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("the project was not written");
      break;
    }
  }
  SetRatio(state, ours, peer, kBlocks * kBlockBytes);
}
BENCHMARK(BM_WriteBlocksVersusCompressDefault)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
