// Archives against their peers, in the same run: extraction and packing of stored project
// databases against a plain read/write copy of the same bytes, LZ4 entries against the bare
// LZ4 calls, and parallel entry opens against one thread.
#include <fcntl.h>
#include <lz4.h>
#include <lz4hc.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "scratch.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"

namespace {

namespace fs = boost::filesystem;

constexpr int kDatabaseFiles = 64;
constexpr size_t kDatabaseFile = 2u << 20;
constexpr size_t kEntry = 4u << 20;


// Database-like content: incompressible enough that nobody would pack it.
std::vector<char> RandomData(size_t size, unsigned seed) {
  std::vector<char> data(size);
  std::mt19937_64 rng(seed);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  return data;
}

// Voxel- and text-like content that LZ4 packs well.
std::vector<char> CompressibleData(size_t size) {
  std::vector<char> data(size);
  std::mt19937 rng(11);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i / 64) % 200 + (rng() % 4 == 0 ? rng() % 8 : 0));
  return data;
}

// The peer of extraction and packing: read each file whole and write it elsewhere.
void PlainCopy(const std::vector<fs::path>& from, const fs::path& to, std::vector<char>& buffer) {
  fs::create_directories(to);
  for (const fs::path& source : from) {
    int in = open(source.c_str(), O_RDONLY);
    const ssize_t n = read(in, buffer.data(), buffer.size());
    close(in);
    int out = open((to / source.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (n > 0 && write(out, buffer.data(), static_cast<size_t>(n)) != n) std::abort();
    close(out);
  }
}

struct DatabaseFixture {
  OvBench::Scratch scratch;
  std::vector<fs::path> files;
  fs::path archive;
  DatabaseFixture() {
    fs::create_directories(scratch.path / "db");
    for (int i = 0; i < kDatabaseFiles; ++i) {
      fs::path file = scratch.path / "db" / ("file" + std::to_string(i) + ".ldb");
      std::vector<char> data = RandomData(kDatabaseFile, static_cast<unsigned>(i));
      QF::FileHandle out(new QF::DiskFile(file, QF::IFile::FILE_WRITE), file);
      out.Write(data.data(), data.size());
      files.push_back(file);
    }
    archive = scratch.path / "db.ovm";
    Pack(archive);
  }
  bool Pack(const fs::path& target) const {
    QF::FileHandle out(new QF::DiskFile(target, QF::IFile::FILE_WRITE), target);
    QF::ZipWriter writer(out);
    for (const fs::path& file : files)
      writer.AddFile(file.filename().string(),
                     QF::FileHandle(new QF::DiskFile(file, QF::IFile::FILE_READ), file), 0);
    return writer.Finish();
  }
};

void BM_UnzipToVersusPlainCopy(benchmark::State& state) {
  DatabaseFixture fixture;
  QF::ZipReader reader(QF::FileHandle(new QF::DiskFile(fixture.archive, QF::IFile::FILE_READ),
                                      fixture.archive));
  std::vector<char> buffer(kDatabaseFile);
  OvBench::CompareWithPeer(
      state, [&] { reader.UnzipTo(fixture.scratch.path / "unzipped"); },
      [&] { PlainCopy(fixture.files, fixture.scratch.path / "copied", buffer); });
  state.SetBytesProcessed(int64_t(state.iterations()) * kDatabaseFiles * int64_t(kDatabaseFile));
}
BENCHMARK(BM_UnzipToVersusPlainCopy)->Unit(benchmark::kMillisecond);

void BM_StoredPackingVersusPlainCopy(benchmark::State& state) {
  DatabaseFixture fixture;
  std::vector<char> buffer(kDatabaseFile);
  OvBench::CompareWithPeer(
      state, [&] { fixture.Pack(fixture.scratch.path / "packed.ovm"); },
      [&] { PlainCopy(fixture.files, fixture.scratch.path / "copied", buffer); });
  state.SetBytesProcessed(int64_t(state.iterations()) * kDatabaseFiles * int64_t(kDatabaseFile));
}
BENCHMARK(BM_StoredPackingVersusPlainCopy)->Unit(benchmark::kMillisecond);

// An in-memory archive of `count` LZ4 entries of 4 MiB.
QF::FileHandle Lz4Archive(int count, const std::vector<char>& data) {
  QF::FileHandle out(new QF::MemoryFileAppenable(), "data.zip");
  QF::ZipWriter writer(out);
  for (int i = 0; i < count; ++i)
    writer.AddFile("e" + std::to_string(i), QF::FileHandle(new QF::MemoryFile(data.data(), data.size()), "src"), 30);
  writer.Finish();
  out.Seek(0);
  return out;
}

void BM_OpenLz4EntryVersusDecompressSafe(benchmark::State& state) {
  const std::vector<char> data = CompressibleData(kEntry);
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(int(kEntry))));
  const int length = LZ4_compress_HC(data.data(), packed.data(), int(kEntry), int(packed.size()), 9);
  QF::ZipReader reader(Lz4Archive(1, data));
  std::vector<char> peer(kEntry);
  OvBench::CompareWithPeer(
      state,
      [&] {
        QF::FileHandle entry = reader.OpenFile("e0");
        benchmark::DoNotOptimize(entry.GetPointerConst());
      },
      [&] {
        std::vector<char> target(kEntry);  // the entry's own buffer is fresh on every open
        LZ4_decompress_safe(packed.data(), target.data(), length, int(kEntry));
        benchmark::DoNotOptimize(target.data());
      });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntry));
}
BENCHMARK(BM_OpenLz4EntryVersusDecompressSafe)->Unit(benchmark::kMillisecond);

