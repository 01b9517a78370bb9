// Export of masks and images as TIFF stacks, and mask statistics.
//
//   - BM_Export: a 512 x 512 x 256 16-bit project (blocks 64 x 64 x 32, height 3) with a
//     painted mask, exported whole (mask stack and the image channel) by the extractor's job,
//     against its parts alone in the same run: the slices read by `GetCustomBlock` (mask
//     labels and image) and written by `WriteTiffPage`. Target: ratio <= 1.3.
//   - BM_MaskStatistics: `MaskStatsCalculator::Calculate` over a 512^3 8-bit project (blocks
//     64^3) with 10 labels, against a numpy peer on the same arrays held in memory
//     (np.bincount for counts, sums, squares and centroid sums; bench/peer_mask_export.py).
//     Target: ratio <= 1.
// Projects, masks and the peer's arrays are made once, untimed, in $TMPDIR.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/maskoctreerasterextractor.h"
#include "foundation/voxels/maskstatscalculator.h"
#include "foundation/voxels/tiffwriter.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/maskoctreereader.h"
#include "support/gridproject.h"
#include "support/maskoctreefile.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPython = "/usr/bin/python3";
const std::string kScript = std::string(OV_SOURCE_ROOT) + "bench/peer_mask_export.py";

const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    fs::path p = fs::path(tmp && *tmp ? tmp : "/tmp") / "orvanta-bench-mask-export";
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

uint32_t Hash(const glm::ivec3& p) {
  uint32_t h = uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h >> 15;
}

// Ten labels in bands inside a ball, 0 outside it.
uint16_t Label(const glm::ivec3& p, int size) {
  const glm::vec3 d = glm::vec3(p) - glm::vec3(float(size) * 0.5f);
  if (glm::dot(d, d) > float(size) * float(size) * 0.16f) return 0;
  return uint16_t(1 + (p.x / 37 + p.y / 53 + p.z / 29) % 10);
}

// Writes the project's mask file: one label block per leaf.
void WriteMasks(const std::string& name, const OvTest::GridProjectSpec& spec, int size) {
  OvTest::MaskOctreeFile file;
  file.blockSize = OvTest::MaskOctreeFile::MaskBlockSize(spec.blockSize);
  file.height = spec.height;
  file.SetLeaves(spec.blockSize, [size](const glm::ivec3& p) { return Label(p, size); });
  file.Write((WorkFolder() / name / (name + ".ovk")).string());
}

// ---- export -------------------------------------------------------------------------------

ProjectIO::Project& ExportProject() {
  static ProjectIO::Project project = [] {
    OvTest::GridProjectSpec spec;
    spec.dataType = ProjectIO::UINT16;
    spec.blockSize = glm::ivec3(64, 64, 32);
    spec.height = 3;
    spec.value = [](const glm::ivec3& p, int) { return Hash(p) & 0xFFFF; };
    ProjectIO::Project p = OvTest::WriteGridProject(WorkFolder(), "export", spec);
    WriteMasks("export", spec, 512);
    return p;
  }();
  return project;
}

void BM_Export(benchmark::State& state) {
  ProjectIO::Project& project = ExportProject();
  const glm::ivec3 size(512, 512, 256);
  const int H = project.GetPyramidHeight();
  MaskOctreeRasterExtractor extractor(nullptr);
  const fs::path ours = WorkFolder() / "ours";
  const fs::path parts = WorkFolder() / "parts";
  auto runOurs = [&] {
    extractor.ExportTiffFile(project, ours.string() + "/", {0}, true);
    extractor.WaitForExport(std::chrono::minutes(10));
    TaskManager::GetInstance()->Update();  // the progress tasks
  };
  auto runParts = [&] {
    MaskOctreeReader reader;
    reader.Init(project, int(project.GetDataType()), int(project.GetChannelCount()),
                (project.GetBlockSize() + 3) / 4 * 4, 0, H);
    fs::create_directories(parts / "Mask");
    fs::create_directories(parts / "Image");
    for (int k = 0; k < size.z; ++k) {
      Raster r = MaskOctreeRasterExtractor::GetCustomBlock(
          reader, project, 0, H, glm::vec3(0, 0, k), glm::vec3(size.x, size.y, 1));
      const std::wstring path = (parts / "Mask" / ("m" + std::to_string(k) + ".tiff")).wstring();
      WriteTiffPage(r.GetScanLinePtr(0, 0), size.x, size.y, 2, 1, path.c_str());
    }
    for (int k = 0; k < size.z; ++k) {
      Raster r =
          GetCustomBlock(project, 0, H, glm::vec3(0, 0, k), glm::vec3(size.x, size.y, 1), true);
      const std::wstring path = (parts / "Image" / ("i" + std::to_string(k) + ".tiff")).wstring();
      WriteTiffPage(r.GetScanLinePtr(0, 0), size.x, size.y, 2, 1, path.c_str());
    }
  };
  OvBench::CompareWithPeer(state, runOurs, runParts);
  state.counters["failed"] = extractor.HasFailed() ? 1 : 0;
}
BENCHMARK(BM_Export)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- statistics ---------------------------------------------------------------------------

struct StatsSource {
  ProjectIO::Project project;
  std::string voxels, labels;
};

const StatsSource& GetStatsSource() {
  static const StatsSource source = [] {
    StatsSource s;
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(64);
    spec.height = 3;
    spec.value = [](const glm::ivec3& p, int) { return Hash(p) & 255; };
    s.project = OvTest::WriteGridProject(WorkFolder(), "stats", spec);
    WriteMasks("stats", spec, 512);
    s.voxels = (WorkFolder() / "stats-voxels.u8").string();
    s.labels = (WorkFolder() / "stats-labels.u16").string();
    std::ofstream v(s.voxels, std::ios::binary), l(s.labels, std::ios::binary);
    std::vector<uint8_t> vrow(512);
    std::vector<uint16_t> lrow(512);
    for (int z = 0; z < 512; ++z)
      for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
          vrow[size_t(x)] = uint8_t(Hash({x, y, z}) & 255);
          lrow[size_t(x)] = Label({x, y, z}, 512);
        }
        v.write(reinterpret_cast<const char*>(vrow.data()), 512);
        l.write(reinterpret_cast<const char*>(lrow.data()), 1024);
      }
    return s;
  }();
  return source;
}

void BM_MaskStatistics(benchmark::State& state) {
  const StatsSource& s = GetStatsSource();
  const std::string text =
      OvBench::RunProgram({kPython, kScript, "stats", s.voxels, s.labels, "512", "11", "3"});
  const double peer = OvBench::JsonNumber(text, "seconds");
  double ours = 0;
  size_t records = 0;
  for (auto _ : state) {
    MaskStatsCalculator calc(s.project);
    const auto t0 = Clock::now();
    calc.Calculate("", true);
    ours = std::chrono::duration<double>(Clock::now() - t0).count();
    records = calc.GetStats().size();
  }
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["records"] = double(records);
  state.counters["peer_labels"] = OvBench::JsonNumber(text, "labels");
}
BENCHMARK(BM_MaskStatistics)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
