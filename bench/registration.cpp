// Image registration of two 128 x 128 x 64 volumes (smooth blobs, the second shifted by a
// few voxels): ElastixRegistration reading both series, writing the fixed one, registering
// with elastix and writing the result as 16-bit TIFF, against the elastix program alone on
// the same MetaImage pair with the same parameter files (target: ratio <= 1.1).
// elastix takes all cores, so on a loaded machine the wall times swing by a fifth from run to
// run; five rounds, and the processor time of each side's elastix ("elastix_cpu_ratio") and
// of our own work per round ("ours_own_cpu_s"), tell the overhead apart from that noise.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/elastixregistration.h"
#include "platform/registration/registration.h"
#include "printfunc.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Processor seconds (user and system) of this process, or of its children that were waited
// for (elastix, also when a shell started it).
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr int kX = 128, kY = 128, kZ = 64;

void WriteVolume(const fs::path& path, int dx, int dy, int dz) {
  std::vector<float> voxels(size_t(kX) * kY * kZ);
  const float blobs[4][5] = {{30, 40, 20, 9, 3000},
                             {80, 90, 40, 12, 2500},
                             {100, 30, 30, 7, 4000},
                             {50, 100, 15, 10, 2000}};
  for (int z = 0; z < kZ; ++z)
    for (int y = 0; y < kY; ++y)
      for (int x = 0; x < kX; ++x) {
        float v = 200.0f + 3.0f * float(x - dx) + 2.0f * float(y - dy);
        for (const auto& b : blobs) {
          const float d2 = std::pow(float(x - dx) - b[0], 2.0f) +
                           std::pow(float(y - dy) - b[1], 2.0f) +
                           std::pow(float(z - dz) - b[2], 2.0f);
          v += b[4] * std::exp(-d2 / (2.0f * b[3] * b[3]));
        }
        voxels[(size_t(z) * kY + y) * kX + x] = v;
      }
  std::ofstream out(path, std::ios::binary);
  out << "ObjectType = Image\nNDims = 3\nDimSize = " << kX << " " << kY << " " << kZ
      << "\nElementType = MET_FLOAT\nElementSpacing = 1 1 1\nBinaryData = True\n"
         "BinaryDataByteOrderMSB = False\nElementDataFile = LOCAL\n";
  out.write(reinterpret_cast<const char*>(voxels.data()), std::streamsize(voxels.size() * 4));
}

void BM_Registration(benchmark::State& state) {
  static OvBench::Scratch scratch;
  const fs::path work(scratch.path.string());
  const fs::path fixed = work / "fixed.mha";
  const fs::path moving = work / "moving.mha";
  WriteVolume(fixed, 0, 0, 0);
  WriteVolume(moving, 4, -3, 2);
  std::string parameters;
  const std::vector<std::string> maps = Platform::Registration::ParameterFiles();
  for (size_t i = 0; i < maps.size(); ++i) {
    const fs::path file = work / ("parameters." + std::to_string(i) + ".txt");
    std::ofstream(file) << maps[i];
    parameters += " -p " + file.string();
  }
  fs::create_directories(work / "peer");
  const std::string elastix = "elastix -f " + fixed.string() + " -m " + moving.string() + " -out " +
                              (work / "peer").string() + parameters + " >/dev/null 2>&1";
  const LoggingFuncType saved = LoggingFunc.exchange(nullptr);
  bool ok = true;
  double oursElastix = 0.0, oursOwn = 0.0, peerElastix = 0.0;
  int oursRounds = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        const double children = CpuSeconds(RUSAGE_CHILDREN);
        const double own = CpuSeconds(RUSAGE_SELF);
        ElastixRegistration registration;
        ok &= registration.AddImageSeries({fixed.string()});
        ok &= registration.AddImageSeries({moving.string()});
        ok &= registration.WriteRegisteredFiles(
            {(work / "out-fixed.tif").string(), (work / "out-moving.tif").string()});
        while (registration.GetProgress() < 1.0f)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok &= !registration.GetFailed();
        oursElastix += CpuSeconds(RUSAGE_CHILDREN) - children;
        oursOwn += CpuSeconds(RUSAGE_SELF) - own;
        ++oursRounds;
      },
      [&] {
        const double children = CpuSeconds(RUSAGE_CHILDREN);
        ok &= std::system(elastix.c_str()) == 0;
        peerElastix += CpuSeconds(RUSAGE_CHILDREN) - children;
      });
  LoggingFunc = saved;
  if (peerElastix > 0.0) state.counters["elastix_cpu_ratio"] = oursElastix / peerElastix;
  if (oursRounds > 0) state.counters["ours_own_cpu_s"] = oursOwn / oursRounds;
  if (!ok) state.SkipWithError("a registration failed");
}
BENCHMARK(BM_Registration)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace
