// Converting a TIFF stack into a project, against a Python peer that builds the same kind of
// pyramid with tifffile, zarr and numcodecs (bench/peer_tiff_pyramid.py), and against the
// floor of writing as many bytes with write(2).
//
// Source: a 2048 x 2048 x 256 16-bit (2 GiB) single-file stack written once by the peer
// script, read from a warm page cache by both sides. Each side writes a fresh folder on the
// same file system and is timed from opening the source to the last output byte. After one
// untimed round of each, runs alternate (peer, ours, floor); the medians are reported as
// source MB/s (10^6 bytes of source voxels per second), with the output bytes of both, the
// speed-up (peer seconds / our seconds) and "floor_ratio": our seconds over those of writing
// our output's byte count from a warm buffer into one new file with write(2) in 32 MiB calls.
// Every run builds a new project. "rss_growth_MiB" is the peak growth of our resident set in
// a run (VmHWM, reset through /proc/self/clear_refs, minus the resident set before);
// "ours_faults" the page faults of one of our runs.
// A second case converts under a 1.5 GiB memory limit and reports the same figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "projectfileio/projectio.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSourceBytes = 2048.0 * 2048.0 * 256.0 * 2.0;
const std::string kPython = "/usr/bin/python3";
const std::string kScript = std::string(OV_SOURCE_ROOT) + "bench/peer_tiff_pyramid.py";

const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path p = fs::path(tmp && *tmp ? tmp : "/tmp") / "orvanta-bench-tiff-conversion";
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// The source, written once and read through once so both sides find it in the page cache.
const std::string& Source() {
  static const std::string path = [] {
    const fs::path p = WorkFolder() / "source-2048x2048x256.tif";
    if (!fs::exists(p)) OvBench::RunProgram({kPython, kScript, "write", p.string()});
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buffer(1 << 24);
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
    }
    return p.string();
  }();
  return path;
}

struct Result {
  double seconds = 0;
  uint64_t bytes = 0;
};

Result RunPeer(int run) {
  const fs::path out = WorkFolder() / ("peer-" + std::to_string(run));
  fs::remove_all(out);
  const std::string text = OvBench::RunProgram({kPython, kScript, "run", Source(), out.string()});
  Result r{OvBench::JsonNumber(text, "seconds"), uint64_t(OvBench::JsonNumber(text, "bytes"))};
  fs::remove_all(out);
  return r;
}

Result RunOurs(int run, uint64_t limit) {
  const fs::path folder = WorkFolder() / ("ours-" + std::to_string(run));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const auto start = Clock::now();
  {
    ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), "ours");
    {
      ConversionDriver driver;
      driver.SetInput(OpenTIFF(Source()));
      driver.SetOutput(project);
      if (limit) driver.SetRAMLimit(limit);
      driver.Start();
    }
    project.Close();
  }
  Result r{std::chrono::duration<double>(Clock::now() - start).count(), FolderBytes(folder)};
  fs::remove_all(folder);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

uint64_t StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

// Our run, with the peak growth of the resident set (MiB) and the page faults it took.
Result RunOursMeasured(int run, uint64_t limit, double* growthMiB, double* faults) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = StatusKiB("VmRSS:");
  const double faultsBefore = OvBench::PageFaults();
  Result r = RunOurs(run, limit);
  *faults = OvBench::PageFaults() - faultsBefore;
  *growthMiB = (double(StatusKiB("VmHWM:")) - double(before)) / 1024.0;
  return r;
}

// The floor: `bytes` written into one new file with write(2) from a warm 32 MiB buffer.
double WriteFloor(uint64_t bytes) {
  static std::vector<char> buffer(size_t(32) << 20, 'x');
  const fs::path file = WorkFolder() / "floor.bin";
  fs::remove(file);
  const auto start = Clock::now();
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  uint64_t written = 0;
  while (written < bytes) {
    const ssize_t n =
        write(fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), bytes - written)));
    if (n <= 0) break;
    written += uint64_t(n);
  }
  close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::remove(file);
  return written == bytes ? seconds : 0;
}

void BM_TiffConversion(benchmark::State& state) {
  state.SetLabel("a new project per iteration");
  Source();
  std::vector<double> ours, peer, floor;
  uint64_t oursBytes = 0, peerBytes = 0;
  double growth = 0, oursFaults = 0;
  int run = 0;
  // One untimed round of each side first.
  RunPeer(++run);
  oursBytes = RunOurs(run, 0).bytes;
  WriteFloor(oursBytes);
  for (auto _ : state) {
    Result p = RunPeer(++run);
    peer.push_back(p.seconds);
    peerBytes = p.bytes;
    double g = 0, f = 0;
    Result o = RunOursMeasured(run, 0, &g, &f);
    ours.push_back(o.seconds);
    oursBytes = o.bytes;
    growth = std::max(growth, g);
    oursFaults += f;
    floor.push_back(WriteFloor(oursBytes));
  }
  const double o = Median(ours), p = Median(peer), w = Median(floor);
  state.counters["ours_MBps"] = kSourceBytes / 1e6 / o;
  state.counters["peer_MBps"] = p > 0 ? kSourceBytes / 1e6 / p : 0;
  state.counters["speedup"] = p > 0 ? p / o : 0;
  state.counters["floor_s"] = w;
  state.counters["floor_ratio"] = w > 0 ? o / w : 0;
  state.counters["ours_bytes"] = double(oursBytes);
  state.counters["peer_bytes"] = double(peerBytes);
  state.counters["bytes_ratio"] = peerBytes ? double(oursBytes) / double(peerBytes) : 0;
  state.counters["rss_growth_MiB"] = growth;
  state.counters["ours_faults"] = oursFaults / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_TiffConversion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TiffConversionMemoryLimited(benchmark::State& state) {
  state.SetLabel("a new project per iteration");
  Source();
  constexpr uint64_t kLimit = 1536ull << 20;
  std::vector<double> seconds;
  double growth = 0, faults = 0;
  int run = 100;
  RunOurs(++run, kLimit);  // untimed
  for (auto _ : state) {
    double g = 0, f = 0;
    seconds.push_back(RunOursMeasured(++run, kLimit, &g, &f).seconds);
    growth = std::max(growth, g);
    faults += f;
  }
  state.counters["ours_MBps"] = kSourceBytes / 1e6 / Median(seconds);
  state.counters["ours_faults"] = faults / double(std::max<int64_t>(1, state.iterations()));
  state.counters["rss_growth_MiB"] = growth;
  state.counters["limit_plus_128_MiB"] = double((kLimit >> 20) + 128);
  state.counters["within_limit"] = growth <= double((kLimit >> 20) + 128) ? 1 : 0;
}
BENCHMARK(BM_TiffConversionMemoryLimited)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
