// Scripts import large point sets through the project metadata: 100,000 counting points in
// seven series into a fresh project database, against one plain LevelDB write batch of the
// same records and counters.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "benchutil.h"
#include "projectfileio/projectmeta.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kSeries = 7;

// The metadata over a database of its own, without a project file.
class BenchMeta : public ProjectIO::ProjectMeta {
 public:
  std::string GetProjectName() override { return "bench"; }
  void Open(const std::filesystem::path& folder) {
    m_db.Close();
    std::filesystem::remove_all(folder);
    m_db.SetPath(folder.string());
    leveldb::Options options;
    options.create_if_missing = true;
    m_db.Open(options);
  }
  void Close() { m_db.Close(); }
};

std::string BenchInt(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace

static void BM_ImportCountListsVersusRawBatch(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ov_bench_settings_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::vector<glm::vec3>> lists(kSeries);
  for (int i = 0; i < kPoints; ++i)
    lists[size_t(i % kSeries)].push_back(glm::vec3(float(i), float(i % 97), float(i % 13)));

  BenchMeta meta;
  leveldb::DB* raw = nullptr;
  const std::filesystem::path ours = folder / "ours", peer = folder / "peer";
  auto prepare = [&] {
    meta.Open(ours);
    delete raw;
    raw = nullptr;
    std::filesystem::remove_all(peer);
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB::Open(options, peer.string(), &raw);
  };
  OvBench::CompareWithPeerPrepared(
      state, prepare, [&] { benchmark::DoNotOptimize(meta.ImportCountLists(lists)); },
      [&] {
        // The same records: "default::countingPoints::<id>" with 20 bytes each, then the
        // counters and the per-series map.
        leveldb::WriteBatch batch;
        std::map<int32_t, int32_t> counts;
        char record[20];
        int32_t id = 0;
        for (int32_t series = 0; series < kSeries; ++series)
          for (const glm::vec3& p : lists[size_t(series)]) {
            std::memcpy(record, &p[0], 12);
            std::memcpy(record + 12, &series, 4);
            std::memcpy(record + 16, &id, 4);
            batch.Put("default::countingPoints::" + std::to_string(id), leveldb::Slice(record, 20));
            ++id;
            ++counts[series];
          }
        std::string map = BenchInt(int32_t(counts.size()));
        for (const auto& [series, n] : counts) map += BenchInt(series) + BenchInt(n);
        batch.Put("default::m_uniqueID", BenchInt(id));
        batch.Put("default::m_count", BenchInt(id));
        batch.Put("default::m_countmap", map);
        batch.Put("default::countUniqueID", BenchInt(id));
        raw->Write(leveldb::WriteOptions(), &batch);
      });
  meta.Close();
  delete raw;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ImportCountListsVersusRawBatch)->Unit(benchmark::kMillisecond)->Iterations(5);
