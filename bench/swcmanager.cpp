// The tracing store on a random tree of 200,000 vertices: importing its SWC text into a fresh
// project, loading the 400,000 records, and exporting it as SWC, each against the same work
// written directly (strtoll/strtof and one raw LevelDB batch; a raw prefix scan; snprintf and
// fwrite).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/dbaccessor.h"

namespace {

constexpr int64_t kVertices = 200000;

struct Sample {
  int64_t id;
  int type;
  double x, y, z;
  float radius;
  int64_t parent;
};

// A random tree: each vertex hangs under a random earlier one.
std::vector<Sample> RandomTree() {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> position(-5000.0, 5000.0);
  std::uniform_real_distribution<float> radius(0.2f, 8.0f);
  std::vector<Sample> tree;
  tree.reserve(kVertices);
  for (int64_t id = 1; id <= kVertices; ++id) {
    const int64_t parent = id == 1 ? -1 : 1 + static_cast<int64_t>(random() % uint64_t(id - 1));
    tree.push_back({id, 1 + int(random() % 4), position(random), position(random), position(random),
                    radius(random), parent});
  }
  return tree;
}

std::string SWCText(const std::vector<Sample>& tree) {
  std::string text = "# random tree\n";
  char line[160];
  for (const Sample& s : tree) {
    const int n = std::snprintf(line, sizeof line, "%lld %d %.6f %.6f %.6f %.4f %lld\n",
                                static_cast<long long>(s.id), s.type, s.x, s.y, s.z, s.radius,
                                static_cast<long long>(s.parent));
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

struct Fixture {
  Fixture() {
    folder =
        std::filesystem::temp_directory_path() / ("ov_bench_swc_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The imports delete a proofreading file in the application data: keep it in here.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ConfigManager::m_variables.SetBoolVariable("loopControl", false);
    ConfigManager::m_variables.SetBoolVariable("componentColoring", false);
    ConfigManager::m_variables.SetBoolVariable("demoMode", false);
    ConfigManager::m_variables.SetStringVariable("swcTypes", "");
    tree = RandomTree();
    text = SWCText(tree);
    swcPath = (folder / "tree.swc").string();
    std::FILE* file = std::fopen(swcPath.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }

  // A new, empty database in the folder `name`.
  leveldb::DB* FreshRaw(const std::string& name) {
    std::filesystem::remove_all(folder / name);
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    leveldb::DB::Open(options, (folder / name).string(), &db);
    return db;
  }
  ProjectIO::DBAccessor FreshAccessor(const std::string& name) {
    std::filesystem::remove_all(folder / name);
    ProjectIO::DBAccessor db;
    db.SetPath((folder / name).string());
    leveldb::Options options;
    options.create_if_missing = true;
    db.Open(options);
    return db;
  }

  std::filesystem::path folder;
  std::vector<Sample> tree;
  std::string text;
  std::string swcPath;
};

// The peer's import: split the text with the C conversions and put the same records (same
// keys and layouts) through one raw batch.
void RawImport(leveldb::DB* db, const std::string& text) {
  leveldb::WriteBatch batch;
  const char* p = text.c_str();
  char key[64];
  char value[41];
  while (*p) {
    if (*p == '#') {
      p = std::strchr(p, '\n');
      p = p ? p + 1 : "";
      continue;
    }
    char* end;
    const long long id = std::strtoll(p, &end, 10);
    const int type = static_cast<int>(std::strtoll(end, &end, 10));
    const double x = std::strtof(end, &end), y = std::strtof(end, &end), z = std::strtof(end, &end);
    const float radius = std::strtof(end, &end);
    const long long parent = std::strtoll(end, &end, 10);
    p = end + (*end == '\n');
    if (parent != -1) {
      const int n = std::snprintf(key, sizeof key, "default::edge::%lld-%lld", parent, id);
      char edge[16];
      std::memcpy(edge, &parent, 8);
      std::memcpy(edge + 8, &id, 8);
      batch.Put(leveldb::Slice(key, static_cast<size_t>(n)), leveldb::Slice(edge, 16));
    }
    const int n = std::snprintf(key, sizeof key, "default::swcVertices::%lld", id);
    const uint8_t visited = 0;
    std::memcpy(value, &id, 8);
    std::memcpy(value + 8, &x, 8);
    std::memcpy(value + 16, &y, 8);
    std::memcpy(value + 24, &z, 8);
    std::memcpy(value + 32, &radius, 4);
    std::memcpy(value + 36, &visited, 1);
    std::memcpy(value + 37, &type, 4);
    batch.Put(leveldb::Slice(key, static_cast<size_t>(n)), leveldb::Slice(value, 41));
  }
  db->Write(leveldb::WriteOptions(), &batch);
}

}  // namespace

static void BM_IngestSWCsVersusRawBatch(benchmark::State& state) {
  Fixture f;
  OvBench::CompareWithPeer(
      state,
      [&] {
        ProjectIO::DBAccessor db = f.FreshAccessor("ours");
        SWCManager manager;
        manager.InjectDB(db);
        benchmark::DoNotOptimize(
            manager.IngestSWCs({f.swcPath}, "bench", ProjectIO::CoordinateFrame()));
        db.Close();
      },
      [&] {
        std::unique_ptr<leveldb::DB> db(f.FreshRaw("peer"));
        RawImport(db.get(), f.text);
      });
}
BENCHMARK(BM_IngestSWCsVersusRawBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_InjectDBVersusRawScan(benchmark::State& state) {
  Fixture f;
  ProjectIO::DBAccessor db = f.FreshAccessor("ours");
  {
    SWCManager manager;
    manager.InjectDB(db);
    manager.IngestSWCs({f.swcPath}, "bench", ProjectIO::CoordinateFrame());
  }
  std::unique_ptr<leveldb::DB> raw(f.FreshRaw("peer"));
  RawImport(raw.get(), f.text);
  // Both databases are opened again, as a project saved earlier is: the records are read
  // from the database's tables, not from the memory that took the writes.
  db.Close();
  db.Open(leveldb::Options());
  raw.reset();
  leveldb::DB* reopened = nullptr;
  leveldb::DB::Open(leveldb::Options(), (f.folder / "peer").string(), &reopened);
  raw.reset(reopened);
  std::vector<char> values(kVertices * 41 + kVertices * 16);
  SWCManager manager;
  auto peer = [&] {
    size_t used = 0;
    std::unique_ptr<leveldb::Iterator> it(raw->NewIterator(leveldb::ReadOptions()));
    for (const char* prefix : {"default::swcVertices::", "default::edge::"}) {
      for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
        const leveldb::Slice value = it->value();
        if (used + value.size() > values.size()) break;
        std::memcpy(values.data() + used, value.data(), value.size());
        used += value.size();
      }
    }
    benchmark::DoNotOptimize(values.data());
  };
  // Both first run once, so that the comparison sees the steady state of an open project
  // (its table files opened, the block cache filled) rather than the first touch of each.
  manager.InjectDB(db);
  peer();
  OvBench::CompareWithPeer(
      state, [&] { manager.InjectDB(db); }, peer);
  db.Close();
}
BENCHMARK(BM_InjectDBVersusRawScan)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_DumpSWCVersusSnprintf(benchmark::State& state) {
  Fixture f;
  ProjectIO::DBAccessor db = f.FreshAccessor("ours");
  SWCManager manager;
  manager.InjectDB(db);
  manager.IngestSWCs({f.swcPath}, "bench", ProjectIO::CoordinateFrame());
  manager.InjectDB(db);
  const std::string ours = (f.folder / "out.swc").string();
  const std::string peer = (f.folder / "peer.swc").string();
  std::string buffer;
  OvBench::CompareWithPeer(
      state,
      [&] {
        benchmark::DoNotOptimize(manager.DumpSWC(ours, ProjectIO::CoordinateFrame(), "bench"));
      },
      [&] {
        buffer.clear();
        char line[200];
        int64_t number = 0;
        for (const Sample& s : f.tree) {
          const int n = std::snprintf(line, sizeof line, "%d %d %.15g %.15g %.15g %.7g %lld\n",
                                      static_cast<int>(++number), s.type, s.x, s.y, s.z,
                                      double(s.radius), static_cast<long long>(s.parent));
          buffer.append(line, static_cast<size_t>(n));
        }
        std::FILE* file = std::fopen(peer.c_str(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
      });
  db.Close();
}
BENCHMARK(BM_DumpSWCVersusSnprintf)->Unit(benchmark::kMillisecond)->Iterations(5);