void BM_AddLz4FileVersusCompressHC(benchmark::State& state) {
  const std::vector<char> data = CompressibleData(kEntry);
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(int(kEntry))));
  // Each side writes into an output buffer it keeps: the archive is rewritten from its start.
  QF::FileHandle out(new QF::MemoryFileAppenable(), "data.zip");
  OvBench::CompareWithPeer(
      state,
      [&] {
        out.Seek(0);
        QF::ZipWriter writer(out);
        writer.AddFile("e", QF::FileHandle(new QF::MemoryFile(data.data(), data.size()), "src"), 30);
        benchmark::DoNotOptimize(out.GetPointerConst());
      },
      [&] {
        LZ4_compress_HC(data.data(), packed.data(), int(kEntry), int(packed.size()), 9);
        benchmark::DoNotOptimize(packed.data());
      });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntry));
}
BENCHMARK(BM_AddLz4FileVersusCompressHC)->MinTime(3.0)->Unit(benchmark::kMillisecond);

// T threads, each opening its own entries over and over, against one thread: the counter
// "scaling" is the T-thread rate over the one-thread rate (the goal is at least 0.6 T).
void BM_ParallelEntryOpens(benchmark::State& state) {
  const int threads = std::max(1, std::min(4, int(std::thread::hardware_concurrency())));
  const std::vector<char> data = CompressibleData(kEntry);
  QF::ZipReader reader(Lz4Archive(threads, data));
  constexpr int kOpens = 8;
  auto run = [&](int count) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
      pool.emplace_back([&, t] {
        for (int i = 0; i < kOpens; ++i) {
          QF::FileHandle entry = reader.OpenFile("e" + std::to_string(t));
          benchmark::DoNotOptimize(entry.GetPointerConst());
        }
      });
    for (auto& th : pool) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  run(threads);  // first touches of the allocator's memory are not what is measured
  double single = 0, parallel = 0;
  for (auto _ : state) {
    single += run(1);
    parallel += run(threads);
  }
  // Rate = opens per second; T threads do T times the opens.
  state.counters["threads"] = threads;
  state.counters["scaling"] = (threads * single) / parallel;
  state.counters["goal"] = 0.6 * threads;
}
BENCHMARK(BM_ParallelEntryOpens)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
